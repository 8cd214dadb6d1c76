/*
 * Tests the Open Food Facts source in two layers. The first calls the mapping directly with stored
 * or edited JSON answers and compares the tagged lines it gives, or expects an Error. The second
 * runs OpenFoodFacts::lookup against local fake HTTP servers and checks both the outcome and the
 * requests that reached each server, since much of the behaviour is about what must not be sent. A
 * request passes the code check and the budget before it goes out, and a redirect is checked
 * before it is followed. Budgets are handed in from outside, so a test can use them up.
 */
#include "db/sql_script.h"
#include "db/tag_dictionary.h"
#include "fake_http_server.h"
#include "net/rate_limiter.h"
#include "platform/system_proxy.h"
#include "sources/off_answer.h"
#include "sources/off_countries.h"
#include "sources/open_food_facts.h"
#include "test_pki.h"
#include "test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kCode = u"3154230805984"_s;
// The API path of kCode. The fake servers are given routes by this path, without the query that a
// lookup adds to it.
const QByteArray kPath = "/api/v3/product/3154230805984";

// QFINDTESTDATA looks the file up near the test's sources or build folder, so the test does not
// depend on the current folder. A missing file ends the run.
QByteArray fixture(const char *name)
{
    QFile f(QFINDTESTDATA(QStringLiteral("data/") + QString::fromLatin1(name)));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

QByteArray found()
{
    return fixture("off_v3_3154230805984_found.json");
}

QByteArray notFound()
{
    return fixture("off_v3_not_found_12345678.json");
}

// The found answer with its product changed by edit.
template <class Edit> QByteArray foundWith(Edit edit)
{
    QJsonObject root = QJsonDocument::fromJson(found()).object();
    QJsonObject product = root.value(u"product").toObject();
    edit(product);
    // QJsonObject has value semantics: product is a copy, and without putting it back the edit
    // would be lost.
    root.insert(u"product", product);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Flattens each line to tag=value, so that a failed comparison prints readable text and order
// counts too.
QStringList linesOf(const QList<TaggedLine> &lines)
{
    QStringList out;
    for (const TaggedLine &l : lines)
        out << l.tag + u'=' + l.value;
    return out;
}

// One number sets both the connect and the transfer limit. Tests that expect a timeout pass 1
// second to stay short.
SystemConfig configFor(int timeoutSec = 5)
{
    SystemConfig c;
    c.connectTimeoutSec = timeoutSec;
    c.transferTimeoutSec = timeoutSec;
    return c;
}

// Points the catalogue at a fake server. The contact ends up in the User-Agent header, which
// readsOneProduct checks.
CatalogueConfig offFor(const FakeHttpServer &server)
{
    CatalogueConfig c;
    c.url = server.url(QString()).toString();
    c.contact = u"tests@lintavo.example"_s;
    return c;
}

} // namespace

class TestOpenFoodFacts : public QObject
{
    Q_OBJECT

private slots:
    // --- answers -> lines ---------------------------------------------------------

    // Country tags in Russian where the table knows them, as the tag says
    // where it does not, each once.
    void countriesInRussian_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("shown");
        QTest::newRow("known") << QStringList{u"en:russia"_s, u"en:united-states"_s}
                               << u"Россия, США"_s;
        // A tag missing from the table is shown as the part after its language prefix: fr:belgique
        // becomes belgique.
        QTest::newRow("unknown and another language")
            << QStringList{u"en:france"_s, u"en:kiribati"_s, u"fr:belgique"_s}
            << u"Франция, kiribati, belgique"_s;
        // Both tags translate to the same country, so duplicates have to be removed after
        // translation, not among the tags. A prefix with nothing after it gives no name at all.
        QTest::newRow("twice, and empty")
            << QStringList{u"en:czechia"_s, u"en:czech-republic"_s, u"en:"_s} << u"Чехия"_s;
        QTest::newRow("none") << QStringList() << QString();
    }
    void countriesInRussian()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, shown);
        QCOMPARE(russianCountryNames(tags), shown);
    }

    // The countries are named in Russian from the answer's countries_tags
    // (the text "France" becomes «Франция»).
    void mapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("company");
        QTest::addColumn<QStringList>("item");
        const QString image =
            u"https://images.openfoodfacts.org/images/products/315/423/080/5984/front_fr.45.400.jpg"_s;
        // The owner's data goes to the company lines, apart from the product's own lines, and
        // comes from sources_fields.
        const QStringList owner{u"partyName=HERTA SAS"_s, u"gln=3011542300104"_s};
        // The lines that follow the name in the unedited answer. The rows that change just the
        // name or the owner share them.
        const QStringList rest{u"off:brands=HERTA, Tarte en or"_s, u"off:quantity=230 g"_s,
                               u"off:countries=Франция"_s, u"off:image_front_url="_s + image};
        QTest::newRow("found, owner's GS1 data")
            << 200 << found() << owner
            << QStringList{u"off:product_name=HERTA TARTE EN OR Pâte Feuilletée sans huile de palme 230g"_s} +
                   rest;
        QTest::newRow("Russian name first") << 200 << foundWith([](QJsonObject &p) {
            p.insert(u"product_name_ru", u"Тесто слоёное"_s);
        }) << owner << QStringList{u"off:product_name=Тесто слоёное"_s} + rest;
        // An empty Russian name counts as missing. The choice goes on to product_name, removed
        // here, and ends at the generic name.
        QTest::newRow("no name: the generic name") << 200 << foundWith([](QJsonObject &p) {
            p.remove(u"product_name");
            p.insert(u"product_name_ru", u""_s);
        }) << owner << QStringList{u"off:product_name=Pâte feuilletée"_s} + rest;
        QTest::newRow("no GS1 data")
            << 200 << foundWith([](QJsonObject &p) { p.remove(u"sources_fields"); })
            << QStringList()
            << QStringList{u"off:product_name=HERTA TARTE EN OR Pâte Feuilletée sans huile de palme 230g"_s} +
                   rest;
        // Values of other kinds are skipped, numbers read as text, line
        // breaks folded, and only a web address kept for the picture.
        QTest::newRow("odd values")
            << 200 << foundWith([](QJsonObject &p) {
                   // keys() returns a list of its own, so removing entries from the object does
                   // not disturb the loop.
                   for (const QString &k : p.keys())
                       p.remove(k);
                   // An array or object where text is expected gives no line, while the number 230
                   // becomes the text 230. In categories the outer spaces go, and the line break
                   // with its two spaces becomes one space.
                   p.insert(u"product_name", QJsonArray{u"x"_s});
                   p.insert(u"brands", QJsonObject{{u"a"_s, 1}});
                   p.insert(u"quantity", 230);
                   p.insert(u"categories", u" Pâtes\r\n  feuilletées "_s);
                   p.insert(u"image_front_url", u"javascript:alert(1)"_s);
                   // The owner entry is text instead of an object, so there are no company lines
                   // and no error.
                   p.insert(u"sources_fields", QJsonObject{{u"org-gs1"_s, u"HERTA"_s}});
               })
            << QStringList()
            << QStringList{u"off:quantity=230"_s, u"off:categories=Pâtes feuilletées"_s};
        // Text written by anyone: terminal sequences, C1 controls, NUL and
        // bidi overrides are gone after decoding (a \u001b escape is an ESC
        // by then); a huge value is capped.
        QTest::newRow("hostile text") << 200 << foundWith([](QJsonObject &p) {
            for (const QString &k : p.keys())
                p.remove(k);
            // Just the control characters go, with no space left in their place: title, BEL, Milk
            // becomes titleMilk. The printable rest of a sequence, such as [2J, stays as harmless
            // text. NUL does not cut the string short, since QString carries its length.
            p.insert(u"product_name",
                     QString(QChar(0x1b) + u"]0;title"_s + QChar(0x07) + u"Milk"_s + QChar(0x1b) +
                             u"[2J"_s + QChar(0x9b) + u"31m"_s + QChar(0) + u" "_s + QChar(0x202e) +
                             u"evil"_s));
            // Of the 10000 letters the first 4096 are kept; the line is shortened, not dropped.
            p.insert(u"brands", QString(10000, u'b'));
            // A control character between two spaces: one space is left.
            p.insert(u"quantity", QString(u"230 "_s + QChar(0x01) + u" g"_s));
        }) << QStringList()
                                      << QStringList{u"off:product_name=]0;titleMilk[2J31m evil"_s,
                                                     u"off:brands="_s + QString(4096, u'b'),
                                                     u"off:quantity=230 g"_s};
        QTest::newRow("success with warnings")
            << 200 << QByteArray(R"({"status":"success_with_warnings","product":{"brands":"B"}})")
            << QStringList() << QStringList{u"off:brands=B"_s};
    }
    void mapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, company);
        QFETCH(QStringList, item);
        // The third argument is the address of the product's page. It is not fetched, and comes
        // back in the attribution.
        const ProductAnswer a = mapOpenFoodFactsAnswer(status, body, u"https://off/product/1"_s);
        QVERIFY(a.found);
        QCOMPARE(linesOf(a.company), company);
        QCOMPARE(linesOf(a.item), item);
        QCOMPARE(a.attribution.tag, u"off:source"_s);
        QCOMPARE(a.attribution.value, u"Open Food Facts (ODbL): https://off/product/1"_s);
    }

    // A 404 with the service's own not-found body is an ordinary answer, not an error; compare the
    // 404 rows of badAnswersRaise.
    void notFoundAnswer()
    {
        const ProductAnswer a = mapOpenFoodFactsAnswer(404, notFound(), u"p"_s);
        QVERIFY(!a.found);
        QVERIFY(a.company.isEmpty() && a.item.isEmpty());
    }

    // Status and body must agree and have the expected shape. Not found is believed just when the
    // service itself says so, or a proxy's error page would pass for a missing product.
    void badAnswersRaise_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << 200 << QByteArray();
        QTest::newRow("truncated") << 200 << found().left(found().size() / 2);
        QTest::newRow("array") << 200 << QByteArray("[" + found() + "]");
        QTest::newRow("no product") << 200 << QByteArray(R"({"status":"success"})");
        QTest::newRow("product not an object")
            << 200 << QByteArray(R"({"status":"success","product":"x"})");
        // The body is a genuine not-found answer, but it came with 200, so it is refused as
        // contradictory.
        QTest::newRow("failure with 200") << 200 << notFound();
        QTest::newRow("404 page of a proxy") << 404 << QByteArray("<html>Not Found</html>");
        QTest::newRow("404 of another kind")
            << 404 << QByteArray(R"({"status":"failure","result":{"id":"no_route"}})");
        // The reverse case: a complete product is refused because the status says 404.
        QTest::newRow("found with 404") << 404 << found();
    }
    void badAnswersRaise()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QVERIFY_THROWS_EXCEPTION(Error, mapOpenFoodFactsAnswer(status, body, u"p"_s));
    }

    // Every line the mapping writes has a row of the tag dictionary's file
    // (the product's lines one marked "off:"): none is dropped on storing.
    void everyLineHasItsTag()
    {
        // Every field is filled so that the mapping writes as many kinds of line as it can. A
        // newly mapped field needs a value here to be covered.
        OffProduct p;
        p.code = u"4601234567893"_s;
        p.productName = u"Name"_s;
        p.genericName = u"Generic"_s;
        p.brands = u"Brand"_s;
        p.quantity = u"1 kg"_s;
        p.packaging = u"Box"_s;
        p.categories = u"Food"_s;
        p.countriesTags = {u"en:russia"_s};
        p.manufacturingPlaces = u"Moscow"_s;
        p.imageFrontUrl = u"https://images.openfoodfacts.org/p.jpg"_s;
        p.gs1PartyName = u"Owner"_s;
        p.gs1Gln = u"4600000000000"_s;
        const ProductAnswer a = mapOffProduct(p, u"https://world.openfoodfacts.org/product/1"_s);
        QStringList all, marked;
        // Two sets of names: the whole dictionary, and the tags of this source. Company lines use
        // general tags such as gln, so they are looked up in the first set.
        for (const TTag &tag : builtTags())
            all << tag.name;
        for (const TTag &tag : openFoodFactsTags())
            marked << tag.name;
        QVERIFY(marked.contains(openFoodFactsPictureTag()) &&
                marked.contains(openFoodFactsSourceTag()));
        for (const TaggedLine &line : a.company)
            QVERIFY2(all.contains(line.tag), qPrintable(line.tag));
        for (const TaggedLine &line : a.item + QList{a.attribution})
            QVERIFY2(marked.contains(line.tag), qPrintable(line.tag));
        // Keeps the loop above from passing on an almost empty list. Eight lines are expected from
        // the product's fields, the generic name giving none while a product name exists.
        QVERIFY(a.item.size() >= 8);
    }

    // --- the service over HTTP ------------------------------------------------------

    void readsOneProduct()
    {
        FakeHttpServer server;
        server.route(kPath, {FakeHttpServer::respond(200, found(), "application/json")});
        RateLimiter budget(15);
        OpenFoodFacts source(configFor(), offFor(server), budget);
        const ProductAnswer a = source.lookup(kCode, ProxySettings{});
        QVERIFY(a.found);
        // The attribution names the page a person can open, /product/ and the code, not the API
        // path that was asked.
        QCOMPARE(a.attribution.value,
                 u"Open Food Facts (ODbL): "_s + server.url(u"/product/"_s + kCode).toString());
        QCOMPARE(server.requests.size(), 1);
        const FakeHttpServer::Request &r = server.requests[0];
        // The question mark in the comparison makes sure that the path ends right after the code
        // and a query follows.
        QVERIFY(r.requestLine.startsWith(QByteArray("GET " + kPath + '?')));
        const QUrlQuery query(QUrl(QString::fromLatin1(r.path())).query());
        QCOMPARE(query.queryItemValue(u"product_type"_s), u"all"_s);
        // The fields are compared as a list, so both their names and their order must match what
        // the source declares.
        QCOMPARE(query.queryItemValue(u"fields"_s).split(u','), openFoodFactsFields().split(u','));
        QCOMPARE(r.headers.value("user-agent"), QByteArray("Lintavo/2.0 (tests@lintavo.example)"));
        QCOMPARE(r.headers.value("accept"), QByteArray("application/json"));
    }

    void serviceAnswers_data()
    {
        QTest::addColumn<FakeHttpServer::Answer>("answer");
        QTest::addColumn<QString>("expect"); // not found, busy, error
        FakeHttpServer::Answer hang;
        hang.mode = FakeHttpServer::Mode::Hang;
        FakeHttpServer::Answer endless;
        endless.mode = FakeHttpServer::Mode::EndlessBody;
        FakeHttpServer::Answer cut;
        cut.mode = FakeHttpServer::Mode::CutBody;
        cut.body = found();
        QTest::newRow("not found") << FakeHttpServer::respond(404, notFound()) << u"not found"_s;
        QTest::newRow("429") << FakeHttpServer::respond(429, "slow down") << u"busy"_s;
        QTest::newRow("503") << FakeHttpServer::respond(503, "<html>") << u"busy"_s;
        QTest::newRow("500") << FakeHttpServer::respond(500, "{}") << u"error"_s;
        QTest::newRow("empty body") << FakeHttpServer::respond(200, {}) << u"error"_s;
        QTest::newRow("truncated JSON")
            << FakeHttpServer::respond(200, found().left(100)) << u"error"_s;
        QTest::newRow("array") << FakeHttpServer::respond(200, "[1,2]") << u"error"_s;
        // JSON allows leading spaces, so this body would parse and yield a product. The error
        // therefore has to come from a limit on size.
        QTest::newRow("50 MB") << FakeHttpServer::respond(200, QByteArray(50 * 1024 * 1024, ' ') +
                                                                   found())
                               << u"error"_s;
        // Such a body has no end to wait for, so the lookup has to give up by itself.
        QTest::newRow("endless body") << endless << u"error"_s;
        QTest::newRow("connection cut") << cut << u"error"_s;
        QTest::newRow("never answers") << hang << u"error"_s;
    }
    void serviceAnswers()
    {
        QFETCH(FakeHttpServer::Answer, answer);
        QFETCH(QString, expect);
        FakeHttpServer server;
        server.route(kPath, {answer});
        RateLimiter budget(15);
        // The short timeout matters for the server that hangs, which would otherwise hold the test
        // for five seconds.
        OpenFoodFacts source(configFor(1), offFor(server), budget);
        // With no waiting allowed, a lookup that would have to pause throws ServiceBusy at once
        // instead of sleeping.
        source.setMaxQueueWait(0ms);
        // The way the lookup ends is the result: a normal return must mean not found, and each
        // exception type stands for one expected word.
        try {
            const ProductAnswer a = source.lookup(kCode, ProxySettings{});
            QCOMPARE(expect, u"not found"_s);
            QVERIFY(!a.found);
        } catch (const ServiceBusy &) {
            QCOMPARE(expect, u"busy"_s);
            // The service asked for a pause: the next lookup waits for it
            // and sends nothing before.
            QVERIFY_THROWS_EXCEPTION(ServiceBusy, source.lookup(kCode, ProxySettings{}));
            // Still the one request from the first lookup, so the second stopped before reaching
            // the network.
            QCOMPARE(server.requests.size(), 1);
        } catch (const Error &) {
            QCOMPARE(expect, u"error"_s);
        }
    }

    void codeIsCheckedBeforeAnyRequest()
    {
        FakeHttpServer server;
        RateLimiter budget(15);
        OpenFoodFacts source(configFor(), offFor(server), budget);
        // Put into the path unchecked, this code would lead to another address. No route is set
        // up, because no request may arrive.
        QVERIFY_THROWS_EXCEPTION(Error, source.lookup(u"12/../34"_s, ProxySettings{}));
        QVERIFY_THROWS_EXCEPTION(Error, source.lookup(QString(), ProxySettings{}));
        QVERIFY(server.requests.isEmpty());
    }

    // The request budget holds across lookups: over it, a lookup that may not
    // wait that long is busy and sends nothing.
    void budgetIsKept()
    {
        FakeHttpServer server;
        server.route(kPath, {FakeHttpServer::respond(200, found())});
        // A budget of two: the first two lookups use it up, and the third would have to wait,
        // which a limit of 0 ms forbids.
        RateLimiter budget(2);
        OpenFoodFacts source(configFor(), offFor(server), budget);
        source.setMaxQueueWait(0ms);
        QVERIFY(source.lookup(kCode, ProxySettings{}).found);
        QVERIFY(source.lookup(kCode, ProxySettings{}).found);
        QVERIFY_THROWS_EXCEPTION(ServiceBusy, source.lookup(kCode, ProxySettings{}));
        QCOMPARE(server.requests.size(), 2);
    }

    // A redirect is followed to the same path on the same kind of address
    // (a sibling database: siblingAddresses), a few times at most; here the
    // same server asks again with another query. The same host on another
    // port is another server.
    void redirects_data()
    {
        QTest::addColumn<QString>("target"); // "again", "port", "other path", "https", "loop"
        QTest::addColumn<bool>("followed");
        QTest::newRow("same address, another query") << u"again"_s << true;
        QTest::newRow("same host, another port") << u"port"_s << false;
        QTest::newRow("another path") << u"other path"_s << false;
        QTest::newRow("another scheme") << u"https"_s << false;
        QTest::newRow("endless") << u"loop"_s << false;
    }
    void redirects()
    {
        QFETCH(QString, target);
        QFETCH(bool, followed);
        FakeHttpServer server;
        FakeHttpServer sibling;
        // The second server has good answers on both paths, so a redirect followed by mistake
        // would find a product and the expected Error would not come.
        sibling.route(kPath, {FakeHttpServer::respond(200, found())});
        sibling.route("/elsewhere", {FakeHttpServer::respond(200, found())});
        // Serves the "port" row unchanged: the host is the same, and the port alone makes it
        // another server.
        QByteArray location = sibling.url(QString::fromLatin1(kPath)).toEncoded();
        if (target == u"other path")
            location = sibling.url(u"/elsewhere"_s).toEncoded();
        else if (target == u"https")
            location.replace("http:", "https:");
        else if (target == u"loop")
            location = server.url(QString::fromLatin1(kPath)).toEncoded();
        else if (target == u"again")
            location = server.url(QString::fromLatin1(kPath)).toEncoded() + "?again=1";
        // Answers of a route are served in turn, and the last one repeats. That is why the loop
        // needs just one redirect, while this row needs the product as its second answer.
        if (target == u"again")
            server.route(kPath, {FakeHttpServer::redirect(302, location),
                                 FakeHttpServer::respond(200, found())});
        else
            server.route(kPath, {FakeHttpServer::redirect(302, location)});
        RateLimiter budget(15);
        OpenFoodFacts source(configFor(), offFor(server), budget);
        if (followed) {
            const ProductAnswer a = source.lookup(kCode, ProxySettings{});
            QVERIFY(a.found);
            QCOMPARE(a.attribution.value,
                     u"Open Food Facts (ODbL): "_s + server.url(u"/product/"_s + kCode).toString());
            // The redirect and the request that followed it, both to the same server.
            QCOMPARE(server.requests.size(), 2);
        } else {
            QVERIFY_THROWS_EXCEPTION(Error, source.lookup(kCode, ProxySettings{}));
            QVERIFY(sibling.requests.isEmpty());
            // The first request, and three redirects followed in a loop.
            QCOMPARE(server.requests.size(), target == u"loop" ? 4 : 1);
        }
    }

    // Asked for any kind of product, Open Food Facts sends a code of a
    // sibling there: followed only to a sibling named in the settings and
    // switched on, the same path asked; the answer is the sibling's (its
    // page, its name) and counts against the sibling's budget.
    void siblingAnswers_data()
    {
        QTest::addColumn<QString>("sibling");
        QTest::addColumn<bool>("followed");
        QTest::newRow("named and on") << u"on"_s << true;
        QTest::newRow("switched off") << u"off"_s << false;
        QTest::newRow("a server not named") << u"unnamed"_s << false;
        QTest::newRow("another path") << u"path"_s << false;
    }
    void siblingAnswers()
    {
        QFETCH(QString, sibling);
        QFETCH(bool, followed);
        // The food server redirects, beauty is the sibling that may be named in the settings, and
        // stranger is not named in any row.
        FakeHttpServer food;
        FakeHttpServer beauty;
        FakeHttpServer stranger;
        beauty.route(kPath, {FakeHttpServer::respond(200, found())});
        beauty.route("/elsewhere", {FakeHttpServer::respond(200, found())});
        stranger.route(kPath, {FakeHttpServer::respond(200, found())});
        QByteArray location = beauty.url(QString::fromLatin1(kPath)).toEncoded();
        if (sibling == u"unnamed")
            location = stranger.url(QString::fromLatin1(kPath)).toEncoded();
        else if (sibling == u"path")
            location = beauty.url(u"/elsewhere"_s).toEncoded();
        food.route(kPath, {FakeHttpServer::redirect(302, location)});
        RateLimiter budget(15);
        // One request is enough for the first lookup and leaves nothing for the second, while the
        // food budget of 15 stays far from its limit.
        RateLimiter beautyBudget(1);
        OpenFoodFacts source(configFor(), offFor(food), budget);
        CatalogueConfig named = offFor(beauty);
        named.catalogue = findCatalogue(u"openbeautyfacts"_s);
        // In the "off" row the sibling is still listed, so the switch itself has to stop the
        // redirect.
        named.enabled = sibling != u"off";
        // Each sibling is paired with a pointer to its own budget. The test owns that budget,
        // which must outlive its use by the source.
        source.setSiblings({{named, &beautyBudget}});
        source.setMaxQueueWait(0ms);
        if (!followed) {
            QVERIFY_THROWS_EXCEPTION(Error, source.lookup(kCode, ProxySettings{}));
            // Food was asked and sent its redirect; neither possible target may have seen a
            // request.
            QVERIFY(beauty.requests.isEmpty() && stranger.requests.isEmpty());
            return;
        }
        const ProductAnswer a = source.lookup(kCode, ProxySettings{});
        QVERIFY(a.found);
        // The caller learns which catalogue really answered, though it asked the food source.
        QCOMPARE(a.answeredBy, u"openbeautyfacts"_s);
        QCOMPARE(a.attribution.value,
                 u"Open Beauty Facts (ODbL): "_s + beauty.url(u"/product/"_s + kCode).toString());
        // The sibling's budget is spent: the next code it would answer is
        // busy there, and it is not asked.
        try {
            source.lookup(kCode, ProxySettings{});
            // Reached if the second lookup returns normally, which would mean that the sibling's
            // budget was ignored.
            QFAIL("the sibling's budget was not kept");
        } catch (const ServiceBusy &e) {
            // The message must name the sibling, because that is the service whose budget ran out.
            QVERIFY2(e.message().contains(u"Open Beauty Facts"_s), qPrintable(e.message()));
        }
        // Food was asked in both lookups, since its redirect is what leads to the sibling. Beauty
        // was asked in the first one alone.
        QCOMPARE(food.requests.size(), 2);
        QCOMPARE(beauty.requests.size(), 1);
    }

    // HTTPS with the certificate checks of the TLS backend: a certificate
    // from an authority the client trusts works; any other fails the
    // connection.
    void https()
    {
        // Makes a certificate authority and a server certificate for this test, so no outside
        // authority is needed.
        TestPki pki;
        QVERIFY(pki.make(u"Lintavo Test CA"_s));
        FakeHttpServer server(pki.server);
        server.route(kPath, {FakeHttpServer::respond(200, found())});
        RateLimiter budget(15);
        OpenFoodFacts source(configFor(), offFor(server), budget);

        // This lookup has to come before the authority is trusted; afterwards the same server is
        // accepted and the refusal could not be seen.
        QVERIFY_THROWS_EXCEPTION(Error, source.lookup(kCode, ProxySettings{}));

        // Kept in a named variable so that it lives until the end of the test; a temporary would
        // be gone before the lookup.
        const TrustedCa trusted(pki.ca);
        QVERIFY(source.lookup(kCode, ProxySettings{}).found);
        QCOMPARE(server.requests.size(), 1); // the untrusted attempt never got to a request
    }
};

// Sockets and timers need an event loop but no window, so the guiless main is enough.
QTEST_GUILESS_MAIN(TestOpenFoodFacts)
#include "tst_open_food_facts.moc"
