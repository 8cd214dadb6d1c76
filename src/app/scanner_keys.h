#pragma once

#include <QString>

namespace lintavo {

// Tells the keys of a barcode scanner in keyboard mode from a person's by
// their pace. A scanner types a whole code a few milliseconds a key (one
// behind a Bluetooth link, or set to wait between characters, up to 60, and
// the link and a loaded machine add some to that); a person, even a fast
// one, leaves more between most keys and hardly ever four in a row within
// kBurstGapMs of each other. So a run begins with at
// least kMinKeys characters each within kBurstGapMs of the one before. A
// scanner behind a Bluetooth link, a USB hub or a loaded machine leaves gaps
// inside a code too: a run goes on through gaps shorter than kRunGapMs, and
// the keys just before it, each within kRunGapMs of the next, belong to it.
// Enter or kRunGapMs of silence ends it; kStallMs where it stopped inside a
// marking code (awaitsMore), whose rest is the same scan.
//
// The keys of a chain (keys each within kRunGapMs of the next) are a
// person's until a run begins among them; what the run was is known only
// when it ends (isScannerCode).
class ScanRuns
{
public:
    static constexpr qint64 kBurstGapMs = 75;
    static constexpr int kMinKeys = 4;
    static constexpr qint64 kRunGapMs = 300;
    static constexpr qint64 kStallMs = 2000;
    static constexpr int kMaxLength = 200;

    enum class Step
    {
        Person,     // the key is a person's, as far as anyone can tell yet
        RunStarted, // this key began a run: the chain before it belongs to it
        InRun       // the key belongs to the run under way
    };

    // Whether a character key at time ms begins a new chain (the keys before
    // it, if any, were a person's and are over). A run under way must be
    // ended first when endsRun(ms) says so.
    bool beginsChain(qint64 ms) const;
    // Whether a key at time ms comes after the run under way has ended by
    // silence.
    bool endsRun(qint64 ms) const { return m_running && gapBefore(ms) >= gapLimit(); }
    // How long a silence ends the run under way: kStallMs where it stopped
    // where more of it must come (awaitsMore), else kRunGapMs.
    qint64 gapLimit() const;
    // A character key at time ms (the window system's clock).
    Step key(qint64 ms, QChar c);
    // A key no scanner sends in a code (an editing key, a chord): the chain
    // so far is over. A run under way must be ended first.
    void breakChain();

    bool running() const { return m_running; }
    // How many keys at the chain's end came each within kBurstGapMs of the
    // one before (1 for a key after a longer gap).
    int burst() const { return m_burst; }
    // The run's characters, the chain before it included (at most kMaxLength).
    const QString &text() const { return m_text; }
    // Ends the run: its text; the next key begins a new chain.
    QString finish();

private:
    qint64 gapBefore(qint64 ms) const { return ms >= m_last ? ms - m_last : gapLimit(); }

    QString m_text;
    qint64 m_last = -1;
    int m_burst = 0; // the keys at the chain's end each within kBurstGapMs
    bool m_running = false;
};

// Whether a run's text stopped where a scanner sends more: on a GS, inside
// a marking code's element string (AI 01 and 21 without the crypto part
// that ends one, AI 93 or 92), or inside a cigarette pack's code (its GTIN-14
// and fewer than its 15 further characters).
bool awaitsMore(const QString &text);

// Whether a run that is no whole code may be a person's typing in the code
// field: no GS and no letter (a scanner's piece of a marking code has them).
bool mayBeTyped(const QString &text);

// Whether a scanner's text is a whole code a scanner sends: a GTIN of 8,
// 12, 13 or 14 digits with the right check digit (8 digits also as a
// UPC-E), a marking code, an element string, a Digital Link, scan data with
// a symbology identifier or a cigarette pack code. A piece of one is not.
bool isScannerCode(const QString &text);

// The text of a code field after a scan: the GTIN of a marking code, an
// element string, a Digital Link, scan data with a symbology identifier or a
// cigarette pack code (canonical form); a GTIN as it was sent.
QString codeFieldTextAfterScan(const QString &scanned);

} // namespace lintavo
