#pragma once

#include "app/scanner_keys.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QLineEdit;
class QTimer;
class QWidget;

namespace lintavo {

// Every key the program gets, watched for a barcode scanner's runs
// (ScanRuns), whichever of its windows has the focus. In the code field a
// person's keys go in at once; elsewhere (a message box, the About window,
// the options dialog, a button) a key is held for a moment, until it is
// clear whether a run begins with it, so that a scan never reaches a box or
// a button as keys. A run's keys are read by key position in the US layout.
//
// A run that is a whole code becomes a scan, kept until the main window is
// free to look it up (the newest wins), with Enter or after the silence
// that ended it; a box or the About window the run landed in is closed once
// it has ended. A run that stopped inside a marking code waits for its rest
// (ScanRuns::kStallMs). Any other run in the code field, of digits and
// signs, was a person's: its keys are given back as typed, with nothing
// lost; one outside the field, or with a GS or a letter, is dropped.
class ScannerInput : public QObject
{
    Q_OBJECT
public:
    struct Scan
    {
        QString code; // the code field's text for it
        bool enter;   // the code is to be looked up (always, for a whole code)
    };

    // Watches the whole application from now on.
    explicit ScannerInput(QObject *parent = nullptr);
    ~ScannerInput() override;

    // The code field: a person's keys reach it at once.
    void setCodeField(QWidget *field) { m_codeField = field; }
    // The newest scan not yet taken.
    std::optional<Scan> takeScan();
    bool hasScan() const { return m_scan.has_value(); }

signals:
    // A scan has ended and waits to be taken.
    void scanReady();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Key
    {
        QPointer<QObject> target;
        std::unique_ptr<QKeyEvent> event;
        bool delivered;
    };
    // What a line edit showed when a chain began, to take a person's keys
    // back when the chain turns out to be a scanner's.
    struct Snapshot
    {
        QPointer<QLineEdit> edit;
        QString text;
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
    };

    bool keyPress(QObject *target, QKeyEvent *key);
    // Enter or a key no scanner sends inside a code: the run under way
    // ends, the chain is over. True when the key was the scan's own.
    bool chainBroken(const QKeyEvent &key);
    bool inCodeField(const QObject *target) const;
    // Ends the run under way: a scan, a person's keys given back, or
    // dropped.
    enum class RunEnd
    {
        Scan,
        GivenBack,
        Dropped
    };
    RunEnd endRun(bool enter);
    // The silence that ends a run, from its last key.
    void startSilence();
    void releaseHeld();
    void replay(Key &key);
    void takeSnapshot(QObject *target);
    void restoreSnapshot();

    ScanRuns m_runs;
    QPointer<QWidget> m_codeField;
    std::vector<Key> m_chain; // the chain's keys, in order
    Snapshot m_snapshot;
    QPointer<QWidget> m_landedIn;
    bool m_runInField = false; // the run under way began in the code field
    bool m_stalled = false;    // the silence timer waits for a stalled run's rest
    // When the last key of a scan that silence ended came (the window
    // system's clock), for the Enter a slow link sends after it; -1 none.
    qint64 m_silentScanEnd = -1;
    std::optional<Scan> m_scan;
    QTimer *m_silence;
    QTimer *m_hold;
    bool m_replaying = false;
    // The key event on its way from a window to its widgets, and the one
    // looked at already (a key goes on to the widget's parents, each time
    // past this filter); one sent to a widget directly.
    const QEvent *m_fromWindow = nullptr;
    const QEvent *m_taken = nullptr;
    const QEvent *m_sent = nullptr;
    quint64 m_sentTimestamp = 0;
    int m_sentKey = 0;
};

// What a scan does to the window it landed in: an information or error box
// is closed as by OK, a question as by No, the About window is closed;
// any other window is left as it is.
void closeForScan(QWidget *window);

} // namespace lintavo
