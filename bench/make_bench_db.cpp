// make_bench_db OUTPUT CODES SCHEMA.sql TAGS.sql: a lookup database with CODES
// codes, ten company lines and eight product lines each, realistic values
// (Cyrillic text, 13-digit codes) and view dates spread over seven years.
#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs every statement in the string in turn and stops at the first that fails. The result matters
// only for the schema and tag scripts; the later calls ignore it and rely on the message.
bool exec(sqlite3 *db, const std::string &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::cerr << "make_bench_db: " << (error ? error : "error") << "\n";
        // The message is allocated by SQLite, so it has to go back through sqlite3_free.
        sqlite3_free(error);
        return false;
    }
    return true;
}

std::string readFile(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds 13 digits from a three-digit prefix, nine digits of the serial and a check digit. The
// serial must not be negative; from 1000000000 on it wraps and codes would repeat.
std::string ean13(int prefix, long long serial)
{
    char digits[14];
    std::snprintf(digits, sizeof digits, "%03d%09lld", prefix, serial % 1000000000LL);
    int sum = 0;
    // Weights alternate 1, 3 from the left. Prefix 460 with serial 0 gives 460000000000: the sum
    // is 4 + 18 + 0 = 22, the check digit 10 - 2 = 8, the code 4600000000008. The outer remainder
    // turns 10 into 0 when the sum is a multiple of ten.
    for (int i = 0; i < 12; ++i)
        sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    digits[12] = char('0' + (10 - sum % 10) % 10);
    digits[13] = 0;
    return digits;
}

// The lengths of this list and of the next four are written out where a value is drawn (random() %
// 10, % 7, % 7, % 5, % 3). Change both together: a shorter list would be read past its end, and
// added entries would never be drawn.
const char *kCities[] = {
    "Москва",          "Санкт-Петербург", "Новосибирск",    "Екатеринбург", "Казань",
    "Нижний Новгород", "Самара",          "Ростов-на-Дону", "Уфа",          "Пермь"};
const char *kStreets[] = {"ул. Ленина",   "пр. Мира",       "ул. Садовая", "Заводская ул.",
                          "ул. Гагарина", "Набережная ул.", "ул. Пушкина"};
const char *kGoods[] = {"Сок яблочный осветлённый",
                        "Молоко пастеризованное 3,2%",
                        "Печенье сахарное",
                        "Чай чёрный байховый",
                        "Кофе молотый",
                        "Вода минеральная газированная",
                        "Шоколад молочный с орехами"};
const char *kBrands[] = {"Добрый день", "Северное сияние", "Золотая нива", "Берёзка", "Родник"};
const char *kUnits[] = {"BASE_UNIT_OR_EACH", "PACK_OR_INNER_PACK", "CASE"};
const int kPrefixes[] = {460, 461, 462, 463, 464, 465, 466, 467, 468, 469, 400, 590, 800, 870};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::cerr << "usage: make_bench_db OUTPUT CODES SCHEMA.sql TAGS.sql\n";
        return 2;
    }
    const std::string output = argv[1];
    const long long codes = std::atoll(argv[2]);
    // The schema has to meet an empty database, so a file from an earlier run goes first. The
    // result is ignored because there is often nothing to remove.
    std::remove(output.c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open(output.c_str(), &db) != SQLITE_OK)
        return 1;
    if (!exec(db, readFile(argv[3])) || !exec(db, readFile(argv[4])))
        return 1;

    // Indexes are dropped while the rows go in and made again at the end.
    std::vector<std::string> indexes;
    {
        // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have no SQL text and cannot
        // be dropped, hence the filter. The names are collected first and the query finalized,
        // since an index cannot be dropped while a statement is still reading.
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(
            db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1,
            &q, nullptr);
        std::vector<std::string> names;
        while (sqlite3_step(q) == SQLITE_ROW) {
            names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)));
            indexes.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(q, 1)));
        }
        sqlite3_finalize(q);
        for (const std::string &name : names)
            exec(db, "DROP INDEX " + name);
    }
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");

    sqlite3_stmt *data = nullptr;
    sqlite3_stmt *item = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO data (gtin, ind_name, param2, data) VALUES (?, ?, ?, ?)",
                       -1, &data, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO item (gtin, ind_name, param2) VALUES (?, ?, ?)", -1, &item,
                       nullptr);
    // The fixed seed makes one build produce the same rows on each run, so figures stay
    // comparable.
    std::mt19937_64 random(20261215);
    const std::time_t start = 1546300800; // 2019-01-01
    const long long span = 7LL * 365 * 24 * 3600;
    char buffer[256];

    // The tag number goes into ind_name, which the lookup joins to tag.id_tag; a number absent
    // from the tags script would give a line without a name. SQLITE_TRANSIENT copies the text,
    // because bindings outlive the reset and the caller's temporaries do not. The reset is needed
    // before the statement can be bound again.
    auto addData = [&](const std::string &code, int tag, const std::string &value,
                       const std::string &date) {
        sqlite3_bind_text(data, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(data, 2, tag);
        sqlite3_bind_text(data, 3, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(data, 4, date.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(data);
        sqlite3_reset(data);
    };
    auto addItem = [&](const std::string &code, int tag, const std::string &value) {
        sqlite3_bind_text(item, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(item, 2, tag);
        sqlite3_bind_text(item, 3, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(item);
        sqlite3_reset(item);
    };

    for (long long i = 0; i < codes; ++i) {
        // The prefix cycles through the list while the serial rises, so codes 0 and 14 both start
        // with 460 but differ in the serial.
        const int prefix = kPrefixes[i % (sizeof kPrefixes / sizeof *kPrefixes)];
        const std::string code = ean13(prefix, i);
        const std::time_t when = start + std::time_t(random() % span);
        std::tm tm{};
        gmtime_r(&when, &tm);
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
        // Drawing from 100 to 999 always gives three digits of milliseconds without padding. All
        // ten company lines of a code share this date, just as a viewed code is stamped on all its
        // lines at once.
        const std::string date = std::string(buffer) + "." + std::to_string(100 + random() % 900);
        // Twenty codes in a row share a company: 40 to 59 all give 2.
        const long long company = i / 20;

        std::snprintf(buffer, sizeof buffer, "ООО «Торговый дом %lld»", company);
        addData(code, 10, buffer, date);
        // Serials from 500000000 up keep the company's own code apart from the product codes,
        // which count from 0.
        addData(code, 20, ean13(prefix, 500000000 + company), date);
        addData(code, 30, code.substr(0, 7), date);
        std::snprintf(buffer, sizeof buffer, "%s, д. %d", kStreets[random() % 7],
                      int(1 + random() % 120));
        addData(code, 60, buffer, date);
        addData(code, 80, std::to_string(100000 + random() % 900000), date);
        addData(code, 90, kCities[random() % 10], date);
        addData(code, 110, "RU", date);
        std::snprintf(buffer, sizeof buffer, "Иванов Пётр Сергеевич, отдел продаж %lld",
                      company % 97);
        addData(code, 120, buffer, date);
        std::snprintf(buffer, sizeof buffer, "+7 (495) %03d-%02d-%02d", int(random() % 1000),
                      int(random() % 100), int(random() % 100));
        addData(code, 130, buffer, date);
        std::snprintf(buffer, sizeof buffer, "https://td%lld.example.ru/", company);
        addData(code, 170, buffer, date);

        std::snprintf(buffer, sizeof buffer, "%s, %d г", kGoods[random() % 7],
                      int(100 + random() % 900));
        addItem(code, 210, buffer);
        addItem(code, 220, kBrands[random() % 5]);
        addItem(code, 230, code);
        addItem(code, 240, kUnits[random() % 3]);
        addItem(code, 250, std::to_string(1 + random() % 24) + " шт. в упаковке");
        addItem(code, 260, std::to_string(100 + random() % 900) + " GRM");
        addItem(code, 270, std::to_string(10000000 + random() % 90000000));
        std::snprintf(buffer, sizeof buffer, "https://td%lld.example.ru/goods/%s", company,
                      code.c_str());
        addItem(code, 290, buffer);
    }
    sqlite3_finalize(data);
    sqlite3_finalize(item);
    exec(db, "COMMIT");
    // Each index is built in one pass over the finished tables, which is cheaper than updating it
    // for every inserted row.
    for (const std::string &sql : indexes)
        exec(db, sql);
    sqlite3_close(db);
    return 0;
}
