#pragma once

#include <QString>

namespace lintavo {

// Tells the keys of a barcode scanner in keyboard mode from a person's by
// their pace. A scanner types a whole code a few milliseconds a key; a
// person, even a fast one, leaves 60 ms and more between most keys and never
// four in a row within kMaxGapMs of each other (two keys pressed together
// can come that close, four cannot). So a run of at least kMinKeys
// characters, each within kMaxGapMs of the one before, is a scanner's.
class ScannerKeys
{
public:
    static constexpr qint64 kMaxGapMs = 35;
    static constexpr int kMinKeys = 4;
    static constexpr int kMaxLength = 200;

    // A character key arrived at time ms (the window system's clock). Returns
    // true when it starts a new run (the one before, if any, is over).
    bool key(qint64 ms, QChar c);
    // Whether the current run is a scanner's.
    bool isScanner() const { return m_text.size() >= kMinKeys; }
    // The characters of the current run, at most kMaxLength.
    const QString &text() const { return m_text; }
    // Whether time ms is still within the current run.
    bool within(qint64 ms) const { return m_last >= 0 && ms - m_last <= kMaxGapMs && ms >= m_last; }
    void reset();

private:
    QString m_text;
    qint64 m_last = -1;
};

// The text of a code field after a scan: the GTIN of a marking code, an
// element string, a Digital Link, scan data with a symbology identifier or a
// cigarette pack code (canonical form); anything else as a person's typing
// would have left it — digits only, at most 16 of them.
QString codeFieldTextAfterScan(const QString &scanned);

} // namespace lintavo
