#pragma once

#include <QString>

namespace lintavo {

// Where the logic shows its information boxes (modal, information icon, OK)
// without knowing about widgets. The main window implements it; tests record.
class MessageSink
{
public:
    virtual ~MessageSink() = default;
    virtual void showInformation(const QString &title, const QString &text) = 0;
};

} // namespace lintavo
