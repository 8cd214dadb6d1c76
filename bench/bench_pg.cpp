// bench_pg CONNECTION CODES REPS: fills the PostgreSQL database CONNECTION
// names with CODES codes (tables made by the program's own db init), then
// times the stored-code display and the history load through the program's
// database layer against the same statements through libpq directly, on the
// same server and connection kind.
#include "bench_common.h"
#include "db/database_admin.h"
#include "db/lookup_database.h"
#include "display_path.h"
#include "stderr_sink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <libpq-fe.h>
#include <random>

using namespace lintavo;

namespace {

// Counted in nanoseconds because one statement can take well under a millisecond: 250000 ns gives
// 0.25.
double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The same statements, prepared once, through libpq.
class Reference
{
public:
    // PQconnectdb hands back an object even when the connection fails, so the caller has to ask
    // ok() before timing anything. The tables must already exist here, since the server resolves
    // their names while preparing.
    explicit Reference(const QByteArray &connection) : m_conn(PQconnectdb(connection.constData()))
    {
        prepare("count", "SELECT COUNT(*) FROM data WHERE gtin = $1");
        prepare("data", "SELECT data.gtin, tag.info, data.param2 FROM data LEFT JOIN tag ON "
                        "tag.id_tag = data.ind_name WHERE data.gtin = $1 ORDER BY data.ind_name");
        prepare("item", "SELECT item.gtin, tag.info, item.param2 FROM item LEFT JOIN tag ON "
                        "tag.id_tag = item.ind_name WHERE item.gtin = $1 ORDER BY item.ind_name");
        prepare("stamp", "UPDATE data SET data = $1 WHERE gtin = $2");
        // The comparison with '' drops NULL dates too. DISTINCT folds the lines of a code that
        // share one date into a single row, so the limit counts codes and not lines.
        prepare(
            "history",
            "SELECT DISTINCT gtin, data FROM data WHERE data <> '' ORDER BY data DESC NULLS LAST, "
            "gtin DESC LIMIT 25");
    }
    ~Reference() { PQfinish(m_conn); }
    bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }

    // Returns the number of non-empty cells read; the stamp is an UPDATE without rows and adds 0.
    int display(const std::string &code, const std::string &now)
    {
        int rows = 0;
        const char *one[] = {code.c_str()};
        rows += run("count", 1, one);
        // Under REPEATABLE READ both grids come from the snapshot taken by the first SELECT. The
        // COMMIT has to precede the stamp, as a READ ONLY transaction refuses an UPDATE.
        simple("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
        rows += run("data", 1, one);
        rows += run("item", 1, one);
        simple("COMMIT");
        const char *two[] = {now.c_str(), code.c_str()};
        rows += run("stamp", 2, two);
        return rows;
    }
    int history() { return run("history", 0, nullptr); }

private:
    void prepare(const char *name, const char *sql)
    {
        // With no parameter types given, the server infers them from the columns $1 and $2 are
        // compared with or assigned to.
        PQclear(PQprepare(m_conn, name, sql, 0, nullptr));
    }
    void simple(const char *sql) { PQclear(PQexec(m_conn, sql)); }
    // Null lengths and formats mean the values are passed as zero-terminated text. Asking each
    // cell's length makes the reference visit the whole result; NULL and empty text both have
    // length 0 and are not counted.
    int run(const char *name, int n, const char *const *values)
    {
        PGresult *r = PQexecPrepared(m_conn, name, n, values, nullptr, nullptr, 0);
        int cells = 0;
        for (int row = 0; row < PQntuples(r); ++row)
            for (int col = 0; col < PQnfields(r); ++col)
                cells += PQgetlength(r, row, col) > 0;
        PQclear(r);
        return cells;
    }
    // Owned: opened in the constructor and finished in the destructor, so an object must not be
    // copied.
    PGconn *m_conn;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_pg CONNECTION CODES REPS\n");
        return 2;
    }
    const QString connection = QString::fromLocal8Bit(argv[1]);
    // Text that is no number gives 0 from atoi; the floor of 1 keeps the modulus below from
    // dividing by zero and the samples from being empty.
    const int codes = std::max(1, std::atoi(argv[2]));
    const int reps = std::max(1, std::atoi(argv[3]));
    StderrSink sink;
    LookupDatabase db(sink);
    if (!db.open(DatabaseTarget::postgresql(connection), LookupDatabase::OpenMode::Create))
        return 1;
    try {
        DatabaseAdmin(db).init();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    {
        // Three company lines and two product lines per code, dates spread
        // over the years, some codes never viewed.
        QSqlQuery fill(db.connection());
        const QString n = QString::number(codes);
        // TRUNCATE discards whatever data and item held, so CONNECTION must name a database that
        // may be emptied. Code 7 becomes 4646464646467, dated 2020-01-01 01:59.
        for (const QString &sql :
             {QStringLiteral("TRUNCATE data, item"),
              QStringLiteral("INSERT INTO data SELECT lpad(g::text, 13, '46'), t, 'Строка ' || t "
                             "|| ' кода ' || g, CASE WHEN g % 50 = 0 THEN NULL ELSE "
                             "to_char(timestamp '2020-01-01' + g * interval '17 minutes', "
                             "'YYYY-MM-DD HH24:MI:SS.MS') END FROM generate_series(1, %1) g, "
                             "(VALUES (10), (20), (60)) v(t)")
                  .arg(n),
              QStringLiteral("INSERT INTO item SELECT lpad(g::text, 13, '46'), t, 'Товар ' || g "
                             "FROM generate_series(1, %1) g, (VALUES (210), (220)) v(t)")
                  .arg(n),
              QStringLiteral("VACUUM ANALYZE data"), QStringLiteral("VACUUM ANALYZE item")}) {
            // Each statement is executed by itself, outside a transaction block, because VACUUM is
            // refused inside one.
            if (!fill.exec(sql)) {
                std::fprintf(stderr, "%s\n", qPrintable(fill.lastQuery()));
                return 1;
            }
        }
    }
    db.loadTags();
    Reference reference(connection.toUtf8());
    if (!reference.ok())
        return 1;
    // A fixed seed draws the same codes on each run with equal CODES and REPS.
    std::mt19937 random(7);
    std::vector<QString> sample;
    for (int i = 0; i < reps; ++i) {
        // lpad(g, 13, '46') as the filling statement makes them.
        const QString number = QString::number(1 + random() % unsigned(codes));
        QString code;
        // For 42 the loop makes the 11 characters 46464646464, giving 4646464646442.
        while (code.size() < 13 - number.size())
            code += code.size() % 2 ? u'6' : u'4';
        sample.push_back(code + number);
    }
    // Later than the filled dates up to about 216,000 codes, at 17 minutes per code.
    const std::string now = "2027-01-01 00:00:00.000";

    // The display as the main window does it: the count of the lookup, both
    // grids read in one snapshot and filled, the stamp.
    std::vector<double> ours, theirs;
    for (const QString &code : sample) {
        ours.push_back(timeDisplay(db, code));
        QElapsedTimer r;
        r.start();
        reference.display(code.toStdString(), now);
        theirs.push_back(msSince(r));
    }
    report("PostgreSQL: stored-code display (median)", median(ours), median(theirs), "ratio<=2",
           "ms");

    // Emptied so that display times don't enter the history medians.
    ours.clear();
    theirs.clear();
    for (int i = 0; i < std::min(reps, 200); ++i) {
        QElapsedTimer t;
        t.start();
        // Needs at least 25 dated codes, so a smaller CODES ends the run here with 1.
        if (db.loadHistory().size() != 25)
            return 1;
        ours.push_back(msSince(t));
        QElapsedTimer r;
        r.start();
        reference.history();
        theirs.push_back(msSince(r));
    }
    report("PostgreSQL: history load (median)", median(ours), median(theirs), "<=5 ms, ratio<=2",
           "ms");
    return 0;
}
