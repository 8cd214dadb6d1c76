// makedb OUTPUT SQLFILE...: makes a fresh SQLite database from SQL scripts.
// The build uses it to make data.db from data/schema.sql and data/tags.sql.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

// Runs the scripts in argument order on a temporary file and renames it at the end, so a failing
// script leaves an existing OUTPUT as it was.
int main(int argc, char **argv)
{
    if (argc < 3) {
        std::cerr << "usage: makedb OUTPUT SQLFILE...\n";
        return 2;
    }
    const std::string output = argv[1];
    const std::string temp = output + ".tmp";
    // SQLite would open a leftover file with its old tables still inside. Having none to remove is
    // fine, so the result is ignored.
    std::remove(temp.c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open(temp.c_str(), &db) != SQLITE_OK) {
        std::cerr << "makedb: cannot create " << temp << ": " << sqlite3_errmsg(db) << "\n";
        // A failed open can still leave a handle to release, but only after its message has been
        // read.
        sqlite3_close(db);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << "makedb: cannot read " << argv[i] << "\n";
            sqlite3_close(db);
            return 1;
        }
        std::stringstream sql;
        sql << in.rdbuf();
        char *error = nullptr;
        if (sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::cerr << "makedb: " << argv[i] << ": " << (error ? error : "error") << "\n";
            sqlite3_free(error);
            sqlite3_close(db);
            return 1;
        }
    }
    // Closed before the rename, so the file is complete and no longer held open.
    sqlite3_close(db);
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        std::cerr << "makedb: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
