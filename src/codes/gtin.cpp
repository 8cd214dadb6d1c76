#include "codes/gtin.h"

#include "platform/plural.h"

#include "codes/digits.h"

#include <QRegularExpression>

namespace lintavo {

int gtinCheckDigit(QStringView digits)
{
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits.at(i).unicode() - u'0') * weight;
        // Switches the weight between 3 and 1. For 400638133393 the weighted sum is 89, which
        // gives check digit 1.
        weight = 4 - weight;
    }
    // The outer remainder turns 10 into 0 when the sum is already a multiple of ten.
    return (10 - sum % 10) % 10;
}

QString gtinProblem(const QString &code)
{
    if (code.isEmpty())
        return QStringLiteral("пустой код");
    // The digit and length tests must precede the arithmetic below, which subtracts '0' from each
    // character and cuts off the last one.
    if (!isAllDigits(code))
        return QStringLiteral("код должен состоять только из цифр");
    const qsizetype n = code.size();
    if (n != 8 && n != 12 && n != 13 && n != 14)
        return QStringLiteral("в коде %1 %2, а в GTIN их 8, 12, 13 или 14")
            .arg(n)
            .arg(pluralRu(n, QStringLiteral("цифра"), QStringLiteral("цифры"),
                          QStringLiteral("цифр")));
    const int expected = gtinCheckDigit(QStringView(code).first(n - 1));
    if (code.back().unicode() - u'0' != expected)
        return QStringLiteral("неверная контрольная цифра (должна быть %1)").arg(expected);
    return {};
}

bool isGtin(const QString &code)
{
    // Eight digits are tried as an EAN-8 first; only if that check digit fails are they expanded
    // as a UPC-E.
    return gtinProblem(code).isEmpty() || (code.size() == 8 && expandUpcE(code));
}

namespace {

// The UPC-A of 8 digits that read as a UPC-E and mean one: GS1 keeps
// GTIN-8 beginning with 0 for use inside a shop, and 8 digits that fail as
// EAN-8 can only be a UPC-E.
std::optional<QString> upcAOfUpcE(const QString &code)
{
    const auto upca = expandUpcE(code);
    if (upca && (code.front() == u'0' || !gtinProblem(code).isEmpty()))
        return upca;
    return std::nullopt;
}

// Whether a UPC-A is what such a UPC-E stands for (its digits compress
// to one by one of the four patterns of UPC-E).
bool isUpcAOfUpcE(QStringView upca)
{
    const QString a = upca.toString();
    const QChar ns = a[0], check = a[11];
    const QString m = a.mid(1, 5), p = a.mid(6, 5);
    const QString candidates[] = {QString(ns + m.left(2) + p.mid(2, 3) + m[2] + check),
                                  QString(ns + m.left(3) + p.mid(3, 2) + u'3' + check),
                                  QString(ns + m.left(4) + p[4] + u'4' + check),
                                  QString(ns + m + p[4] + check)};
    for (const QString &candidate : candidates) {
        if (upcAOfUpcE(candidate) == a)
            return true;
    }
    return false;
}

} // namespace

QString canonicalCode(const QString &code)
{
    if (!isAllDigits(code))
        return code;
    if (code.size() == 8) {
        // Its UPC-A's 13-digit form.
        if (const auto upca = upcAOfUpcE(code))
            return u'0' + *upca;
        return code;
    }
    if (code.size() != 12 && code.size() != 13 && code.size() != 14)
        return code;
    // An EAN-8 in a longer field: six zeros before it in 14 digits. Where
    // its 8 digits alone would read as a UPC-E, or the digits are a UPC-E's
    // UPC-A, it keeps its 13-digit form: one form each, never two.
    const QString full = code.rightJustified(14, QLatin1Char('0'));
    if (full.startsWith(u"000000")) {
        const QString ean8 = full.mid(6);
        return upcAOfUpcE(ean8) || isUpcAOfUpcE(QStringView(full).mid(2)) ? full.mid(1) : ean8;
    }
    if (full.front() == QLatin1Char('0'))
        return full.mid(1);
    return full;
}

QString canonicalGtin(const QString &gtin)
{
    if (!isAllDigits(gtin) || gtin.size() > 14)
        return gtin;
    return canonicalCode(gtin.rightJustified(14, QLatin1Char('0')));
}

std::optional<QString> expandUpcE(QStringView upce)
{
    if (upce.size() != 8 || !isAllDigits(upce) ||
        (upce.front() != QLatin1Char('0') && upce.front() != QLatin1Char('1')))
        return std::nullopt;
    const QStringView d = upce.sliced(1, 6);
    // The last of the six middle digits tells where the dropped zeros go. 04252614 has 1 there, so
    // 0, 42, 1, 0000 and 526 are joined to 04210000526. Each branch yields 11 digits.
    const QChar last = d.at(5);
    QString body = upce.first(1).toString();
    if (last <= QLatin1Char('2'))
        body += d.first(2) + last + u"0000" + d.sliced(2, 3);
    else if (last == QLatin1Char('3'))
        body += d.first(3) + u"00000" + d.sliced(3, 2);
    else if (last == QLatin1Char('4'))
        body += d.first(4) + u"00000" + d.sliced(4, 1);
    else
        body += d.first(5) + u"0000" + last;
    // The check digit belongs to the expanded number, so it can only be verified now; in the
    // example it is 4.
    if (gtinCheckDigit(body) != upce.back().unicode() - u'0')
        return std::nullopt;
    return body + upce.back();
}

bool isRestrictedCirculation(const QString &canonical)
{
    QStringView code(canonical);
    if (code.size() == 8)
        return code.front() == u'0' || code.front() == u'2';
    // Indicator 9 settles the answer by itself. With any other, the remaining 13 digits are judged
    // like an EAN-13.
    if (code.size() == 14) {
        if (code.front() == u'9')
            return true;
        code = code.mid(1);
    }
    // A 12-digit UPC-A ends here as not restricted, so it has to pass through canonicalCode first.
    if (code.size() != 13)
        return false;
    return code.startsWith(u"02") || code.startsWith(u"04") || code.front() == u'2';
}

std::optional<QString> upcAWithoutLeadingZero(QStringView digits)
{
    if (digits.size() != 11 || !isAllDigits(digits))
        return std::nullopt;
    const QString upca = u'0' + digits.toString();
    if (!gtinProblem(upca).isEmpty())
        return std::nullopt;
    return upca;
}

QString digitsOfPrintedCode(const QString &text)
{
    // Digits in groups, one space, dash or dot (or a no-break space)
    // between two groups.
    static const QRegularExpression printed(
        QStringLiteral("^\\s*[0-9]+(?:[ \\x{00A0}.-][0-9]+)+\\s*$"));
    if (!printed.match(text).hasMatch())
        return {};
    QString digits;
    for (QChar c : text) {
        if (c.isDigit() && c.unicode() < 0x80)
            digits += c;
    }
    return digits;
}

QString cleanCode(const QString &text)
{
    QString code = text;
    for (QChar &c : code) {
        // Replacing instead of removing keeps the length and the position of every digit: 4-0
        // becomes 400.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            c = QLatin1Char('0');
    }
    return code;
}

} // namespace lintavo
