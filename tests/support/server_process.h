#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace lintavo::test {

// A server program (tinyproxy, php -S) started for a test on 127.0.0.1 and
// stopped with it.
class ServerProcess
{
public:
    ~ServerProcess()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // A port that nothing listens on right now.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // Starts the program; true once it accepts connections on port.
    bool start(const QString &program, const QStringList &args, quint16 port, int timeoutMs = 10000)
    {
        m_process.start(program, args);
        if (!m_process.waitForStarted())
            return false;
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

private:
    QProcess m_process;
};

} // namespace lintavo::test
