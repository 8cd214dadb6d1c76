/*
 * Runs barcode lookups from the entered text to the result, the stored rows and the progress told
 * on the way. Fixture joins LookupWorkflow to a test database and two scripted sources, the
 * registry first and the product database second, so an outcome can be forced by words such as
 * "busy" or "item fails". Recorder puts progress calls and database boxes into one log, which
 * makes their order testable. RegistrySession instead drives LookupSession and the real registry
 * source against a local HTTP server, covering the parsing, captions and reporting that scripted
 * answers bypass.
 */
#include "core/entered_code.h"
#include "core/lookup_session.h"
#include "db/lookup_database.h"
#include "fake_http_server.h"
#include "lookup/lookup_workflow.h"
#include "platform/error.h"
#include "platform/message_sink.h"
#include "settings/settings.h"
#include "soap_answer.h"
#include "sources/gepir_source.h"
#include "sources/source.h"
#include "test_support.h"

#include <QSqlQuery>
#include <QTest>
#include <functional>
#include <memory>

using namespace lintavo;
using namespace lintavo::test;
using namespace Qt::StringLiterals;

namespace {

// Records the database's boxes and what the lookup tells while it runs.
class Recorder : public MessageSink, public LookupProgress
{
public:
    // One list for both interfaces, so the order of events can be checked across them, and an
    // empty log shows that nothing was told at all.
    QStringList log;
    // Runs inside requestReturned, that is, while a lookup is still in progress. Left unset by
    // tests that do not need it.
    std::function<void()> onRequestReturned;

    void showInformation(const QString &title, const QString &text) override
    {
        log << QStringLiteral("box [%1] %2").arg(title, text);
    }
    void started() override { log << u"started"_s; }
    void searching() override { log << u"busy"_s; }
    // Logged with the same "caption" prefix as requestReturned, so the log gives the texts and
    // their order but not which of the two calls brought them.
    void stepStarted(const QString &caption) override { log << u"caption "_s + caption; }
    void requestReturned(const QString &caption) override
    {
        log << u"caption "_s + caption;
        // Calling an empty std::function throws, hence the check. The caption is logged first, so
        // it stands ahead of anything a nested lookup would log.
        if (onRequestReturned)
            onRequestReturned();
    }
    void codeFound(const QString &code) override { log << u"history "_s + code; }
};

// A source whose answers the test sets: one for the whole code, one for the
// product only.
class FakeSource : public Source
{
public:
    explicit FakeSource(QString name) : m_name(std::move(name)) {}
    // Read through enabled() when the workflow asks, so a test can switch the source on or off
    // after the workflow has been built.
    bool on = true;
    SourceAnswer everything;
    SourceAnswer productOnly;
    // What was wanted in each call of ask, in order. An empty list is how the tests show that a
    // source was left alone.
    QList<Wanted> asked;

    QString name() const override { return m_name; }
    QString title() const override { return m_name.toUpper(); }
    bool enabled() const override { return on; }
    SourceAnswer ask(const QString &code, Wanted wanted, LookupProgress &progress) override
    {
        // Noted before requestReturned, because the hook there may start another lookup. The code
        // is announced last, and only by an answer that knows it.
        asked << wanted;
        progress.requestReturned(m_name);
        const SourceAnswer &answer = wanted == Wanted::Everything ? everything : productOnly;
        if (answer.knowsCode)
            progress.codeFound(code);
        return answer;
    }

private:
    QString m_name;
};

SourceAnswer answer(SourceAnswer::Status status, const QString &message = {})
{
    // Fields other than status and message keep their defaults, so such an answer has no company,
    // no item and no known code.
    SourceAnswer a;
    a.status = status;
    a.message = message;
    return a;
}

// The registry as the tests set it up: "found", "no product" (found
// without product lines), "not known", "bad characters", "fails", "item
// fails" (the company found, the product request failed).
SourceAnswer registryAnswer(const QString &does)
{
    using S = SourceAnswer::Status;
    if (does == u"not known")
        return answer(S::NotFound);
    if (does == u"bad characters")
        return answer(S::NotFound, u"Неверные или пропущенные символы кода"_s);
    if (does == u"fails")
        return answer(S::Failed, connectionFailureMessage());
    // From here on the company is found. "no product" is not tested for by name: it is this answer
    // with item left unset, and a misspelt word would end up the same way.
    SourceAnswer a = answer(S::Found);
    a.knowsCode = true;
    a.company = QList<TaggedLine>{{u"partyName"_s, u"Co"_s}};
    a.reportFields = {{u"partyName"_s, u"Co"_s}};
    if (does == u"found")
        a.item = QList<TaggedLine>{{u"itemName"_s, u"Thing"_s}};
    // The status is Failed, yet company and knowsCode stay set, so the workflow still has lines to
    // store and a code for the history. reported is set in the other branch only, as this find is
    // not complete.
    if (does == u"item fails") {
        a.status = S::Failed;
        a.message = connectionFailureMessage();
    } else {
        a.reported = true;
    }
    return a;
}

// The product database: "found", "not found", "busy", "fails", "off".
void setProducts(FakeSource &products, const QString &does)
{
    using S = SourceAnswer::Status;
    products.on = does != u"off";
    // "not found" has no branch: both answers keep the defaults of SourceAnswer, which the
    // "neither knows" row expects to be treated as not found.
    if (does == u"busy") {
        products.everything = products.productOnly = answer(S::Busy, u"busy, try again"_s);
    } else if (does == u"fails") {
        products.everything = products.productOnly = answer(S::Failed, connectionFailureMessage());
    } else if (does == u"found") {
        SourceAnswer a = answer(S::Found);
        a.item = QList<TaggedLine>{{u"off:product_name"_s, u"Pastry"_s}};
        a.attribution = TaggedLine{u"off:source"_s, u"OFF (ODbL): page"_s};
        a.documentTime = 1700000000;
        // Copied before the company is added. The product-only answer thus has item, attribution
        // and time but no owner and no knowsCode, so it does not announce a code the registry has
        // already announced.
        products.productOnly = a;
        a.knowsCode = true;
        a.company = QList<TaggedLine>{{u"partyName"_s, u"Owner"_s}};
        products.everything = a;
    }
}

struct Fixture
{
    // Members are initialised in declaration order, not in the order written here, so everything
    // handed to db and workflow must be declared above them. The list of sources is in asking
    // order.
    explicit Fixture(bool useLan) : db(recorder), workflow(db, settings, {&registry, &products})
    {
        // The workflow already exists at this point, so it has to consult settings when it runs; a
        // copy made at construction would miss UseLan.
        Settings s;
        s.UseLan = useLan;
        settings.set(s);
        // QVERIFY would merely return from the constructor and let the test go on without a
        // database; qFatal ends the run.
        if (!db.openDatabase(dir.path()))
            qFatal("cannot open the test database");
        db.loadTags();
        // The starting point that tests override: the registry finds company and product, and the
        // product database is off.
        registry.everything = registryAnswer(u"found"_s);
        products.on = false;
    }
    // "tag=value" of the code's stored lines of a table, in display order.
    QStringList stored(const QString &table) const
    {
        QSqlQuery q(db.connection());
        // A table name cannot be bound as a value, so it goes in through arg, while the code is
        // bound. The inner join turns tag ids into names and leaves out a line whose id is not in
        // tag.
        q.prepare(u"SELECT tag.tag_name, t.param2 FROM %1 t JOIN tag ON tag.id_tag = t.ind_name "
                  "WHERE t.gtin = ? ORDER BY t.ind_name"_s.arg(table));
        q.addBindValue(u"4601234567893"_s);
        q.exec();
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + u'=' + q.value(1).toString();
        return out;
    }
    // "source:time" of where the code's company lines came from; empty: not kept.
    QString origin() const
    {
        QSqlQuery q(db.connection());
        q.prepare(u"SELECT source, modified FROM origin WHERE gtin = ?"_s);
        q.addBindValue(u"4601234567893"_s);
        q.exec();
        // No row gives an empty string, while a row without a document time gives "gepir:0", so
        // the two cases stay distinct.
        return q.next() ? q.value(0).toString() + u':' + q.value(1).toString() : QString();
    }
    // Declared first and so destroyed last: the directory outlives the database opened in it.
    ExeDir dir;
    Recorder recorder;
    FakeSource registry{u"gepir"_s};
    FakeSource products{u"openfoodfacts"_s};
    SettingsModel settings;
    LookupDatabase db;
    LookupWorkflow workflow;
};

// The window's session over the real registry at a fake router; the
// product databases off, internet searching on.
struct RegistrySession
{
    // config is loaded from the file that configFor writes into dir, so dir must be declared ahead
    // of it. The server's address is read here, so the server has to exist before this object.
    explicit RegistrySession(const FakeHttpServer &server)
        : config(configFor(dir, server)), db(recorder), shared(config)
    {
        // Points the report service at the fake server too. It is set before the session is made
        // from config.
        config.serviceUrl = server.url(QString()).toString();
        if (!db.openDatabase(dir.path()))
            qFatal("cannot open the test database");
        db.loadTags();
        // Made last, through a pointer, because it needs the changed config, the open database and
        // the loaded tags, none of which are ready in the initialiser list.
        session = std::make_unique<LookupSession>(config, settings, db, shared, false);
    }
    // Called while the object is still under construction; being static, it cannot touch members
    // that are not yet initialised.
    static SystemConfig configFor(const ExeDir &dir, const FakeHttpServer &server)
    {
        // The file must be on disk before load reads it. The product databases are switched off so
        // that the registry alone answers, and its router address leads to the fake server.
        writeFile(dir.file(u"lintavo.ini"_s),
                  "[OpenFoodFacts]\r\nEnabled=0\r\n[OpenBeautyFacts]\r\nEnabled=0\r\n["
                  "OpenPetFoodFacts]\r\nEnabled=0\r\n[OpenProductsFacts]\r\nEnabled=0\r\n"
                  "[Gepir]\r\nRouterRussia=" +
                      server.url(u"/GepirV3/router.asmx"_s).toEncoded() + "\r\n");
        return SystemConfig::load(dir.path());
    }
    LookupResult run(const QString &text) { return session->run(text, recorder, Entry::Field); }

    ExeDir dir;
    SystemConfig config;
    Recorder recorder;
    SettingsModel settings;
    LookupDatabase db;
    SharedSourceState shared;
    std::unique_ptr<LookupSession> session;
};

} // namespace

// Lets LookupOutcome serve as a test data column. The macro belongs at global scope, outside the
// unnamed namespace, hence the qualified name.
Q_DECLARE_METATYPE(lintavo::LookupOutcome)

class TestLookupWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void emptyTextDoesNothing()
    {
        Fixture f(true);
        const LookupResult r = f.workflow.run(QString(), f.recorder);
        QCOMPARE(r.outcome, LookupOutcome::Empty);
        QVERIFY(!r.show);
        // Not even started is told for an empty text.
        QVERIFY(f.recorder.log.isEmpty());
        QVERIFY(f.registry.asked.isEmpty());
    }

    void storedCodeShowsWithoutSources()
    {
        Fixture f(true);
        // Added after the fixture opened the database, and still seen, since the lookup counts the
        // lines when it runs. "started" without "busy" in the log shows that it ended before the
        // search.
        f.dir.addLine(u"data"_s, u"4601234567893"_s, 10, u"Co"_s);
        const LookupResult r = f.workflow.run(u"4601234567893"_s, f.recorder);
        QCOMPARE(r.outcome, LookupOutcome::Stored);
        QCOMPARE(r.source, u"stored"_s);
        QVERIFY(r.show && r.message.isEmpty() && !r.report);
        QCOMPARE(f.recorder.log, QStringList{u"started"_s});
        QVERIFY(f.registry.asked.isEmpty());
    }

    void notStoredSearchOffNamesCountry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("country");
        // 46 alone gives США, while the full code beginning with 46 gives Россия, so the country
        // does not follow from the first two digits alone.
        QTest::newRow("two digits") << "46"
                                    << "46" << QStringLiteral("США");
        QTest::newRow("Russia") << "4601234567893"
                                << "4601234567893" << QStringLiteral("Россия");
        // Without a matching country the message simply ends after the dash.
        QTest::newRow("no country") << "1401234567890"
                                    << "1401234567890" << QString();
        QTest::newRow("letters become zeros") << "x9"
                                              << "09" << QStringLiteral("США");
    }
    void notStoredSearchOffNamesCountry()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, country);
        Fixture f(false);
        // As the window's field gives it: a person's non-digits are zeros.
        const LookupResult r = f.workflow.run(enteredCode(text, Entry::Field).code, f.recorder);
        QCOMPARE(r.outcome, LookupOutcome::NotSearched);
        QCOMPARE(r.code, code);
        QCOMPARE(r.title, u"Поиск.."_s);
        QCOMPARE(r.message,
                 u"Детальная информация по товару не найдена.\r\nСтрана происхождения - "_s +
                     country);
        QVERIFY(!r.show && r.clear); // no other code's lines stay under it
        QCOMPARE(f.recorder.log, QStringList{u"started"_s});
        QVERIFY(f.registry.asked.isEmpty());
    }

    // With searching on, only a GTIN is ever sent: anything else gets the
    // bad-code box, with the right check digit where the length is a
    // GTIN's, and empties the display. A stored code is shown whatever it is.
    void onlyAGtinIsSent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("box"); // empty: the sources were asked
        const QString bad = u"Неверные или пропущенные символы кода"_s;
        // Weights 1 and 3 alternate over the first twelve digits: 24 + 3 × 31 = 117, and 3 more
        // make 120, so the digit named is 3.
        QTest::newRow("wrong check digit")
            << u"4601234567890"_s << false
            << bad + u"\r\nневерная контрольная цифра (должна быть 3)"_s;
        // Nine digits is no GTIN length, so no check digit can be suggested and the box has a
        // single line.
        QTest::newRow("piece of a scan") << u"926878604"_s << false << bad;
        QTest::newRow("two digits") << u"46"_s << false << bad;
        // The x becomes 0 before the check, giving 4601234567803. 24 + 3 × 22 = 90 is already a
        // multiple of ten, so the digit named is 0.
        QTest::newRow("letters become zeros, check wrong")
            << u"46012345678x3"_s << false
            << bad + u"\r\nневерная контрольная цифра (должна быть 0)"_s;
        // Eight digits may be either kind. As an EAN-8 the sum is 3 × 5 + 15 = 30, so the check
        // digit would be 0, and the box names that one rather than the UPC-E digit, 4.
        QTest::newRow("eight digits, neither EAN-8 nor UPC-E")
            << u"04252615"_s << false << bad + u"\r\nневерная контрольная цифра (должна быть 0)"_s;
        // A UPC-E is checked in its expanded form: 0425261 stands for 04210000526, whose sum is 3
        // × 13 + 7 = 46, so the check digit is 4. Read as an EAN-8 this code would be refused.
        QTest::newRow("UPC-E") << u"04252614"_s << false << QString();
        QTest::newRow("EAN-8") << u"04252610"_s << false << QString();
        QTest::newRow("in-store code") << u"2001234567893"_s << false << QString();
        // With fourteen digits the weights begin with 3: 3 × 32 + 24 = 120, so the check digit is
        // 0.
        QTest::newRow("GTIN-14") << u"14601234567890"_s << false << QString();
        QTest::newRow("stored with a wrong check digit") << u"4601234567890"_s << true << QString();
        QTest::newRow("stored, nine digits") << u"926878604"_s << true << QString();
    }
    void onlyAGtinIsSent()
    {
        QFETCH(QString, text);
        QFETCH(bool, stored);
        QFETCH(QString, box);
        Fixture f(true);
        // With this registry a code that passes the check ends in NotFound after one question,
        // which tells it apart from a refused code that reached no source.
        f.registry.everything = registryAnswer(u"not known"_s);
        setProducts(f.products, u"off"_s);
        if (stored)
            f.dir.addLine(u"data"_s, text, 10, u"Co"_s);
        const LookupResult r = f.workflow.run(enteredCode(text, Entry::Field).code, f.recorder);
        if (!box.isEmpty()) {
            QCOMPARE(r.outcome, LookupOutcome::Invalid);
            QCOMPARE(r.title, u"Поиск.."_s);
            QCOMPARE(r.message, box);
            QVERIFY(!r.show && r.clear && !r.report);
            QVERIFY(f.registry.asked.isEmpty());
            QVERIFY(f.products.asked.isEmpty());
        } else if (stored) {
            QCOMPARE(r.outcome, LookupOutcome::Stored);
            QVERIFY(f.registry.asked.isEmpty());
        } else {
            QCOMPARE(r.outcome, LookupOutcome::NotFound);
            QCOMPARE(f.registry.asked.size(), 1);
        }
    }

    // The sources in their order: the product database is asked where the
    // registry did not find the company (in its place), or found it without
    // product lines (for the product only); with it off, everything is the
    // registry's. A find is reported only when the registry made it.
    void sourcesInTheirOrder_data()
    {
        QTest::addColumn<QString>("registry");
        QTest::addColumn<QString>("products");
        QTest::addColumn<LookupOutcome>("outcome");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QList<Wanted>>("asked"); // of the product database
        QTest::addColumn<QStringList>("data");
        QTest::addColumn<QStringList>("items");
        const QString notFound =
            u"[Поиск..] Детальная информация по товару не найдена.\r\nСтрана происхождения - Россия"_s;
        const QString badCharacters = u"[Поиск..] Неверные или пропущенные символы кода"_s;
        const QString noConnection = u"[Ошибка] Не удаётся установить соединение с сервером."_s;
        const QStringList registryData{u"partyName=Co"_s};
        const QStringList registryItems{u"itemName=Thing"_s};
        const QStringList offData{u"partyName=Owner"_s, u"off:source=OFF (ODbL): page"_s};
        const QStringList offItems{u"off:product_name=Pastry"_s};
        // Expected calls to the product database: none, one for everything in the registry's
        // place, or one for the product alone.
        const QList<Wanted> none, all{Wanted::Everything}, product{Wanted::ProductOnly};
        const QStringList nothing;
        QTest::newRow("registry finds, products off")
            << u"found"_s << u"off"_s << LookupOutcome::Found << u"gepir"_s << QString() << none
            << registryData << registryItems;
        QTest::newRow("bad characters, products off")
            << u"bad characters"_s << u"off"_s << LookupOutcome::NotFound << QString()
            << badCharacters << none << nothing << nothing;
        QTest::newRow("not known, products off")
            << u"not known"_s << u"off"_s << LookupOutcome::NotFound << QString() << notFound
            << none << nothing << nothing;
        QTest::newRow("registry fails, products off")
            << u"fails"_s << u"off"_s << LookupOutcome::Failed << QString() << noConnection << none
            << nothing << nothing;
        QTest::newRow("registry fails, products find")
            << u"fails"_s << u"found"_s << LookupOutcome::Found << u"openfoodfacts"_s << QString()
            << all << offData << offItems;
        QTest::newRow("not known, products find")
            << u"not known"_s << u"found"_s << LookupOutcome::Found << u"openfoodfacts"_s
            << QString() << all << offData << offItems;
        QTest::newRow("neither knows")
            << u"not known"_s << u"not found"_s << LookupOutcome::NotFound << QString() << notFound
            << all << nothing << nothing;
        // The registry's own message survives when the product database does not know the code
        // either. A registry failure does not: in the next row the plain not-found text is shown
        // and the outcome is NotFound.
        QTest::newRow("bad characters kept when products do not know")
            << u"bad characters"_s << u"not found"_s << LookupOutcome::NotFound << QString()
            << badCharacters << all << nothing << nothing;
        QTest::newRow("registry fails, products do not know")
            << u"fails"_s << u"not found"_s << LookupOutcome::NotFound << QString() << notFound
            << all << nothing << nothing;
        // The later source decides: its Busy and its message replace the registry's failure.
        QTest::newRow("products busy")
            << u"fails"_s << u"busy"_s << LookupOutcome::ServiceBusy << QString()
            << u"[Поиск..] busy, try again"_s << all << nothing << nothing;
        QTest::newRow("products fail") << u"not known"_s << u"fails"_s << LookupOutcome::Failed
                                       << QString() << noConnection << all << nothing << nothing;
        QTest::newRow("registry finds all, products not asked")
            << u"found"_s << u"found"_s << LookupOutcome::Found << u"gepir"_s << QString() << none
            << registryData << registryItems;
        // The registry stays the source of the result. The attribution goes into the item table
        // with the lines it belongs to, whereas in offData it stands with the company lines.
        QTest::newRow("registry finds no product, products add it")
            << u"no product"_s << u"found"_s << LookupOutcome::Found << u"gepir"_s << QString()
            << product << registryData
            << QStringList{u"off:product_name=Pastry"_s, u"off:source=OFF (ODbL): page"_s};
        // The company is enough for a find, so trouble with the added product request changes
        // neither outcome nor source.
        QTest::newRow("registry finds no product, products busy: quiet")
            << u"no product"_s << u"busy"_s << LookupOutcome::Found << u"gepir"_s << QString()
            << product << registryData << nothing;
        // A failed product request is not the same as a missing product: the second source is not
        // asked and the outcome is Failed, though the company lines are stored and the code joins
        // the history.
        QTest::newRow("item request fails: company stays, products not asked")
            << u"item fails"_s << u"found"_s << LookupOutcome::Failed << QString() << noConnection
            << none << registryData << nothing;
    }
    void sourcesInTheirOrder()
    {
        QFETCH(QString, registry);
        QFETCH(QString, products);
        QFETCH(LookupOutcome, outcome);
        QFETCH(QString, source);
        QFETCH(QString, box);
        QFETCH(QList<Wanted>, asked);
        QFETCH(QStringList, data);
        QFETCH(QStringList, items);
        Fixture f(true);
        f.registry.everything = registryAnswer(registry);
        setProducts(f.products, products);
        const LookupResult r = f.workflow.run(u"4601234567893"_s, f.recorder);
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(r.source, source);
        QCOMPARE(box.isEmpty() ? QString() : u"["_s + r.title + u"] "_s + r.message, box);
        // Once the sources have been asked, the display is shown whatever the outcome, failures
        // included; refused and unsearched codes clear it instead.
        QVERIFY(r.show);
        QCOMPARE(f.products.asked, asked);
        QCOMPARE(f.stored(u"data"_s), data);
        QCOMPARE(f.stored(u"item"_s), items);
        // The company lines' source is kept, with its document's time, so
        // that an import replaces only its own older lines.
        QCOMPARE(f.origin(), data.isEmpty()                        ? QString()
                             : data.contains(u"partyName=Owner"_s) ? u"openfoodfacts:1700000000"_s
                                                                   : u"gepir:0"_s);
        QCOMPARE(f.recorder.log.mid(0, 2), (QStringList{u"started"_s, u"busy"_s}));
        // A find joins the history once; only the registry's full find is
        // reported, with what its answers added.
        const bool known = !data.isEmpty();
        // In the scripted answers company lines and knowsCode go together, so stored company rows
        // tell whether a history entry is due. A product-only answer must not add a second one.
        QCOMPARE(f.recorder.log.count(u"history 4601234567893"_s), known ? 1 : 0);
        QCOMPARE(bool(r.report), outcome == LookupOutcome::Found && source == u"gepir");
        // The code leads as id_gtin, followed by the source's reportFields. itemName is absent
        // because the scripted answer does not list it there, although the item is stored.
        if (r.report)
            QCOMPARE(r.report->fields(),
                     (QList<ReportForm::Field>{{u"id_gtin"_s, u"4601234567893"_s},
                                               {u"partyName"_s, u"Co"_s}}));
        QVERIFY(!f.workflow.isRunning());
    }

    // A product database that sent the code to a sibling of its family:
    // the lines are kept as the sibling's, and the result names it.
    void answerOfASibling()
    {
        Fixture f(true);
        f.registry.everything = registryAnswer(u"not known"_s);
        setProducts(f.products, u"found"_s);
        // Changes the answer to Wanted::Everything, the one used when the registry does not know
        // the code. The source's own name stays openfoodfacts, so a result built from name() would
        // fail here.
        f.products.everything.answeredBy = u"openbeautyfacts"_s;
        f.products.everything.answeredByTitle = u"Open Beauty Facts"_s;
        const LookupResult r = f.workflow.run(u"4601234567893"_s, f.recorder);
        QCOMPARE(r.outcome, LookupOutcome::Found);
        QCOMPARE(r.source, u"openbeautyfacts"_s);
        QCOMPARE(r.sourceTitle, u"Open Beauty Facts"_s);
        QCOMPARE(f.origin(), u"openbeautyfacts:1700000000"_s);
    }

    // The real registry over a fake router, in a session: the captions come
    // in the lookup's order, each when its request has returned; what it
    // read is stored and then reported. A company answer none of whose
    // lines can be stored (no tag of the dictionary, empty) is a find all
    // the same: the product is asked and the find reported.
    void registryInASession_data()
    {
        QTest::addColumn<QByteArray>("partyLine");
        QTest::addColumn<int>("companyLines");
        QTest::newRow("a company line") << QByteArray("<partyName>Co</partyName>") << 1;
        QTest::newRow("nothing to store")
            << QByteArray("<noSuchTag>x</noSuchTag><partyName></partyName>") << 0;
    }
    void registryInASession()
    {
        QFETCH(QByteArray, partyLine);
        QFETCH(int, companyLines);
        FakeHttpServer server;
        // The responses of a route are handed out in turn. Company and product requests share this
        // path, so the list has to follow the order in which the registry is asked.
        server.route("/GepirV3/router.asmx",
                     {FakeHttpServer::respond(
                          200, envelope(returnCode(0), partyBody("<partyDataLine>" + partyLine +
                                                                 "</partyDataLine>"))),
                      FakeHttpServer::respond(
                          200, envelope(returnCode(0), itemBody("<itemDataLine><itemName>Thing"
                                                                "</itemName></itemDataLine>")))});
        // The first report is accepted and the second gets status 500, which the last check of the
        // test relies on.
        server.route("/ean/script.php", {FakeHttpServer::respond(200, "ok", "text/plain"),
                                         FakeHttpServer::respond(500, "down", "text/plain")});
        RegistrySession s(server);
        Recorder &recorder = s.recorder;
        LookupDatabase &db = s.db;
        LookupSession &session = *s.session;
        const LookupResult r = s.run(u"4601234567893"_s);
        QCOMPARE(r.outcome, LookupOutcome::Found);
        QCOMPARE(r.source, u"gepir"_s);
        // The history entry stands between the first and second captions: the code is announced as
        // soon as the company answer is read, before the lookup goes on.
        QCOMPARE(recorder.log, (QStringList{u"started"_s, u"busy"_s, u"caption Поиск."_s,
                                            u"history 4601234567893"_s, u"caption Поиск.."_s,
                                            u"caption Поиск..."_s}));
        // In the second row no company line is stored, yet the result still carries its lines,
        // with the item among them.
        QCOMPARE(db.countLines(u"4601234567893"_s), companyLines);
        QVERIFY(r.lines);
        QCOMPARE(int(r.lines->company.size()), companyLines);
        QCOMPARE(r.lines->item.size(), size_t(1));
        QVERIFY(r.report);
        // run returns the report without sending it: the report path appears once among the
        // requests, and that comes from this call.
        session.sendReport(*r.report);
        QStringList paths;
        for (const FakeHttpServer::Request &request : server.requests)
            paths << QString::fromLatin1(request.path());
        QCOMPARE(paths, (QStringList{u"/GepirV3/router.asmx"_s, u"/GepirV3/router.asmx"_s,
                                     u"/ean/script.php"_s}));
        QVERIFY(server.requests[0].headers.value("soapaction").contains("GetPartyByGTIN"));
        QVERIFY(server.requests[1].headers.value("soapaction").contains("GetItemByGTIN"));
        // The real registry source adds product fields to the report, so the product name has to
        // be in the body.
        QVERIFY(server.requests[2].body.contains("Thing"));
        // A report the service refuses is raised.
        QVERIFY_THROWS_EXCEPTION(Error, session.sendReport(*r.report));
    }

    // The registry does not know the code: nothing is stored, and no record
    // of where lines came from is left without lines.
    void registryNotFoundLeavesNoOrigin()
    {
        FakeHttpServer server;
        // Return code 5 in a well-formed answer becomes NotFound, not an error.
        server.route("/GepirV3/router.asmx",
                     {FakeHttpServer::respond(200, envelope(returnCode(5), partyBody("")))});
        RegistrySession s(server);
        const LookupResult r = s.run(u"4601234567893"_s);
        QCOMPARE(r.outcome, LookupOutcome::NotFound);
        QSqlQuery q(s.db.connection());
        // Counts the whole table, so a row left under another code would be noticed as well.
        QVERIFY(q.exec(u"SELECT count(*) FROM origin"_s) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // The count fails: the result carries its error, nothing is asked.
    void failedCountIsTheResultsError()
    {
        Fixture f(true);
        f.dir.exec(QStringLiteral("DROP TABLE data"));
        // 123 is no GTIN, yet the outcome is Unreadable and not Invalid, so stored lines are
        // counted ahead of the code check. The empty log shows that started is told after a
        // successful count.
        const LookupResult r = f.workflow.run(u"123"_s, f.recorder);
        QCOMPARE(r.outcome, LookupOutcome::Unreadable);
        QVERIFY(r.error);
        QCOMPARE(r.error->statement(), u"SELECT COUNT(*) FROM data WHERE gtin = '123'"_s);
        QVERIFY(!r.show && !r.lines);
        QVERIFY(f.recorder.log.isEmpty());
        QVERIFY(f.registry.asked.isEmpty());
        // The running state must end on the error path too, or later lookups would be refused as
        // busy.
        QVERIFY(!f.workflow.isRunning());
    }

    void secondLookupWhileRunningIsRefused()
    {
        Fixture f(true);
        int nested = 0;
        f.recorder.onRequestReturned = [&] {
            // Limits the nested call to the first return. Were it accepted by mistake, its own
            // return would run the hook again, without end.
            if (nested++ == 0) {
                const LookupResult r = f.workflow.run(u"4601234567893"_s, f.recorder);
                QCOMPARE(r.outcome, LookupOutcome::Busy);
                QVERIFY(!r.show);
            }
        };
        // The product database is off here, so the outer lookup asks one question. A count of 1
        // therefore shows that the refused lookup reached no source and did not disturb the
        // running one.
        QCOMPARE(f.workflow.run(u"4601234567893"_s, f.recorder).outcome, LookupOutcome::Found);
        QCOMPARE(f.registry.asked.size(), 1);
        QVERIFY(!f.workflow.isRunning());
    }
};

// Provides the QCoreApplication whose events the HTTP exchange of the registry tests needs.
QTEST_GUILESS_MAIN(TestLookupWorkflow)
#include "tst_lookup_workflow.moc"
