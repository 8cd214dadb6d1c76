#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <optional>

namespace lintavo {

// An EAN or UPC symbol as zbar reads it: its code (canonical form) and where
// it was read.
struct ZbarSymbol
{
    QString code;
    QRect area;
};

// The first EAN/UPC symbol zbar finds in a grey picture (Format_Grayscale8).
std::optional<ZbarSymbol> zbarRetailSymbol(const QImage &gray);

} // namespace lintavo
