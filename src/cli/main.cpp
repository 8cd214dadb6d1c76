// lintavo-cli: looks product codes up from a terminal, a script or a file,
// on the same core, database and configuration as the window program.
#include "cli/batch_lookup.h"
#include "cli/cli_options.h"
#include "cli/code_input.h"
#include "cli/progress_line.h"
#include "cli/result_writer.h"
#include "core/app_core.h"
#include "db/database_admin.h"
#include "platform/executable_dir.h"
#include "platform/message_sink.h"
#include "scan/image_decoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    std::fprintf(stderr, "lintavo-cli: %s\n", oneLine(message).toUtf8().constData());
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

// Looks the codes up and writes the results; codes[i] came from images[i]
// when images is given (lintavo-cli decode), and an entry without a code is
// written as it is, with its error.
int lookUp(const CliCommand &command, const std::vector<CodeResult> &entries, bool withImage)
{
    StderrSink sink;
    AppCore core(executableDirectory(), sink);
    if (!core.openDatabase())
        return 2;
    core.loadTags();
    core.loadSettings();

    const std::unique_ptr<ResultWriter> writer = makeResultWriter(command.format, withImage);
    const QByteArray header = writer->header();
    std::fwrite(header.constData(), 1, size_t(header.size()), stdout);
    ProgressLine progress(stderr);
    const bool sharedTerminal = progress.enabled() && isatty(fileno(stdout)) == 1;
    bool allFound = true;
    size_t next = 0; // the entry the next result belongs to
    auto write = [&](const CodeResult &result) {
        if (sharedTerminal)
            progress.finish();
        const QByteArray bytes = writer->format(result);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        if (sharedTerminal)
            std::fflush(stdout);
        allFound = allFound && result.found();
    };
    auto writeUncoded = [&] {
        for (; next < entries.size() && entries[next].code.isEmpty(); ++next)
            write(entries[next]);
    };
    QStringList codes;
    for (const CodeResult &entry : entries) {
        if (!entry.code.isEmpty())
            codes << entry.code;
    }
    writeUncoded();
    BatchLookup batch(core, {command.offline, command.jobs});
    batch.run(
        codes,
        [&](const CodeResult &result) {
            CodeResult r = result;
            r.image = entries[next++].image;
            write(r);
            writeUncoded();
        },
        [&](const BatchProgress &state) { progress.update(state); });
    writeUncoded();
    progress.finish();
    if (std::fflush(stdout) != 0) {
        printError(QStringLiteral("не удаётся записать результат"));
        return 2;
    }
    return allFound ? 0 : 1;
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
    std::vector<CodeResult> entries;
    for (const QString &code : codes) {
        CodeResult entry;
        entry.code = code;
        entries.push_back(entry);
    }
    return lookUp(command, entries, false);
}

// What each picture holds, without looking anything up.
int printSymbols(const CliCommand &command, const QStringList &images,
                 const std::vector<std::vector<ReadSymbol>> &symbols, const QStringList &errors)
{
    bool allCoded = true;
    QByteArray out;
    if (command.format == OutputFormat::Csv)
        out += "image,format,text,code\r\n";
    for (qsizetype i = 0; i < images.size(); ++i) {
        const auto &read = symbols[size_t(i)];
        allCoded = allCoded && !productCodes(read).isEmpty();
        if (command.format == OutputFormat::Json) {
            QJsonArray list;
            for (const ReadSymbol &s : read)
                list.append(QJsonObject{{QStringLiteral("format"), s.format},
                                        {QStringLiteral("text"), s.text},
                                        {QStringLiteral("code"),
                                         s.code.isEmpty() ? QJsonValue() : QJsonValue(s.code)}});
            QJsonObject o{{QStringLiteral("image"), images[i]}, {QStringLiteral("symbols"), list}};
            o.insert(u"error", errors[i].isEmpty() ? QJsonValue() : QJsonValue(errors[i]));
            out += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
        } else if (command.format == OutputFormat::Csv) {
            for (const ReadSymbol &s : read)
                out += (csvField(images[i]) + u',' + csvField(s.format) + u',' + csvField(s.text) +
                        u',' + s.code + QStringLiteral("\r\n"))
                           .toUtf8();
            if (read.empty())
                out += (csvField(images[i]) + QStringLiteral(",,,\r\n")).toUtf8();
        } else {
            QString text = images[i] + QStringLiteral(":\n");
            if (!errors[i].isEmpty())
                text += QStringLiteral("  ") + errors[i] + u'\n';
            for (const ReadSymbol &s : read)
                text += QStringLiteral("  %1: %2%3\n")
                            .arg(s.format, s.text,
                                 s.code.isEmpty() ? QString() : QStringLiteral(" → ") + s.code);
            out += (text + u'\n').toUtf8();
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return allCoded ? 0 : 1;
}

int decode(const CliCommand &command)
{
    std::vector<std::vector<ReadSymbol>> symbols;
    QStringList errors;
    std::vector<CodeResult> entries;
    for (const QString &image : command.images) {
        std::vector<ReadSymbol> read;
        QString error;
        try {
            read = readSymbols(loadPicture(image));
            if (productCodes(read).isEmpty())
                error = QStringLiteral("на картинке нет кода товара");
        } catch (const Error &e) {
            error = e.message();
        }
        const QStringList codes = productCodes(read);
        for (const QString &code : codes) {
            CodeResult entry;
            entry.code = code;
            entry.image = image;
            entries.push_back(entry);
        }
        if (codes.isEmpty()) {
            CodeResult entry;
            entry.image = image;
            entry.error = error;
            entries.push_back(entry);
        }
        symbols.push_back(std::move(read));
        errors << error;
    }
    if (command.noLookup)
        return printSymbols(command, command.images, symbols, errors);
    return lookUp(command, entries, true);
}

// lintavo-cli db init | copy FILE | check on the database lintavo.ini names.
int database(const CliCommand &command)
{
    StderrSink sink;
    AppCore core(executableDirectory(), sink);
    LookupDatabase &db = core.database();
    const auto mode = command.kind == CliCommand::Kind::DbInit ? LookupDatabase::OpenMode::Create
                                                               : LookupDatabase::OpenMode::Existing;
    if (const QString problem = core.locations().prepare(); !problem.isEmpty()) {
        printError(problem);
        return 2;
    }
    if (!db.Open(core.databaseTarget(), mode))
        return 2;
    QByteArray out;
    int status = 0;
    try {
        DatabaseAdmin admin(db);
        switch (command.kind) {
        case CliCommand::Kind::DbInit: {
            const DatabaseAdmin::InitReport report = admin.init();
            if (report.tablesCreated.isEmpty() && report.tagsAdded == 0)
                out = QStringLiteral("База данных %1 уже готова: ничего не изменено.\n")
                          .arg(db.target().displayName())
                          .toUtf8();
            else
                out = QStringLiteral("База данных %1: созданы таблицы: %2; добавлено тегов: %3.\n")
                          .arg(db.target().displayName(),
                               report.tablesCreated.isEmpty()
                                   ? QStringLiteral("нет")
                                   : report.tablesCreated.join(QStringLiteral(", ")))
                          .arg(report.tagsAdded)
                          .toUtf8();
            break;
        }
        case CliCommand::Kind::DbCopy: {
            const DatabaseAdmin::CopyReport report =
                admin.copyFrom(command.copyFile, [](const QString &code, bool copied) {
                    if (!copied)
                        std::printf("%s\tуже есть в базе — пропущен\n", qPrintable(code));
                });
            out = QStringLiteral("Скопировано кодов: %1, пропущено (уже были в базе): %2.\n")
                      .arg(report.copied)
                      .arg(report.skipped)
                      .toUtf8();
            break;
        }
        default: {
            const DatabaseAdmin::CheckReport report = admin.check();
            QString text = QStringLiteral("База данных: %1 %2 (%3)\nКодов: %4\nСтрок: %5\n")
                               .arg(report.kind, report.version, db.target().displayName())
                               .arg(report.codes)
                               .arg(report.lines);
            if (!report.integrityChecked)
                text += QStringLiteral("Целостность: %1\n").arg(report.note);
            else if (report.problems.isEmpty())
                text += QStringLiteral("Целостность: в порядке\n");
            else
                text += QStringLiteral("Целостность: найдены ошибки:\n  ") +
                        report.problems.join(QStringLiteral("\n  ")) + u'\n';
            out = text.toUtf8();
            status = report.problems.isEmpty() ? 0 : 1;
            break;
        }
        }
    } catch (const Error &e) {
        std::fflush(stdout);
        printError(e.message());
        return 2;
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 ? status : 2;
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
    switch (command.kind) {
    case CliCommand::Kind::Lookup:
        return lookup(command);
    case CliCommand::Kind::Decode:
        return decode(command);
    case CliCommand::Kind::DbInit:
    case CliCommand::Kind::DbCopy:
    case CliCommand::Kind::DbCheck:
        return database(command);
    case CliCommand::Kind::Help:
    case CliCommand::Kind::Version:
        break;
    }
    std::fputs(command.text.toUtf8().constData(), stdout);
    return 0;
}
