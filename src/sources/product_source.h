#pragma once

#include "db/tagged_line.h"
#include "platform/error.h"

#include <QList>
#include <QString>

namespace lintavo {

// What a product database answers for one code.
struct ProductAnswer
{
    bool found = false;
    // What the source knows of the brand owner (upper grid).
    QList<TaggedLine> company;
    // The product (lower grid).
    QList<TaggedLine> item;
    // The source and its licence, stored with whatever the source supplied.
    TaggedLine attribution;
    // When the product's document last changed (Unix seconds); 0 unknown.
    qint64 modified = 0;
    // The database that answered, where another of the family than the one
    // asked did (its name and title); empty: the one asked.
    QString answeredBy;
    QString answeredByTitle;
};

// The service is over its limit or overloaded: try again in a minute.
class ServiceBusy : public Error
{
public:
    using Error::Error;
};

} // namespace lintavo
