/*
 * Turns pasted and dropped content into product codes and passes them on as signals, leaving the
 * lookup to the receiver. Pastes come in through paste() and drops through the event filter on the
 * window; both end in take(), which picks the rule by the kind of data. Pictures go on to
 * readPicture(), which needs the media module; when that cannot be loaded, the reason becomes a
 * message. The filter also adapts the field's context menu so that its paste follows the same
 * path.
 */
#include "app/picture_input.h"

#include "app/media_loader.h"
#include "codes/gtin.h"
#include "scan/gs1_code.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace lintavo {

namespace {

const QString kTitle = QStringLiteral("Поиск..");

// The local picture file a drop carries, if any.
QString droppedFile(const QMimeData *data)
{
    // The first local file wins: of several dropped together, the rest are ignored.
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

QString pictureError(const QString &why)
{
    return QStringLiteral("Не удаётся прочитать картинку: %1").arg(why);
}

} // namespace

PictureInput::PictureInput(QWidget *window, QLineEdit *field)
    : QObject(window), m_window(window), m_field(field)
{
    m_window->setAcceptDrops(true);
    // The field takes no drops of its own (as a Windows edit field); what is
    // dropped on it goes to the window.
    m_field->setAcceptDrops(false);
    m_window->installEventFilter(this);
    m_field->installEventFilter(this);
}

bool PictureInput::paste()
{
    return take(QGuiApplication::clipboard()->mimeData(), false);
}

// True means the content was dealt with, not that a code was found: an unreadable picture ends in
// a message and still returns true, so the caller neither pastes as usual nor refuses the drop.
bool PictureInput::take(const QMimeData *data, bool fromDrop)
{
    if (!data)
        return false;
    if (data->hasImage()) {
        readPicture(qvariant_cast<QImage>(data->imageData()));
        return true;
    }
    // A drop ends in this branch whatever it carries; the text rules below are for pastes.
    if (fromDrop) {
        const QString file = droppedFile(data);
        if (file.isEmpty())
            return false;
        QString error;
        MediaFunctions *functions = media::functions(&error);
        const QImage picture = functions ? functions->loadPicture(file, error) : QImage();
        if (picture.isNull())
            emit message(kTitle, pictureError(error));
        else
            readPicture(picture);
        return true;
    }
    if (data->hasText()) {
        const QString text = data->text();
        if (const auto code = productCodeFromText(text)) {
            emit codeRead(*code, false);
            return true;
        }
        // A code copied as it is printed under the bars, its groups apart:
        // its digits go in as a paste would put them.
        if (const QString digits = digitsOfPrintedCode(text); !digits.isEmpty() && !fromDrop) {
            // insert() puts the digits at the cursor, in place of a selection, and leaves the rest
            // of the field as it was.
            m_field->insert(digits);
            return true;
        }
    }
    return false;
}

void PictureInput::readPicture(const QImage &image)
{
    QString error;
    MediaFunctions *functions = media::functions(&error);
    if (!functions) {
        emit message(kTitle, pictureError(error));
        return;
    }
    const QStringList codes = functions->readCodes(image);
    if (codes.isEmpty()) {
        emit message(kTitle, QStringLiteral("На картинке нет кода товара."));
        return;
    }
    emit pictureCodes(codes);
    emit codeRead(codes.first(), true);
}

bool PictureInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. The test
            // matches what take() accepts from a drop.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            const QMimeData *data = drag->mimeData();
            if (data && (data->hasImage() || !droppedFile(data).isEmpty())) {
                drag->acceptProposedAction();
                return true;
            }
            return false;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (take(drop->mimeData(), true)) {
                drop->acceptProposedAction();
                return true;
            }
            return false;
        }
        default:
            return false;
        }
    }
    if (watched == m_field && event->type() == QEvent::ContextMenu) {
        // The field's own menu, its "Paste" going through the rules above.
        auto *request = static_cast<QContextMenuEvent *>(event);
        std::unique_ptr<QMenu> menu(m_field->createStandardContextMenu());
        if (QAction *pasteAction = menu->findChild<QAction *>(QStringLiteral("edit-paste"))) {
            const QMimeData *data = QGuiApplication::clipboard()->mimeData();
            // The standard menu enables its paste for text alone, so a picture has to switch it
            // on.
            if (data && data->hasImage() && !m_field->isReadOnly())
                pasteAction->setEnabled(true);
            // Without this the field's own paste would run in addition to the one connected next.
            disconnect(pasteAction, &QAction::triggered, nullptr, nullptr);
            connect(pasteAction, &QAction::triggered, this, [this] {
                if (!paste())
                    m_field->paste();
            });
        }
        // No reason is asked for here: without the module the menu merely lacks the camera item.
        MediaFunctions *functions = media::functions();
        if (functions && functions->cameraPresent()) {
            menu->addSeparator();
            QAction *scan = menu->addAction(QStringLiteral("Сканировать камерой…"));
            connect(scan, &QAction::triggered, this, &PictureInput::scanRequested);
        }
        menu->exec(request->globalPos());
        // True keeps the field from opening its own menu after this one has closed.
        return true;
    }
    return false;
}

} // namespace lintavo
