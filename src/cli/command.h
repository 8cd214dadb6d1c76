#pragma once

#include <QIODevice>
#include <QString>
#include <atomic>

namespace lintavo {

class ProgressLine;

// Where a command reads and writes: its results (standard output), its
// one-line messages (standard error), the codes of "-" (standard input).
struct CommandStreams
{
    QIODevice &out;
    QIODevice &err;
    QIODevice *in = nullptr;
    // The progress line of a terminal, when standard error is one.
    ProgressLine *progress = nullptr;
    // Standard output is that terminal too: each result clears the line.
    bool outOnTerminal = false;
    // The number of the signal that asks the run to stop (SIGINT, SIGTERM),
    // once one came: the result being written is finished, no other
    // follows, and the command ends with 128 + that number.
    const std::atomic<int> *stop = nullptr;
};

// One command of lintavo-cli, on the core of the program in dir (ending in
// a separator).
class Command
{
public:
    virtual ~Command() = default;
    // The exit status: 0 when every code was found (or the command did its
    // work), 1 when some were not, 2 when the command failed.
    virtual int run(CommandStreams &io) = 0;
};

} // namespace lintavo
