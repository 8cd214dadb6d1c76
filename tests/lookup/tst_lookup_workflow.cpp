#include "db/lookup_database.h"
#include "fake_http_server.h"
#include "lookup/lookup_view.h"
#include "lookup/lookup_workflow.h"
#include "lookup/registry_lookup.h"
#include "platform/error.h"
#include "settings/settings.h"
#include "soap_answer.h"
#include "test_support.h"
#include "webservice/report_form.h"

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
    void LookupItem(const QString &, ReportForm &form, StepObserver &observer) override
    {
        observer.requestReturned(QStringLiteral("Поиск..."));
        form.add(QStringLiteral("itemName"), QStringLiteral("Thing"));
    }
    void SendLookupReport(const ReportForm &form) override
    {
        for (const auto &field : form.fields())
            reportFields << field.first + QLatin1Char('=') + field.second;
        if (reportThrows)
            throw Error(QStringLiteral("HTTP/1.1 500 Internal Server Error"));
    }
};

struct Fixture
{
    explicit Fixture(bool useLan) : db(view), workflow(db, settings, registry)
    {
        Settings s;
        s.UseLan = useLan;
        settings.set(s);
        if (!db.OpenDatabase(dir.path()))
            qFatal("cannot open the test database");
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
