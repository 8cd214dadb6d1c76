// lintavo-cli: looks product codes up from a terminal, a script or a file,
// on the same core, database and configuration as the window program.
#include "cli/batch_lookup.h"
#include "cli/cli_options.h"
#include "cli/code_input.h"
#include "cli/progress_line.h"
#include "cli/result_writer.h"
#include "core/app_core.h"
#include "platform/executable_dir.h"
#include "platform/message_sink.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

#include <cstdio>
#include <unistd.h>

using namespace lintavo;

namespace {

void printError(const QString &message)
{
    QString line = message;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "lintavo-cli: %s\n", line.simplified().toUtf8().constData());
}

// The program's boxes become lines on standard error.
class StderrSink : public MessageSink
{
public:
    void showInformation(const QString &title, const QString &text) override
    {
        printError(title + QStringLiteral(" ") + text);
    }
};

bool readAll(FILE *stream, QByteArray &out)
{
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        out.append(buffer, qsizetype(n));
    return !std::ferror(stream);
}

int lookup(const CliCommand &command)
{
    QStringList codes = command.codes;
    if (command.readStdin) {
        QByteArray text;
        if (!readAll(stdin, text)) {
            printError(QStringLiteral("не удаётся прочитать стандартный ввод"));
            return 2;
        }
        codes += codesFromLines(text);
    }
    if (!command.inputFile.isEmpty()) {
        QFile file(command.inputFile);
        if (!file.open(QIODevice::ReadOnly)) {
            printError(QStringLiteral("не удаётся прочитать файл «%1»: %2")
                           .arg(command.inputFile, file.errorString()));
            return 2;
        }
        QByteArray text = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            printError(QStringLiteral("не удаётся прочитать файл «%1»: %2")
                           .arg(command.inputFile, file.errorString()));
            return 2;
        }
        codes += codesFromLines(text);
    }

    StderrSink sink;
    AppCore core(executableDirectory(), sink);
    if (!core.openDatabase())
        return 2;
    core.loadTags();
    core.loadSettings();

    const std::unique_ptr<ResultWriter> writer = makeResultWriter(command.format);
    const QByteArray header = writer->header();
    std::fwrite(header.constData(), 1, size_t(header.size()), stdout);
    ProgressLine progress(stderr);
    const bool sharedTerminal = progress.enabled() && isatty(fileno(stdout)) == 1;
    bool allFound = true;
    BatchLookup batch(core, {command.offline, command.jobs});
    batch.run(
        codes,
        [&](const CodeResult &result) {
            if (sharedTerminal)
                progress.finish();
            const QByteArray bytes = writer->format(result);
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            if (sharedTerminal)
                std::fflush(stdout);
            allFound = allFound && result.found();
        },
        [&](const BatchProgress &state) { progress.update(state); });
    progress.finish();
    if (std::fflush(stdout) != 0) {
        printError(QStringLiteral("не удаётся записать результат"));
        return 2;
    }
    return allFound ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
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

    CliCommand command;
    try {
        command = parseCommandLine(QCoreApplication::arguments());
    } catch (const UsageError &e) {
        printError(e.message());
        return 2;
    }
    if (command.kind != CliCommand::Kind::Lookup) {
        std::fputs(command.text.toUtf8().constData(), stdout);
        return 0;
    }
    return lookup(command);
}
