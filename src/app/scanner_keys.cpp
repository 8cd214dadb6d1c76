#include "app/scanner_keys.h"

#include "codes/digits.h"
#include "codes/gtin.h"
#include "core/entered_code.h"

#include <QList>

namespace lintavo {

bool ScanRuns::beginsChain(qint64 ms) const
{
    return m_last < 0 || gapBefore(ms) >= gapLimit();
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

qint64 ScanRuns::gapLimit() const
{
    return m_running && awaitsMore(m_text) ? kStallMs : kRunGapMs;
}

QString ScanRuns::finish()
{
    const QString text = m_text;
    breakChain();
    return text;
}

namespace {

constexpr QChar kGroupSeparator(0x1d);

// A marking code's element string: AI 01 and its GTIN, then AI 21 (after a
// symbology identifier, if any).
bool beginsMarkingCode(QStringView text)
{
    if (text.size() >= 3 && text.front() == u']')
        text = text.sliced(3);
    return text.size() >= 18 && text.startsWith(u"01") && isAllDigits(text.sliced(2, 14)) &&
           text.sliced(16, 2) == u"21";
}

// Whether a marking code's element string has the part that ends it: AI 93
// and its 4 characters, or AI 92 and its 44.
bool hasCryptoPart(QStringView text)
{
    for (QStringView part : text.split(kGroupSeparator)) {
        if ((part.startsWith(u"93") && part.size() >= 6) ||
            (part.startsWith(u"92") && part.size() >= 46))
            return true;
    }
    return false;
}

} // namespace

bool awaitsMore(const QString &text)
{
    if (text.endsWith(kGroupSeparator))
        return true;
    if (beginsMarkingCode(text))
        return !hasCryptoPart(text);
    // A cigarette pack: a GTIN-14, a serial of 7, a price and check code of 8.
    return text.size() > 14 && text.size() < 29 && isAllDigits(QStringView(text).first(14)) &&
           gtinProblem(text.first(14)).isEmpty() && !text.contains(kGroupSeparator);
}

bool mayBeTyped(const QString &text)
{
    for (QChar c : text) {
        if (c == kGroupSeparator || c.isLetter())
            return false;
    }
    return true;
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
