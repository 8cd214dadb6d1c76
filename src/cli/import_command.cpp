/*
 * Loads the products of a catalogue into the database, either from files the user names or from
 * files downloaded first. The parser settles which of these two ways applies and refuses
 * contradictory options, so the command can rely on them. The run takes a lock for the catalogue,
 * opens the database and feeds each file to a single OffImport, which gathers one summary over
 * them all. Downloads go through the cache directory and are fetched, imported and removed one
 * after another. A signal is seen by both the transfer and the import through the same stop flag.
 */
#include "cli/import_command.h"

#include "cli/command.h"
#include "cli/command_output.h"
#include "cli/progress_line.h"
#include "cli/usage.h"
#include "core/app_core.h"
#include "net/http_client.h"
#include "offimport/export_download.h"
#include "offimport/export_reader.h"
#include "offimport/off_import.h"
#include "platform/file_lock.h"
#include "sources/catalogue.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <optional>
#include <utility>

namespace lintavo {

namespace {

// lintavo-cli import CATALOGUE FILE…: the products of a catalogue's export
// files into the database lintavo.ini names, then a summary.
// The longest wait for a download's next bytes before it is given up (the
// next run resumes it).
constexpr int kDownloadStallMs = 60 * 1000;

// How long something took, as a person reads it: "4,2 с", "3 мин 05 с",
// "1 ч 02 мин".
QString durationText(qint64 ms)
{
    // Whole seconds, rounded down, choose the form. 4200 ms gives 4 and so the short form "4,2 с",
    // which goes back to the milliseconds for its decimal.
    const qint64 seconds = ms / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 с").arg(
            QString::number(double(ms) / 1000, 'f', 1).replace(u'.', u','));
    // 185000 ms is 185 s: 185 / 60 gives 3 and 185 % 60 gives 5, padded to "3 мин 05 с".
    if (seconds < 3600)
        return QStringLiteral("%1 мин %2 с")
            .arg(seconds / 60)
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // From an hour on the seconds are dropped. 3720 s gives 1 hour, and 3720 / 60 % 60 = 62 % 60 =
    // 2 gives "1 ч 02 мин".
    return QStringLiteral("%1 ч %2 мин")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

class ImportCommand : public Command
{
public:
    ImportCommand(ImportOptions options, QString dir)
        : m_options(std::move(options)), m_dir(std::move(dir))
    {
    }

    // The steps go from cheap to costly: the filter is parsed, the lock taken and the database
    // opened before a file is read or downloaded. Failures up to that point return 2 without a
    // summary; later ones fall through to it, because products may already have been stored by
    // then.
    int run(CommandStreams &io) override
    {
        QElapsedTimer clock;
        // Started before anything else, so the time in the summary includes downloads as well as
        // imports.
        clock.start();
        OffImport::Options options;
        try {
            options.filter.countries = m_options.countries;
            // An empty text leaves the prefix filter as it was constructed. The syntax of the
            // ranges is checked here and not by parseImportOptions, so a bad range ends the run
            // with 2 and a message naming the option.
            if (!m_options.prefixes.isEmpty())
                options.filter.prefixes = ImportFilter::parsePrefixes(m_options.prefixes);
        } catch (const Error &e) {
            writeError(io.err, QStringLiteral("--prefixes: ") + e.message());
            return 2;
        }
        // The pointer is not tested: parseImportOptions has already refused a name that
        // findCatalogue does not know. Options built in another way have to keep to that.
        const Catalogue &catalogue = *findCatalogue(m_options.catalogue);
        StreamSink sink(io.err);
        AppCore core(m_dir, sink);
        // One import of the catalogue at a time on this computer (the
        // window's lock is another).
        const QString cacheDir = core.locations().cacheDir;
        // The lock file is created in this directory, so it has to exist before tryLock even when
        // only local files are imported.
        if (!QDir().mkpath(cacheDir) || !QFileInfo(cacheDir).isDir()) {
            writeError(io.err, QStringLiteral("не удаётся создать папку «%1» для загрузок и "
                                              "отметок импорта")
                                   .arg(QDir::toNativeSeparators(cacheDir)));
            return 2;
        }
        // The lock's name holds the catalogue's, so two different catalogues can be imported at
        // the same time. The object lives until run returns and thus covers downloads, import and
        // summary. cacheDir is joined without a separator and must already end in one.
        FileLock running(cacheDir + catalogue.name + QStringLiteral(".import.lock"));
        if (!running.tryLock()) {
            // A holder of 0 or less means that the process could not be told, and the message then
            // leaves its number out.
            const qint64 holder = running.holder();
            writeError(io.err, holder > 0
                                   ? QStringLiteral("загрузка %1 уже идёт (процесс %2)")
                                         .arg(catalogue.name)
                                         .arg(holder)
                                   : QStringLiteral("загрузка %1 уже идёт").arg(catalogue.name));
            return 2;
        }
        if (!core.openDatabase())
            return 2;
        if (!core.loadTags())
            return 2;
        const CatalogueConfig service = CatalogueConfig::read(core.config(), catalogue);
        options.catalogue = service;
        options.stop = io.stop;
        // One import object serves all the files of the run, so its summary adds up over them and
        // its filter is the same for each.
        OffImport import(core.database(), options);
        int status = 0;
        try {
            if (m_options.update || m_options.full)
                status = download(core, service, import, io);
            else
                for (const QString &file : m_options.files) {
                    importFile(import, file, io);
                    // The stop flag ends the import of the current file; without this check the
                    // loop would go on to open the next one.
                    if (import.stopped())
                        break;
                }
        } catch (const Error &e) {
            // The progress line is ended first, so that the error message does not continue it.
            if (io.progress)
                io.progress->finish();
            writeError(io.err, e.message());
            status = 2;
        }
        if (io.progress)
            io.progress->finish();
        // The summary is printed after an error or a signal too, since it tells how much had been
        // stored until then.
        Output out(io.out);
        out.write(summaryText(import.summary(), clock.elapsed()).toUtf8());
        // The first of these that applies gives the exit status: output that failed (2), a signal
        // (130 for SIGINT, 143 for SIGTERM), the status of the download or an error, and last 1 if
        // there were malformed lines. A run that went through with 3 malformed lines thus ends
        // with 1.
        if (!out.finish(io.err))
            return 2;
        if (stopped(io))
            return 128 + io.stop->load();
        if (status != 0)
            return status;
        return import.summary().malformed > 0 ? 1 : 0;
    }

private:
    ImportOptions m_options;
    QString m_dir;

    static bool stopped(const CommandStreams &io) { return io.stop && io.stop->load() != 0; }

    static void importFile(OffImport &import, const QString &file, CommandStreams &io)
    {
        // The clock belongs to one file, so the progress text is worked out from the time spent on
        // this file and not on the whole run.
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
    int download(AppCore &core, const CatalogueConfig &service, OffImport &import,
                 CommandStreams &io)
    {
        HttpClient client(core.config());
        PrepareHttpClient(client, core.settings().get().proxy());
        client.setUserAgent(service.userAgent());
        // Lets a signal break off a transfer that is under way, not just the import between two
        // files.
        client.setCancelCheck([&io] { return stopped(io); });
        // The reserve is set in megabytes and passed in bytes: 500 << 20 is 524288000. The cast
        // comes before the shift because 2048 << 20 is 2^31, one more than a 32-bit int can hold.
        ExportDownloader downloader(client, core.locations().cacheDir + service.catalogue->name,
                                    kDownloadStallMs, qint64(service.diskReserveMb) << 20);
        // The slash matters to QUrl::resolved, which replaces whatever follows the last slash of
        // the base: "data/" with "a.gz" gives "data/a.gz", but "data" would give just "a.gz".
        const QUrl base(service.exportUrl + u'/');
        // An empty ExportUrl leaves "/", which QUrl accepts as a relative address; it is the test
        // of the scheme that refuses it, along with schemes such as file or ftp.
        if (!base.isValid() || (base.scheme() != u"https" && base.scheme() != u"http"))
            throw Error(QStringLiteral("[%1] ExportUrl: неверный адрес «%2»")
                            .arg(service.catalogue->section, service.exportUrl));
        // The service's own host is put in the list beside the configured mirrors, so a redirect
        // within that host is allowed as well. It has to be set before the first fetch.
        downloader.allowRedirectsTo(QStringList{base.host()} + service.exportMirrors);

        // No value and an empty list differ here: without a value a full import is needed and the
        // status is 1, while an empty list means nothing new, skips the loop and gives 0.
        const auto files = filesToFetch(client, service, base, import, io);
        if (!files)
            return 1;
        for (const auto &[url, name] : *files) {
            try {
                // The inner call downloads the file completely before the import opens it. Only
                // DamagedFile is handled here; another Error, from the network for instance,
                // leaves the loop and is reported by run.
                importFile(import, fetch(downloader, url, name, io), io);
            } catch (const DamagedFile &e) {
                // Damage no checksum caught (a resume spliced onto another
                // file, a cut the server did not report): the file goes and is
                // fetched afresh, once. Damaged again, the server's own file
                // is: said, and not fetched again and again.
                downloader.remove(name);
                writeError(io.err,
                           QStringLiteral("%1: %2; загружается заново").arg(name, e.message()));
                try {
                    importFile(import, fetch(downloader, url, name, io), io);
                } catch (const DamagedFile &again) {
                    downloader.remove(name);
                    // Raising an Error ends the whole download, so the deltas that follow are not
                    // imported past the one that is missing.
                    throw Error(QStringLiteral("%1 повреждён и после новой загрузки (%2): файл "
                                               "на сервере испорчен, загрузка остановлена")
                                    .arg(name, again.message()));
                }
            }
            // This comes before the removal on purpose: a file whose import was interrupted stays
            // in the cache directory, even without --keep.
            if (import.stopped())
                break;
            if (!m_options.keep)
                downloader.remove(name);
        }
        return 0;
    }

    // What --full or --update fetches (address, name); nothing when the
    // deltas do not reach back to the last import (a full one is needed).
    std::optional<QList<QPair<QUrl, QString>>> filesToFetch(HttpClient &client,
                                                            const CatalogueConfig &service,
                                                            const QUrl &base, OffImport &import,
                                                            CommandStreams &io)
    {
        QList<QPair<QUrl, QString>> files;
        const QString &catalogue = service.catalogue->name;
        // A full export is a single file and needs neither the index nor what the database
        // remembers of earlier imports.
        if (m_options.full) {
            const QString name = service.exportFileName();
            files.append({base.resolved(QUrl(name)), name});
            return files;
        }
        if (!service.catalogue->deltas) {
            writeError(io.err, QStringLiteral("%1 не публикует файлы изменений: нужна полная "
                                              "загрузка — lintavo-cli import %2 --full")
                                   .arg(service.catalogue->title, catalogue));
            return std::nullopt;
        }
        // The address ends in a slash for the same reason as base: index.txt and the names of the
        // deltas are resolved against it.
        const QUrl deltas = base.resolved(QUrl(QStringLiteral("delta/")));
        // The plan compares the server's index with what the database remembers: the last delta
        // imported and the time of the last full import in seconds since 1970. toLongLong gives 0
        // for text that is not a number, so an absent time does not raise an error here.
        const UpdatePlan plan = planUpdate(
            parseDeltaIndex(client.get(deltas.resolved(QUrl(QStringLiteral("index.txt")))).body),
            import.remembered(service.stateKey("last_delta")),
            import.remembered(service.stateKey("full_import")).toLongLong(),
            QDateTime::currentSecsSinceEpoch());
        if (plan.fullNeeded) {
            writeError(io.err, QStringLiteral("файлы изменений на сервере начинаются позже "
                                              "последней загрузки: нужна полная загрузка — "
                                              "lintavo-cli import %1 --full")
                                   .arg(catalogue));
            return std::nullopt;
        }
        for (const DeltaFile &delta : plan.deltas)
            files.append({deltas.resolved(QUrl(delta.name)), delta.name});
        // Nothing new is a success: the message is written, but the empty list is still returned,
        // not nullopt, which would turn the status into 1.
        if (files.isEmpty())
            writeError(io.err, QStringLiteral("новых файлов изменений нет"));
        return files;
    }

    // One file into the cache directory, its progress on the terminal; the
    // path it is at.
    static QString fetch(ExportDownloader &downloader, const QUrl &url, const QString &name,
                         CommandStreams &io)
    {
        // The checksum is asked for first, because the downloader takes it together with the file.
        // It may be empty; the file is then imported all the same and a message says that it was
        // not verified.
        const QByteArray sha256 = downloader.publishedSha256(url, name);
        QElapsedTimer clock;
        clock.start();
        // Holds the byte count of the first progress report, with -1 meaning that none has come
        // yet. A resumed download may begin at 300 MB; at 340 MB the progress text then gets both
        // numbers and can tell the 40 MB of this run from what was there before.
        qint64 before = -1;
        const QString path =
            downloader.fetch(url, name, sha256, [&](qint64 received, qint64 total) {
                if (before < 0)
                    before = received;
                if (io.progress)
                    io.progress->show(downloadProgressText(name, received, total, before,
                                                           double(clock.elapsed()) / 1000));
            });
        // Ends the download's line before the message below or the progress of the import is
        // written.
        if (io.progress)
            io.progress->finish();
        if (sha256.isEmpty())
            writeError(io.err,
                       QStringLiteral("%1: контрольная сумма не опубликована, файл не проверен")
                           .arg(name));
        return path;
    }

    static QString summaryText(const ImportSummary &sum, qint64 ms)
    {
        // The number skipped is the sum of its three reasons, which follow in brackets: 5 that are
        // no GTIN, 20 filtered out and 3 of another source are shown as 28 (5, 20, 3).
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
        // firstMalformed holds just some of the malformed lines. With 12 malformed and 10 listed
        // this adds "и ещё 2"; when all are listed the difference is 0 and nothing is added.
        if (const qint64 more = sum.malformed - sum.firstMalformed.size(); more > 0)
            text += QStringLiteral("и ещё %1\n").arg(more);
        // A value of 0 means that no product with a known time was seen, and the line is left out
        // instead of showing 1970.
        if (sum.newest > 0)
            text += QStringLiteral("самый новый товар изменён %1\n")
                        .arg(QDateTime::fromSecsSinceEpoch(sum.newest, Qt::UTC)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")));
        text += QStringLiteral("заняло %1\n").arg(durationText(ms));
        return text;
    }
};

} // namespace

ImportOptions parseImportOptions(const QString &program, const QStringList &rest, QString &help)
{
    QCommandLineParser parser;
    QString list;
    QStringList names;
    // The help text, the argument's description and the error message are all built from the
    // catalogue table, so a catalogue added there appears in each of them.
    for (const Catalogue &c : catalogues()) {
        list += QStringLiteral("\n  %1 — %2, %3%4")
                    .arg(c.name, c.title, c.goods,
                         c.deltas ? QStringLiteral(" (есть файлы изменений)") : QString());
        names << c.name;
    }
    parser.setApplicationDescription(
        QStringLiteral(
            "Записывает в базу данных товары из выгрузки каталога — полной "
            "(КАТАЛОГ-products.jsonl.gz) или ежедневной (delta/…json.gz), сжатой gzip "
            "или нет, — чтобы их коды расшифровывались без интернета. Каталоги:%1\n\n"
            "Сохраняются только GTIN (8, 12, 13 или 14 цифр с верной контрольной цифрой, не "
            "для внутреннего обращения). Код без строк записывается; строки, записанные "
            "раньше из того же каталога, заменяются более новыми, строки каталога ниже в "
            "списке — строками каталога выше; строки других источников не трогаются.\n\n"
            "--update загружает с сервера (ExportUrl раздела каталога) и записывает файлы "
            "изменений, вышедшие после последней загрузки; --full — полную выгрузку. "
            "Прерванная загрузка продолжается при следующем запуске.\n\nКод возврата: 0 — "
            "выполнено, 1 — часть строк файла не прочитана или нужна полная загрузка, 2 — "
            "ошибка, 130 и 143 — прервано сигналом (записанное остаётся).")
            .arg(list));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption countries(
        QStringLiteral("countries"),
        QStringLiteral("Только товары, которые продаются в этих странах (значения "
                       "countries_tags через запятую, например en:russia,en:belarus)."),
        QStringLiteral("список"));
    const QCommandLineOption prefixes(
        QStringLiteral("prefixes"),
        QStringLiteral("Только коды с этими префиксами GS1 (через запятую, диапазоны через "
                       "дефис, например 460-469,481)."),
        QStringLiteral("список"));
    const QCommandLineOption update(
        QStringLiteral("update"),
        QStringLiteral("Загрузить с сервера и записать новые файлы изменений (delta)."));
    const QCommandLineOption full(
        QStringLiteral("full"), QStringLiteral("Загрузить с сервера и записать полную выгрузку."));
    const QCommandLineOption keep(
        QStringLiteral("keep"),
        QStringLiteral("Оставить загруженные файлы в папке кэша после записи."));
    parser.addOptions({countries, prefixes, update, full, keep});
    parser.addPositionalArgument(QStringLiteral("import"), QStringLiteral("Команда загрузки."));
    parser.addPositionalArgument(QStringLiteral("каталог"), names.join(QStringLiteral(" | ")));
    parser.addPositionalArgument(QStringLiteral("файл"),
                                 QStringLiteral("Файлы выгрузки; «-» — стандартный ввод."),
                                 QStringLiteral("файл... | --update | --full"));
    ImportOptions options;
    // After a request for help the options are empty, without even a catalogue, and must not be
    // turned into a command.
    if (parseOrHelp(parser, helpOption, program, rest, help))
        return options;
    const QStringList words = parser.positionalArguments().mid(1);
    // A missing name arrives as an empty string and is looked up like a mistyped one, so one
    // message listing the valid names serves both.
    if (!findCatalogue(words.value(0)))
        throw UsageError(
            QStringLiteral("import: каталог — %1").arg(names.join(QStringLiteral(", "))));
    options.catalogue = words.value(0);
    options.files = words.mid(1);
    options.update = parser.isSet(update);
    options.full = parser.isSet(full);
    options.keep = parser.isSet(keep);
    // The four checks below leave exactly one source: one of --update and --full without files, or
    // at least one file without either. run and download depend on this and do not test it again.
    // --keep needs a download, because files named by the user are not removed anyway.
    const bool download = options.update || options.full;
    if (options.update && options.full)
        throw UsageError(QStringLiteral("import: --update и --full вместе не указываются"));
    if (download && !options.files.isEmpty())
        throw UsageError(QStringLiteral("import: с --update и --full файлы не указываются"));
    if (options.keep && !download)
        throw UsageError(QStringLiteral("import: --keep — только с --update или --full"));
    if (!download && options.files.isEmpty())
        throw UsageError(QStringLiteral("import: не указаны файлы выгрузки (или «-»)"));
    // Empty parts are skipped and spaces trimmed, so "en:russia,, en:belarus" gives two countries.
    for (const QString &country : parser.value(countries).split(u',', Qt::SkipEmptyParts))
        options.countries << country.trimmed();
    // A list such as "," names no country. It is refused, because an empty list looks the same as
    // the option not being given.
    if (parser.isSet(countries) && options.countries.isEmpty())
        throw UsageError(QStringLiteral("--countries: не названо ни одной страны"));
    options.prefixes = parser.isSet(prefixes) ? parser.value(prefixes) : QString();
    // Blank text is refused for the same reason: run takes an empty text to mean that no prefix
    // filter was asked for.
    if (parser.isSet(prefixes) && options.prefixes.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--prefixes: не назван ни один префикс"));
    return options;
}

// Expects options that parseImportOptions returned without asking for help, since run uses the
// catalogue's name unchecked.
std::unique_ptr<Command> makeImportCommand(ImportOptions options, QString dir)
{
    return std::make_unique<ImportCommand>(std::move(options), std::move(dir));
}

} // namespace lintavo
