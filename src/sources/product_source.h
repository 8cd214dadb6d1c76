#pragma once

#include "db/tagged_line.h"
#include "platform/error.h"

#include <QList>
#include <QString>

namespace lintavo {

struct ProxySettings;

// A product source's answer for one code.
struct ProductAnswer
{
    bool found = false;
    // What the source knows of the brand owner (upper grid).
    QList<TaggedLine> company;
    // The product (lower grid).
    QList<TaggedLine> item;
    // The source and its licence, stored with whatever the source supplied.
    TaggedLine attribution;
};

// The service is over its limit or overloaded: try again in a minute.
class ServiceBusy : public Error
{
public:
    using Error::Error;
};

// A source of product lines beside the registry. lookup() raises ServiceBusy
// when the service asks for a pause (or its request budget is spent for
// longer than the caller waits), and Error when it cannot be asked or its
// answer cannot be read.
class ProductSource
{
public:
    virtual ~ProductSource() = default;
    virtual bool enabled() const = 0;
    // The short name of the source ("openfoodfacts").
    virtual QString name() const = 0;
    virtual ProductAnswer lookup(const QString &code, const ProxySettings &proxy) = 0;
};

} // namespace lintavo
