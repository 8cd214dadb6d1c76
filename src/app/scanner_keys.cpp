#include "app/scanner_keys.h"

#include "core/entered_code.h"

namespace lintavo {

bool ScannerKeys::key(qint64 ms, QChar c)
{
    const bool fresh = !within(ms);
    if (fresh)
        m_text.clear();
    if (m_text.size() < kMaxLength)
        m_text += c;
    m_last = ms;
    return fresh;
}

void ScannerKeys::reset()
{
    m_text.clear();
    m_last = -1;
}

QString codeFieldTextAfterScan(const QString &scanned)
{
    if (const EnteredCode entered = enteredCode(scanned); entered.scanned)
        return entered.code;
    QString digits;
    for (QChar c : scanned) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < 16)
            digits += c;
    }
    return digits;
}

} // namespace lintavo
