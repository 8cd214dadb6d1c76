#include "scan/gs1_code.h"

#include "lookup/gtin.h"
#include "platform/digits.h"

#include <QUrl>

namespace lintavo {

namespace {

constexpr QChar kGroupSeparator(0x1d);

std::optional<QString> checkedGtin(QStringView digits)
{
    if (!isAllDigits(digits) || !gtinProblem(digits.toString()).isEmpty())
        return std::nullopt;
    return digits.toString();
}

// The length of an element (AI included) whose AI starts with these two
// digits, when GS1 predefines it; 0 otherwise.
int predefinedLength(QStringView ai)
{
    static const struct
    {
        const char16_t prefix[3];
        int length;
    } kTable[] = {{u"00", 20}, {u"01", 16}, {u"02", 16}, {u"03", 16}, {u"04", 18}, {u"11", 8},
                  {u"12", 8},  {u"13", 8},  {u"14", 8},  {u"15", 8},  {u"16", 8},  {u"17", 8},
                  {u"18", 8},  {u"19", 8},  {u"20", 4},  {u"31", 10}, {u"32", 10}, {u"33", 10},
                  {u"34", 10}, {u"35", 10}, {u"36", 10}, {u"41", 16}};
    for (const auto &entry : kTable) {
        if (ai == QStringView(entry.prefix))
            return entry.length;
    }
    return 0;
}

} // namespace

QString shortGtin(const QString &gtin)
{
    if (gtin.size() == 14 && gtin.startsWith(QLatin1Char('0')))
        return gtin.mid(1);
    return gtin;
}

std::optional<QString> gtinFromElementString(const QString &input)
{
    QStringView text(input);
    text = text.trimmed();
    // A symbology identifier of a GS1 symbol, then FNC1 as a leading GS.
    for (QStringView id : {u"]d2", u"]C1", u"]Q3", u"]e0", u"]J1"}) {
        if (text.startsWith(id)) {
            text = text.sliced(id.size());
            break;
        }
    }
    while (text.startsWith(kGroupSeparator))
        text = text.sliced(1);

    if (text.startsWith(QLatin1Char('('))) {
        // Parentheses around every AI: "(01)04601234567893(17)…".
        const qsizetype at = text.indexOf(u"(01)");
        if (at < 0 || text.size() < at + 4 + 14)
            return std::nullopt;
        const QStringView value = text.sliced(at + 4, 14);
        const qsizetype after = at + 18;
        if (after < text.size() && text.at(after) != QLatin1Char('(') &&
            text.at(after) != kGroupSeparator)
            return std::nullopt;
        return checkedGtin(value);
    }

    // Without parentheses: walk the elements of predefined length.
    qsizetype at = 0;
    while (at + 2 <= text.size()) {
        const QStringView ai = text.sliced(at, 2);
        if (ai == u"01") {
            if (text.size() < at + 16)
                return std::nullopt;
            return checkedGtin(text.sliced(at + 2, 14));
        }
        const int length = predefinedLength(ai);
        if (length == 0 || text.size() < at + length || !isAllDigits(text.sliced(at, length)))
            return std::nullopt;
        at += length;
        if (at < text.size() && text.at(at) == kGroupSeparator)
            ++at;
    }
    return std::nullopt;
}

std::optional<QString> gtinFromDigitalLink(const QString &uri)
{
    const QUrl url(uri.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") ||
        url.host().isEmpty())
        return std::nullopt;
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        if (segments[i] == u"01" || segments[i] == u"gtin")
            return checkedGtin(segments[i + 1]);
    }
    return std::nullopt;
}

std::optional<QString> productCodeFromText(const QString &text)
{
    std::optional<QString> gtin = gtinFromDigitalLink(text);
    if (!gtin)
        gtin = gtinFromElementString(text);
    if (!gtin)
        return std::nullopt;
    return shortGtin(*gtin);
}

} // namespace lintavo
