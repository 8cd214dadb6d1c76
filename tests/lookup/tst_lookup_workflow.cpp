#include "db/lookup_database.h"
#include "fake_http_server.h"
#include "lookup/lookup_view.h"
#include "lookup/lookup_workflow.h"
#include "lookup/registry_lookup.h"
#include "platform/error.h"
#include "settings/settings.h"
#include "soap_answer.h"
#include "sources/product_source.h"
#include "test_support.h"
#include "webservice/report_form.h"

#include <QSqlQuery>
#include <QTest>
#include <functional>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// Records what the workflow does to the window.
class FakeView : public LookupView
{
public:
    QString text;
    QStringList log; // captions, enabling, cursor, results, boxes, focus
    std::function<void()> onPending;

    QString entryText() const override { return text; }
    void setFindCaption(const QString &caption) override
    {
        log << QStringLiteral("caption ") + caption;
    }
    void setFindEnabled(bool enabled) override { log << (enabled ? u"enabled"_s : u"disabled"_s); }
    void setBusyCursor(bool busy) override { log << (busy ? u"busy"_s : u"cursor"_s); }
    void processPendingEvents() override
    {
        log << QStringLiteral("pending");
        if (onPending)
            onPending();
    }
    void showResult(const QString &code) override { log << QStringLiteral("show ") + code; }
    void focusEntry() override { log << QStringLiteral("focus"); }
    void showInformation(const QString &title, const QString &text) override
    {
        log << QStringLiteral("box [%1] %2").arg(title, text);
    }
    void requestReturned(const QString &caption) override { setFindCaption(caption); }
    void codeFound(const QString &code) override { log << QStringLiteral("history ") + code; }

    QStringList boxes() const { return log.filter(QStringLiteral("box [")); }
};

// A registry whose answers the test sets.
class FakeRegistry : public RegistrySteps
{
public:
    int partyResult = 0;
    bool partyThrows = false;
    bool reportThrows = false;
    int partyCalls = 0;
    QStringList reportFields;

    int LookupParty(const QString &code, ReportForm &form, StepObserver &observer) override
    {
        ++partyCalls;
        if (partyThrows)
            throw Error(QStringLiteral("connection refused"));
        observer.requestReturned(QStringLiteral("Поиск."));
        form.add(QStringLiteral("partyName"), QStringLiteral("Co"));
        if (partyResult == 0)
            observer.codeFound(code);
        return partyResult;
    }
    // 1: product lines stored, 0: none, -1: the request fails.
    int itemResult = 1;
    bool LookupItem(const QString &, ReportForm &form, StepObserver &observer) override
    {
        if (itemResult < 0)
            throw Error(QStringLiteral("connection reset"));
        observer.requestReturned(QStringLiteral("Поиск..."));
        form.add(QStringLiteral("itemName"), QStringLiteral("Thing"));
        return itemResult == 1;
    }
    void SendLookupReport(const ReportForm &form) override
    {
        for (const auto &field : form.fields())
            reportFields << field.first + QLatin1Char('=') + field.second;
        if (reportThrows)
            throw Error(QStringLiteral("HTTP/1.1 500 Internal Server Error"));
    }
};

// A product source whose answer the test sets.
class FakeProducts : public ProductSource
{
public:
    QString does = u"found"_s; // found, not found, busy, fails, off
    int calls = 0;

    bool enabled() const override { return does != u"off"; }
    QString name() const override { return u"fake"_s; }
    ProductAnswer lookup(const QString &, const ProxySettings &) override
    {
        ++calls;
        if (does == u"busy")
            throw ServiceBusy(u"busy, try again"_s);
        if (does == u"fails")
            throw Error(u"HTTP/1.1 500"_s);
        ProductAnswer a;
        a.found = does == u"found";
        if (a.found) {
            a.company = {{u"partyName"_s, u"Owner"_s}};
            a.item = {{u"off:product_name"_s, u"Pastry"_s}};
            a.attribution = {u"off:source"_s, u"OFF (ODbL): page"_s};
        }
        return a;
    }
};

struct Fixture
{
    explicit Fixture(bool useLan, ProductSource *products = nullptr)
        : db(view), workflow(db, settings, registry, products)
    {
        Settings s;
        s.UseLan = useLan;
        settings.set(s);
        if (!db.OpenDatabase(dir.path()) || !db.LoadTags())
            qFatal("cannot open the test database");
    }
    // "tag=value" of the code's stored lines of a table, in display order.
    QStringList stored(const QString &table) const
    {
        QSqlQuery q(db.connection());
        q.prepare(u"SELECT tag.tag_name, t.param2 FROM %1 t JOIN tag ON tag.id_tag = t.ind_name "
                  "WHERE t.gtin = ? ORDER BY t.ind_name"_s.arg(table));
        q.addBindValue(u"4601234567893"_s);
        q.exec();
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + u'=' + q.value(1).toString();
        return out;
    }
    ExeDir dir;
    FakeView view;
    FakeRegistry registry;
    SettingsModel settings;
    LookupDatabase db;
    LookupWorkflow workflow;
};

const QStringList kCleanUp{u"caption Найти"_s, u"enabled"_s, u"cursor"_s, u"focus"_s};

} // namespace

Q_DECLARE_METATYPE(lintavo::LookupOutcome)

class TestLookupWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void emptyTextDoesNothing()
    {
        Fixture f(true);
        f.view.text.clear();
        QCOMPARE(f.workflow.run(f.view), LookupOutcome::Empty);
        QVERIFY(f.view.log.isEmpty());
        QCOMPARE(f.registry.partyCalls, 0);
    }

    void storedCodeShowsWithoutRegistry()
    {
        Fixture f(true);
        f.dir.addLine(QStringLiteral("data"), QStringLiteral("4601234567893"), 10,
                      QStringLiteral("Co"));
        f.view.text = QStringLiteral("4601234567893");
        QCOMPARE(f.workflow.run(f.view), LookupOutcome::Stored);
        QCOMPARE(f.view.log, QStringList({u"disabled"_s, u"caption Поиск"_s, u"pending"_s,
                                          u"show 4601234567893"_s}) +
                                 kCleanUp);
        QCOMPARE(f.registry.partyCalls, 0);
    }

    void notStoredSearchOffNamesCountry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("country");
        QTest::newRow("two digits") << "46" << QStringLiteral("США");
        QTest::newRow("Russia") << "4601234567893" << QStringLiteral("Россия");
        QTest::newRow("no country") << "1401234567890" << QString();
        QTest::newRow("letters become zeros") << "x9" << QStringLiteral("США");
    }
    void notStoredSearchOffNamesCountry()
    {
        QFETCH(QString, text);
        QFETCH(QString, country);
        Fixture f(false);
        f.view.text = text;
        QCOMPARE(f.workflow.run(f.view), LookupOutcome::NotSearched);
        QCOMPARE(f.view.log,
                 QStringList({u"disabled"_s, u"caption Поиск"_s,
                              QStringLiteral("box [Поиск..] Детальная информация по товару не "
                                             "найдена.\r\nСтрана происхождения - ") +
                                  country}) +
                     kCleanUp);
        QCOMPARE(f.registry.partyCalls, 0);
    }

    void registryOutcomes_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<LookupOutcome>("outcome");
        QTest::newRow("found") << 0 << false << QString() << true << LookupOutcome::Found;
        QTest::newRow("bad characters")
            << 1 << false << u"box [Поиск..] Неверные или пропущенные символы кода"_s << false
            << LookupOutcome::NotFound;
        QTest::newRow("not known")
            << 5 << false
            << u"box [Поиск..] Детальная информация по товару не найдена.\r\nСтрана происхождения - Россия"_s
            << false << LookupOutcome::NotFound;
        QTest::newRow("network fails")
            << 0 << true << u"box [Ошибка] Не удаётся установить соединение с сервером."_s << false
            << LookupOutcome::Failed;
    }
    void registryOutcomes()
    {
        QFETCH(int, result);
        QFETCH(bool, fails);
        QFETCH(QString, box);
        QFETCH(bool, reported);
        QFETCH(LookupOutcome, outcome);
        Fixture f(true);
        f.registry.partyResult = result;
        f.registry.partyThrows = fails;
        f.view.text = QStringLiteral("4601234567893");
        QCOMPARE(f.workflow.run(f.view), outcome);
        QCOMPARE(f.view.boxes(), box.isEmpty() ? QStringList() : QStringList{box});
        QVERIFY(f.view.log.contains(u"show 4601234567893"_s));
        QVERIFY(f.view.log.contains(u"busy"_s));
        QCOMPARE(f.view.log.mid(f.view.log.size() - 4), kCleanUp);
        if (reported) {
            QCOMPARE(
                f.registry.reportFields,
                (QStringList{u"id_gtin=4601234567893"_s, u"partyName=Co"_s, u"itemName=Thing"_s}));
            QCOMPARE(
                f.view.log.filter(QStringLiteral("caption")),
                (QStringList{u"caption Поиск"_s, u"caption Поиск."_s, u"caption Поиск.."_s,
                             u"caption Поиск..."_s, u"caption Поиск...."_s, u"caption Найти"_s}));
        } else {
            QVERIFY(f.registry.reportFields.isEmpty());
        }
    }

    // The real registry steps over a fake router: their captions come in the
    // lookup's order, each when its request has returned, and what they read
    // is stored and reported.
    void registryLookupCaptionsAndRequests()
    {
        FakeHttpServer server;
        server.route("/GepirV3/router.asmx",
                     {FakeHttpServer::respond(
                          200, envelope(returnCode(0), partyBody("<partyDataLine><partyName>Co"
                                                                 "</partyName></partyDataLine>"))),
                      FakeHttpServer::respond(
                          200, envelope(returnCode(0), itemBody("<itemDataLine><itemName>Thing"
                                                                "</itemName></itemDataLine>")))});
        server.route("/ean/script.php", {FakeHttpServer::respond(200, "ok", "text/plain")});
        SystemConfig config;
        config.routerRussia = server.url(u"/GepirV3/router.asmx"_s).toString();
        config.serviceUrl = server.url(QString()).toString();
        ExeDir dir;
        FakeView view;
        SettingsModel settings; // internet searching on
        LookupDatabase db(view);
        QVERIFY(db.OpenDatabase(dir.path()));
        QVERIFY(db.LoadTags());
        RegistryLookup registry(db, settings, config);
        LookupWorkflow workflow(db, settings, registry);
        view.text = u"4601234567893"_s;
        QCOMPARE(workflow.run(view), LookupOutcome::Found);
        QCOMPARE(view.log.filter(QStringLiteral("caption")),
                 (QStringList{u"caption Поиск"_s, u"caption Поиск."_s, u"caption Поиск.."_s,
                              u"caption Поиск..."_s, u"caption Поиск...."_s, u"caption Найти"_s}));
        QVERIFY(view.log.indexOf(u"history 4601234567893"_s) >
                view.log.indexOf(u"caption Поиск."_s));
        QVERIFY(view.boxes().isEmpty());
        QStringList paths;
        for (const FakeHttpServer::Request &r : server.requests)
            paths << QString::fromLatin1(r.path());
        QCOMPARE(paths, (QStringList{u"/GepirV3/router.asmx"_s, u"/GepirV3/router.asmx"_s,
                                     u"/ean/script.php"_s}));
        QVERIFY(server.requests[0].headers.value("soapaction").contains("GetPartyByGTIN"));
        QVERIFY(server.requests[1].headers.value("soapaction").contains("GetItemByGTIN"));
        QVERIFY(server.requests[2].body.contains("Thing"));
        QCOMPARE(db.CountLines(u"4601234567893"_s), 1);
    }

    // The product source after the registry: asked where the registry did not
    // find the company (in its place) or found it without product lines (for
    // the product only); with the source off, everything is the registry's.
    void productSourceBesideRegistry_data()
    {
        QTest::addColumn<int>("party");      // the registry's return code; -1: it fails
        QTest::addColumn<int>("item");       // FakeRegistry::itemResult
        QTest::addColumn<QString>("source"); // FakeProducts::does
        QTest::addColumn<LookupOutcome>("outcome");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QStringList>("data");
        QTest::addColumn<QStringList>("items");
        const QString notFound =
            u"box [Поиск..] Детальная информация по товару не найдена.\r\nСтрана происхождения - Россия"_s;
        const QString noConnection = u"box [Ошибка] Не удаётся установить соединение с сервером."_s;
        const QStringList offData{u"partyName=Owner"_s, u"off:source=OFF (ODbL): page"_s};
        const QStringList offItems{u"off:product_name=Pastry"_s};
        QTest::newRow("registry fails, source finds")
            << -1 << 1 << u"found"_s << LookupOutcome::FoundByProductSource << QString() << 1
            << offData << offItems;
        QTest::newRow("registry does not know, source finds")
            << 5 << 1 << u"found"_s << LookupOutcome::FoundByProductSource << QString() << 1
            << offData << offItems;
        QTest::newRow("neither knows") << 5 << 1 << u"not found"_s << LookupOutcome::NotFound
                                       << notFound << 1 << QStringList() << QStringList();
        QTest::newRow("bad characters, source does not know")
            << 1 << 1 << u"not found"_s << LookupOutcome::NotFound
            << u"box [Поиск..] Неверные или пропущенные символы кода"_s << 1 << QStringList()
            << QStringList();
        QTest::newRow("registry fails, source does not know")
            << -1 << 1 << u"not found"_s << LookupOutcome::NotFound << notFound << 1
            << QStringList() << QStringList();
        QTest::newRow("source busy")
            << -1 << 1 << u"busy"_s << LookupOutcome::ServiceBusy
            << u"box [Поиск..] busy, try again"_s << 1 << QStringList() << QStringList();
        QTest::newRow("source fails") << 5 << 1 << u"fails"_s << LookupOutcome::Failed
                                      << noConnection << 1 << QStringList() << QStringList();
        QTest::newRow("source off, registry fails")
            << -1 << 1 << u"off"_s << LookupOutcome::Failed << noConnection << 0 << QStringList()
            << QStringList();
        QTest::newRow("registry finds all, source not asked")
            << 0 << 1 << u"found"_s << LookupOutcome::Found << QString() << 0 << QStringList()
            << QStringList();
        QTest::newRow("registry finds no product, source adds it")
            << 0 << 0 << u"found"_s << LookupOutcome::Found << QString() << 1 << QStringList()
            << QStringList{u"off:product_name=Pastry"_s, u"off:source=OFF (ODbL): page"_s};
        QTest::newRow("registry finds no product, source busy: quiet")
            << 0 << 0 << u"busy"_s << LookupOutcome::Found << QString() << 1 << QStringList()
            << QStringList();
        QTest::newRow("registry item request fails: source not asked")
            << 0 << -1 << u"found"_s << LookupOutcome::Failed << noConnection << 0 << QStringList()
            << QStringList();
    }
    void productSourceBesideRegistry()
    {
        QFETCH(int, party);
        QFETCH(int, item);
        QFETCH(QString, source);
        QFETCH(LookupOutcome, outcome);
        QFETCH(QString, box);
        QFETCH(int, calls);
        QFETCH(QStringList, data);
        QFETCH(QStringList, items);
        FakeProducts products;
        products.does = source;
        Fixture f(true, &products);
        f.registry.partyThrows = party < 0;
        f.registry.partyResult = party;
        f.registry.itemResult = item;
        f.view.text = u"4601234567893"_s;
        QCOMPARE(f.workflow.run(f.view), outcome);
        QCOMPARE(f.view.boxes(), box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(products.calls, calls);
        QCOMPARE(f.stored(u"data"_s), data);
        QCOMPARE(f.stored(u"item"_s), items);
        // A find joins the history once; only the registry's find is reported.
        const bool found = outcome == LookupOutcome::Found ||
                           outcome == LookupOutcome::FoundByProductSource ||
                           (party == 0 && item < 0);
        QCOMPARE(f.view.log.count(u"history 4601234567893"_s), found ? 1 : 0);
        QCOMPARE(f.registry.reportFields.isEmpty(), outcome != LookupOutcome::Found);
        QVERIFY(f.view.log.contains(u"show 4601234567893"_s));
        QCOMPARE(f.view.log.mid(f.view.log.size() - 4), kCleanUp);
    }

    void failedReportIsRaisedAfterCleanUp()
    {
        Fixture f(true);
        f.registry.reportThrows = true;
        f.view.text = QStringLiteral("4601234567893");
        QVERIFY_THROWS_EXCEPTION(Error, f.workflow.run(f.view));
        QVERIFY(f.view.log.contains(u"show 4601234567893"_s));
        QCOMPARE(f.view.log.mid(f.view.log.size() - 4), kCleanUp);
        QVERIFY(!f.workflow.isRunning());
    }

    void failedCountShowsSqlBoxAndRaises()
    {
        Fixture f(true);
        f.dir.exec(QStringLiteral("DROP TABLE data"));
        f.view.text = QStringLiteral("123");
        QVERIFY_THROWS_EXCEPTION(Error, f.workflow.run(f.view));
        QCOMPARE(f.view.boxes().size(), 1);
        QVERIFY(f.view.boxes()[0].startsWith(u"box [Ошибка sql запроса..]"_s));
        QCOMPARE(f.view.log.mid(f.view.log.size() - 4), kCleanUp);
        QCOMPARE(f.registry.partyCalls, 0);
    }

    void secondLookupWhileRunningIsRefused()
    {
        Fixture f(true);
        f.view.text = QStringLiteral("4601234567893");
        int nested = 0;
        f.view.onPending = [&] {
            if (nested++ == 0)
                QCOMPARE(f.workflow.run(f.view), LookupOutcome::Busy);
        };
        f.workflow.run(f.view);
        QCOMPARE(f.registry.partyCalls, 1);
        QCOMPARE(f.view.log.count(u"show 4601234567893"_s), 1);
        QVERIFY(!f.workflow.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestLookupWorkflow)
#include "tst_lookup_workflow.moc"
