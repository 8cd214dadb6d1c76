#pragma once

#include "platform/message_sink.h"

#include <QList>
#include <QPair>

namespace lintavo::test {

// Records the information boxes instead of showing them.
class RecordingSink : public MessageSink
{
public:
    void showInformation(const QString &title, const QString &text) override
    {
        boxes.append({title, text});
    }
    QList<QPair<QString, QString>> boxes;
};

} // namespace lintavo::test
