#pragma once

#include <QProcess>

#include <csignal>
#include <sys/types.h>

// Sends a signal to the process a test started, and to nothing else. A
// QProcess that has ended reports 0 as its id, and kill(0, …) would reach the
// whole process group: the test runner and whatever started it.
inline bool signalProcess(const QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    if (pid <= 0 || process.state() != QProcess::Running)
        return false;
    return ::kill(pid_t(pid), signal) == 0;
}
