#pragma once

#include <QString>
#include <QStringList>

namespace lintavo {

// The countries a product is sold in, in Russian, from the service's
// normalised tags ("en:france" → «Франция»): a tag the table does not know
// is named as the tag says ("en:kiribati" → «kiribati»); no tags, no text.
QString russianCountryNames(const QStringList &tags);

} // namespace lintavo
