/*
 * Puts up the program's questions, messages and error boxes. Both kinds of box first look for an
 * installed callback: when there is one, it gets the texts and no box opens. Errors are turned
 * into text here and then go through show(), so a presenter receives them too.
 */
#include "app/message_boxes.h"

#include "db/database_error.h"

#include "platform/error.h"

#include <QMessageBox>

namespace lintavo::message_boxes {

namespace {

Presenter &presenter()
{
    static Presenter instance;
    return instance;
}

Asker &asker()
{
    static Asker instance;
    return instance;
}

} // namespace

void setAsker(Asker a)
{
    asker() = std::move(a);
}

bool ask(QWidget *parent, const QString &title, const QString &text)
{
    if (asker())
        return asker()(title, text);
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    // Closing the box without a choice counts as No.
    return box.exec() == QMessageBox::Yes;
}

void setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

void show(QWidget *parent, Icon icon, const QString &title, const QString &text)
{
    if (presenter()) {
        presenter()(icon, title, text);
        return;
    }
    QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::Information, title,
                    text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString errorText(const QString &message)
{
    // The test compares character values: "row 5" becomes "row 5.", while "Done." and "(none)"
    // stay unchanged, because '.' is not above itself and ')' lies below it.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void showError(QWidget *parent, const std::exception &error)
{
    // Tested first, since the general box below would drop the statement.
    if (const auto *database = dynamic_cast<const DatabaseError *>(&error)) {
        // The database's own box: its message, and the statement under it.
        QString text = database->message();
        if (!database->statement().isEmpty())
            text += u"\r\n" + database->statement();
        show(parent, Icon::Information, QStringLiteral("Ошибка sql запроса.."), text);
        return;
    }
    show(parent, Icon::Error, kAppTitle, errorText(errorMessage(error)));
}

} // namespace lintavo::message_boxes
