// cli_reference DB CODES: the reference for lintavo-cli's answers of stored
// codes. For each code of the file (one per line) it runs the statements the
// program runs for a stored code, through the SQLite C API: the count of the
// company lines, the date stamp, the company lines and the product lines with
// their tags; and writes one line per code (code, then the values).
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cli_reference: %s\n", sqlite3_errmsg(db));
        return nullptr;
    }
    return statement;
}

void bindCode(sqlite3_stmt *statement, int index, const std::string &code)
{
    sqlite3_bind_text(statement, index, code.data(), int(code.size()), SQLITE_STATIC);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: cli_reference DB CODES\n");
        return 2;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_busy_timeout(db, 3000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt *count = prepare(db, "SELECT COUNT(*) FROM data WHERE gtin = ?");
    sqlite3_stmt *stamp = prepare(db, "UPDATE data SET data = ? WHERE gtin = ?");
    sqlite3_stmt *company =
        prepare(db, "SELECT tag.tag_name, tag.info, data.param2 FROM data LEFT JOIN tag ON "
                    "tag.id_tag = data.ind_name WHERE data.gtin = ? ORDER BY data.ind_name");
    sqlite3_stmt *item =
        prepare(db, "SELECT tag.tag_name, tag.info, item.param2 FROM item LEFT JOIN tag ON "
                    "tag.id_tag = item.ind_name WHERE item.gtin = ? ORDER BY item.ind_name");
    if (!count || !stamp || !company || !item)
        return 1;
    std::ifstream in(argv[2]);
    std::string code;
    long found = 0;
    while (std::getline(in, code)) {
        if (code.empty())
            continue;
        bindCode(count, 1, code);
        const bool stored = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) > 0;
        sqlite3_reset(count);
        std::fputs(code.c_str(), stdout);
        if (stored) {
            ++found;
            char now[32];
            const std::time_t t = std::time(nullptr);
            std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S.000", std::localtime(&t));
            sqlite3_bind_text(stamp, 1, now, -1, SQLITE_TRANSIENT);
            bindCode(stamp, 2, code);
            sqlite3_step(stamp);
            sqlite3_reset(stamp);
            for (sqlite3_stmt *lines : {company, item}) {
                bindCode(lines, 1, code);
                while (sqlite3_step(lines) == SQLITE_ROW) {
                    for (int c = 0; c < 3; ++c) {
                        const unsigned char *text = sqlite3_column_text(lines, c);
                        std::fputc('\t', stdout);
                        std::fputs(text ? reinterpret_cast<const char *>(text) : "", stdout);
                    }
                }
                sqlite3_reset(lines);
            }
        }
        std::fputc('\n', stdout);
    }
    for (sqlite3_stmt *s : {count, stamp, company, item})
        sqlite3_finalize(s);
    sqlite3_close(db);
    std::fprintf(stderr, "cli_reference: %ld stored\n", found);
    return found > 0 ? 0 : 1;
}
