// make_off_export N [SEED] [MODIFIED] [REFUSED]: writes N product documents in the shape
// of Open Food Facts' export (one JSON object per line) to standard output,
// for the import's tests and benchmarks. The documents have the real ones'
// size (15–18 KB), their many fields the program does not read, names in
// several scripts, escapes, absent fields, and codes of every kind the export
// holds (EAN-13, UPC-A, EAN-8, GTIN-14, store codes, wrong check digits,
// short numbers). Packed with gzip they shrink about as much as the real
// export. The same arguments write the same bytes. MODIFIED (Unix seconds)
// is the newest last_modified_t. REFUSED, a percentage, makes every document
// but that share a code the import stores (the rest store codes, wrong check
// digits and short numbers), as in a catalogue of products on a shop's
// shelves; without it a quarter of the codes are of those kinds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Picks index these lists modulo their size, so adding, removing or reordering an entry changes
// the output of every seed. An entry may hold a space, as "chocolat noir" does, so a text of n
// picks can have more than n words.
const std::vector<std::string> kWords = {
    "sugar",     "salt",          "milk",         "cocoa",   "butter",  "wheat",   "flour",
    "oil",       "palm",          "sunflower",    "water",   "vinegar", "tomato",  "onion",
    "garlic",    "pepper",        "rice",         "barley",  "oat",     "corn",    "soy",
    "lecithin",  "emulsifier",    "flavouring",   "natural", "organic", "dark",    "chocolate",
    "hazelnut",  "almond",        "молоко",       "сахар",   "соль",    "мука",    "пшеничная",
    "масло",     "сливочное",     "подсолнечное", "вода",    "какао",   "ванилин", "крахмал",
    "картофель", "гречка",        "творог",       "сметана", "кефир",   "йогурт",  "Zucker",
    "Mehl",      "Salz",          "fromage",      "lait",    "sucre",   "牛奶",    "糖",
    "盐",        "chocolat noir", "café",         "thé",
};
// The entries with double quotes are here to make esc() do some work in brand fields and tag
// arrays.
const std::vector<std::string> kBrands = {
    "Простоквашино", "Вкусвилл",  "Красный Октябрь", "Savushkin", "Nestlé",
    "Danone",        "Ferrero",   "Heinz",           "Mars",      "Barilla",
    "Lipton",        "Coca-Cola", "Бабаевский",      "Коровка",   "Мираторг",
    "Black Cat",     "O'Neil",    "\"Quoted\" Co",
};
const std::vector<std::string> kCountries = {
    "en:russia", "en:belarus", "en:kazakhstan", "en:france",  "en:germany", "en:united-states",
    "en:italy",  "en:spain",   "en:china",      "en:ukraine", "en:armenia", "en:poland"};
const std::vector<std::string> kCategories = {
    "en:dairies",
    "en:snacks",
    "en:beverages",
    "en:chocolates",
    "en:cheeses",
    "en:breads",
    "en:frozen-foods",
    "en:sauces",
    "en:cereals",
    "en:biscuits",
    "en:plant-based",
    "en:meats",
    "en:fishes",
    "en:teas",
    "en:coffees",
    "ru:молочные-продукты",
    "ru:хлебобулочные-изделия",
};

// The one source of randomness, shared by every helper below. Each draw moves it on, so adding,
// dropping or moving a draw changes all that follows, in this document and the later ones.
std::mt19937_64 rng;

// Gives 0 to n-1. n must be positive: zero would divide by zero. It takes a plain remainder
// because the standard fixes the engine's sequence but not the results of its distributions.
int pick(int n)
{
    return int(rng() % uint64_t(n));
}

// The list must not be empty. The reference points into the list itself, so it lasts as long as
// the list does.
const std::string &any(const std::vector<std::string> &v)
{
    return v[size_t(pick(int(v.size())))];
}

std::string words(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += any(kWords);
    }
    return out;
}

// A JSON string's body: escapes the few characters JSON needs.
std::string esc(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Computes the GS1 check digit for a body that lacks it. Weights 3, 1, 3... run from the right, so
// one loop serves bodies of 7, 11, 12 and 13 digits. For 1234567 the sum is 21+6+15+4+9+2+3 = 60.
char checkDigit(const std::string &digits)
{
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        const int d = digits[digits.size() - 1 - i] - '0';
        sum += (i % 2 == 0) ? 3 * d : d;
    }
    // The outer remainder handles a sum that is already a multiple of ten: 60 gives 10 - 0 = 10,
    // which must become 0.
    return char('0' + (10 - sum % 10) % 10);
}

// Returns text, not a number, so leading zeros stay and the length is exactly n.
std::string digits(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char('0' + pick(10));
    return s;
}

// Zero differs from -1: it turns the mix off and makes every code storable, while 100 makes none
// so.
int g_refused = -1; // REFUSED; -1: the mix of every kind

// Draws a number from 0 to 99 and lets its band choose the kind: below 55, 67, 72 and 75 are the
// storable kinds, below 82, 90 and 100 the refused ones. With g_refused set, the number is
// replaced by one from the wanted bands, so the bands are written only once.
std::string code(int64_t i)
{
    int kind = pick(100);
    if (g_refused >= 0) {
        // Storable ones as 80 : 12 : 5 : 3 (EAN-13, UPC-A, EAN-8, GTIN-14),
        // the refused ones among their kinds.
        if (pick(100) < g_refused) {
            // 75 to 99 spans just the three refused bands, in their usual proportion of 7 : 8 :
            // 10.
            kind = 75 + pick(25);
        } else {
            const int r = pick(100);
            // 0, 55, 67 and 72 are the lowest numbers of the four storable bands. If a band's
            // limit below moves, these must move with it.
            kind = r < 80 ? 0 : r < 92 ? 55 : r < 97 ? 67 : 72;
        }
    }
    std::string body;
    if (kind < 55) { // EAN-13, most of them from Russia and its neighbours
        // The pick below must equal the number of prefixes here, 14.
        static const char *prefixes[] = {"460", "461", "462", "463", "464", "465", "466",
                                         "481", "487", "300", "400", "500", "800", "690"};
        body = prefixes[pick(14)] + digits(3);
        // Six digits and the terminator fit in 8 bytes. The serial comes from the document's
        // index, 1234567 giving 234567, so EAN-13 codes cannot repeat within a million consecutive
        // documents. The other kinds are purely random and may repeat.
        char serial[8];
        std::snprintf(serial, sizeof serial, "%06lld", static_cast<long long>(i % 1000000));
        body += serial;
        return body + checkDigit(body);
    }
    if (kind < 67) { // UPC-A
        body = "0" + digits(10);
        return body + checkDigit(body);
    }
    if (kind < 72) { // EAN-8
        body = "4" + digits(6);
        return body + checkDigit(body);
    }
    if (kind < 75) { // GTIN-14
        body = "1" + digits(12);
        return body + checkDigit(body);
    }
    // 13 digits with a correct check digit, so only the leading 2 tells it from an ordinary
    // EAN-13.
    if (kind < 82) { // a store's own code
        body = "2" + digits(11);
        return body + checkDigit(body);
    }
    // One more than the right digit, with 9 wrapping to 0, so it can never be right by chance.
    if (kind < 90) { // a wrong check digit
        body = "46" + digits(10);
        return body + char('0' + (checkDigit(body) - '0' + 1) % 10);
    }
    return digits(1 + pick(7)); // a short number
}

// Appends a string member with its leading comma, so the object must already hold a member. Only
// the value is escaped; the name goes in as it is.
void field(std::string &out, const char *name, const std::string &value)
{
    out += ",\"";
    out += name;
    out += "\":\"";
    out += esc(value);
    out += '"';
}

// Appends an array of n picks, with the same leading comma as field(). Picks are independent, so
// an entry may occur twice; n = 0 gives an empty array.
void tags(std::string &out, const char *name, int n, const std::vector<std::string> &from)
{
    out += ",\"";
    out += name;
    out += "\":[";
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        out += '"' + esc(any(from)) + '"';
    }
    out += ']';
}

// Builds one document by appending to a string from left to right. The object opens with _id,
// which lets every later member start with a comma, and closes after rev. Optional members draw
// first and make their value only when present, so documents use differing numbers of draws.
std::string product(int64_t i, int64_t modified)
{
    const std::string c = code(i);
    std::string out = "{\"_id\":\"" + c + "\",\"code\":\"" + c + '"';
    // 1000 to 2999 days before the newest time, whereas the next line goes back less than 365
    // days, so a product is never modified before it was created.
    out += ",\"created_t\":" + std::to_string(modified - 86400 * (1000 + pick(2000)));
    out += ",\"last_modified_t\":" + std::to_string(modified - pick(86400 * 365));
    if (pick(10) < 8)
        field(out, "product_name", words(2 + pick(4)));
    if (pick(10) < 3)
        field(out, "product_name_ru", words(2 + pick(3)) + " «" + any(kBrands) + "»");
    if (pick(10) < 4)
        field(out, "generic_name", words(3 + pick(5)));
    // One in three has a second brand after a comma, which may be the same as the first.
    if (pick(10) < 9)
        field(out, "brands", any(kBrands) + (pick(3) == 0 ? "," + any(kBrands) : ""));
    if (pick(10) < 7) {
        // One in five quantities is a bare JSON number instead of a string with a unit, so a
        // reader meets both types under one name.
        if (pick(5) == 0)
            out += ",\"quantity\":" + std::to_string(100 + pick(900));
        else
            field(out, "quantity", std::to_string(50 + pick(950)) + (pick(2) ? " g" : " мл"));
    }
    if (pick(10) < 5)
        out += ",\"packaging\":\"" + esc(words(2)) + "\\n" + esc(words(1)) + '"';
    field(out, "categories", words(3 + pick(3)));
    tags(out, "categories_tags", 3 + pick(5), kCategories);
    tags(out, "categories_hierarchy", 3 + pick(5), kCategories);
    field(out, "countries", "Russia, Беларусь");
    tags(out, "countries_tags", 1 + pick(3), kCountries);
    if (pick(10) < 3)
        field(out, "manufacturing_places", words(2));
    field(out, "lang", "ru");
    field(out, "lc", "ru");
    if (pick(10) == 0)
        out += ",\"sources_fields\":{\"org-gs1\":{\"gln\":\"" + digits(13) + "\",\"partyName\":\"" +
               esc(any(kBrands)) + " LLC\",\"isAllergenRelevantDataProvided\":\"true\"}}";
    field(out, "ingredients_text", words(30 + pick(40)));
    out += ",\"ingredients\":[";
    const int ingredients = 12 + pick(12);
    for (int k = 0; k < ingredients; ++k) {
        if (k)
            out += ',';
        // Drawn once and kept, because id, text and ecobalyse_code must name the same ingredient.
        const std::string w = any(kWords);
        out += "{\"id\":\"en:" + esc(w) + "\",\"text\":\"" + esc(w) +
               "\",\"percent_estimate\":" + std::to_string(pick(10000) / 100.0) +
               ",\"percent_min\":0,\"percent_max\":" + std::to_string(pick(100)) + ",\"vegan\":\"" +
               (pick(2) ? "yes" : "maybe") +
               "\",\"vegetarian\":\"yes\",\"rank\":" + std::to_string(k + 1) +
               ",\"ciqual_food_code\":\"" + digits(5) +
               "\",\"from_palm_oil\":\"no\",\"has_sub_ingredients\":\"no\",\"is_in_taxonomy\":1,"
               "\"ecobalyse_code\":\"" +
               esc(w) +
               "-conventional\",\"percent_estimate_method\":\"rank\","
               "\"ingredients_analysis_tags\":[\"en:palm-oil-free\",\"en:vegan-status-unknown\","
               "\"en:vegetarian-status-unknown\"]}";
    }
    out += ']';
    out += ",\"nutriments\":{";
    static const char *nutrients[] = {"energy-kcal",   "energy",    "fat",       "saturated-fat",
                                      "carbohydrates", "sugars",    "fiber",     "proteins",
                                      "salt",          "sodium",    "calcium",   "iron",
                                      "vitamin-c",     "potassium", "trans-fat", "cholesterol"};
    // Spans both loops, since the comma is left out only before the very first of the 16 × 5 = 80
    // members.
    bool first = true;
    for (const char *n : nutrients) {
        for (const char *suffix : {"", "_100g", "_serving", "_unit", "_value"}) {
            if (!first)
                out += ',';
            first = false;
            out += std::string("\"") + n + suffix + "\":";
            // Compared as std::string because == on two char pointers would compare addresses, not
            // text.
            if (std::string(suffix) == "_unit")
                out += "\"g\"";
            else
                out += std::to_string(pick(1000) / 10) + (pick(2) ? ".5" : "");
        }
    }
    out += '}';
    out += ",\"images\":{";
    // At least six images, so image 1, which front_ru refers to below, always exists, and so does
    // a member for its comma to follow.
    const int images = 6 + pick(7);
    for (int k = 1; k <= images; ++k) {
        if (k > 1)
            out += ',';
        out += "\"" + std::to_string(k) +
               "\":{\"sizes\":{\"100\":{\"h\":100,\"w\":" + std::to_string(50 + pick(50)) +
               "},\"400\":{\"h\":400,\"w\":" + std::to_string(200 + pick(200)) +
               "},\"full\":{\"h\":" + std::to_string(1000 + pick(3000)) +
               ",\"w\":" + std::to_string(1000 + pick(3000)) +
               "}},\"uploaded_t\":" + std::to_string(modified - pick(86400 * 900)) +
               ",\"uploader\":\"user" + std::to_string(pick(100000)) + "\"}";
    }
    out += ",\"front_ru\":{\"imgid\":\"1\",\"rev\":\"" + std::to_string(pick(30)) +
           "\",\"geometry\":\"0x0-0-0\",\"normalize\":null,\"white_magic\":null}}";
    // These arrays, like those near the end, add bulk in the right shape. Their entries come from
    // whichever list is at hand, so states_tags holds categories.
    tags(out, "_keywords", 10 + pick(15), kWords);
    tags(out, "editors_tags", 2 + pick(6), kBrands);
    tags(out, "states_tags", 10, kCategories);
    tags(out, "data_quality_warnings_tags", 3 + pick(6), kCategories);
    out += ",\"nutrient_levels\":{\"fat\":\"moderate\",\"salt\":\"low\",\"saturated-fat\":"
           "\"high\",\"sugars\":\"high\"},\"nutriscore_grade\":\"" +
           std::string(1, char('a' + pick(5))) + "\",\"nova_group\":" + std::to_string(1 + pick(4));
    out +=
        ",\"ecoscore_data\":{\"adjustments\":{\"origins_of_ingredients\":{\"aggregated_origins\":"
        "[{\"origin\":\"en:unknown\",\"percent\":100}],\"epi_score\":0,\"epi_value\":-5},"
        "\"packaging\":{\"non_recyclable_and_non_biodegradable_materials\":" +
        std::to_string(pick(2)) + ",\"score\":" + std::to_string(pick(100)) +
        "}},\"agribalyse\":{\"co2_total\":" + std::to_string(pick(10000) / 1000.0) +
        ",\"code\":\"" + digits(5) + "\"},\"grade\":\"" + std::string(1, char('a' + pick(5))) +
        "\",\"score\":" + std::to_string(pick(100)) + '}';
    out += ",\"nutriscore\":{";
    for (int year : {2021, 2023}) {
        // The comma hangs on the year's value, not its position, so another year in the list needs
        // this test changed.
        if (year == 2023)
            out += ',';
        out +=
            "\"" + std::to_string(year) +
            "\":{\"category_available\":1,\"data\":{\"energy\":" + std::to_string(pick(3000)) +
            ",\"energy_points\":" + std::to_string(pick(10)) +
            ",\"energy_value\":" + std::to_string(pick(3000)) +
            ",\"fiber\":0,\"fiber_points\":0,\"fiber_value\":0,\"fruits_vegetables_nuts_colza_"
            "walnut_olive_oils\":0,\"fruits_vegetables_nuts_colza_walnut_olive_oils_points\":0,"
            "\"is_beverage\":0,\"is_cheese\":0,\"is_fat\":0,\"is_water\":0,\"negative_points\":" +
            std::to_string(pick(30)) + ",\"positive_points\":" + std::to_string(pick(10)) +
            ",\"proteins\":" + std::to_string(pick(30)) +
            ",\"proteins_points\":" + std::to_string(pick(5)) +
            ",\"saturated_fat\":" + std::to_string(pick(30)) +
            ",\"saturated_fat_points\":" + std::to_string(pick(10)) +
            ",\"sodium\":" + std::to_string(pick(900)) +
            ",\"sodium_points\":" + std::to_string(pick(10)) +
            ",\"sugars\":" + std::to_string(pick(60)) +
            ",\"sugars_points\":" + std::to_string(pick(10)) + "},\"grade\":\"" +
            std::string(1, char('a' + pick(5))) +
            "\",\"nutrients_available\":1,\"nutriscore_applicable\":1,\"nutriscore_computed\":1,"
            "\"score\":" +
            std::to_string(pick(40)) + '}';
    }
    out += '}';
    out += ",\"packagings\":[";
    const int parts = 1 + pick(3);
    for (int k = 0; k < parts; ++k) {
        if (k)
            out += ',';
        out += "{\"material\":\"en:plastic\",\"number_of_units\":1,\"recycling\":\"en:recycle\","
               "\"shape\":\"en:bottle\",\"food_contact\":1,\"quantity_per_unit\":\"" +
               std::to_string(pick(1000)) + " g\"}";
    }
    out += ']';
    tags(out, "misc_tags", 8 + pick(8), kCategories);
    tags(out, "entry_dates_tags", 3, kCountries);
    tags(out, "last_edit_dates_tags", 3, kCountries);
    tags(out, "checkers_tags", 2, kBrands);
    tags(out, "ingredients_tags", 12 + pick(12), kWords);
    tags(out, "ingredients_hierarchy", 12 + pick(12), kWords);
    tags(out, "ingredients_original_tags", 12 + pick(12), kWords);
    out += ",\"rev\":" + std::to_string(1 + pick(40)) + '}';
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fputs("usage: make_off_export N [SEED] [MODIFIED] [REFUSED]\n", stderr);
        return 2;
    }
    // Text that is not a number reads as 0, which writes nothing and still succeeds.
    const long long n = std::atoll(argv[1]);
    rng.seed(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
    // The default is a constant, not the clock, so runs without this argument repeat too.
    // Arguments go by position: giving REFUSED means giving SEED and MODIFIED first.
    const int64_t modified = argc > 3 ? std::atoll(argv[3]) : 1765843200; // 2025-12-16
    if (argc > 4)
        g_refused = std::atoi(argv[4]);
    std::string line;
    for (long long i = 0; i < n; ++i) {
        line = product(i, modified);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    // Flushing here rather than at exit lets a failure to write the last buffered bytes reach the
    // exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
