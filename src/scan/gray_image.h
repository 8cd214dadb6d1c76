#pragma once

#include <QImage>

namespace lintavo {

// Ways of seeing a grey picture (Format_Grayscale8) anew, for reading the
// codes a plain read misses. None of them changes its argument.

// The picture in black and white, cut at the middle grey of its stretched
// grey range (a dim or washed-out photo keeps its bars).
QImage cutAtStretchedMiddle(QImage gray);

// The picture on a white frame of border pixels (a quiet zone for a code cut
// tight at the edge).
QImage withBorder(const QImage &gray, int border);

// The picture at another size, bilinear: for making it larger, or smaller
// by less than half.
QImage resampled(const QImage &gray, int width, int height);

// The picture at a fraction of its size, blocks of pixels averaged (a
// camera's noise quietened, the bars not aliased), then resampled to the
// exact size.
QImage shrunk(const QImage &gray, int width, int height);

// Edges made steeper by unsharp masking, by percent.
QImage sharpened(const QImage &gray, int percent);

} // namespace lintavo
