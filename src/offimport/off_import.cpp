#include "offimport/off_import.h"

#include "codes/gtin.h"
#include "codes/prefix.h"
#include "db/lookup_database.h"
#include "db/tag_dictionary.h"
#include "offimport/export_line.h"
#include "offimport/export_reader.h"
#include "offimport/import_store.h"
#include "offimport/piece_pipeline.h"
#include "offimport/transactional_store.h"
#include "platform/error.h"
#include "sources/off_answer.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <exception>
#include <limits>
#include <thread>

namespace lintavo {

bool ImportFilter::accepts(const OffProduct &product, const QString &code) const
{
    if (!countries.isEmpty()) {
        bool sold = false;
        for (const QString &tag : product.countriesTags)
            sold = sold || countries.contains(tag);
        if (!sold)
            return false;
    }
    if (!prefixes.isEmpty()) {
        const int prefix = prefixOfCode(code);
        bool in = false;
        for (const auto &[from, to] : prefixes)
            in = in || (prefix >= from && prefix <= to);
        if (!in)
            return false;
    }
    return true;
}

QList<std::pair<int, int>> ImportFilter::parsePrefixes(const QString &text)
{
    static const QRegularExpression range(QStringLiteral("^(\\d{3})(?:-(\\d{3}))?$"));
    QList<std::pair<int, int>> out;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = range.match(part.trimmed());
        if (!m.hasMatch())
            throw Error(QStringLiteral("«%1» — не префикс GS1 и не диапазон префиксов "
                                       "(три цифры, например 460-469)")
                            .arg(part.trimmed()));
        const int from = m.captured(1).toInt();
        const int to = m.captured(2).isEmpty() ? from : m.captured(2).toInt();
        if (to < from)
            throw Error(QStringLiteral("«%1» — диапазон префиксов задом наперёд").arg(part));
        out.append({from, to});
    }
    if (out.isEmpty())
        throw Error(QStringLiteral("не названо ни одного префикса GS1"));
    return out;
}

namespace {

// A daily delta's file name: its first and last change, Unix seconds.
// Before the first export of the service (2012): no file's date.
constexpr qint64 kFirstExport = 1325376000;

QRegularExpression deltaPattern(const Catalogue &catalogue)
{
    return QRegularExpression(u'^' + QRegularExpression::escape(catalogue.name) +
                              QStringLiteral("_products_(\\d+)_(\\d+)\\.json(\\.gz)?$"));
}

// The import's store: its lines kept as the catalogue's, and those of the
// catalogues after it in the sources' order given way to.
std::unique_ptr<ImportStore> storeOf(LookupDatabase &db, const Catalogue &catalogue)
{
    QStringList later;
    bool after = false;
    for (const Catalogue &c : catalogues()) {
        if (after)
            later << c.name;
        after = after || &c == &catalogue;
    }
    return makeImportStore(db, catalogue.name, openFoodFactsSourceTag(), later);
}

// What a thread that reads the documents keeps for itself.
struct DocumentReader
{
    ExportLineParser parser;
    std::unique_ptr<UnchangedProbe> probe; // none: every document is mapped
    qint64 probes = 0;
    qint64 known = 0;

    // Whether the probe knows the document changes nothing. A probe that
    // seldom does (a first import, a file of new products) costs more than
    // it saves, and is given up.
    bool unchanged(const QString &code, qint64 modified)
    {
        if (!probe)
            return false;
        const bool result = probe->unchanged(code, modified);
        known += result ? 1 : 0;
        if (++probes % 1000 == 0 && known * 10 < probes) {
            probe->end();
            probe.reset();
        }
        return result;
    }
};

// A document as the lines stored for its code, through the mapping the live
// source uses.
ImportedProduct imported(const OffProduct &product, const QString &code,
                         const CatalogueConfig &from, const TagDictionary &tags)
{
    const QString page = from.url + QStringLiteral("/product/") + code;
    ProductAnswer answer = mapOffProduct(product, page, from.imageUrl, from.catalogue->title);
    // The attribution names when the product's data last changed.
    answer.attribution.value =
        catalogueAttribution(from.catalogue->title, page, product.lastModified);
    answer.company.append(answer.attribution);
    ImportedProduct p;
    p.code = code;
    p.modified = product.lastModified;
    p.company = storedRows(tags, answer.company);
    p.item = storedRows(tags, answer.item);
    return p;
}

// Reads the lines of a batch into products to store, counting the rest.
void prepare(const LineBatch &batch, DocumentReader &reader, const OffImport::Options &options,
             const TagDictionary &tags, qint64 latest, Piece &piece)
{
    ExportLineParser &parser = reader.parser;
    if (reader.probe)
        reader.probe->begin();
    const auto probed = qScopeGuard([&reader] {
        if (reader.probe)
            reader.probe->end();
    });
    OffProduct product;
    for (const LineBatch::Line &line : batch.lines) {
        ++piece.counts.read;
        const auto malformed = [&](const QString &why) {
            ++piece.counts.malformed;
            if (piece.counts.firstMalformed.size() < 10)
                piece.counts.firstMalformed.append({line.number, why});
        };
        if (line.tooLong) {
            malformed(
                QStringLiteral("строка длиннее %1 МБ").arg(ExportReader::kMaxLine / (1024 * 1024)));
            continue;
        }
        if (!parser.parse(batch.bytes.data() + line.offset, line.length, product)) {
            malformed(QStringLiteral("не объект JSON"));
            continue;
        }
        // Changed after the export was made: a date nobody can trust, and
        // one that would keep every later change out. Unknown.
        if (product.lastModified > latest)
            product.lastModified = 0;
        piece.counts.newest = std::max(piece.counts.newest, product.lastModified);
        // Older documents carry a UPC-A without its leading zero.
        const QString written = product.code.trimmed();
        const QString code = canonicalCode(upcAWithoutLeadingZero(written).value_or(written));
        if (!gtinProblem(code).isEmpty() || isRestrictedCirculation(code)) {
            ++piece.counts.notGtin;
            continue;
        }
        if (!options.filter.accepts(product, code)) {
            ++piece.counts.filtered;
            continue;
        }
        // Known from the database already: not worth mapping.
        if (reader.unchanged(code, product.lastModified)) {
            ++piece.counts.unchanged;
            continue;
        }
        piece.products.push_back(imported(product, code, options.catalogue, tags));
    }
}

// What each worker makes of its batches: its own reader of documents, with
// a probe of the database when the store offers one.
std::function<PiecePipeline::Make()> documentReaders(const ImportStore &store,
                                                     const OffImport::Options &options,
                                                     const TagDictionary &tags, qint64 latest)
{
    return [&store, &options, &tags, latest]() -> PiecePipeline::Make {
        auto reader = std::make_shared<DocumentReader>();
        try {
            reader->probe = store.newProbe();
        } catch (const Error &) {
            // Without a probe the store judges every document.
        }
        return [&options, &tags, latest, reader](const LineBatch &batch, Piece &piece) {
            prepare(batch, *reader, options, tags, latest, piece);
        };
    };
}

void add(ImportSummary &total, const ImportSummary &counts)
{
    total.read += counts.read;
    total.notGtin += counts.notGtin;
    total.filtered += counts.filtered;
    total.malformed += counts.malformed;
    total.unchanged += counts.unchanged;
    total.newest = std::max(total.newest, counts.newest);
    for (const auto &m : counts.firstMalformed) {
        if (total.firstMalformed.size() < 10)
            total.firstMalformed.append(m);
    }
}

} // namespace

OffImport::OffImport(LookupDatabase &db, Options options) : m_db(db), m_options(std::move(options))
{
    // On a shared server an import waits for another workstation's to end.
    if (m_db.kind() == DatabaseTarget::Kind::PostgreSQL) {
        QSqlQuery lock(m_db.connection());
        if (!lock.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kImportRunLock)))
            throw Error(QStringLiteral("Не удаётся дождаться другой загрузки: %1")
                            .arg(lock.lastError().databaseText().trimmed()));
    }
}

OffImport::~OffImport()
{
    if (m_db.kind() == DatabaseTarget::Kind::PostgreSQL) {
        QSqlQuery unlock(m_db.connection());
        unlock.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kImportRunLock));
    }
}

QString OffImport::remembered(const QString &name)
{
    return storeOf(m_db, *m_options.catalogue.catalogue)->state(name);
}

void OffImport::remember(ImportStore &store, const QString &name, bool delta)
{
    // What the next update needs to know: the newest delta imported, and
    // when the full export imported last was made.
    const CatalogueConfig &catalogue = m_options.catalogue;
    if (delta) {
        const QString key = catalogue.stateKey("last_delta");
        if (name > store.state(key))
            store.setState(key, name);
    } else if (name.startsWith(catalogue.catalogue->name + QStringLiteral("-products"))) {
        store.setState(catalogue.stateKey("full_import"), QString::number(m_summary.newest));
    }
}

void OffImport::importFile(const QString &path, const ProgressSink &progress)
{
    ExportReader reader(path);
    const Catalogue &catalogue = *m_options.catalogue.catalogue;
    const std::unique_ptr<ImportStore> store = storeOf(m_db, catalogue);
    // The export's own date: a delta's end, else its file's date where that
    // can be one (a clock behind when the file was written leaves none): no
    // document of it changed later. The local clock judges nothing: behind,
    // it would put every document in its future.
    const QFileInfo file(path);
    const QString name = file.fileName();
    const auto deltaName = deltaPattern(catalogue).match(name);
    qint64 latest = std::numeric_limits<qint64>::max();
    if (deltaName.hasMatch())
        latest = deltaName.captured(2).toLongLong();
    else if (const qint64 written = file.isFile() ? file.lastModified().toSecsSinceEpoch() : 0;
             written >= kFirstExport)
        latest = written;
    const TagDictionary &tags = m_db.tags();
    PiecePipeline queue(documentWorkers(), documentReaders(*store, m_options, tags, latest));
    std::thread reading = startReading(reader, queue);
    const auto stopReading = qScopeGuard([&] {
        queue.close();
        reading.join();
    });

    ImportProgress state;
    state.bytesTotal = reader.size();
    state.products = m_summary.read;
    TransactionalStore storing(*store, m_summary, m_options.productsPerTransaction);
    const auto stop = [this] { return stopped(); };
    try {
        while (std::optional<Piece> piece = queue.take(stop)) {
            storing.store(piece->products, stop);
            // Nothing more is here yet: what has come is stored and
            // committed now rather than held while a slow pipe brings more.
            if (queue.empty())
                storing.commit(stop);
            // Counted whether or not a stop left part of it unstored: what
            // was read is never less than what was written.
            add(m_summary, piece->counts);
            if (stopped())
                break;
            state.bytesRead = piece->bytesRead;
            state.products = m_summary.read;
            if (progress)
                progress(state);
        }
        storing.commit(stop);
    } catch (...) {
        storing.rollback();
        throw;
    }
    if (stopped())
        return;
    if (const std::exception_ptr failure = queue.failure())
        std::rethrow_exception(failure);

    remember(*store, name, deltaName.hasMatch());
}

} // namespace lintavo
