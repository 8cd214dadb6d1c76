#include "scan/gray_image.h"

#include <algorithm>
#include <array>
#include <vector>

namespace lintavo {

// The picture in black and white, cut where the middle grey of its
// stretched grey range lies: the darkest and the lightest hundredth of the
// pixels clipped, the rest spread over the whole range, then cut at 127 as
// the reader's fixed threshold does. A dim or washed-out photo keeps its bars.
QImage cutAtStretchedMiddle(QImage gray)
{
    // Four counts side by side: a run of equal pixels (a bar) does not wait
    // on one counter.
    std::array<std::array<quint32, 256>, 4> counts{};
    const int w = gray.width();
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *line = gray.constScanLine(y);
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            ++counts[0][line[x]];
            ++counts[1][line[x + 1]];
            ++counts[2][line[x + 2]];
            ++counts[3][line[x + 3]];
        }
        for (; x < w; ++x)
            ++counts[0][line[x]];
    }
    std::array<qint64, 256> histogram{};
    for (size_t v = 0; v < 256; ++v)
        histogram[v] = qint64(counts[0][v]) + counts[1][v] + counts[2][v] + counts[3][v];
    const qint64 clip = qint64(w) * gray.height() / 100;
    int low = 0, high = 255;
    for (qint64 sum = 0; low < 255 && (sum += histogram[size_t(low)]) <= clip;)
        ++low;
    for (qint64 sum = 0; high > 0 && (sum += histogram[size_t(high)]) <= clip;)
        --high;
    if (high <= low)
        return gray;
    // The lightest grey still black once stretched.
    int black = low;
    while (black < 255 && (black + 1 - low) * 255 / (high - low) <= 127)
        ++black;
    for (int y = 0; y < gray.height(); ++y) {
        uchar *line = gray.scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = line[x] <= black ? 0 : 255;
    }
    return gray;
}

QImage withBorder(const QImage &gray, int border)
{
    QImage framed(gray.width() + 2 * border, gray.height() + 2 * border, QImage::Format_Grayscale8);
    framed.fill(255);
    for (int y = 0; y < gray.height(); ++y)
        std::copy_n(gray.constScanLine(y), gray.width(), framed.scanLine(y + border) + border);
    return framed;
}

// A grey picture at another size, each new pixel mixed from the four
// nearest (bilinear, pixel centres kept in place): for making it larger, or
// smaller by less than half. Qt's smooth scaling takes a detour through
// 32-bit colour, four times the work for a grey picture.
QImage resampled(const QImage &gray, int width, int height)
{
    QImage out(width, height, QImage::Format_Grayscale8);
    const int w = gray.width(), h = gray.height();
    if (out.isNull() || w == 0 || h == 0)
        return out;
    // Where each new column and row falls: the old one before it, the one
    // after it (the last one at the edge) and how far towards that, in
    // 256ths.
    struct Place
    {
        std::vector<int> before, after, toward;
    };
    const auto place = [](int to, int from) {
        Place p{std::vector<int>(static_cast<size_t>(to)),
                std::vector<int>(static_cast<size_t>(to)),
                std::vector<int>(static_cast<size_t>(to))};
        for (size_t i = 0; i < size_t(to); ++i) {
            const int pos =
                int(std::max<qint64>(0, ((2 * qint64(i) + 1) * from * 256 / to - 256) / 2));
            p.before[i] = std::min(pos >> 8, from - 1);
            p.after[i] = std::min(p.before[i] + 1, from - 1);
            p.toward[i] = pos & 255;
        }
        return p;
    };
    const Place columns = place(width, w);
    const Place rows = place(height, h);
    std::vector<int> mixed(static_cast<size_t>(w));
    for (int y = 0; y < height; ++y) {
        const int below = rows.toward[size_t(y)];
        const uchar *upper = gray.constScanLine(rows.before[size_t(y)]);
        const uchar *lower = gray.constScanLine(rows.after[size_t(y)]);
        for (int x = 0; x < w; ++x)
            mixed[size_t(x)] = upper[x] * (256 - below) + lower[x] * below;
        uchar *target = out.scanLine(y);
        for (size_t x = 0; x < size_t(width); ++x) {
            const int right = columns.toward[x];
            target[x] = uchar((mixed[size_t(columns.before[x])] * (256 - right) +
                               mixed[size_t(columns.after[x])] * right + (1 << 15)) >>
                              16);
        }
    }
    return out;
}

// A grey picture at a fraction of its size: each block of factor x factor
// pixels averaged into one, then resampled to the exact size. Averaging
// quietens a camera's noise where picking pixels would alias the bars.
QImage shrunk(const QImage &gray, int width, int height)
{
    const int factor = std::max(
        1, std::min(gray.width() / std::max(1, width), gray.height() / std::max(1, height)));
    if (factor == 1)
        return resampled(gray, width, height);
    const int w = gray.width() / factor, h = gray.height() / factor;
    QImage blocks(w, h, QImage::Format_Grayscale8);
    if (blocks.isNull())
        return blocks;
    std::vector<quint32> sums(static_cast<size_t>(gray.width()));
    const quint32 area = quint32(factor) * quint32(factor);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int r = 0; r < factor; ++r) {
            const uchar *line = gray.constScanLine(y * factor + r);
            for (size_t x = 0; x < sums.size(); ++x)
                sums[x] += line[x];
        }
        uchar *target = blocks.scanLine(y);
        for (int x = 0; x < w; ++x) {
            quint32 sum = 0;
            for (int c = 0; c < factor; ++c)
                sum += sums[size_t(x * factor + c)];
            target[x] = uchar((sum + area / 2) / area);
        }
    }
    return w == width && h == height ? blocks : resampled(blocks, width, height);
}

// Edges made steeper (unsharp masking against a 3 x 3 mean): the bars of a
// blurred photo stand apart again.
QImage sharpened(const QImage &gray, int percent)
{
    QImage out(gray.size(), QImage::Format_Grayscale8);
    const int w = gray.width(), h = gray.height();
    // Sums of three pixels down each column, the edge columns repeated
    // beyond the picture; the mean of a pixel's 3 x 3 square is then three
    // neighbouring sums.
    std::vector<int> column(static_cast<size_t>(w) + 2);
    const int gain = percent * 256 / 100;
    for (int y = 0; y < h; ++y) {
        const uchar *above = gray.constScanLine(std::max(0, y - 1));
        const uchar *line = gray.constScanLine(y);
        const uchar *below = gray.constScanLine(std::min(h - 1, y + 1));
        for (int x = 0; x < w; ++x)
            column[size_t(x) + 1] = above[x] + line[x] + below[x];
        column[0] = column[1];
        column[size_t(w) + 1] = column[size_t(w)];
        uchar *target = out.scanLine(y);
        // The 3 x 3 sum (at most 2295) divided by 9 as (sum * 7282) >> 16,
        // exact in this range; the steepening in 256ths. No division: the
        // loop runs on whole vectors of pixels.
        for (int x = 0; x < w; ++x) {
            const int mean =
                ((column[size_t(x)] + column[size_t(x) + 1] + column[size_t(x) + 2]) * 7282) >> 16;
            target[x] = uchar(std::clamp(line[x] + (((line[x] - mean) * gain) >> 8), 0, 255));
        }
    }
    return out;
}

} // namespace lintavo
