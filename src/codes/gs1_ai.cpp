/*
 * Recognises GS1 application identifiers by comparing the leading digits of a text with a constant
 * table. gs1AiAt scans the table in order and returns the first match, and gs1AiIdentifiesItem
 * builds on that result. Whether a separator may be left out is answered apart from the table,
 * from a list of two-digit beginnings. Nothing here changes at run time, so the functions can be
 * called in any order.
 */
#include "codes/gs1_ai.h"

#include <array>

namespace lintavo {

namespace {

// In every row the pattern is as long as ai.digits says. Keep the two equal in a new row, because
// gs1AiIdentifiesItem compares that count with the text's size.
struct Row
{
    const char16_t *pattern; // the identifier's digits; n stands for any digit
    Gs1Ai ai;
};

// digits counts the identifier alone and length its value alone: fixed(2, 14) for 01 describes 16
// characters in all.
constexpr Gs1Ai fixed(int digits, int length, bool item = false)
{
    return {digits, length, false, item};
}
// Here length is an upper limit: variable(2, 20) for 10 allows a value of up to 20 characters.
constexpr Gs1Ai variable(int digits, int length, bool item = false)
{
    return {digits, length, true, item};
}

// The GS1 General Specifications' identifiers, the first row that matches
// counts (the particular four-digit ones before their families).
constexpr auto kTable = std::to_array<Row>({
    {u"00", fixed(2, 18)},          {u"01", fixed(2, 14)},          {u"02", fixed(2, 14)},
    {u"03", fixed(2, 14)},          {u"10", variable(2, 20)},       {u"11", fixed(2, 6)},
    {u"12", fixed(2, 6)},           {u"13", fixed(2, 6)},           {u"15", fixed(2, 6)},
    {u"16", fixed(2, 6)},           {u"17", fixed(2, 6)},           {u"20", fixed(2, 2)},
    {u"21", variable(2, 20, true)}, {u"22", variable(2, 20)},       {u"235", variable(3, 28)},
    {u"240", variable(3, 30)},      {u"241", variable(3, 30)},      {u"242", variable(3, 6)},
    {u"243", variable(3, 20)},      {u"250", variable(3, 30)},      {u"251", variable(3, 30)},
    {u"253", variable(3, 30)},      {u"254", variable(3, 20)},      {u"255", variable(3, 25)},
    {u"30", variable(2, 8)},        {u"31nn", fixed(4, 6)},         {u"32nn", fixed(4, 6)},
    {u"33nn", fixed(4, 6)},         {u"34nn", fixed(4, 6)},         {u"35nn", fixed(4, 6)},
    {u"36nn", fixed(4, 6)},         {u"37", variable(2, 8)},        {u"390n", variable(4, 15)},
    {u"391n", variable(4, 18)},     {u"392n", variable(4, 15)},     {u"393n", variable(4, 18)},
    {u"394n", fixed(4, 4)},         {u"395n", fixed(4, 6)},         {u"400", variable(3, 30)},
    {u"401", variable(3, 30)},      {u"402", fixed(3, 17)},         {u"403", variable(3, 30)},
    {u"410", fixed(3, 13)},         {u"411", fixed(3, 13)},         {u"412", fixed(3, 13)},
    {u"413", fixed(3, 13)},         {u"414", fixed(3, 13)},         {u"415", fixed(3, 13)},
    {u"416", fixed(3, 13)},         {u"417", fixed(3, 13)},         {u"420", variable(3, 20)},
    {u"421", variable(3, 20)},      {u"422", fixed(3, 3)},          {u"423", variable(3, 20)},
    {u"424", fixed(3, 3)},          {u"425", variable(3, 20)},      {u"426", fixed(3, 3)},
    {u"427", variable(3, 20)},      {u"43nn", variable(4, 90)},     {u"7001", fixed(4, 13)},
    {u"7003", fixed(4, 10)},        {u"7006", fixed(4, 6)},         {u"7040", fixed(4, 4)},
    {u"70nn", variable(4, 90)},     {u"710", variable(3, 20)},      {u"711", variable(3, 20)},
    {u"712", variable(3, 20)},      {u"713", variable(3, 20)},      {u"714", variable(3, 20)},
    {u"715", variable(3, 20)},      {u"716", variable(3, 20)},      {u"717", variable(3, 20)},
    {u"72nn", variable(4, 90)},     {u"8001", fixed(4, 14)},        {u"8005", fixed(4, 6, true)},
    {u"8006", fixed(4, 18)},        {u"8017", fixed(4, 18)},        {u"8018", fixed(4, 18)},
    {u"8026", fixed(4, 18)},        {u"80nn", variable(4, 90)},     {u"8111", fixed(4, 4)},
    {u"81nn", variable(4, 90)},     {u"82nn", variable(4, 90)},     {u"90", variable(2, 30)},
    {u"91", variable(2, 90, true)}, {u"92", variable(2, 90, true)}, {u"93", variable(2, 90, true)},
    {u"94", variable(2, 90)},       {u"95", variable(2, 90)},       {u"96", variable(2, 90)},
    {u"97", variable(2, 90)},       {u"98", variable(2, 90)},       {u"99", variable(2, 90)},
});

// QChar::isDigit would also accept digits of other scripts, so the range is compared directly.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Whether text begins with the pattern's digits.
bool startsWith(QStringView text, QStringView pattern)
{
    if (text.size() < pattern.size())
        return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // A text character must be a digit even where the pattern has n. Against 31nn, 3103
        // matches, 31a3 fails at the letter and 3203 fails at its second digit.
        if (!isDigit(text[i]) || (pattern[i] != u'n' && pattern[i] != text[i]))
            return false;
    }
    return true;
}

} // namespace

std::optional<Gs1Ai> gs1AiAt(QStringView text)
{
    // The order of rows decides the answer: 7003 meets its own row first and gets a fixed length
    // of 10. If 70nn stood before it, the answer would be a variable length of up to 90.
    for (const Row &row : kTable) {
        if (startsWith(text, QStringView(row.pattern)))
            return row.ai;
    }
    return std::nullopt;
}

bool gs1AiIdentifiesItem(QStringView text)
{
    const auto ai = gs1AiAt(text);
    // gs1AiAt only looks at the beginning, so the size comparison is what rejects longer text: 21
    // passes, 21ABC does not. 01 is found but lacks the flag.
    return ai && ai->identifiesItem && ai->digits == text.size();
}

bool gs1AiHasPredefinedLength(QStringView ai)
{
    // This list cannot be derived from the table's fixed rows. 402, 422 and 8005 have fixed
    // lengths there but are not covered here, while 04, 14, 18 and 19 are listed without having a
    // row.
    static constexpr const char16_t *kFirstTwo[] = {
        u"00", u"01", u"02", u"03", u"04", u"11", u"12", u"13", u"14", u"15", u"16",
        u"17", u"18", u"19", u"20", u"31", u"32", u"33", u"34", u"35", u"36", u"41"};
    // first(2) needs at least two characters, so shorter text is answered before the loop.
    if (ai.size() < 2)
        return false;
    for (const char16_t *two : kFirstTwo) {
        if (ai.first(2) == QStringView(two))
            return true;
    }
    return false;
}

} // namespace lintavo
