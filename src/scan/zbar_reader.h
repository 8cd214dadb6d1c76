#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

namespace lintavo {

// An EAN or UPC symbol as zbar reads it.
struct ZbarSymbol
{
    QString code;    // canonical form (a UPC-E expanded)
    QString format;  // named as the rest of the program names it: "EAN-13", "UPC-A", ...
    QString text;    // the symbol's own digits in that format (a UPC-A's 12, a UPC-E's 8)
    QRect area;      // where its scan lines crossed it
    int quality = 0; // how many scan lines read the same
    bool acrossColumns = false; // read along the columns (the symbol lies on its side)
};

// Along which lines zbar looks: the rows alone costs half of both ways.
enum class ZbarLines
{
    Rows,
    RowsAndColumns
};

// The EAN/UPC symbols zbar finds in a grey picture (Format_Grayscale8),
// the best read (most lines) first.
std::vector<ZbarSymbol> zbarRetailSymbols(const QImage &gray, ZbarLines lines = ZbarLines::Rows);

} // namespace lintavo
