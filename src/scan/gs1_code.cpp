#include "scan/gs1_code.h"

#include "codes/digits.h"
#include "codes/gs1_ai.h"
#include "codes/gtin.h"

#include <QUrl>
#include <QUrlQuery>

namespace lintavo {

namespace {

constexpr QChar kGroupSeparator(0x1d);

std::optional<QString> checkedGtin(QStringView digits)
{
    if (!isAllDigits(digits) || !gtinProblem(digits.toString()).isEmpty())
        return std::nullopt;
    return digits.toString();
}

// What a reading of an element string found: the GTIN of AI 01 as it stands
// (14 digits) and cut, the length of the text before the first element that
// identifies an item (or before what could not be read after the GTIN).
struct ElementScan
{
    std::optional<QString> gtin;
    qsizetype cut = -1;

    // An element starts at `at`.
    void element(QStringView ai, qsizetype at)
    {
        if (cut < 0 && gs1AiIdentifiesItem(ai))
            cut = at;
    }
    // AI 01's value: false when it is no GTIN, and the text then gives none.
    bool takeGtin(QStringView value)
    {
        gtin = value.size() == 14 ? checkedGtin(value) : std::nullopt;
        return gtin.has_value();
    }
    // Reading ends at `at`.
    ElementScan &stop(qsizetype at)
    {
        if (gtin && cut < 0)
            cut = at;
        return *this;
    }
};

// One part of an element string without parentheses (a composite's parts
// are read one by one).
ElementScan scanElements(QStringView text)
{
    ElementScan scan;
    qsizetype at = 0;
    while (at < text.size() && text.at(at) == kGroupSeparator)
        ++at;
    while (at < text.size()) {
        const auto spec = gs1AiAt(text.sliced(at));
        if (!spec)
            return scan.stop(at);
        const QStringView ai = text.sliced(at, spec->digits);
        const qsizetype valueAt = at + spec->digits;
        scan.element(ai, at);
        qsizetype end;
        if (!spec->variable) {
            end = valueAt + spec->length;
            if (end > text.size())
                return scan.stop(at);
            const QStringView value = text.sliced(valueAt, spec->length);
            if (ai == u"01" && !scan.gtin && !scan.takeGtin(value))
                return scan;
            if (!isAllDigits(value))
                return scan.stop(at);
            if (!gs1AiHasPredefinedLength(ai) && end < text.size() &&
                text.at(end) != kGroupSeparator)
                return scan.stop(at);
        } else {
            end = text.indexOf(kGroupSeparator, valueAt);
            if (end < 0)
                end = text.size();
            if (end == valueAt)
                return scan.stop(at);
        }
        at = end;
        while (at < text.size() && text.at(at) == kGroupSeparator)
            ++at;
    }
    return scan;
}

// An element string with parentheses: "(01)04601234567893(21)…"; "\(" is a
// bracket within a value.
ElementScan scanBracketed(QStringView text)
{
    ElementScan scan;
    qsizetype at = 0;
    while (at < text.size()) {
        if (text.at(at) != QLatin1Char('('))
            return scan.stop(at);
        const qsizetype close = text.indexOf(QLatin1Char(')'), at + 1);
        if (close < 0)
            return scan.stop(at);
        const QStringView ai = text.sliced(at + 1, close - at - 1);
        const auto spec = gs1AiAt(ai);
        if (!spec || spec->digits != ai.size())
            return scan.stop(at);
        qsizetype end = close + 1;
        while (end < text.size() && text.at(end) != QLatin1Char('('))
            end += text.at(end) == QLatin1Char('\\') && end + 1 < text.size() ? 2 : 1;
        scan.element(ai, at);
        if (ai == u"01" && !scan.gtin && !scan.takeGtin(text.sliced(close + 1, end - close - 1)))
            return scan;
        at = end;
    }
    return scan;
}

// The symbology identifier at the start of a text ("]d2"): its letter and
// modifier, or empty.
QStringView symbologyIdentifier(QStringView text)
{
    if (text.size() >= 3 && text.at(0) == QLatin1Char(']') && text.at(1).isLetter() &&
        text.at(1).unicode() < 0x80 && text.at(2).isLetterOrNumber() && text.at(2).unicode() < 0x80)
        return text.first(3);
    return {};
}

bool isGs1Identifier(QStringView id)
{
    return id == u"]d2" || id == u"]C1" || id == u"]Q3" || id == u"]e0" || id == u"]J1" ||
           id == u"]d8" || id == u"]Q5";
}

// The element string of text (a part of whole), each part of a composite
// on its own; the cut counts in whole.
std::optional<ElementScan> readElementString(QStringView text, QStringView whole)
{
    qsizetype partAt = 0;
    while (partAt <= text.size()) {
        qsizetype bar = text.indexOf(QLatin1Char('|'), partAt);
        if (bar < 0)
            bar = text.size();
        QStringView part = text.sliced(partAt, bar - partAt);
        if (!symbologyIdentifier(part).isEmpty())
            part = part.sliced(3);
        ElementScan scan =
            part.startsWith(QLatin1Char('(')) ? scanBracketed(part) : scanElements(part);
        if (scan.gtin) {
            scan.cut = scan.cut >= 0 ? (part.data() - whole.data()) + scan.cut : whole.size();
            return scan;
        }
        partAt = bar + 1;
    }
    return std::nullopt;
}

std::optional<ScannedCode> fromElementString(QStringView text, QStringView whole)
{
    const auto scan = readElementString(text, whole);
    if (!scan)
        return std::nullopt;
    return ScannedCode{canonicalGtin(*scan->gtin), whole.first(scan->cut).toString()};
}

// The scan data of an EAN or UPC symbol: "]E0" and 13 digits, "]E3" and 13
// digits with an add-on, "]E4" and 8 digits.
std::optional<QString> fromEanScanData(QStringView id, QStringView data)
{
    const qsizetype bar = data.indexOf(QLatin1Char('|'));
    if (bar >= 0)
        data = data.first(bar);
    if (id == u"]E4") {
        const auto ean8 = data.size() == 8 ? checkedGtin(data) : std::nullopt;
        return ean8 ? std::optional(canonicalGtin(*ean8)) : std::nullopt;
    }
    if (id == u"]E3" && (data.size() == 15 || data.size() == 18))
        data = data.first(13);
    if (data.size() != 13)
        return std::nullopt;
    const auto gtin = checkedGtin(data);
    return gtin ? std::optional(canonicalGtin(*gtin)) : std::nullopt;
}

// The code of a cigarette pack: 14 digits of GTIN-14, a serial of 7, a price
// and check code of 8.
std::optional<ScannedCode> fromPackCode(QStringView text)
{
    if (text.size() != 29 || text.contains(kGroupSeparator))
        return std::nullopt;
    for (QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return std::nullopt;
    }
    const auto gtin = checkedGtin(text.first(14));
    if (!gtin)
        return std::nullopt;
    return ScannedCode{canonicalGtin(*gtin), gtin.value()};
}

// The Digital Link with what identifies one item left out: the path from
// such a key on, and such query items.
QString linkWithoutItem(const QUrl &url)
{
    QUrl clean = url;
    const QStringList segments = url.path().split(QLatin1Char('/'));
    QStringList kept;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (gs1AiIdentifiesItem(segments[i]) && i + 1 < segments.size())
            break;
        kept << segments[i];
    }
    clean.setPath(kept.join(QLatin1Char('/')));
    QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyEncoded);
    QUrlQuery keptQuery;
    for (const auto &[key, value] : items) {
        if (!gs1AiIdentifiesItem(key))
            keptQuery.addQueryItem(key, value);
    }
    clean.setQuery(keptQuery.isEmpty() ? QString() : keptQuery.toString(QUrl::FullyEncoded));
    clean.setFragment(QString());
    return clean.toString(QUrl::FullyEncoded);
}

std::optional<ScannedCode> fromDigitalLink(QStringView text)
{
    const auto gtin = gtinFromDigitalLink(text.toString());
    if (!gtin)
        return std::nullopt;
    return ScannedCode{canonicalGtin(*gtin),
                       linkWithoutItem(QUrl(text.trimmed().toString(), QUrl::StrictMode))};
}

} // namespace

std::optional<QString> gtinFromElementString(const QString &input)
{
    QStringView text = QStringView(input).trimmed();
    const QStringView id = symbologyIdentifier(text);
    if (!id.isEmpty()) {
        if (!isGs1Identifier(id))
            return std::nullopt;
        text = text.sliced(3);
    }
    const auto scan = readElementString(text, text);
    return scan ? scan->gtin : std::nullopt;
}

std::optional<QString> gtinFromDigitalLink(const QString &uri)
{
    const QUrl url(uri.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") ||
        url.host().isEmpty())
        return std::nullopt;
    // The primary key is the last "01" of the path with a value after it.
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = segments.size() - 2; i >= 0; --i) {
        if (segments[i] == u"01" || segments[i] == u"gtin")
            return checkedGtin(segments[i + 1]);
    }
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("01")))
        return checkedGtin(query.queryItemValue(QStringLiteral("01"), QUrl::FullyDecoded));
    return std::nullopt;
}

QString latinFromRussianLayout(const QString &text)
{
    // The same keys of the two layouts, unshifted and shifted.
    static const QString kRussian =
        QStringLiteral("ё1234567890-=йцукенгшщзхъ\\фывапролджэячсмитьбю."
                       "Ё!\"№;%:?*()_+ЙЦУКЕНГШЩЗХЪ/ФЫВАПРОЛДЖЭЯЧСМИТЬБЮ,");
    static const QString kLatin =
        QStringLiteral("`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./"
                       "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?");
    const bool cyrillic = std::any_of(text.begin(), text.end(), [](QChar c) {
        return (c.unicode() >= 0x0410 && c.unicode() <= 0x044f) || c.unicode() == 0x0401 ||
               c.unicode() == 0x0451;
    });
    if (!cyrillic)
        return text;
    QString latin = text;
    for (QChar &c : latin) {
        const qsizetype at = kRussian.indexOf(c);
        if (at >= 0)
            c = kLatin.at(at);
    }
    return latin;
}

std::optional<ScannedCode> readScannerText(const QString &input)
{
    const QString latin = latinFromRussianLayout(input);
    QStringView text = QStringView(latin).trimmed();
    // Digits of a GTIN's length are a code as it is printed, not a scan.
    if (text.isEmpty() || (isAllDigits(text) && text.size() <= 14))
        return std::nullopt;
    const QStringView id = symbologyIdentifier(text);
    if (!id.isEmpty()) {
        const QStringView data = text.sliced(3);
        if (id == u"]E0" || id == u"]E3" || id == u"]E4") {
            const auto code = fromEanScanData(id, data);
            if (!code)
                return std::nullopt;
            return ScannedCode{*code,
                               text.first(3 + std::min<qsizetype>(data.size(), 13)).toString()};
        }
        if (isGs1Identifier(id))
            return fromElementString(data, text);
        if (auto link = fromDigitalLink(data))
            return link;
        return fromPackCode(data);
    }
    if (auto link = fromDigitalLink(text))
        return link;
    if (auto elements = fromElementString(text, text))
        return elements;
    return fromPackCode(text);
}

std::optional<ScannedCode> markingCodeShape(const QString &input)
{
    const QString latin = latinFromRussianLayout(input);
    QStringView text = QStringView(latin).trimmed();
    if (isGs1Identifier(symbologyIdentifier(text)))
        text = text.sliced(3);
    while (!text.isEmpty() && text.front() == kGroupSeparator)
        text = text.sliced(1);
    // AI 01 and 14 digits, with parentheses or without.
    for (const QStringView ai : {QStringView(u"(01)"), QStringView(u"01")}) {
        if (text.startsWith(ai) && text.size() >= ai.size() + 14 &&
            isAllDigits(text.sliced(ai.size(), 14)))
            return ScannedCode{text.sliced(ai.size(), 14).toString(),
                               text.first(ai.size() + 14).toString()};
    }
    // A cigarette pack's 29 characters, 14 digits first.
    if (text.size() == 29 && isAllDigits(text.first(14)))
        return ScannedCode{text.first(14).toString(), text.first(14).toString()};
    // A Digital Link: its GTIN's segment, the link without the item's keys.
    const QUrl url(text.toString(), QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") &&
        !url.host().isEmpty()) {
        const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype i = segments.size() - 2; i >= 0; --i) {
            if (segments[i] == u"01" || segments[i] == u"gtin")
                return ScannedCode{segments[i + 1].left(14), linkWithoutItem(url)};
        }
    }
    return std::nullopt;
}

std::optional<QString> productCodeFromText(const QString &text)
{
    if (auto code = readScannerText(text))
        return code->code;
    return std::nullopt;
}

} // namespace lintavo
