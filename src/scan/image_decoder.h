#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

namespace lintavo {

// One symbol read from a picture.
struct ReadSymbol
{
    QString format;  // the symbology, as the reader names it ("EAN-13", "DataMatrix", ...)
    QString text;    // what the symbol holds
    QString code;    // the product code in it, or empty when it holds none
    QRect area;      // where it lies in the picture as read
    int readers = 1; // how many reads of the picture found it (readers or passes)
};

// Reads the symbols of a picture, in reading order (top to bottom, then left
// to right). A large picture is scaled down first. Symbols are read one at a
// time, each found symbol blotted out before the next read (the reader's
// many-at-once call can abort the process on some photos).
std::vector<ReadSymbol> readSymbols(const QImage &image);

// The product codes among them, in the same order.
QStringList productCodes(const std::vector<ReadSymbol> &symbols);

// Loads a picture file for reading its codes (a JPEG comes in grey, made
// smaller while decoding down to about the reading size); raises Error (with
// the reason) when it is not a picture the program can read.
QImage loadPicture(const QString &path);

} // namespace lintavo
