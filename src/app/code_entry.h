#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;
class QKeyEvent;
class QLabel;
class QWidget;

namespace lintavo {

class PictureInput;

// Editing and navigation keys are keys, not characters, whatever text the
// window system attaches to them (X11 gives Delete "\x7f", Tab "\t").
bool isEditingKey(const QKeyEvent &key);

// The code entry at the bottom of the main window: the label, the field
// "GTIN_ComboBox" with the history in its list, the counter "pHint" above
// it, and what is pasted or dropped (pictures, GS1 texts). A person's keys
// keep the field's rules: digits only, at most 16. It tells the window what
// the user asks for; the lookup is the window's.
class CodeEntry : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxTyped = 16;

    explicit CodeEntry(QWidget *window);

    QComboBox *field() const { return m_field; }
    QString text() const;
    // The whole text replaced (a scan, a picture, the camera).
    void setText(const QString &text);
    // The focus in the field, its whole text selected: the next code typed
    // or scanned replaces it.
    void focus();

    void addHistory(const QStringList &codes);
    // A code found: at the end of the list unless the list holds it.
    void addCode(const QString &code);
    int count() const;
    QString itemText(int index) const;
    void selectFirst();

    // The counter above the field: the number of characters in it.
    void updateDigitHint();
    // Places the controls for a window dy pixels taller than designed.
    void place(int dy);

signals:
    // Enter in the field (the window runs the lookup), or a picture's code.
    void lookUpRequested();
    // An entry of the list was picked or stepped to (the field then shows
    // it); never for leaving the field, whatever its text.
    void entryChosen(int index);
    // What the user is told of a picture (no code in it, several codes).
    void message(const QString &title, const QString &text);
    // "Сканировать камерой…" from the field's menu.
    void cameraRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool fieldEvent(QEvent *event);
    // The other codes of the last picture, beside the counter, each a link
    // that looks it up; hidden once the field is typed in.
    void showOtherCodes();
    static bool isDigitFieldKey(const QKeyEvent &key);

    QWidget *m_window;
    QLabel *m_label;
    QComboBox *m_field;
    QLabel *m_digitHint;
    QLabel *m_otherCodes;
    QStringList m_pictureCodes; // the last picture's codes, when it held several
    PictureInput *m_pictureInput;
    bool m_listStepByKey = false;
    // The next choice of the combo box is the user's pick from the list (a
    // click or Enter in it, an arrow key in the closed field), not the
    // field matching an entry as it loses the focus.
    bool m_picking = false;
};

} // namespace lintavo
