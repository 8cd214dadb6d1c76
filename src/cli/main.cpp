// lintavo-cli: looks product codes up from a terminal, a script or a file,
// on the same core, database and configuration as the window program. The
// commands live in the cli library; here the command line is read and the
// command run on the standard streams.
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/progress_line.h"
#include "platform/executable_dir.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace lintavo;

namespace {

std::atomic<int> g_stopSignal{0};

// Ctrl+C or a polite kill: the run stops after the result being written.
// A second one ends the program at once.
void askToStop(int signal)
{
    if (g_stopSignal.exchange(signal) != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

// Qt's own warnings (an image library's, a driver's, the network's) are no
// business of the command line's user: they reach standard error only when
// QT_LOGGING_RULES asks for diagnostics. The program's messages are written
// by the commands themselves.
void quietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const bool asked = !qEnvironmentVariableIsEmpty("QT_LOGGING_RULES");
    if (asked || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietMessages);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lintavo-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
    // Standard error carries the program's own one-line messages; the
    // diagnostics of its parts are there only when QT_LOGGING_RULES asks.
    QLoggingCategory::setFilterRules(QStringLiteral("lintavo.*=false"));
    // Qt's own texts (the help's headings) in Russian, like the program.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);

    QFile out, err, in;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 2;
    CliCommand command;
    try {
        command = parseCommandLine(QCoreApplication::arguments());
    } catch (const UsageError &e) {
        writeError(err, e.message());
        return 2;
    }
    ProgressLine progress(stderr);
    CommandStreams io{out, err};
    if (in.open(STDIN_FILENO, QIODevice::ReadOnly))
        io.in = &in;
    io.progress = &progress;
    io.outOnTerminal = isatty(STDOUT_FILENO) == 1;
    // A batch stops between two results, an import between two
    // transactions; the other commands end at once,
    // as signals have them do.
    if (command.kind == CliCommand::Kind::Lookup || command.kind == CliCommand::Kind::Import ||
        (command.kind == CliCommand::Kind::Decode && !command.decode.noLookup)) {
        io.stop = &g_stopSignal;
        struct sigaction action = {};
        action.sa_handler = askToStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART; // a write in progress is finished
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    return makeCommand(command, executableDirectory())->run(io);
}
