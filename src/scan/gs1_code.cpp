#include "scan/gs1_code.h"

#include "lookup/gtin.h"
#include "platform/digits.h"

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

// What an application identifier is: how many digits name it, and how long
// its value is (fixed) or may be (variable, ended by GS or the text's end).
struct AiSpec
{
    int aiLength = 0;
    int fixedLength = 0; // 0: variable
    int maxLength = 0;
    bool numeric = false; // a fixed value of digits only
};

int digitAt(QStringView text, qsizetype i)
{
    return text.at(i).unicode() - u'0';
}

// The identifier at the start of text, from the GS1 table; nothing when the
// digits there name none.
std::optional<AiSpec> aiAt(QStringView text)
{
    if (text.size() < 2 || !isAllDigits(text.first(2)))
        return std::nullopt;
    const int two = digitAt(text, 0) * 10 + digitAt(text, 1);
    const auto fixed = [](int ai, int length) { return AiSpec{ai, length, length, true}; };
    const auto variable = [](int ai, int max) { return AiSpec{ai, 0, max, false}; };
    const int third = text.size() > 2 && text.at(2).isDigit() ? digitAt(text, 2) : -1;
    const int four = text.size() > 3 && isAllDigits(text.first(4))
                         ? two * 100 + third * 10 + digitAt(text, 3)
                         : -1;
    switch (two) {
    case 0:
        return fixed(2, 18);
    case 1:
    case 2:
    case 3:
        return fixed(2, 14);
    case 10:
    case 21:
    case 22:
        return variable(2, 20);
    case 11:
    case 12:
    case 13:
    case 15:
    case 16:
    case 17:
        return fixed(2, 6);
    case 20:
        return fixed(2, 2);
    case 30:
    case 37:
        return variable(2, 8);
    case 90:
        return variable(2, 30);
    case 91:
    case 92:
    case 93:
    case 94:
    case 95:
    case 96:
    case 97:
    case 98:
    case 99:
        return variable(2, 90);
    case 23:
        return third == 5 ? std::optional(variable(3, 28)) : std::nullopt;
    case 24:
        if (third == 0 || third == 1)
            return variable(3, 30);
        if (third == 2)
            return variable(3, 6);
        if (third == 3)
            return variable(3, 20);
        return std::nullopt;
    case 25:
        if (third == 0 || third == 1 || third == 3)
            return variable(3, 30);
        if (third == 4)
            return variable(3, 20);
        if (third == 5)
            return variable(3, 25);
        return std::nullopt;
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
        return four >= 0 ? std::optional(fixed(4, 6)) : std::nullopt;
    case 39:
        if (four < 0 || third > 5)
            return std::nullopt;
        if (third == 4)
            return fixed(4, 4);
        if (third == 5)
            return fixed(4, 6);
        return variable(4, third % 2 ? 18 : 15);
    case 40:
        if (third == 0 || third == 1 || third == 3)
            return variable(3, 30);
        if (third == 2)
            return fixed(3, 17);
        return std::nullopt;
    case 41:
        return third >= 0 && third <= 7 ? std::optional(fixed(3, 13)) : std::nullopt;
    case 42:
        if (third == 2 || third == 4 || third == 6)
            return fixed(3, 3);
        if (third >= 0 && third <= 7)
            return variable(3, 20);
        return std::nullopt;
    case 43:
    case 70:
    case 72:
    case 80:
    case 81:
    case 82:
        if (four < 0)
            return std::nullopt;
        switch (four) {
        case 7001:
            return fixed(4, 13);
        case 7003:
            return fixed(4, 10);
        case 7006:
        case 8005:
            return fixed(4, 6);
        case 7040:
        case 8111:
            return fixed(4, 4);
        case 8001:
            return fixed(4, 14);
        case 8006:
        case 8017:
        case 8018:
        case 8026:
            return fixed(4, 18);
        default:
            return variable(4, 90);
        }
    case 71:
        return third >= 0 && third <= 7 ? std::optional(variable(3, 20)) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// Whether an element names one physical item or its price rather than the
// product: a serial number, a crypto or verification code, a price.
bool identifiesItem(QStringView ai)
{
    return ai == u"21" || ai == u"91" || ai == u"92" || ai == u"93" || ai == u"8005";
}

// Whether a value may end the element string without a GS after it: the
// predefined lengths (the first two digits of the identifier decide).
bool predefinedLength(QStringView ai)
{
    static const char16_t *const kPrefixes[] = {
        u"00", u"01", u"02", u"03", u"04", u"11", u"12", u"13", u"14", u"15", u"16",
        u"17", u"18", u"19", u"20", u"31", u"32", u"33", u"34", u"35", u"36", u"41"};
    for (const char16_t *prefix : kPrefixes) {
        if (ai.first(2) == QStringView(prefix))
            return true;
    }
    return false;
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
        if (cut < 0 && identifiesItem(ai))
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
        const auto spec = aiAt(text.sliced(at));
        if (!spec)
            return scan.stop(at);
        const QStringView ai = text.sliced(at, spec->aiLength);
        const qsizetype valueAt = at + spec->aiLength;
        scan.element(ai, at);
        qsizetype end;
        if (spec->fixedLength > 0) {
            end = valueAt + spec->fixedLength;
            if (end > text.size())
                return scan.stop(at);
            const QStringView value = text.sliced(valueAt, spec->fixedLength);
            if (ai == u"01" && !scan.gtin && !scan.takeGtin(value))
                return scan;
            if (spec->numeric && !isAllDigits(value))
                return scan.stop(at);
            if (!predefinedLength(ai) && end < text.size() && text.at(end) != kGroupSeparator)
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
        const auto spec = aiAt(ai);
        if (!spec || spec->aiLength != ai.size())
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
    return ScannedCode{canonicalCode(*scan->gtin), whole.first(scan->cut).toString()};
}

// The scan data of an EAN or UPC symbol: "]E0" and 13 digits, "]E3" and 13
// digits with an add-on, "]E4" and 8 digits.
std::optional<QString> fromEanScanData(QStringView id, QStringView data)
{
    const qsizetype bar = data.indexOf(QLatin1Char('|'));
    if (bar >= 0)
        data = data.first(bar);
    if (id == u"]E4")
        return data.size() == 8 ? checkedGtin(data) : std::nullopt;
    if (id == u"]E3" && (data.size() == 15 || data.size() == 18))
        data = data.first(13);
    if (data.size() != 13)
        return std::nullopt;
    const auto gtin = checkedGtin(data);
    return gtin ? std::optional(canonicalCode(*gtin)) : std::nullopt;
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
    return ScannedCode{canonicalCode(*gtin), gtin.value()};
}

// The Digital Link with what identifies one item left out: the path from
// such a key on, and such query items.
QString linkWithoutItem(const QUrl &url)
{
    QUrl clean = url;
    const QStringList segments = url.path().split(QLatin1Char('/'));
    QStringList kept;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (identifiesItem(segments[i]) && i + 1 < segments.size())
            break;
        kept << segments[i];
    }
    clean.setPath(kept.join(QLatin1Char('/')));
    QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyEncoded);
    QUrlQuery keptQuery;
    for (const auto &[key, value] : items) {
        if (!identifiesItem(key))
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
    return ScannedCode{canonicalCode(*gtin),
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

std::optional<QString> productCodeFromText(const QString &text)
{
    if (auto code = readScannerText(text))
        return code->code;
    return std::nullopt;
}

} // namespace lintavo
