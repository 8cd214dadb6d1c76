/*
 * Sorts timed characters into a person's typing or a run by counting close neighbours, then judges
 * the finished text. A caller asks endsRun() before key(), because key() silently drops the text
 * of a run that silence has ended.
 */
#include "app/scanner_keys.h"

#include "codes/digits.h"
#include "codes/gtin.h"
#include "core/entered_code.h"

namespace lintavo {

bool ScanRuns::beginsChain(qint64 ms) const
{
    return m_last < 0 || gapBefore(ms) >= kRunGapMs;
}

ScanRuns::Step ScanRuns::key(qint64 ms, QChar c)
{
    if (beginsChain(ms)) {
        m_text.clear();
        m_burst = 0;
        m_running = false;
    }
    // Keys at 0, 30, 60 and 90 ms count 1, 2, 3, 4, and the fourth starts the run; a gap of 36 ms
    // counts from 1 again but keeps the text.
    m_burst = m_last >= 0 && !m_text.isEmpty() && gapBefore(ms) <= kBurstGapMs ? m_burst + 1 : 1;
    m_last = ms;
    if (m_text.size() < kMaxLength)
        m_text += c;
    if (m_running)
        return Step::InRun;
    if (m_burst < kMinKeys)
        return Step::Person;
    m_running = true;
    return Step::RunStarted;
}

void ScanRuns::breakChain()
{
    m_text.clear();
    m_last = -1;
    m_burst = 0;
    m_running = false;
}

QString ScanRuns::finish()
{
    const QString text = m_text;
    breakChain();
    return text;
}

bool isScannerCode(const QString &text)
{
    if (isAllDigits(text))
        return isGtin(text);
    return enteredCode(text).scanned;
}

QString codeFieldTextAfterScan(const QString &scanned)
{
    if (const EnteredCode entered = enteredCode(scanned); entered.scanned)
        return entered.code;
    return scanned;
}

} // namespace lintavo
