/*
 * Converts between bytes and QString text by one rule: toUnicode maps a single byte, decode
 * applies it along the array, and encode looks characters up in a table made by running the same
 * rule over the upper 128 bytes. Those code points are all distinct, so bytes that are decoded and
 * encoded again come back unchanged.
 */
#include "platform/cp1251.h"

#include <QHash>

namespace lintavo::cp1251 {

namespace {

// Code points of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

char16_t toUnicode(uchar byte)
{
    if (byte < 0x80)
        return byte;
    if (byte < 0xC0)
        return kHigh[byte - 0x80];
    // 0xE0 lies 0x20 past 0xC0 and so gives 0x0410 + 0x20 = U+0430.
    return char16_t(0x0410 + (byte - 0xC0));
}

const QHash<char32_t, char> &reverse()
{
    static const QHash<char32_t, char> table = [] {
        QHash<char32_t, char> t;
        for (int b = 0x80; b < 0x100; ++b)
            t.insert(toUnicode(uchar(b)), char(b));
        return t;
    }();
    return table;
}

} // namespace

QString decode(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(toUnicode(uchar(bytes.at(i))));
    return out;
}

QByteArray encode(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    // Whole code points, not UTF-16 units: a character stored as a surrogate pair costs one '?'
    // rather than two.
    for (const char32_t cp : text.toUcs4()) {
        if (cp < 0x80) {
            out += char(cp);
        } else {
            const auto it = reverse().constFind(cp);
            out += it == reverse().constEnd() ? '?' : it.value();
        }
    }
    return out;
}

} // namespace lintavo::cp1251
