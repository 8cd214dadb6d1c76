/*
 * Computes check digits and words the reason why a code is not a GTIN, testing emptiness, digits
 * and length first so that the calculation gets digits only.
 */
#include "lookup/gtin.h"

#include "platform/digits.h"

namespace lintavo {

int gtinCheckDigit(QStringView digits)
{
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits.at(i).unicode() - u'0') * weight;
        weight = 4 - weight;
    }
    // For "460123456789" the sum is 117, so the digit is 10 - 7 = 3. The outer remainder turns 10
    // into 0 when the sum ends in 0.
    return (10 - sum % 10) % 10;
}

QString gtinProblem(const QString &code)
{
    if (code.isEmpty())
        return QStringLiteral("пустой код");
    if (!isAllDigits(code))
        return QStringLiteral("код должен состоять только из цифр");
    const qsizetype n = code.size();
    if (n != 8 && n != 12 && n != 13 && n != 14)
        return QStringLiteral("в коде %1 цифр, а в GTIN их 8, 12, 13 или 14").arg(n);
    const int expected = gtinCheckDigit(QStringView(code).first(n - 1));
    if (code.back().unicode() - u'0' != expected)
        return QStringLiteral("неверная контрольная цифра (должна быть %1)").arg(expected);
    return {};
}

} // namespace lintavo
