#pragma once

#include "lookup/registry_steps.h"
#include "platform/message_sink.h"

#include <QString>

namespace lintavo {

// What the lookup needs of the main window.
class LookupView : public MessageSink, public StepObserver
{
public:
    // The entry field's text as typed.
    virtual QString entryText() const = 0;
    virtual void setFindCaption(const QString &caption) = 0;
    virtual void setFindEnabled(bool enabled) = 0;
    // The application-starting cursor over the main window, or the default.
    virtual void setBusyCursor(bool busy) = 0;
    // Lets queued paint and timer events run; user input stays queued.
    virtual void processPendingEvents() = 0;
    virtual void showResult(const QString &code) = 0;
    virtual void focusEntry() = 0;
};

} // namespace lintavo
