// bench_db DIR REPS: the stored-code display path and the history load on the
// data.db in DIR, through the program's database layer, against the same
// statements through the SQLite C API.
#include "bench_common.h"
#include "db/lookup_database.h"
#include "display_path.h"
#include "stderr_sink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <random>
#include <sqlite3.h>

using namespace lintavo;

namespace {

// The same statements, prepared once, through the C API.
class Reference
{
public:
    // Opens a second connection to the file and prepares every statement up front, so display()
    // and history() spend their time only on binding, stepping and resetting.
    explicit Reference(const std::string &path)
    {
        // Without SQLITE_OPEN_CREATE, SQLite does not make a new file when the path names none.
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        // In WAL mode readers and a writer on separate connections do not block each other, and
        // synchronous=NORMAL spares the stamp a disk sync at each commit. The synchronous setting
        // belongs to the connection, so it has to be made here too.
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                     nullptr);
        prepare(m_count, "SELECT COUNT(*) FROM data WHERE gtin = ?");
        prepare(m_data, "SELECT data.gtin, tag.info, data.param2 FROM data LEFT JOIN tag ON "
                        "tag.id_tag = data.ind_name WHERE data.gtin = ? ORDER BY data.ind_name");
        prepare(m_item, "SELECT item.gtin, tag.info, item.param2 FROM item LEFT JOIN tag ON "
                        "tag.id_tag = item.ind_name WHERE item.gtin = ? ORDER BY item.ind_name");
        // The date is parameter 1 and the code parameter 2, so bind(), which fills parameter 1
        // with a code, does not fit this statement. The update touches every data line of the
        // code.
        prepare(m_stamp, "UPDATE data SET data = ? WHERE gtin = ?");
        prepare(m_begin, "BEGIN");
        prepare(m_commit, "COMMIT");
        // A NULL date fails data <> '' just as an empty one does. DISTINCT folds the lines of one
        // code that share a date into a single entry.
        prepare(m_history,
                "SELECT DISTINCT gtin, data FROM data WHERE data <> '' ORDER BY data DESC, "
                "gtin DESC LIMIT 25");
    }
    // Statements go before the connection: sqlite3_close refuses to close while any is left
    // unfinalized. Finalizing a null pointer does nothing.
    ~Reference()
    {
        for (sqlite3_stmt *s : {m_count, m_data, m_item, m_stamp, m_history, m_begin, m_commit})
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    // Returns the line count plus one for each non-empty cell of both grids, which makes every
    // cell get looked at. A code with 200 lines in each table and no empty cell gives 200 + 600 +
    // 600 = 1400.
    int display(const std::string &code, const std::string &now)
    {
        int rows = 0;
        bind(m_count, code);
        sqlite3_step(m_count);
        rows += sqlite3_column_int(m_count, 0);
        // Each statement is reset after use: until then it holds its read transaction open, and
        // SQLite refuses new bindings on it.
        sqlite3_reset(m_count);
        // Both grids from one snapshot, as the window reads them.
        sqlite3_step(m_begin);
        sqlite3_reset(m_begin);
        for (sqlite3_stmt *s : {m_data, m_item}) {
            bind(s, code);
            while (sqlite3_step(s) == SQLITE_ROW) {
                // Columns are gtin, info and param2. A line without a matching tag has a NULL info
                // from the LEFT JOIN, which counts 0 bytes and adds nothing.
                for (int c = 0; c < 3; ++c)
                    rows += sqlite3_column_bytes(s, c) > 0;
            }
            sqlite3_reset(s);
        }
        // The read transaction ends before the stamp, so the UPDATE runs as a write transaction of
        // its own instead of upgrading a snapshot, which fails if another connection has written
        // meanwhile.
        sqlite3_step(m_commit);
        sqlite3_reset(m_commit);
        sqlite3_bind_text(m_stamp, 1, now.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(m_stamp, 2, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(m_stamp);
        sqlite3_reset(m_stamp);
        return rows;
    }
    // Counts the rows without fetching their columns; the LIMIT keeps the result at 25 or less.
    int history()
    {
        int rows = 0;
        while (sqlite3_step(m_history) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(m_history);
        return rows;
    }
    // Draws random rowids from 1 to the highest one and retries when a number has no row. The
    // fixed seed gives the same codes for the same table, a code may come up more than once, and
    // codes with more lines come up more often.
    std::vector<std::string> sampleCodes(int n)
    {
        std::vector<std::string> codes;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT gtin FROM data WHERE rowid = ?", -1, &s, nullptr);
        sqlite3_stmt *max = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT max(rowid) FROM data", -1, &max, nullptr);
        sqlite3_step(max);
        // On an empty table max(rowid) is NULL, read here as 0; the loop's top > 0 test then
        // returns an empty list and also keeps the modulo from dividing by zero.
        const sqlite3_int64 top = sqlite3_column_int64(max, 0);
        sqlite3_finalize(max);
        std::mt19937_64 random(7);
        while (int(codes.size()) < n && top > 0) {
            sqlite3_bind_int64(s, 1, sqlite3_int64(1 + random() % top));
            // The text is copied into the string before the reset, which invalidates SQLite's
            // pointer.
            if (sqlite3_step(s) == SQLITE_ROW)
                codes.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        return codes;
    }

private:
    void prepare(sqlite3_stmt *&s, const char *sql)
    {
        sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr);
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string need not outlive the
    // call.
    static void bind(sqlite3_stmt *s, const std::string &code)
    {
        sqlite3_bind_text(s, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_count = nullptr;
    sqlite3_stmt *m_data = nullptr;
    sqlite3_stmt *m_item = nullptr;
    sqlite3_stmt *m_stamp = nullptr;
    sqlite3_stmt *m_history = nullptr;
    sqlite3_stmt *m_begin = nullptr;
    sqlite3_stmt *m_commit = nullptr;
};

// Keeps the fraction of a millisecond: 250000 ns gives 0.25.
double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_db DIR REPS\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    // atoi gives 0 for text that is not a number, which is raised to one repetition.
    const int reps = std::max(1, std::atoi(argv[2]));
    StderrSink sink;
    LookupDatabase db(sink);
    if (!db.openDatabase(dir))
        return 1;
    db.loadTags();
    Reference reference(QString(dir + QStringLiteral("data.db")).toStdString());
    // Sampled before the 200-line code is written below, so that write adds nothing to the draw.
    const std::vector<std::string> codes = reference.sampleCodes(reps);
    const std::string now = "2027-01-01 00:00:00.000";

    // The display as the main window does it: both grids' models filled.
    const auto display = [&db](const QString &code) { return timeDisplay(db, code); };

    // A code with 200 lines in each table: its grids must fill at once.
    const QString big = QStringLiteral("4699999999994");
    std::vector<StoredRow> company, item;
    for (int i = 0; i < 200; ++i) {
        const QByteArray value =
            QStringLiteral("Строка %1 кода с двумястами строками").arg(i).toUtf8();
        company.push_back({10 + i % 20, value});
        item.push_back({210 + i % 10, value});
    }
    CodeRows rows;
    rows.code = big;
    // CodeRows only points at the two vectors, so they must stay alive and unchanged until write()
    // returns.
    rows.company = &company;
    rows.item = &item;
    db.writer().begin();
    db.writer().write({&rows, 1});
    db.writer().commit();
    if (db.countLines(big) < 200)
        return 1;
    std::vector<double> ours;
    std::vector<double> theirs;
    // At most 200 rounds, however large REPS is. The two sides take turns so that a slow spell of
    // the machine falls on both.
    for (int i = 0; i < std::min(reps, 200); ++i) {
        ours.push_back(display(big));
        QElapsedTimer r;
        r.start();
        reference.display(big.toStdString(), now);
        theirs.push_back(msSince(r));
    }
    report("display of a code with 200 lines (median)", median(ours), median(theirs),
           "<=16 ms (one frame)", "ms");

    ours.clear();
    theirs.clear();
    for (const std::string &c : codes) {
        ours.push_back(display(QString::fromStdString(c)));

        QElapsedTimer r;
        r.start();
        reference.display(c, now);
        theirs.push_back(msSince(r));
    }
    report("stored-code display (median)", median(ours), median(theirs), "<=2 ms, ratio<=2", "ms");

    std::vector<double> ourHistory;
    std::vector<double> theirHistory;
    for (int i = 0; i < std::min(reps, 200); ++i) {
        QElapsedTimer t;
        t.start();
        const QStringList history = db.loadHistory();
        ourHistory.push_back(msSince(t));
        QElapsedTimer r;
        r.start();
        reference.history();
        theirHistory.push_back(msSince(r));
        // The reference displays above have stamped codes with a date, so an empty history means
        // the figures would describe no work. The check comes after both timings.
        if (history.isEmpty())
            return 1;
    }
    report("history load S1 (median)", median(ourHistory), median(theirHistory), "<=5 ms", "ms");
    return 0;
}
