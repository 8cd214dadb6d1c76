#pragma once

#include <QImage>
#include <QObject>

class QLineEdit;
class QMimeData;
class QWidget;

namespace lintavo {

// Codes read from pictures and from GS1 texts given to the main window: an
// image pasted into the code field (the paste keys or the field's context
// menu), an image or image file dropped onto the window, or a pasted text
// that is a GS1 element string or Digital Link. Any other paste is the
// field's own.
class PictureInput : public QObject
{
    Q_OBJECT
public:
    PictureInput(QWidget *window, QLineEdit *field);

    // The clipboard's content through the rules above: true when it was a
    // picture or a GS1 text (and is dealt with), false when the field
    // should paste as usual.
    bool paste();

signals:
    // A product code was read: put into the field, and looked up at once
    // when it came from a picture.
    void codeRead(const QString &code, bool lookUp);
    // What the user is told (no code in the picture).
    void message(const QString &title, const QString &text);
    // All the product codes of a picture, the first (looked up next) first;
    // comes before that code's codeRead.
    void pictureCodes(const QStringList &codes);
    // "Сканировать камерой…" from the field's menu (offered when a camera
    // is present).
    void scanRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool take(const QMimeData *data, bool fromDrop);
    void readPicture(const QImage &image);

    QWidget *m_window;
    QLineEdit *m_field;
};

} // namespace lintavo
