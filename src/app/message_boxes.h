#pragma once

#include "platform/message_sink.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

namespace lintavo {

inline const QString kAppTitle = QStringLiteral("Lintavo 2.0");

// The program's message boxes. Tests install a presenter that records the
// boxes instead of showing them.
namespace message_boxes {

enum class Icon
{
    Information,
    Error
};
using Presenter = std::function<void(Icon icon, const QString &title, const QString &text)>;

void setPresenter(Presenter presenter);
// Tests answer questions through an asker.
using Asker = std::function<bool(const QString &title, const QString &text)>;
void setAsker(Asker asker);

// A modal question with Yes and No and no icon; true for Yes.
bool ask(QWidget *parent, const QString &title, const QString &text);

// A modal box with an OK button over parent.
void show(QWidget *parent, Icon icon, const QString &title, const QString &text);

// The error box of an event handler: the error's message (with a full stop
// added when its last character comes after '.' in the character table),
// titled "Lintavo 2.0", with the error icon. A database's error shows the
// database's box instead: "Ошибка sql запроса..", its message and statement.
QString errorText(const QString &message);
void showError(QWidget *parent, const std::exception &error);

// Runs an event handler; an error that leaves it is shown as the error box
// and the program goes on.
template <class F> void guarded(QWidget *parent, F &&handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        showError(parent, e);
    }
}

} // namespace message_boxes

// The information boxes of the logic (the database's, the lookup's) as the
// program's message boxes over a window, or over none before it exists.
class MessageBoxSink : public MessageSink
{
public:
    void setParent(QWidget *parent) { m_parent = parent; }
    void showInformation(const QString &title, const QString &text) override
    {
        message_boxes::show(m_parent, message_boxes::Icon::Information, title, text);
    }

private:
    QPointer<QWidget> m_parent;
};

} // namespace lintavo
