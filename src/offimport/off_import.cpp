#include "offimport/off_import.h"

#include "codes/gtin.h"
#include "codes/prefix.h"
#include "db/lookup_database.h"
#include "db/tag_dictionary.h"
#include "offimport/export_line.h"
#include "offimport/export_reader.h"
#include "offimport/import_store.h"
#include "platform/error.h"
#include "sources/off_answer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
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

// A transaction ends after this long, however few products it holds: a
// lookup in the window waits at most about this for its turn to write.
constexpr qint64 kLongestTransactionMs = 250;
// The most products given to the database at once.
constexpr size_t kChunk = 500;

// What the reading thread made of a batch of lines.
struct Piece
{
    std::vector<ImportedProduct> products;
    ImportSummary counts; // read, notGtin, filtered, malformed, unchanged and newest only
    qint64 bytesRead = 0;
};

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
        const CatalogueConfig &from = options.catalogue;
        const QString page = from.url + QStringLiteral("/product/") + code;
        ProductAnswer answer = mapOffProduct(product, page, from.imageUrl, from.catalogue->title);
        // The attribution names when the product's data last changed.
        answer.attribution.value =
            catalogueAttribution(from.catalogue->title, page, product.lastModified);
        ImportedProduct p;
        p.code = code;
        p.modified = product.lastModified;
        answer.company.append(answer.attribution);
        p.company = storedRows(tags, answer.company);
        p.item = storedRows(tags, answer.item);
        piece.products.push_back(std::move(p));
    }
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

// Batches of lines read from the file, made into pieces by workers of their
// own (reading a document and mapping it cost more than unpacking it) and
// taken by the storing thread in the file's order. At most a few batches
// are in flight, so the reader pauses while the database is slower.
class PiecePipeline
{
public:
    using Make = std::function<void(const LineBatch &batch, Piece &piece)>;

    // Each worker makes its own Make on its thread, from makeWorker.
    PiecePipeline(size_t workers, std::function<Make()> makeWorker)
        : m_makeWorker(std::move(makeWorker))
    {
        m_maxInFlight = workers + 3;
        for (size_t i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
    }
    ~PiecePipeline()
    {
        close();
        for (std::thread &t : m_workers)
            t.join();
    }
    PiecePipeline(const PiecePipeline &) = delete;
    PiecePipeline &operator=(const PiecePipeline &) = delete;

    // The reader's: a batch made into a piece already, its memory for the
    // next one to read into (none at first).
    void recycle(LineBatch &batch)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_spare.empty()) {
            std::swap(batch, m_spare.back());
            m_spare.pop_back();
        }
    }
    // The reader's: a batch to make into a piece, its file position read.
    void put(LineBatch &&batch, qint64 bytesRead)
    {
        std::unique_lock lock(m_mutex);
        m_forReader.wait(lock, [&] { return m_jobs.size() < m_maxInFlight || m_closed; });
        if (m_closed)
            return;
        auto job = std::make_unique<Job>();
        job->batch = std::move(batch);
        job->piece.bytesRead = bytesRead;
        m_jobs.push_back(std::move(job));
        m_forWorkers.notify_one();
    }
    // Nothing when the reader has ended and every piece has been taken, or
    // when stop() says so while waiting.
    std::optional<Piece> take(const std::function<bool()> &stop)
    {
        std::unique_lock lock(m_mutex);
        // What was read before a failure is stored all the same; the
        // failure is told at the end.
        const auto ready = [&] {
            return (!m_jobs.empty() && m_jobs.front()->done) || (m_ended && m_jobs.empty());
        };
        while (!m_forStore.wait_for(lock, std::chrono::milliseconds(100), ready)) {
            if (stop())
                return std::nullopt;
        }
        if (m_jobs.empty())
            return std::nullopt;
        Piece piece = std::move(m_jobs.front()->piece);
        m_jobs.pop_front();
        m_forReader.notify_one();
        return piece;
    }
    // The reader is done, with the failure that ended it, if any.
    void end(std::exception_ptr failure)
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
        if (failure && !m_failure)
            m_failure = failure;
        m_forStore.notify_one();
    }
    // The storing side gives up: the reader stops at its next batch, or
    // while it waits for input; the workers at their next.
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_giveUp = true;
        m_forReader.notify_all();
        m_forWorkers.notify_all();
        m_forStore.notify_all();
    }
    bool closed() const { return m_giveUp.load(); }
    // Nothing is waiting to be stored.
    bool empty()
    {
        const std::lock_guard lock(m_mutex);
        return m_jobs.empty();
    }
    const std::atomic<bool> *giveUpFlag() const { return &m_giveUp; }
    std::exception_ptr failure()
    {
        const std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    struct Job
    {
        LineBatch batch;
        Piece piece;
        bool claimed = false;
        bool done = false;
    };

    void work()
    {
        const Make make = m_makeWorker();
        std::unique_lock lock(m_mutex);
        while (true) {
            Job *job = nullptr;
            m_forWorkers.wait(lock, [&] {
                if (m_closed)
                    return true;
                for (const auto &j : m_jobs) {
                    if (!j->claimed) {
                        job = j.get();
                        return true;
                    }
                }
                return false;
            });
            if (m_closed)
                return;
            job->claimed = true;
            lock.unlock();
            std::exception_ptr failure;
            try {
                make(job->batch, job->piece);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            m_spare.push_back(std::move(job->batch)); // for the reader to fill again
            job->done = true;
            if (failure && !m_failure)
                m_failure = failure;
            // The store waits for the first piece only.
            if (job == m_jobs.front().get())
                m_forStore.notify_one();
        }
    }

    std::function<Make()> m_makeWorker;
    size_t m_maxInFlight;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    // Each side waits on its own: a batch put wakes one worker, not all.
    std::condition_variable m_forWorkers;    // a batch to make into a piece
    std::condition_variable m_forReader;     // room for a batch
    std::condition_variable m_forStore;      // the next piece made, or the end
    std::deque<std::unique_ptr<Job>> m_jobs; // in the file's order
    std::vector<LineBatch> m_spare;
    bool m_ended = false;
    bool m_closed = false;
    std::atomic<bool> m_giveUp{false};
    std::exception_ptr m_failure;
};

// Stores products in transactions of at most productsPerTransaction of them
// and a quarter of a second, a chunk of distinct codes at a time, counting
// what each transaction stored once it is committed: a commit the disk
// refuses stored none of it.
class TransactionalStore
{
public:
    TransactionalStore(ImportStore &store, ImportSummary &summary, int productsPerTransaction)
        : m_store(store), m_summary(summary), m_productsPerTransaction(productsPerTransaction)
    {
    }

    // The products are moved from, gathered into chunks of distinct codes
    // whatever the pieces they came in; a stop ends it between transactions.
    void store(std::vector<ImportedProduct> &products, const std::function<bool()> &stopped)
    {
        for (size_t from = 0; from < products.size();) {
            from = gather(products, from);
            if (m_chunk.size() < kChunk)
                return; // the rest waits for the next products
            if (!storeChunk(stopped))
                return;
        }
    }

    // Stores what has been gathered (unless stopped) and commits.
    void commit(const std::function<bool()> &stopped)
    {
        if (!m_chunk.empty())
            storeChunk(stopped);
        if (!m_open)
            return;
        m_store.commit();
        m_summary.stored += m_pendingStored;
        m_summary.replaced += m_pendingReplaced;
        m_pendingStored = m_pendingReplaced = 0;
        m_open = false;
        m_inThisTransaction = 0;
    }

    void rollback()
    {
        if (m_open)
            m_store.rollback();
        m_open = false;
        m_chunk.clear();
        m_seen.clear();
    }

private:
    // The chunk stored, in the transaction open or one begun for it; false
    // when stopped before.
    bool storeChunk(const std::function<bool()> &stopped)
    {
        if (!m_open) {
            if (stopped())
                return false;
            m_store.begin();
            m_age.start();
            m_open = true;
        }
        m_store.store(m_chunk, m_outcomes);
        count();
        m_inThisTransaction += int(m_chunk.size());
        m_chunk.clear();
        m_seen.clear();
        if (m_inThisTransaction >= m_productsPerTransaction ||
            m_age.elapsed() >= kLongestTransactionMs)
            commit(stopped);
        return true;
    }

    // Adds products from from to the chunk until it is full, its codes
    // distinct: a code given twice keeps its newest document (the later one
    // of equal age). Returns where the products not taken start.
    size_t gather(std::vector<ImportedProduct> &products, size_t from)
    {
        size_t to = from;
        for (; to < products.size() && m_chunk.size() < kChunk; ++to) {
            ImportedProduct &p = products[to];
            if (const auto at = m_seen.constFind(p.code); at != m_seen.cend()) {
                ++m_summary.unchanged;
                if (p.modified >= m_chunk[*at].modified)
                    m_chunk[*at] = std::move(p);
                continue;
            }
            m_seen.insert(p.code, m_chunk.size());
            m_chunk.push_back(std::move(p));
        }
        return to;
    }

    void count()
    {
        for (ImportStore::Outcome outcome : m_outcomes) {
            switch (outcome) {
            case ImportStore::Outcome::Stored:
                ++m_pendingStored;
                break;
            case ImportStore::Outcome::Replaced:
                ++m_pendingReplaced;
                break;
            case ImportStore::Outcome::Unchanged:
                ++m_summary.unchanged;
                break;
            case ImportStore::Outcome::OtherSource:
                ++m_summary.otherSource;
                break;
            }
        }
    }

    ImportStore &m_store;
    ImportSummary &m_summary;
    int m_productsPerTransaction;
    bool m_open = false;
    int m_inThisTransaction = 0;
    qint64 m_pendingStored = 0;
    qint64 m_pendingReplaced = 0;
    QElapsedTimer m_age;
    std::vector<ImportedProduct> m_chunk;
    std::vector<ImportStore::Outcome> m_outcomes;
    QHash<QString, size_t> m_seen;
};

// The thread that unpacks the file into batches of lines for the workers,
// until its end, a failure, or the pipeline's close.
std::thread startReading(ExportReader &reader, PiecePipeline &queue)
{
    reader.setGiveUpFlag(queue.giveUpFlag());
    return std::thread([&reader, &queue] {
        try {
            LineBatch batch;
            while (!queue.closed()) {
                queue.recycle(batch);
                if (!reader.next(batch, 2 * 1024 * 1024))
                    break;
                queue.put(std::move(batch), reader.bytesRead());
            }
            queue.end(nullptr);
        } catch (...) {
            queue.end(std::current_exception());
        }
    });
}

// Workers for reading the documents: the machine's cores but two (the
// unpacking and the storing threads), at least one, at most six.
size_t documentWorkers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores > 2 ? cores - 2 : 1, 1, 6);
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
    // The export's own date: a delta's end, else now.
    const QString name = QFileInfo(path).fileName();
    const auto deltaName = deltaPattern(catalogue).match(name);
    qint64 latest = QDateTime::currentSecsSinceEpoch();
    if (deltaName.hasMatch())
        latest = std::min(latest, deltaName.captured(2).toLongLong());
    const TagDictionary &tags = m_db.tags();
    PiecePipeline queue(documentWorkers(), [&]() -> PiecePipeline::Make {
        auto reader = std::make_shared<DocumentReader>();
        try {
            reader->probe = store->newProbe();
        } catch (const Error &) {
            // Without a probe the store judges every document.
        }
        return [&, reader](const LineBatch &batch, Piece &piece) {
            prepare(batch, *reader, m_options, tags, latest, piece);
        };
    });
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
