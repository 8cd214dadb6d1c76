#include "picture/jpeg_image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace lintavo {

namespace {

struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void onMessage(j_common_ptr, int) {} // warnings are not printed

// What is asked of the decoder: the screen's layout at full size, or grey
// at the smallest eighth-step scale whose longest side is still at least
// this long (0: full size).
struct Request
{
    bool gray = false;
    int longestSide = 0;
};

// Decodes into image (allocated here once the size is known). Everything
// with a destructor lives outside this function, since libjpeg reports
// errors by jumping back here.
bool decode(const QByteArray &bytes, qint64 maxPixels, Request request, QImage &image)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        qint64(info.image_width) * qint64(info.image_height) > maxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    QImage::Format format = QImage::Format_RGB32;
    if (request.gray) {
        // The brightness alone: no colour to convert, the chroma never
        // upsampled.
        info.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
        const unsigned longest = std::max(info.image_width, info.image_height);
        if (request.longestSide > 0) {
            // The DCT scales in eighths; the fewest eighths that keep the
            // asked size.
            unsigned eighths = 8;
            while (eighths > 1 && longest * (eighths - 1) / 8 >= unsigned(request.longestSide))
                --eighths;
            info.scale_num = eighths;
            info.scale_denom = 8;
        }
    } else {
        // Straight into the layout the screen takes (0xffRRGGBB words), so
        // that showing the picture needs no conversion.
        info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    }
    jpeg_start_decompress(&info);
    image = QImage(int(info.output_width), int(info.output_height), format);
    if (image.isNull() || info.output_components != (request.gray ? 1 : 4)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray &bytes, qint64 maxPixels)
{
    QImage image;
    if (bytes.isEmpty() || !decode(bytes, maxPixels, Request{}, image))
        return QImage();
    return image;
}

QImage decodeJpegGray(const QByteArray &bytes, int longestSide, qint64 maxPixels)
{
    QImage image;
    if (bytes.isEmpty() || !decode(bytes, maxPixels, Request{true, longestSide}, image))
        return QImage();
    return image;
}

} // namespace lintavo
