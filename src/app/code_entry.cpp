#include "app/code_entry.h"

#include "app/picture_input.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <utility>

namespace lintavo {

CodeEntry::CodeEntry(QWidget *window) : QObject(window), m_window(window)
{
    m_label = new QLabel(QStringLiteral("Штрих-код:"), window);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_field = new QComboBox(window);
    m_field->setObjectName(QStringLiteral("GTIN_ComboBox"));
    m_field->setEditable(true);
    m_field->setInsertPolicy(QComboBox::NoInsert);
    m_field->lineEdit()->setMaxLength(kMaxTyped);
    m_field->setEditText(QStringLiteral("0"));
    m_field->installEventFilter(this);
    m_field->view()->installEventFilter(this);
    m_field->view()->viewport()->installEventFilter(this);

    m_digitHint = new QLabel(QStringLiteral("info"), window);
    m_digitHint->setObjectName(QStringLiteral("pHint"));
    m_digitHint->setAlignment(Qt::AlignCenter);
    m_digitHint->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_digitHint->setBackgroundRole(QPalette::ToolTipBase);
    m_digitHint->setForegroundRole(QPalette::ToolTipText);
    m_digitHint->setAutoFillBackground(true);
    m_digitHint->setGeometry(39, 373, 67, 25);
    m_digitHint->hide();

    // The other codes of a picture: one click looks one up.
    m_otherCodes = new QLabel(window);
    m_otherCodes->setObjectName(QStringLiteral("pOtherCodes"));
    m_otherCodes->setTextFormat(Qt::RichText);
    m_otherCodes->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                          Qt::LinksAccessibleByKeyboard);
    m_otherCodes->hide();
    connect(m_otherCodes, &QLabel::linkActivated, this, [this](const QString &code) {
        setText(code);
        showOtherCodes();
        emit lookUpRequested();
    });
    connect(m_field->lineEdit(), &QLineEdit::textEdited, this, [this] {
        m_pictureCodes.clear();
        m_otherCodes->hide();
    });

    // The combo box also reports a choice when its text matches an entry
    // as the field loses the focus: only the user's pick counts.
    connect(m_field, &QComboBox::activated, this, [this](int index) {
        if (std::exchange(m_picking, false))
            emit entryChosen(index);
    });
    // Stepping through the open list: the field, the counter and the grids
    // follow the highlighted entry, so that whatever closes the list leaves
    // them on one code.
    connect(m_field, &QComboBox::highlighted, this, [this](int index) {
        if (!m_listStepByKey)
            return;
        setText(m_field->itemText(index));
        emit entryChosen(index);
    });

    // Codes from pictures and GS1 texts: pasted into the field or dropped
    // onto the window.
    m_pictureInput = new PictureInput(window, m_field->lineEdit());
    connect(m_pictureInput, &PictureInput::message, this, &CodeEntry::message);
    connect(m_pictureInput, &PictureInput::scanRequested, this, &CodeEntry::cameraRequested);
    connect(m_pictureInput, &PictureInput::codeRead, this,
            [this](const QString &code, bool lookUp) {
                // The others are named before the lookup's first box.
                if (!m_pictureCodes.contains(code))
                    m_pictureCodes.clear();
                setText(code);
                showOtherCodes();
                if (lookUp)
                    emit lookUpRequested();
            });
    connect(m_pictureInput, &PictureInput::pictureCodes, this,
            [this](const QStringList &codes) { m_pictureCodes = codes; });
}

void CodeEntry::showOtherCodes()
{
    QStringList links;
    // The code now in the field is left out: three codes with one of them in the field give two
    // links, and a single code that is in the field gives none and hides the line.
    for (const QString &code : m_pictureCodes) {
        if (code != text())
            links << QStringLiteral("<a href=\"%1\">%1</a>").arg(code);
    }
    if (links.isEmpty()) {
        m_otherCodes->hide();
        return;
    }
    m_otherCodes->setText(QStringLiteral("Ещё на картинке: ") + links.join(QStringLiteral(", ")));
    m_otherCodes->adjustSize();
    // Starts 8 pixels right of the counter when that is shown, so the counter must be placed
    // before this runs.
    const int x = m_digitHint->isVisible() ? m_digitHint->geometry().right() + 8 : m_field->x();
    m_otherCodes->move(x, m_field->y() - m_otherCodes->height() - 4);
    m_otherCodes->show();
    m_otherCodes->raise();
}

QString CodeEntry::text() const
{
    return m_field->currentText();
}

void CodeEntry::setText(const QString &text)
{
    m_field->setEditText(text);
    // No key release follows a change made by code, so the counter is refreshed here.
    updateDigitHint();
}

void CodeEntry::focus()
{
    m_field->setFocus();
    // A field that already has the focus gets no FocusIn, so the selection is made here as well.
    m_field->lineEdit()->selectAll();
}

void CodeEntry::addHistory(const QStringList &codes)
{
    m_field->setUpdatesEnabled(false);
    m_field->addItems(codes);
    m_field->setUpdatesEnabled(true);
}

void CodeEntry::addCode(const QString &code)
{
    // Compares whole texts: 012 and 12 are two entries, while a second 012 is not added.
    if (m_field->findText(code, Qt::MatchExactly) < 0)
        m_field->addItem(code);
}

int CodeEntry::count() const
{
    return m_field->count();
}

QString CodeEntry::itemText(int index) const
{
    return m_field->itemText(index);
}

void CodeEntry::selectFirst()
{
    m_field->setCurrentIndex(0);
}

void CodeEntry::place(int dy)
{
    // dy moves the label and the field together: with dy = 20 the field's top goes from 444 to
    // 464. The counter and the links take their places from the field, so they follow it, the
    // counter first.
    m_label->adjustSize();
    m_label->move(8, 447 + dy);
    m_field->setGeometry(75, 444 + dy, 161, 21);
    if (m_digitHint->isVisible())
        updateDigitHint();
    if (m_otherCodes->isVisible())
        showOtherCodes();
}

void CodeEntry::updateDigitHint()
{
    const QString s = QString::number(m_field->currentText().size());
    const QFontMetrics metrics(m_window->font());
    const int h = metrics.height();
    m_digitHint->setText(s);
    // Wide enough for one digit more than the number shown: a count of 13 gets the width of 130.
    // The box ends one pixel above the field; with the field at 444 and a font height of 13 it
    // covers rows 427 to 442.
    m_digitHint->setGeometry(m_field->x(), m_field->y() - h - 4,
                             metrics.horizontalAdvance(s + QLatin1Char('0')), h + 3);
    m_digitHint->show();
    m_digitHint->raise();
}

bool CodeEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field)
        return fieldEvent(event);
    // Stepping through the open list with the keys shows each code passed;
    // the pointer moving over the list does not. A click or Enter picks.
    if (event->type() == QEvent::KeyPress) {
        m_listStepByKey = true;
        const int key = static_cast<QKeyEvent *>(event)->key();
        m_picking = key == Qt::Key_Return || key == Qt::Key_Enter;
    } else if (event->type() == QEvent::MouseMove) {
        m_listStepByKey = false;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        m_picking = true;
    }
    return false;
}

bool CodeEntry::fieldEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            emit lookUpRequested();
            return true; // the Enter character never reaches the field
        }
        // The arrow keys step through the list in the closed field too.
        m_picking = !(key->modifiers() & Qt::AltModifier) &&
                    (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
                     key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown);
        // A picture, a GS1 text or a code as printed on the clipboard is
        // read; any other text is pasted as it is, by every paste key
        // (Ctrl+V too, whose character the digit rule below would drop).
        if (key->matches(QKeySequence::Paste)) {
            if (!m_pictureInput->paste())
                m_field->lineEdit()->paste();
            return true;
        }
        return !isDigitFieldKey(*key);
    }
    case QEvent::KeyRelease:
        // The release of a key that moved the focus away (Tab) shows
        // nothing: the counter is the focused field's.
        if (m_field->hasFocus())
            updateDigitHint();
        return false;
    case QEvent::FocusIn:
        // As a Windows combo box does: the whole text is selected whenever
        // the field gets the focus, so a new code replaces the old one.
        m_field->lineEdit()->selectAll();
        updateDigitHint();
        return false;
    case QEvent::FocusOut: {
        // Leaving the field picks nothing, whatever its text matches.
        m_picking = false;
        // A dialog or message box opening over the window keeps the counter.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_digitHint->hide();
        return false;
    }
    default:
        return false;
    }
}

// Backspace, Tab and Escape carry control characters as their text, which the digit test would
// discard, so they are let through by key code.
bool isEditingKey(const QKeyEvent &key)
{
    switch (key.key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Insert:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_F4:
        return true;
    default:
        return false;
    }
}

bool CodeEntry::isDigitFieldKey(const QKeyEvent &key)
{
    if (isEditingKey(key))
        return true;
    const QString text = key.text();
    if (text.isEmpty())
        return true; // modifiers, function keys: not characters
    // Every other character but a digit is discarded, control characters of
    // chords (Ctrl+V gives 22) included.
    const QChar c = text.front();
    // Only the ASCII digits pass: 7 is accepted, while a letter or a digit of another script is
    // not.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace lintavo
