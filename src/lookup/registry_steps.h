#pragma once

#include <QString>

namespace lintavo {

class ReportForm;

// What a registry step tells the window while it runs.
class StepObserver
{
public:
    virtual ~StepObserver() = default;
    // The step's request has returned: show the caption and let pending
    // window messages through (user input stays queued).
    virtual void requestReturned(const QString &caption) = 0;
    // The party step found the code: it joins the history list once.
    virtual void codeFound(const QString &code) = 0;
};

// The registry side of a lookup. Every function raises Error when the request
// or the answer fails.
class RegistrySteps
{
public:
    virtual ~RegistrySteps() = default;
    // The company lines: 0 when the registry knew the code (its lines are then
    // stored), else the registry's return code.
    virtual int LookupParty(const QString &code, ReportForm &form, StepObserver &observer) = 0;
    // The product lines of a code the party step found: true when product
    // lines were stored.
    virtual bool LookupItem(const QString &code, ReportForm &form, StepObserver &observer) = 0;
    // Posts the report of a successful lookup to the maker's service.
    virtual void SendLookupReport(const ReportForm &form) = 0;
};

} // namespace lintavo
