// Draws the artwork of the About window into a directory:
//   about.png          the background, 500 x 300 (turned into a baseline JPEG)
//   badge1..4.png      the coloured badges (turned into GIF89a with a transparent colour)
//   close_a.bmp        the "Закрыть" button at rest, 71 x 18, 24 bits
//   close.bmp          the same under the pointer
//   button_*.png       the pictures of the main window's buttons, 16 x 16
//   lintavo.png        the program icon, 32 x 32
// tools/make_artwork runs it and converts the pictures with ImageMagick.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kInk(45, 69, 131);

// Badge places and sizes on the background (left, top, width, height).
constexpr int kBadges[4][4] = {
    {11, 62, 28, 30}, {55, 62, 32, 30}, {103, 62, 30, 30}, {146, 61, 32, 32}};
const QColor kBadgeColours[4] = {QColor(220, 60, 50), QColor(40, 150, 70), QColor(40, 110, 200),
                                 QColor(230, 160, 30)};

void drawBadge(QPainter &p, const QRect &r, const QColor &colour, int index)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(140), 1.5));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    const char *marks[] = {"EAN", "GS1", "UPC", "ISBN"};
    QFont small = f;
    small.setPixelSize(index == 3 ? 8 : 9);
    p.setFont(small);
    p.drawText(r, Qt::AlignCenter, QString::fromLatin1(marks[index]));
}

QImage background()
{
    QImage img(500, 300, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(232, 238, 250));
    sky.setColorAt(1, QColor(168, 188, 226));
    p.fillRect(img.rect(), sky);

    // The program's name and version.
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(255, 255, 255, 160));
    p.drawText(QRect(202, 14, 290, 46), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Lintavo 2.0"));
    p.setPen(kInk);
    p.drawText(QRect(200, 12, 290, 46), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Lintavo 2.0"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(12);
    p.setFont(sub);
    p.drawText(QRect(200, 56, 290, 18), Qt::AlignRight, QStringLiteral("расшифровка штрих-кодов"));

    // The four badges in grey.
    for (int i = 0; i < 4; ++i) {
        const QRect r(kBadges[i][0], kBadges[i][1], kBadges[i][2], kBadges[i][3]);
        drawBadge(p, r, QColor(150, 155, 165), i);
    }

    // A barcode.
    static constexpr int kBars[] = {1, 1, 2, 1, 3, 2, 1, 1, 2, 3, 1, 2, 1, 1, 3, 1, 2, 2, 1, 3,
                                    1, 1, 2, 1, 1, 2, 3, 1, 1, 2, 1, 3, 2, 1, 1, 1, 2, 1, 1, 3};
    p.fillRect(QRect(250, 110, 200, 130), Qt::white);
    int x = 262;
    bool dark = true;
    for (int w : kBars) {
        if (dark)
            p.fillRect(x, 118, w * 2, 100, QColor(25, 25, 25));
        x += w * 2;
        dark = !dark;
    }
    QFont digits(QStringLiteral("DejaVu Sans Mono"));
    digits.setPixelSize(12);
    p.setFont(digits);
    p.setPen(QColor(25, 25, 25));
    p.drawText(QRect(250, 220, 200, 16), Qt::AlignCenter, QStringLiteral("4 601234 567893"));

    // A hand scanner over it, with its red beam.
    p.setPen(QPen(QColor(220, 30, 30, 200), 2));
    p.drawLine(255, 168, 445, 168);
    QPainterPath scanner;
    scanner.moveTo(380, 150);
    scanner.lineTo(470, 120);
    scanner.quadTo(488, 118, 490, 134);
    scanner.lineTo(488, 150);
    scanner.quadTo(486, 160, 474, 162);
    scanner.lineTo(452, 166);
    scanner.lineTo(470, 240);
    scanner.quadTo(472, 252, 458, 254);
    scanner.lineTo(446, 256);
    scanner.quadTo(434, 256, 430, 244);
    scanner.lineTo(414, 172);
    scanner.lineTo(392, 176);
    scanner.quadTo(376, 176, 380, 150);
    p.setPen(QPen(QColor(40, 40, 50), 1.5));
    p.setBrush(QColor(70, 75, 90));
    p.drawPath(scanner);
    p.setBrush(QColor(220, 40, 40));
    p.drawRect(QRectF(381, 156, 6, 12));
    return img;
}

QImage badge(int i)
{
    const int w = kBadges[i][2];
    const int h = kBadges[i][3];
    // Magenta marks the transparent colour of the GIF.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    QPainter p(&img);
    drawBadge(p, QRect(0, 0, w, h), kBadgeColours[i], i);
    return img;
}

QImage closeButton(bool hot)
{
    QImage img(71, 18, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient face(0, 0, 0, 18);
    face.setColorAt(0, hot ? QColor(255, 255, 255) : QColor(236, 236, 236));
    face.setColorAt(1, hot ? QColor(205, 220, 245) : QColor(200, 200, 200));
    p.fillRect(img.rect(), face);
    p.setPen(hot ? kInk : QColor(120, 120, 120));
    p.drawRect(0, 0, 70, 17);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("Закрыть"));
    return img;
}

// The pictures of the main window's buttons and the program icon.
QImage icon(const QString &kind, int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    if (kind == u"find") {
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(210, 225, 250));
        p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
        p.setPen(QPen(QColor(90, 60, 30), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 10), QPointF(14, 14));
    } else if (kind == u"options") {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(QColor(120, 120, 120), 1));
            p.drawLine(QPointF(3.5, 5.5 + 3 * i), QPointF(12.5, 5.5 + 3 * i));
            p.setBrush(QColor(40, 150, 70));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(5.5 + 3 * i, 5.5 + 3 * i), 1.6, 1.6);
        }
    } else if (kind == u"about") {
        p.setPen(QPen(kInk.darker(120), 1));
        p.setBrush(QColor(60, 110, 200));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 4.8), 1.2, 1.2);
        p.drawRoundedRect(QRectF(6.9, 6.8, 2.2, 6), 0.8, 0.8);
    } else { // the program: a small barcode
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2.5, 2.5);
        static constexpr double kBars[][2] = {{2, 1},     {4, 0.7},  {5.6, 1.4}, {8, 0.7},
                                              {9.6, 1.2}, {12, 0.7}, {13.2, 1}};
        p.setBrush(QColor(25, 25, 25));
        for (const auto &bar : kBars)
            p.drawRect(QRectF(bar[0], 2.5, bar[1], 9));
        p.setPen(QPen(QColor(220, 30, 30), 1.2));
        p.drawLine(QPointF(1, 7), QPointF(15, 7));
    }
    return img;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: draw_artwork OUTPUT-DIR | draw_artwork --icons NAME OUTPUT-DIR");
        return 2;
    }
    // The program icon for the desktop's icon theme: OUTPUT-DIR/hicolor/NxN/apps/NAME.png.
    if (qstrcmp(argv[1], "--icons") == 0 && argc == 4) {
        const QString name = QString::fromLocal8Bit(argv[2]);
        const QDir out(QString::fromLocal8Bit(argv[3]));
        for (int size : {16, 32, 48, 64, 128, 256}) {
            const QString dir = QStringLiteral("hicolor/%1x%1/apps").arg(size);
            if (!out.mkpath(dir) ||
                !icon(QStringLiteral("program"), size)
                     .save(out.filePath(dir + QLatin1Char('/') + name + QStringLiteral(".png"))))
                return 1;
        }
        return 0;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = background().save(out.filePath(QStringLiteral("about.png")));
    for (int i = 0; i < 4; ++i)
        ok = ok && badge(i).save(out.filePath(QStringLiteral("badge%1.png").arg(i + 1)));
    ok = ok && closeButton(false).save(out.filePath(QStringLiteral("close_a.bmp")));
    ok = ok && closeButton(true).save(out.filePath(QStringLiteral("close.bmp")));
    for (const char *kind : {"find", "options", "about"})
        ok =
            ok &&
            icon(QString::fromLatin1(kind), 16)
                .save(out.filePath(QStringLiteral("button_%1.png").arg(QString::fromLatin1(kind))));
    ok =
        ok && icon(QStringLiteral("program"), 32).save(out.filePath(QStringLiteral("lintavo.png")));
    return ok ? 0 : 1;
}
