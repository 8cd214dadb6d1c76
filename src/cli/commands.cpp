#include "cli/commands.h"

#include "cli/batch_lookup.h"
#include "cli/code_input.h"
#include "cli/progress_line.h"
#include "cli/result_writer.h"
#include "core/app_core.h"
#include "db/database_admin.h"
#include "net/http_client.h"
#include "offimport/export_download.h"
#include "offimport/off_import.h"
#include "platform/message_sink.h"
#include "platform/outside_text.h"
#include "platform/plural.h"
#include "scan/image_decoder.h"
#include "sources/open_food_facts.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <utility>

namespace lintavo {

void writeError(QIODevice &err, const QString &message)
{
    err.write(
        (QStringLiteral("lintavo-cli: ") + visibleOnTerminal(oneLine(message)) + u'\n').toUtf8());
}

namespace {

// The program's boxes become lines of the message stream.
class StreamSink : public MessageSink
{
public:
    explicit StreamSink(QIODevice &err) : m_err(err) {}
    void showInformation(const QString &title, const QString &text) override
    {
        writeError(m_err, title + QStringLiteral(" ") + text);
    }

private:
    QIODevice &m_err;
};

// Writes every byte or remembers that a write failed.
class Output
{
public:
    explicit Output(QIODevice &device) : m_device(device) {}
    void write(const QByteArray &bytes)
    {
        if (!bytes.isEmpty() && m_device.write(bytes) != bytes.size())
            m_failed = true;
    }
    // False when a write failed or what was written could not be flushed.
    bool finish()
    {
        if (auto *file = qobject_cast<QFileDevice *>(&m_device); file && !file->flush())
            m_failed = true;
        return !m_failed;
    }

private:
    QIODevice &m_device;
    bool m_failed = false;
};

// The entries to look up, a piece at a time so that a list of any length
// is looked up in bounded memory: appends the next piece to entries; false
// when nothing is left. Raises Error (its message the whole line to show)
// when the input cannot be read.
using EntrySupply = std::function<bool(std::vector<CodeResult> &entries)>;

// The most codes of a list looked up at a time.
constexpr qsizetype kCodesAtATime = 10000;

// Looks the codes of the entries up and writes the results; an entry
// without a code (a picture without one) is written as it is, with its
// error. withImage: the entries came from pictures (lintavo-cli decode).
int lookUpEntries(const CliCommand &command, const QString &dir, const EntrySupply &supply,
                  bool withImage, CommandStreams &io)
{
    const auto stopped = [&] { return io.stop && io.stop->load() != 0; };
    std::vector<CodeResult> entries;
    bool more = false;
    // The first piece is read before anything is written: input that is not
    // a list ends the run with nothing on the output.
    try {
        more = supply(entries);
    } catch (const Error &e) {
        writeError(io.err, e.message());
        return 2;
    }
    StreamSink sink(io.err);
    AppCore core(dir, sink);
    if (!core.openDatabase())
        return 2;
    core.loadTags();
    core.loadSettings();

    const std::unique_ptr<ResultWriter> writer = makeResultWriter(
        command.format, withImage ? ResultContent::CodesFromPictures : ResultContent::Codes);
    Output out(io.out);
    out.write(writer->header());
    const bool sharedTerminal = io.progress && io.progress->enabled() && io.outOnTerminal;
    bool allFound = true;
    int status = 0;
    BatchLookup batch(core, {command.offline, command.jobs, io.stop});
    while (true) {
        size_t next = 0; // the entry the next result belongs to
        auto write = [&](const CodeResult &result) {
            if (sharedTerminal)
                io.progress->finish();
            out.write(writer->format(result));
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
        batch.run(
            codes,
            [&](const CodeResult &result) {
                CodeResult r = result;
                r.image = entries[next++].image;
                write(r);
                writeUncoded();
            },
            [&](const BatchProgress &state) {
                if (io.progress)
                    io.progress->update(state);
            });
        writeUncoded();
        entries.clear();
        if (!more || stopped())
            break;
        try {
            more = supply(entries);
        } catch (const Error &e) {
            if (io.progress)
                io.progress->finish();
            writeError(io.err, e.message());
            status = 2;
            break;
        }
    }
    if (io.progress)
        io.progress->finish();
    if (core.sharedSourceState().openFoodFactsLimited.load())
        writeError(io.err,
                   QStringLiteral("Open Food Facts спрошен о %1 %2 — больше за один запуск не "
                                  "спрашивается ([OpenFoodFacts] BatchLimit); остальные коды "
                                  "искались только в базе данных. Чтобы расшифровывать много "
                                  "кодов без интернета, загрузите выгрузку: lintavo-cli import "
                                  "openfoodfacts")
                       .arg(core.sharedSourceState().openFoodFactsConfig.batchLimit)
                       .arg(pluralRu(core.sharedSourceState().openFoodFactsConfig.batchLimit,
                                     QStringLiteral("коде"), QStringLiteral("кодах"),
                                     QStringLiteral("кодах"))));
    if (!out.finish()) {
        writeError(io.err, QStringLiteral("не удаётся записать результат"));
        return 2;
    }
    if (stopped())
        return 128 + io.stop->load();
    if (status != 0)
        return status;
    return allFound ? 0 : 1;
}

// A command on the program's core: what the command line said, and the
// program's directory.
class CommandOnCore : public Command
{
public:
    CommandOnCore(CliCommand command, QString dir)
        : m_command(std::move(command)), m_dir(std::move(dir))
    {
    }

protected:
    CliCommand m_command;
    QString m_dir;
};

class LookupCommand : public CommandOnCore
{
public:
    using CommandOnCore::CommandOnCore;

    int run(CommandStreams &io) override
    {
        // The codes named on the command line, then standard input's, then
        // the file's, read as the lookup goes.
        if (m_command.readStdin && !io.in) {
            writeError(io.err, QStringLiteral("не удаётся прочитать стандартный ввод"));
            return 2;
        }
        QFile file(m_command.inputFile);
        if (!m_command.inputFile.isEmpty() && !file.open(QIODevice::ReadOnly)) {
            writeError(io.err, QStringLiteral("не удаётся прочитать файл «%1»: %2")
                                   .arg(m_command.inputFile, file.errorString()));
            return 2;
        }
        QStringList named = m_command.codes;
        bool stdinLeft = m_command.readStdin;
        bool fileLeft = file.isOpen();
        const EntrySupply supply = [&](std::vector<CodeResult> &entries) {
            QStringList codes;
            if (!named.isEmpty())
                codes = std::exchange(named, {});
            try {
                if (stdinLeft && codes.size() < kCodesAtATime)
                    stdinLeft = readCodes(*io.in, codes, kCodesAtATime - codes.size());
            } catch (const Error &e) {
                throw Error(
                    QStringLiteral("не удаётся прочитать стандартный ввод") +
                    (e.message().isEmpty() ? QString() : QStringLiteral(": ") + e.message()));
            }
            try {
                if (!stdinLeft && fileLeft && codes.size() < kCodesAtATime)
                    fileLeft = readCodes(file, codes, kCodesAtATime - codes.size());
            } catch (const Error &e) {
                throw Error(QStringLiteral("не удаётся прочитать файл «%1»: %2")
                                .arg(m_command.inputFile, e.message()));
            }
            for (const QString &code : codes) {
                CodeResult entry;
                entry.code = code;
                entries.push_back(std::move(entry));
            }
            return stdinLeft || fileLeft;
        };
        return lookUpEntries(m_command, m_dir, supply, false, io);
    }
};

class DecodeCommand : public CommandOnCore
{
public:
    using CommandOnCore::CommandOnCore;

    int run(CommandStreams &io) override
    {
        std::vector<std::vector<ReadSymbol>> symbols;
        QStringList errors;
        std::vector<CodeResult> entries;
        bool allCoded = true;
        for (const QString &image : m_command.images) {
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
            allCoded = allCoded && !codes.isEmpty();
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
        if (!m_command.noLookup) {
            const EntrySupply all = [&](std::vector<CodeResult> &piece) {
                piece = std::move(entries);
                return false;
            };
            return lookUpEntries(m_command, m_dir, all, true, io);
        }
        // What each picture holds, without looking anything up.
        const auto writer = makeResultWriter(m_command.format, ResultContent::Symbols);
        Output out(io.out);
        out.write(writer->header());
        for (qsizetype i = 0; i < m_command.images.size(); ++i)
            out.write(writer->format(
                PictureSymbols{m_command.images[i], std::move(symbols[size_t(i)]), errors[i]}));
        if (!out.finish()) {
            writeError(io.err, QStringLiteral("не удаётся записать результат"));
            return 2;
        }
        return allCoded ? 0 : 1;
    }
};

// lintavo-cli db init | copy FILE | check on the database lintavo.ini names.
class DatabaseCommand : public CommandOnCore
{
public:
    using CommandOnCore::CommandOnCore;

    int run(CommandStreams &io) override
    {
        StreamSink sink(io.err);
        AppCore core(m_dir, sink);
        LookupDatabase &db = core.database();
        const auto mode = m_command.kind == CliCommand::Kind::DbInit
                              ? LookupDatabase::OpenMode::Create
                              : LookupDatabase::OpenMode::Existing;
        if (const QString problem = core.locations().prepare(); !problem.isEmpty()) {
            writeError(io.err, problem);
            return 2;
        }
        if (!db.open(core.databaseTarget(), mode))
            return 2;
        Output out(io.out);
        int status = 0;
        try {
            DatabaseAdmin admin(db);
            switch (m_command.kind) {
            case CliCommand::Kind::DbInit:
                out.write(initText(admin.init(), db));
                break;
            case CliCommand::Kind::DbCopy: {
                const DatabaseAdmin::CopyReport report = admin.copyFrom(
                    m_command.copyFile,
                    [&](const QString &code, DatabaseAdmin::CopyStep step, const QString &why) {
                        if (step == DatabaseAdmin::CopyStep::Skipped)
                            out.write(
                                (code + QStringLiteral("\tуже есть в базе — пропущен\n")).toUtf8());
                        else if (step == DatabaseAdmin::CopyStep::Failed)
                            out.write(visibleOnTerminal(code + QStringLiteral("\tне скопирован: ") +
                                                        oneLine(why) + u'\n')
                                          .toUtf8());
                    });
                out.write(
                    QStringLiteral("Скопировано кодов: %1, пропущено (уже были в базе): %2.\n")
                        .arg(report.copied)
                        .arg(report.skipped)
                        .toUtf8());
                if (report.failed > 0) {
                    out.write(QStringLiteral("Не скопировано (база данных отказала): %1.\n")
                                  .arg(report.failed)
                                  .toUtf8());
                    status = 1;
                }
                break;
            }
            default: {
                const DatabaseAdmin::CheckReport report = admin.check();
                out.write(checkText(report, db));
                status = report.problems.isEmpty() ? 0 : 1;
                break;
            }
            }
        } catch (const Error &e) {
            out.finish();
            writeError(io.err, e.message());
            return 2;
        }
        return out.finish() ? status : 2;
    }

private:
    static QByteArray initText(const DatabaseAdmin::InitReport &report, const LookupDatabase &db)
    {
        if (report.tablesCreated.isEmpty() && report.tagsAdded == 0)
            return QStringLiteral("База данных %1 уже готова: ничего не изменено.\n")
                .arg(db.target().displayName())
                .toUtf8();
        return QStringLiteral("База данных %1: созданы таблицы: %2; добавлено тегов: %3.\n")
            .arg(db.target().displayName(), report.tablesCreated.isEmpty()
                                                ? QStringLiteral("нет")
                                                : report.tablesCreated.join(QStringLiteral(", ")))
            .arg(report.tagsAdded)
            .toUtf8();
    }
    static QByteArray checkText(const DatabaseAdmin::CheckReport &report, const LookupDatabase &db)
    {
        QString text = QStringLiteral("База данных: %1 %2 (%3)\nКодов: %4\nСтрок: %5\n")
                           .arg(report.kind, report.version, db.target().displayName())
                           .arg(report.codes)
                           .arg(report.lines);
        for (const auto &[source, codes] : report.codesBySource)
            text += QStringLiteral("Кодов из источника %1: %2\n").arg(source).arg(codes);
        for (const auto &[name, value] : report.importState)
            text += QStringLiteral("Загрузка, %1: %2\n").arg(name, value);
        if (!report.integrityChecked)
            text += QStringLiteral("Целостность: %1\n").arg(report.note);
        else if (report.problems.isEmpty())
            text += QStringLiteral("Целостность: в порядке\n");
        else
            text += QStringLiteral("Целостность: найдены ошибки:\n  ") +
                    report.problems.join(QStringLiteral("\n  ")) + u'\n';
        return text.toUtf8();
    }
};

// --help and --version: their text.
class TextCommand : public Command
{
public:
    explicit TextCommand(QString text) : m_text(std::move(text)) {}
    int run(CommandStreams &io) override
    {
        Output out(io.out);
        out.write(m_text.toUtf8());
        if (!out.finish()) {
            writeError(io.err, QStringLiteral("не удаётся записать результат"));
            return 2;
        }
        return 0;
    }

private:
    QString m_text;
};

} // namespace

// lintavo-cli import openfoodfacts FILE…: the products of export files into
// the database lintavo.ini names, then a summary.
// The longest wait for a download's next bytes before it is given up (the
// next run resumes it).
constexpr int kDownloadStallMs = 60 * 1000;

class ImportCommand : public CommandOnCore
{
public:
    using CommandOnCore::CommandOnCore;

    int run(CommandStreams &io) override
    {
        OffImport::Options options;
        try {
            options.filter.countries = m_command.importCountries;
            if (!m_command.importPrefixes.isEmpty())
                options.filter.prefixes = ImportFilter::parsePrefixes(m_command.importPrefixes);
        } catch (const Error &e) {
            writeError(io.err, QStringLiteral("--prefixes: ") + e.message());
            return 2;
        }
        StreamSink sink(io.err);
        AppCore core(m_dir, sink);
        if (!core.openDatabase())
            return 2;
        if (!core.loadTags())
            return 2;
        const OpenFoodFactsConfig service = OpenFoodFactsConfig::read(core.config());
        options.site = service.url;
        options.stop = io.stop;
        OffImport import(core.database(), options);
        int status = 0;
        try {
            if (m_command.importUpdate || m_command.importFull)
                status = download(core, service, import, io);
            else
                for (const QString &file : m_command.importFiles) {
                    importFile(import, file, io);
                    if (import.stopped())
                        break;
                }
        } catch (const Error &e) {
            if (io.progress)
                io.progress->finish();
            writeError(io.err, e.message());
            status = 2;
        }
        if (io.progress)
            io.progress->finish();
        Output out(io.out);
        out.write(summaryText(import.summary()).toUtf8());
        if (!out.finish()) {
            writeError(io.err, QStringLiteral("не удаётся записать результат"));
            return 2;
        }
        if (stopped(io))
            return 128 + io.stop->load();
        if (status != 0)
            return status;
        return import.summary().malformed > 0 ? 1 : 0;
    }

private:
    static bool stopped(const CommandStreams &io) { return io.stop && io.stop->load() != 0; }

    static void importFile(OffImport &import, const QString &file, CommandStreams &io)
    {
        QElapsedTimer clock;
        clock.start();
        const OffImport::ProgressSink progress = [&](const ImportProgress &state) {
            if (io.progress)
                io.progress->show(importProgressText(state, double(clock.elapsed()) / 1000));
        };
        import.importFile(file, progress);
    }

    // --update and --full: the files from the service, each downloaded into
    // the cache directory, imported, then removed (unless --keep).
    int download(AppCore &core, const OpenFoodFactsConfig &service, OffImport &import,
                 CommandStreams &io)
    {
        HttpClient client(core.config());
        PrepareHttpClient(client, core.settings().get().proxy());
        client.setUserAgent(service.userAgent());
        client.setCancelCheck([&io] { return stopped(io); });
        ExportDownloader downloader(
            client, core.locations().cacheDir + QStringLiteral("openfoodfacts"), kDownloadStallMs);
        const QUrl base(service.exportUrl + u'/');
        if (!base.isValid() || (base.scheme() != u"https" && base.scheme() != u"http"))
            throw Error(QStringLiteral("[OpenFoodFacts] ExportUrl: неверный адрес «%1»")
                            .arg(service.exportUrl));

        QList<QPair<QUrl, QString>> files; // address, name
        if (m_command.importFull) {
            const QString name = QStringLiteral("openfoodfacts-products.jsonl.gz");
            files.append({base.resolved(QUrl(name)), name});
        } else {
            const QUrl deltas = base.resolved(QUrl(QStringLiteral("delta/")));
            const UpdatePlan plan = planUpdate(
                parseDeltaIndex(
                    client.get(deltas.resolved(QUrl(QStringLiteral("index.txt")))).body),
                import.remembered(QStringLiteral("openfoodfacts.last_delta")),
                import.remembered(QStringLiteral("openfoodfacts.full_import")).toLongLong());
            if (plan.fullNeeded) {
                writeError(io.err,
                           QStringLiteral("файлы изменений на сервере начинаются позже последней "
                                          "загрузки: нужна полная загрузка — lintavo-cli import "
                                          "openfoodfacts --full"));
                return 1;
            }
            for (const DeltaFile &delta : plan.deltas)
                files.append({deltas.resolved(QUrl(delta.name)), delta.name});
            if (files.isEmpty())
                writeError(io.err, QStringLiteral("новых файлов изменений нет"));
        }

        for (const auto &[url, name] : files) {
            const QByteArray sha256 = downloader.publishedSha256(url, name);
            QElapsedTimer clock;
            clock.start();
            qint64 before = -1;
            const QString path =
                downloader.fetch(url, name, sha256, [&](qint64 received, qint64 total) {
                    if (before < 0)
                        before = received;
                    if (io.progress)
                        io.progress->show(downloadProgressText(name, received, total, before,
                                                               double(clock.elapsed()) / 1000));
                });
            if (io.progress)
                io.progress->finish();
            if (sha256.isEmpty())
                writeError(io.err, QStringLiteral("%1: контрольная сумма не опубликована, файл "
                                                  "не проверен")
                                       .arg(name));
            importFile(import, path, io);
            if (import.stopped())
                break;
            if (!m_command.importKeep)
                downloader.remove(name);
        }
        return 0;
    }

    static QString summaryText(const ImportSummary &sum)
    {
        QString text =
            QStringLiteral("прочитано %1 · записано %2 · заменено %3 · без изменений %4 · "
                           "пропущено %5 (не GTIN %6, отфильтровано %7, другой источник %8) · "
                           "с ошибками %9\n")
                .arg(sum.read)
                .arg(sum.stored)
                .arg(sum.replaced)
                .arg(sum.unchanged)
                .arg(sum.notGtin + sum.filtered + sum.otherSource)
                .arg(sum.notGtin)
                .arg(sum.filtered)
                .arg(sum.otherSource)
                .arg(sum.malformed);
        for (const auto &[line, why] : sum.firstMalformed)
            text += QStringLiteral("строка %1: %2\n").arg(line).arg(why);
        if (sum.newest > 0)
            text += QStringLiteral("самый новый товар изменён %1\n")
                        .arg(QDateTime::fromSecsSinceEpoch(sum.newest, Qt::UTC)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")));
        return text;
    }
};

std::unique_ptr<Command> makeCommand(const CliCommand &command, const QString &dir)
{
    switch (command.kind) {
    case CliCommand::Kind::Lookup:
        return std::make_unique<LookupCommand>(command, dir);
    case CliCommand::Kind::Decode:
        return std::make_unique<DecodeCommand>(command, dir);
    case CliCommand::Kind::DbInit:
    case CliCommand::Kind::DbCopy:
    case CliCommand::Kind::DbCheck:
        return std::make_unique<DatabaseCommand>(command, dir);
    case CliCommand::Kind::Import:
        return std::make_unique<ImportCommand>(command, dir);
    case CliCommand::Kind::Help:
    case CliCommand::Kind::Version:
        break;
    }
    return std::make_unique<TextCommand>(command.text);
}

} // namespace lintavo
