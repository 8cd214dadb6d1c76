// A product's picture for the window: only from the configured picture server
// over HTTPS, at most 2 MB, downloaded once and kept in a cache of bounded
// size; nothing goes out when the internet may not be used.
#include "fake_http_server.h"
#include "platform/error.h"
#include "platform/system_config.h"
#include "platform/system_proxy.h"
#include "sources/product_picture.h"
#include "test_pki.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// Bytes that begin as a JPEG does.
QByteArray jpegLike(qsizetype size)
{
    QByteArray bytes(size, 'p');
    bytes.replace(0, 4, "\xff\xd8\xff\xe0");
    return bytes;
}

} // namespace

class TestProductPicture : public QObject
{
    Q_OBJECT

    TestPki m_pki;
    QSslConfiguration m_before;

private slots:
    void initTestCase()
    {
        QVERIFY(m_pki.make(u"Lintavo Test CA"_s));
        m_before = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = m_before;
        trusting.addCaCertificate(m_pki.ca);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    void cleanupTestCase() { QSslConfiguration::setDefaultConfiguration(m_before); }

    void allowed_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("picture")
            << u"https://images.openfoodfacts.org/images/products/1/front.jpg"_s << true;
        QTest::newRow("plain http") << u"http://images.openfoodfacts.org/images/1.jpg"_s << false;
        QTest::newRow("other host") << u"https://evil.example/images/1.jpg"_s << false;
        QTest::newRow("host as prefix")
            << u"https://images.openfoodfacts.org.evil.example/images/1.jpg"_s << false;
        QTest::newRow("outside the path")
            << u"https://images.openfoodfacts.org/other/1.jpg"_s << false;
        QTest::newRow("climbing out") << u"https://images.openfoodfacts.org/images/../x"_s << false;
        QTest::newRow("with a user")
            << u"https://u:p@images.openfoodfacts.org/images/1.jpg"_s << false;
        QTest::newRow("other port")
            << u"https://images.openfoodfacts.org:8443/images/1.jpg"_s << false;
        QTest::newRow("a sibling's picture")
            << u"https://images.openbeautyfacts.org/images/products/1/front.jpg"_s << true;
    }
    // Any of the catalogues' picture servers, each picture under its own
    // licence line.
    void allowed()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        const ProductPictures pictures(
            QDir::tempPath(),
            {{QUrl(u"https://images.openfoodfacts.org/images"_s), u"Фото: Open Food Facts"_s},
             {QUrl(u"https://images.openbeautyfacts.org/images"_s), u"Фото: Open Beauty Facts"_s}});
        QCOMPARE(pictures.isAllowed(QUrl(address)), allowed);
        QCOMPARE(pictures.licenceOf(QUrl(address)).isEmpty(), !allowed);
        if (allowed)
            QCOMPARE(pictures.licenceOf(QUrl(address)).contains(u"Beauty"_s),
                     address.contains(u"beauty"_s));
    }

    // Downloaded once, then from the cache; an oversized picture, a refused
    // address and a redirect away are errors; with the internet off only the
    // cache answers.
    void fetch()
    {
        QTemporaryDir cache;
        FakeHttpServer server(m_pki.server);
        const QByteArray picture = jpegLike(50000);
        server.route("/images/a.jpg", {FakeHttpServer::respond(200, picture, "image/jpeg")});
        server.route(
            "/images/big.jpg",
            {FakeHttpServer::respond(200, jpegLike(ProductPictures::kMaxBytes + 1), "image/jpeg")});
        server.route("/images/away.jpg",
                     {FakeHttpServer::redirect(302, "https://evil.example/images/x.jpg")});
        ProductPictures pictures(cache.path(), server.url(u"/images"_s));
        SystemConfig config;
        config.connectTimeoutSec = config.transferTimeoutSec = 5;
        const ProxySettings direct;

        QVERIFY_THROWS_EXCEPTION(
            Error, pictures.fetch(server.url(u"/images/a.jpg"_s), config, direct, false));
        QCOMPARE(server.requests.size(), 0);
        QCOMPARE(pictures.fetch(server.url(u"/images/a.jpg"_s), config, direct, true), picture);
        QCOMPARE(server.requests.size(), 1);
        // Kept: asked again (also with the internet off), nothing goes out.
        QCOMPARE(pictures.fetch(server.url(u"/images/a.jpg"_s), config, direct, true), picture);
        QCOMPARE(pictures.fetch(server.url(u"/images/a.jpg"_s), config, direct, false), picture);
        QCOMPARE(server.requests.size(), 1);

        QVERIFY_THROWS_EXCEPTION(
            Error, pictures.fetch(server.url(u"/images/big.jpg"_s), config, direct, true));
        QVERIFY(!QFile::exists(pictures.cacheFile(server.url(u"/images/big.jpg"_s))));
        const qsizetype asked = server.requests.size();
        QVERIFY_THROWS_EXCEPTION(
            Error, pictures.fetch(server.url(u"/other/a.jpg"_s), config, direct, true));
        QCOMPARE(server.requests.size(), asked);
        QVERIFY_THROWS_EXCEPTION(
            Error, pictures.fetch(server.url(u"/images/away.jpg"_s), config, direct, true));
    }

    // A drawing is no picture, whatever it is called or served as: an SVG
    // can have the renderer load a local file. Refused and not kept; one
    // planted in the cache is not shown either.
    void drawingsAreRefused()
    {
        QTemporaryDir cache;
        FakeHttpServer server(m_pki.server);
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                               "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image "
                               "xlink:href=\"/etc/hostname\" width=\"10\" height=\"10\"/></svg>";
        server.route("/images/front.png", {FakeHttpServer::respond(200, svg, "image/png")});
        ProductPictures pictures(cache.path(), server.url(u"/images"_s));
        SystemConfig config;
        const QUrl url = server.url(u"/images/front.png"_s);
        try {
            pictures.fetch(url, config, {}, true);
            QFAIL("a drawing was taken");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(u"не JPEG"_s), qPrintable(e.message()));
        }
        QVERIFY(!QFile::exists(pictures.cacheFile(url)));
        QVERIFY(QDir().mkpath(cache.path()));
        QFile planted(pictures.cacheFile(url));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write(svg);
        planted.close();
        QVERIFY_THROWS_EXCEPTION(Error, pictures.fetch(url, config, {}, false));
    }

    // Over its bound the cache lets the pictures shown longest ago go.
    void cacheIsBounded()
    {
        QTemporaryDir cache;
        FakeHttpServer server(m_pki.server);
        for (const char *name : {"/images/1.jpg", "/images/2.jpg", "/images/3.jpg"})
            server.route(name, {FakeHttpServer::respond(200, jpegLike(40000), "image/jpeg")});
        ProductPictures pictures(cache.path(), server.url(u"/images"_s), 100000);
        SystemConfig config;
        const auto url = [&](int n) { return server.url(u"/images/%1.jpg"_s.arg(n)); };
        pictures.fetch(url(1), config, {}, true);
        QThread::msleep(20);
        pictures.fetch(url(2), config, {}, true);
        QThread::msleep(20);
        pictures.fetch(url(1), config, {}, true); // shown again: now the newest
        QThread::msleep(20);
        pictures.fetch(url(3), config, {}, true);
        QVERIFY(QFile::exists(pictures.cacheFile(url(1))));
        QVERIFY(!QFile::exists(pictures.cacheFile(url(2))));
        QVERIFY(QFile::exists(pictures.cacheFile(url(3))));
    }
};

QTEST_GUILESS_MAIN(TestProductPicture)
#include "tst_product_picture.moc"
