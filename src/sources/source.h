#pragma once

#include "db/tagged_line.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace lintavo {

// What a lookup tells the one who asked while it runs. Every call has a
// default that does nothing: the command line listens to none of them.
class LookupProgress
{
public:
    virtual ~LookupProgress() = default;
    // The code has no stored lines, or has them: the lookup proper begins.
    virtual void started() {}
    // The first request to a source is about to go out.
    virtual void searching() {}
    // Asked while a request waits (every 50 ms): true ends it at once and
    // no further request goes out (Escape, or the lookup's time is up).
    virtual bool stopped() { return false; }
    // A step of the lookup begins: its caption ("Поиск..").
    virtual void stepStarted(const QString &caption) { (void)caption; }
    // A request has returned: its caption ("Поиск."), and a moment for
    // pending window messages (user input stays queued).
    virtual void requestReturned(const QString &caption) { (void)caption; }
    // A source knows the code: it joins the history list. A source says so
    // as soon as it knows, before the rest of its answer is read.
    virtual void codeFound(const QString &code) { (void)code; }
};

// What a source is asked for: everything it knows of a code, or only the
// product where another source already gave the company.
enum class Wanted
{
    Everything,
    ProductOnly
};

// A source's answer for one code, as plain data: the lookup stores it.
struct SourceAnswer
{
    enum class Status
    {
        Found,    // the source knows the code
        NotFound, // it does not
        Busy,     // it asked for a pause: try again later
        Failed    // it could not be asked, or its answer not read
    };
    Status status = Status::NotFound;
    // The source knows the code's company, whatever happened after (a
    // later step of the source may have failed). No later source is asked
    // for the company then.
    bool knowsCode = false;
    // Busy and Failed: what to tell the user. NotFound: the source's own
    // message where it has one ("wrong characters"), else empty for the
    // usual not-found message.
    QString message;
    // Failed: why the service could not be asked, in a few words for the
    // line that names it ("соединение отклонено"); empty: its answer was
    // asked for and could not be read or stored.
    QString unreachable;
    // The lines of the company table and of the product table, each
    // replacing the code's lines of that table as a whole. A source may
    // carry lines whatever its status (a first step that found the company
    // before a later one failed): they are stored all the same.
    std::optional<QList<TaggedLine>> company;
    std::optional<QList<TaggedLine>> item;
    // The source and its licence, stored with whatever the source supplied.
    std::optional<TaggedLine> attribution;
    // When the source's document of the code last changed (Unix seconds; 0
    // unknown): kept with the company lines, so that an import of the same
    // source replaces them only with newer ones.
    qint64 documentTime = 0;
    // Another database of the source's family that answered, where the
    // source sent the code there (its name and title): the lines are kept
    // as that database's. Empty: the source itself.
    QString answeredBy;
    QString answeredByTitle;
    // The source has a product step of its own (the registry's item
    // request): the lookup stores the company lines first, then asks it
    // again for the product only. Its product step failing keeps them.
    bool productFollows = false;
    // A find the maker's report service hears of, with the fields of the
    // report (sent once the source's product step, if any, has answered).
    bool reported = false;
    QList<QPair<QString, QString>> reportFields;
};

// The message of a source that could not be asked or whose answer could not
// be read.
inline QString connectionFailureMessage()
{
    return QStringLiteral("Не удаётся установить соединение с сервером.");
}

// Why a request to a service failed, in a few words (SourceAnswer::unreachable).
QString unreachableReason(const std::exception &failure);

// A source of company and product lines (the GS1 registry, a product
// database). ask() never raises for the service: its failures come back as
// Busy or Failed.
class Source
{
public:
    virtual ~Source() = default;
    // The short name the command line prints and the tags are prefixed with
    // ("gepir", "openfoodfacts").
    virtual QString name() const = 0;
    // The name people read ("GEPIR", "Open Food Facts").
    virtual QString title() const = 0;
    // Switched on in lintavo.ini.
    virtual bool enabled() const = 0;
    virtual SourceAnswer ask(const QString &code, Wanted wanted, LookupProgress &progress) = 0;
};

} // namespace lintavo
