#include "app/scanner_input.h"

#include "about/about_form.h"
#include "app/code_entry.h"
#include "platform/key_position.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace lintavo {

namespace {

// The most keys of a chain kept for giving back: a person typing steadily
// for longer than a scanner's longest code is no scanner.
constexpr size_t kMaxChain = 512; // presses and releases

enum class KeyKind
{
    Modifier,  // Shift, Ctrl and the like: they come between a scanner's keys too
    Untimed,   // sent by the program itself: never a scanner's
    Enter,     // ends a run
    Character, // a character a scanner may send
    Other      // an editing key, a chord: no scanner sends it inside a code
};

KeyKind kindOf(const QKeyEvent &key, QChar &c)
{
    switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Mode_switch:
        return KeyKind::Modifier;
    default:
        break;
    }
    if (key.timestamp() == 0)
        return KeyKind::Untimed;
    if (key.isAutoRepeat())
        return KeyKind::Other;
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        return KeyKind::Enter;
    const Qt::KeyboardModifiers mods = key.modifiers();
    if (mods & Qt::ControlModifier) {
        // The group separator, as most scanners send it: Ctrl+] by position.
        if (key.nativeScanCode() == kRightBracketKeyCode ||
            (key.nativeScanCode() == 0 && key.key() == Qt::Key_BracketRight)) {
            c = QChar(0x1d);
            return KeyKind::Character;
        }
        return KeyKind::Other;
    }
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return KeyKind::Other;
    if (isEditingKey(key))
        return KeyKind::Other;
    if (key.nativeScanCode() != 0) {
        c = usLayoutCharacter(key.nativeScanCode(), mods & Qt::ShiftModifier);
        if (!c.isNull())
            return KeyKind::Character;
    }
    const QString text = key.text();
    if (!text.isEmpty() && (text.front() == QChar(0x1d) || text.front().isPrint())) {
        c = text.front();
        return KeyKind::Character;
    }
    return KeyKind::Other;
}

QLineEdit *lineEditOf(QObject *target)
{
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        return edit;
    if (auto *combo = qobject_cast<QComboBox *>(target))
        return combo->lineEdit();
    return nullptr;
}

} // namespace

void closeForScan(QWidget *window)
{
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        for (const auto button : {QMessageBox::No, QMessageBox::Ok}) {
            if (QAbstractButton *b = box->button(button)) {
                b->click();
                return;
            }
        }
        box->reject();
    } else if (auto *about = qobject_cast<TAboutForm *>(window)) {
        about->reject();
    }
}

ScannerInput::ScannerInput(QObject *parent) : QObject(parent)
{
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    m_silence->setInterval(int(ScanRuns::kRunGapMs));
    connect(m_silence, &QTimer::timeout, this, [this] {
        if (!m_runs.running())
            return;
        // A link that stalled inside a marking code: the rest, when it
        // comes, is the same scan.
        if (!m_stalled && m_runs.gapLimit() > ScanRuns::kRunGapMs) {
            m_stalled = true;
            m_silence->start(int(m_runs.gapLimit() - ScanRuns::kRunGapMs));
            return;
        }
        endRun(false);
    });
    // A key held outside the code field goes on once no run can begin
    // with it.
    m_hold = new QTimer(this);
    m_hold->setSingleShot(true);
    m_hold->setInterval(int(ScanRuns::kBurstGapMs + 15));
    connect(m_hold, &QTimer::timeout, this, [this] {
        if (!m_runs.running())
            releaseHeld();
    });
    qApp->installEventFilter(this);
}

ScannerInput::~ScannerInput()
{
    qApp->removeEventFilter(this);
}

std::optional<ScannerInput::Scan> ScannerInput::takeScan()
{
    return std::exchange(m_scan, std::nullopt);
}

bool ScannerInput::inCodeField(const QObject *target) const
{
    if (!m_codeField)
        return false;
    for (const QObject *o = target; o; o = o->parent()) {
        if (o == m_codeField)
            return true;
    }
    return false;
}

bool ScannerInput::eventFilter(QObject *watched, QEvent *event)
{
    if (m_replaying)
        return false;
    // A key let go while presses are held (or taken by a run) waits with
    // them, so that whatever is given back comes in its order.
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        std::any_of(m_chain.cbegin(), m_chain.cend(), [](const Key &k) { return !k.delivered; })) {
        if (m_chain.size() < kMaxChain)
            m_chain.push_back({watched,
                               std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent *>(event)->clone()),
                               false});
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // A key from the window system reaches the window first, then its
    // focus widget, then that widget's parents while none takes it: it is
    // looked at once, at the widget.
    if (!watched->isWidgetType()) {
        m_fromWindow = event;
        m_taken = nullptr;
        return false;
    }
    if (event == m_taken)
        return false;
    if (event == m_fromWindow) {
        m_fromWindow = nullptr;
        m_taken = event;
        return keyPress(watched, key);
    }
    // A key sent to a widget itself (by the program or a test): once per
    // key on its way to the parents.
    if (event == m_sent && key->timestamp() == m_sentTimestamp && key->key() == m_sentKey)
        return false;
    m_sent = event;
    m_sentTimestamp = key->timestamp();
    m_sentKey = key->key();
    return keyPress(watched, key);
}

bool ScannerInput::keyPress(QObject *target, QKeyEvent *key)
{
    QChar c;
    switch (kindOf(*key, c)) {
    case KeyKind::Modifier:
    case KeyKind::Untimed:
        return false;
    case KeyKind::Enter:
    case KeyKind::Other:
        return chainBroken(*key);
    case KeyKind::Character:
        break;
    }

    const qint64 ms = qint64(key->timestamp());
    if (m_runs.running() && m_runs.endsRun(ms))
        endRun(false);
    if (m_runs.beginsChain(ms) || (!m_runs.running() && m_chain.size() >= kMaxChain)) {
        releaseHeld();
        m_runs.breakChain();
        m_chain.clear();
        takeSnapshot(target);
    }
    const ScanRuns::Step step = m_runs.key(ms, c);
    Key kept{target, std::unique_ptr<QKeyEvent>(key->clone()), false};
    switch (step) {
    case ScanRuns::Step::Person:
        if (m_runs.burst() == 1)
            releaseHeld(); // no run can begin with the keys held so far
        if (inCodeField(target)) {
            kept.delivered = true;
            m_chain.push_back(std::move(kept));
            return false;
        }
        m_chain.push_back(std::move(kept));
        m_hold->start();
        return true;
    case ScanRuns::Step::RunStarted: {
        m_hold->stop();
        restoreSnapshot();
        m_chain.push_back(std::move(kept));
        // The window the run landed in, closed once the run is a scan.
        m_runInField = inCodeField(target);
        m_landedIn = m_runInField ? nullptr : static_cast<QWidget *>(target)->window();
        startSilence();
        return true;
    }
    case ScanRuns::Step::InRun:
        if (m_chain.size() < kMaxChain)
            m_chain.push_back(std::move(kept));
        startSilence();
        return true;
    }
    return false;
}

bool ScannerInput::chainBroken(const QKeyEvent &key)
{
    const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    // The Enter of a scan that silence had ended (and looked up already).
    if (enter && !m_runs.running() && m_silentScanEnd >= 0 &&
        qint64(key.timestamp()) - m_silentScanEnd <= ScanRuns::kStallMs) {
        m_silentScanEnd = -1;
        return true;
    }
    m_silentScanEnd = -1;
    if (m_runs.running()) {
        // The Enter of a scan, or of a run dropped, is the run's (a scan's
        // lookup may already have begun a new chain: left alone); that of a
        // person's run goes on where it was pressed.
        if (endRun(enter) != RunEnd::GivenBack && enter)
            return true;
    } else {
        releaseHeld();
    }
    m_runs.breakChain();
    m_chain.clear();
    return false;
}

void ScannerInput::startSilence()
{
    m_stalled = false;
    m_silence->start(int(ScanRuns::kRunGapMs));
}

ScannerInput::RunEnd ScannerInput::endRun(bool enter)
{
    m_silence->stop();
    m_stalled = false;
    m_hold->stop();
    const qint64 lastKey = m_chain.empty() ? -1 : qint64(m_chain.back().event->timestamp());
    const QString text = m_runs.finish();
    if (isScannerCode(text)) {
        m_chain.clear();
        restoreSnapshot();
        // A whole code is looked up, with Enter or after the silence that
        // ended it (a scanner set to send no suffix).
        m_scan = Scan{codeFieldTextAfterScan(text), true};
        m_silentScanEnd = enter ? -1 : lastKey;
        if (QPointer<QWidget> landed = std::exchange(m_landedIn, nullptr)) {
            QTimer::singleShot(0, this, [this, landed] {
                if (landed)
                    closeForScan(landed);
                if (m_scan)
                    emit scanReady();
            });
        } else {
            emit scanReady();
        }
        return RunEnd::Scan;
    }
    m_landedIn = nullptr;
    restoreSnapshot();
    std::vector<Key> keys = std::move(m_chain);
    m_chain.clear();
    // Outside the code field a run at a scanner's pace that is no whole
    // code is dropped: given back, its Enter would answer a question, its
    // space press a button. In the field one with a GS or a letter is a
    // piece of a scan, never a person's digits.
    if (!m_runInField || !mayBeTyped(text))
        return RunEnd::Dropped;
    // A person's keys, fast for a moment: given back as typed.
    for (Key &k : keys)
        replay(k);
    return RunEnd::GivenBack;
}

void ScannerInput::releaseHeld()
{
    m_hold->stop();
    for (Key &k : m_chain) {
        if (!k.delivered)
            replay(k);
    }
}

void ScannerInput::replay(Key &key)
{
    key.delivered = true;
    if (!key.target)
        return;
    const std::unique_ptr<QKeyEvent> copy(key.event->clone());
    m_replaying = true;
    QCoreApplication::sendEvent(key.target, copy.get());
    m_replaying = false;
}

void ScannerInput::takeSnapshot(QObject *target)
{
    m_snapshot = {};
    QLineEdit *edit = lineEditOf(target);
    if (!edit)
        return;
    m_snapshot.edit = edit;
    m_snapshot.text = edit->text();
    m_snapshot.cursor = edit->cursorPosition();
    if (edit->hasSelectedText()) {
        m_snapshot.selectionStart = edit->selectionStart();
        m_snapshot.selectionLength = int(edit->selectedText().size());
    }
}

void ScannerInput::restoreSnapshot()
{
    QLineEdit *edit = m_snapshot.edit;
    if (!edit)
        return;
    if (edit->text() != m_snapshot.text)
        edit->setText(m_snapshot.text);
    if (m_snapshot.selectionStart >= 0)
        edit->setSelection(m_snapshot.selectionStart, m_snapshot.selectionLength);
    else
        edit->setCursorPosition(m_snapshot.cursor);
}

} // namespace lintavo
