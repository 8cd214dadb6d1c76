/*
 * Checks the about window from its picture data up to its behaviour under a simulated mouse and
 * keyboard. The decoder is compared with Qt's own JPEG reader, the unshown form is examined for
 * sizes and texts, and the shown form is hovered, clicked and closed. Child labels are looked up
 * by object name, so renaming one in the form breaks these tests. Opened links end up in a
 * UrlRecorder instead of a browser.
 */
#include "about/about_form.h"
#include "picture/jpeg_image.h"
#include "test_support.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <future>

using namespace lintavo;
using lintavo::test::child;
using namespace Qt::StringLiterals;

// Collects the addresses given to QDesktopServices while it lives. URL handlers are process-wide
// and call "open" by name, so open() must remain a slot, and the destructor has to unregister the
// object before it is gone. Create it before the first click that could open a link.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    UrlRecorder()
    {
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlRecorder() override
    {
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestAboutForm : public QObject
{
    Q_OBJECT

private:
    static QByteArray asset(const char *name)
    {
        // A missing resource gives empty bytes, which makes the "background" row fail on its size.
        QFile f(QString::fromLatin1(":/about/") + QString::fromLatin1(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Numbers of the visible badges, counted from 1 like the label names. isVisible() is false for
    // children of a hidden window, so the form has to be open for the list to mean anything.
    static QList<int> shownBadges(const TAboutForm &about)
    {
        QList<int> shown;
        for (int i = 0; i < 4; ++i)
            if (child<QLabel>(about, u"imgBadge%1"_s.arg(i + 1))->isVisible())
                shown << i + 1;
        return shown;
    }

private slots:
    void jpegDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        TAboutForm init; // registers the pictures
        // Has to follow the construction of the form above, or the resource would not be found.
        const QByteArray good = asset("about.jpg");
        QTest::newRow("background") << good << QSize(500, 300);
        QTest::newRow("empty") << QByteArray() << QSize();
        QTest::newRow("not a jpeg") << QByteArray("GIF89a....") << QSize();
        // The default QSize is invalid and marks the rows where decoding must give a null image.
        QTest::newRow("header only") << good.left(200) << QSize();
        QByteArray corrupt = good;
        // Every seventh byte from 600 on becomes 0xFF, the byte that introduces JPEG markers. The
        // first 600 bytes stay whole, so the damage lies behind the start of the file.
        for (int i = 600; i < corrupt.size(); i += 7)
            corrupt[i] = char(0xFF);
        QTest::newRow("corrupt data") << corrupt << QSize(-2, -2); // any outcome but a crash
    }
    void jpegDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        const QImage image = decodeJpeg(bytes);
        // Must come before the isValid() test: (-2, -2) is invalid too and would otherwise demand
        // a null image. Reaching this line at all is the pass for the damaged file.
        if (size == QSize(-2, -2))
            return;
        if (!size.isValid()) {
            QVERIFY(image.isNull());
            return;
        }
        QCOMPARE(image.size(), size);
        // The colours are those Qt's own reader sees, channel for channel.
        const QImage reference =
            QImage::fromData(bytes, "JPEG").convertToFormat(QImage::Format_RGB32);
        // Without Qt's JPEG plugin the reference is null; the size has been checked by then, only
        // the colour comparison is skipped.
        if (reference.isNull())
            QSKIP("no JPEG reader plugin to compare with");
        int worst = 0;
        // A grid of samples is enough: for 500 x 300 pixels it takes 43 rows of 100 points.
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 5) {
                const QRgb a = image.pixel(x, y);
                const QRgb b = reference.pixel(x, y);
                QCOMPARE(qAlpha(a), 255);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        }
        // Two JPEG decoders may round differently, so each channel may be off by up to 2 levels of
        // 255.
        QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
    }

    // The form is not opened here: sizes, pixmaps, tooltips and the mail address must be in place
    // once it is constructed.
    void picturesAndTexts()
    {
        // As the program makes it: the pictures decoded on another thread.
        TAboutForm about(SystemConfig(),
                         std::async(std::launch::async, &TAboutForm::pictures).get());
        QCOMPARE(about.size(), QSize(500, 300));
        QVERIFY(about.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(child<QLabel>(about, u"Image1"_s)->pixmap().size(), QSize(500, 300));
        QCOMPARE(child<QLabel>(about, u"imgBadge%1"_s.arg(3 + 1))->pixmap().size(), QSize(32, 32));
        // The badge GIFs keep their transparent colour.
        QVERIFY(
            child<QLabel>(about, u"imgBadge%1"_s.arg(0 + 1))->pixmap().toImage().hasAlphaChannel());
        QCOMPARE(child<QLabel>(about, u"imgCloseA"_s)->pixmap().size(), QSize(71, 18));
        // The two close pictures must differ, or the swap tested in hoverStates() would not be
        // seen by a user.
        QVERIFY(child<QLabel>(about, u"imgClose"_s)->pixmap().toImage() !=
                child<QLabel>(about, u"imgCloseA"_s)->pixmap().toImage());
        const SystemConfig config;
        // Compared unescaped, which works while the default badge text has no characters that
        // escaping changes; textsFromTheFileAreNotMarkup() covers the others.
        QCOMPARE(child<QLabel>(about, u"lblBadge%1"_s.arg(0 + 1))->toolTip(),
                 config.badges[0].text + u"\n\nКликните, чтобы узнать подробную информацию.\n"_s +
                     config.badges[0].url);
        // The subject is expected as UTF-8 in percent-encoding, with the space as %20 and not as a
        // plus sign.
        QCOMPARE(
            about.mailUrl().toString(QUrl::FullyEncoded),
            u"mailto:support@lintavo.example?subject=%D0%92%D0%BE%D0%BF%D1%80%D0%BE%D1%81%20EAN"_s);
    }

    void hoverStates()
    {
        TAboutForm about;
        about.open();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(shownBadges(about), QList<int>());
        for (int i = 0; i < 4; ++i) {
            // The move goes to the form, at a point taken from the label's geometry(). That is
            // relative to the label's parent, so the labels have to lie directly on the form for
            // the point to hit.
            QTest::mouseMove(&about,
                             child<QLabel>(about, u"lblBadge%1"_s.arg(i + 1))->geometry().center());
            // Retried because the hover change may need the event loop to run. The list must hold
            // this badge alone, so the previous one has to go out as the next lights up.
            QTRY_COMPARE(shownBadges(about), QList<int>{i + 1});
        }
        // (300, 200) serves as a spot with no link under it; a layout change that puts one there
        // breaks the checks that follow.
        QTest::mouseMove(&about, QPoint(300, 200));
        QTRY_COMPARE(shownBadges(about), QList<int>());

        QTest::mouseMove(&about, child<QLabel>(about, u"lblSite"_s)->geometry().center());
        QTRY_VERIFY(child<QLabel>(about, u"lblSite"_s)->font().underline());
        QVERIFY(child<QLabel>(about, u"lblSite"_s)->font().bold());
        QTest::mouseMove(&about, QPoint(300, 200));
        QTRY_VERIFY(!child<QLabel>(about, u"lblSite"_s)->font().underline());

        QTest::mouseMove(&about, child<QLabel>(about, u"lblClose"_s)->geometry().center());
        // imgClose is the picture under the pointer and imgCloseA the one at rest; exactly one of
        // them is visible at a time.
        QTRY_VERIFY(child<QLabel>(about, u"imgClose"_s)->isVisible());
        QVERIFY(!child<QLabel>(about, u"imgCloseA"_s)->isVisible());
        QTest::mouseMove(&about, QPoint(300, 200));
        QTRY_VERIFY(child<QLabel>(about, u"imgCloseA"_s)->isVisible());
        QVERIFY(!child<QLabel>(about, u"imgClose"_s)->isVisible());
        about.reject();
    }

    void linksAndClose()
    {
        UrlRecorder urls;
        TAboutForm about;
        QSignalSpy closed(&about, &TAboutForm::closed);
        about.open();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Label names count from 1 and config.badges from 0, so lblBadge3 opens badges[2].
        QTest::mouseClick(child<QLabel>(about, u"lblBadge%1"_s.arg(2 + 1)), Qt::LeftButton);
        QTest::mouseClick(child<QLabel>(about, u"RxLabel1"_s), Qt::LeftButton);
        QTest::mouseClick(child<QLabel>(about, u"lblSite"_s), Qt::LeftButton);
        const SystemConfig config;
        // Compares the order as well as the addresses, without retrying: each link must be opened
        // by the time its mouseClick() returns.
        QCOMPARE(urls.opened, (QList<QUrl>{QUrl(config.badges[2].url), about.mailUrl(),
                                           QUrl(config.aboutSite)}));
        QTest::mouseClick(child<QLabel>(about, u"lblClose"_s), Qt::LeftButton);
        QVERIFY(!about.isVisible());
        QCOMPARE(closed.size(), 1);
        // Shown again, it works the same.
        about.open();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::keyClick(&about, Qt::Key_Escape);
        // The spy keeps counting across both showings, so 2 means that Escape added exactly one
        // closed signal to the one from the click.
        QCOMPARE(closed.size(), 2);
    }

    // A click is the left button pressed and released over the same link.
    void onlyALeftClickOnTheLinkOpensIt_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("releasedOutside");
        QTest::newRow("right") << Qt::RightButton << false;
        QTest::newRow("middle") << Qt::MiddleButton << false;
        QTest::newRow("left, released elsewhere") << Qt::LeftButton << true;
    }
    void onlyALeftClickOnTheLinkOpensIt()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, releasedOutside);
        UrlRecorder urls;
        TAboutForm about;
        QSignalSpy closed(&about, &TAboutForm::closed);
        about.open();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        for (QLabel *link :
             {child<QLabel>(about, u"lblSite"_s), child<QLabel>(about, u"RxLabel1"_s),
              child<QLabel>(about, u"lblBadge%1"_s.arg(0 + 1)),
              child<QLabel>(about, u"lblClose"_s)}) {
            // Qt sends the release to the widget that took the press, wherever the pointer is. The
            // label therefore sees a release at (-30, -30), outside its own rectangle, and must
            // ignore it.
            QTest::mousePress(link, button);
            QTest::mouseRelease(link, button, {},
                                releasedOutside ? QPoint(-30, -30) : link->rect().center());
        }
        QCOMPARE(urls.opened, QList<QUrl>());
        QVERIFY(about.isVisible());
        // lblClose is among the links tried, so the visible window and this zero show that it
        // follows the same click rule.
        QCOMPARE(closed.size(), 0);
        about.reject();
    }

    // Texts from the configuration must appear literally, so that a tag in them neither loads a
    // file nor changes the formatting.
    void textsFromTheFileAreNotMarkup()
    {
        SystemConfig config;
        config.aboutNotice = u"<img src=file:///etc/hostname><b>x</b>"_s;
        config.aboutMail = u"<i>m</i>@example.org"_s;
        config.badges[0].text = u"<img src=file:///etc/hostname>"_s;
        TAboutForm about(config);
        for (QLabel *label :
             {child<QLabel>(about, u"Label2"_s), child<QLabel>(about, u"RxLabel1"_s)}) {
            // Plain text has to be set explicitly, as a QLabel by default guesses from the content
            // whether it is rich text.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            // Shown as the characters it holds, so it is as wide as they are.
            QVERIFY(label->sizeHint().width() >=
                    label->fontMetrics().horizontalAdvance(label->text().left(8)));
        }
        // A tooltip has no text format to set and Qt detects rich text in it by itself, so the
        // text must arrive there already escaped.
        QVERIFY2(child<QLabel>(about, u"lblBadge%1"_s.arg(0 + 1))
                     ->toolTip()
                     .contains(u"&lt;img src=file:///etc/hostname&gt;"_s),
                 qPrintable(child<QLabel>(about, u"lblBadge%1"_s.arg(0 + 1))->toolTip()));
    }
};

// Creates the QApplication the widgets need. The moc file is included below because the Q_OBJECT
// classes are defined in this source file and not in a header.
QTEST_MAIN(TestAboutForm)
#include "tst_about_form.moc"
