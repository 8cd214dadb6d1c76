#pragma once

#include "sources/product_source.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace lintavo {

struct TTag;

// The tags of the lines read from Open Food Facts, with their descriptions;
// data/tags.sql holds the same rows, and an older database gains them when
// it is opened.
const std::vector<TTag> &openFoodFactsTags();

// The product fields the mapping reads: the request asks for these only.
QString openFoodFactsFields();

// Reads an Open Food Facts v3 product answer (HTTP status and body) into
// lines. productPage is the product's page for people, named in the
// attribution line. A 404 with the service's not-found answer is "not
// found"; anything else that is not a product answer raises Error.
ProductAnswer mapOpenFoodFactsAnswer(int httpStatus, const QByteArray &body,
                                     const QString &productPage);

} // namespace lintavo
