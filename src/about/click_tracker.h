#pragma once

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace lintavo {

// A click on a control, as a link or a banner takes it: the left button
// pressed and released over the same control. Other buttons click nothing.
// Feed it every event an event filter sees.
class ClickTracker
{
public:
    // True when event completes a click on watched.
    bool isClick(QObject *watched, QEvent *event)
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (type == QEvent::MouseButtonPress) {
            m_pressed = widget;
            return false;
        }
        return widget && m_pressed == widget &&
               widget->rect().contains(mouse->position().toPoint());
    }

private:
    QPointer<QWidget> m_pressed;
};

} // namespace lintavo
