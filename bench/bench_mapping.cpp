// bench_mapping DIR SECONDS: parses and maps a typical party answer and item
// answer into the lookup database of DIR, opened through the program's own
// database layer and then moved into memory, against parsing the same bytes
// into a DOM document alone.
#include "bench_common.h"
#include "db/lookup_database.h"
#include "gepir/answer_mapping.h"
#include "gepir/gepir_call.h"
#include "memory_db.h"
#include "stderr_sink.h"
#include "webservice/report_form.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>

using namespace lintavo;

namespace {

// What a registry step does with an answer: its report fields to the form,
// its lines into the database.
void store(const RegistryAnswer &answer, LineTable table, const QString &code, LookupDatabase &db,
           ReportForm &form)
{
    // Runs for every answer, including one that carries no lines.
    for (const auto &[name, value] : answer.reportFields)
        form.add(name, value);
    // An answer may hold no lines at all; the table is then left untouched instead of being handed
    // an empty list.
    if (answer.lines)
        db.replaceLines(table, code, *answer.lines);
}

// Puts the body into a SOAP envelope whose header reports one hit and return code 0, so the
// parsers get a whole message. It runs only while the two constants below are initialised, before
// main, so building the text is never part of a timing.
QByteArray envelope(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
           "  <soap:Header><gepirResponseHeader xmlns=\"http://www.gepir.org/\">"
           "<responderGln>4600000000008</responderGln><numberOfHits>1</numberOfHits>"
           "<returnCode>0</returnCode></gepirResponseHeader></soap:Header>\r\n"
           "  <soap:Body>" +
           body + "</soap:Body>\r\n</soap:Envelope>";
}

// Repeats elements on purpose of coverage: two streetAddress lines and four communicationChannel
// entries that differ only by their attribute. The Cyrillic text has to reach the parser as UTF-8,
// the encoding the envelope declares, so the source must stay in it.
const QByteArray kParty = envelope(
    "<gepirParty xmlns=\"http://www.gepir.org/\" version=\"3.0\"><partyDataLine xml:lang=\"ru\">"
    "<gln>4607001234560</gln><returnCode>0</returnCode>"
    "<informationProviderGln>4600000000008</informationProviderGln>"
    "<lastChangeDateTime>2023-05-17T10:21:00</lastChangeDateTime><gcp>4607001</gcp>"
    "<additionalPartyId>7701234567</additionalPartyId>"
    "<partyName>ООО «Торговый дом Северное сияние»</partyName>"
    "<streetAddress>ул. Ленина, д. 15, стр. 2</streetAddress><streetAddress>офис "
    "301</streetAddress>"
    "<pOBoxNumber>а/я 17</pOBoxNumber><subDivision>Московская область</subDivision>"
    "<postalCode>141070</postalCode><city>Королёв</city><countryISOCode>RU</countryISOCode>"
    "<contact><contactName>Иванов Пётр Сергеевич</contactName>"
    "<communicationChannel communicationChannelCode=\"TELEPHONE\">+7 (495) "
    "123-45-67</communicationChannel>"
    "<communicationChannel communicationChannelCode=\"TELEFAX\">+7 (495) "
    "123-45-68</communicationChannel>"
    "<communicationChannel "
    "communicationChannelCode=\"EMAIL\">info@example.ru</communicationChannel>"
    "<communicationChannel "
    "communicationChannelCode=\"WEBSITE\">https://example.ru/</communicationChannel>"
    "</contact><partyRole>INFORMATION_PROVIDER</partyRole></partyDataLine></gepirParty>");

// Belongs with the party answer: its manufacturerGln is the party's gln, and its gtin is the code
// main() stores both under. Some values sit in attributes, such as the unit LTR of netContent.
const QByteArray kItem = envelope(
    "<gepirItem xmlns=\"http://www.gepir.org/\" version=\"3.0\"><itemDataLine lang=\"ru\">"
    "<gtin>4607001234567</gtin><informationProviderGln>4600000000008</informationProviderGln>"
    "<manufacturerGln>4607001234560</manufacturerGln><itemName>Сок яблочный осветлённый</itemName>"
    "<brandName>Северное сияние</brandName><tradeItemUnitDescriptor>BASE_UNIT_OR_EACH"
    "</tradeItemUnitDescriptor><descriptiveSize>1 л</descriptiveSize>"
    "<netContent uom=\"LTR\">1</netContent><linkUri "
    "format=\"html\">https://example.ru/juice</linkUri>"
    "<classificationCode classificationSystemCode=\"GPC\">10000227</classificationCode>"
    "<lastChangeDateTime>2023-05-17T10:21:00</lastChangeDateTime></itemDataLine></gepirItem>");

} // namespace

// Runs timed rounds of 100 answers on each side until SECONDS have passed, then compares answers
// per second. Exit code 2 means missing arguments; 1 means the database could not be prepared or
// nothing was stored.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_mapping DIR SECONDS\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    // atof gives 0 for text that is not a number. The floor of 0.05 s makes sure at least one
    // round runs, so the divisions at the end have a time above zero.
    const double seconds = std::max(0.05, std::atof(argv[2]));
    StderrSink sink;
    LookupDatabase db(sink);
    if (!db.openDatabase(dir))
        return 1;
    // The layer has to open the files first, because the move works on its connection. Storing
    // then happens in memory, which keeps disk writes out of the figure.
    if (!moveIntoMemory(db.connection())) {
        std::fprintf(stderr, "bench_mapping: cannot move the database into memory\n");
        return 1;
    }
    // Needed before the loop, since parsePartyAnswer() is handed db.tags() on each turn.
    db.loadTags();
    const QString code = QStringLiteral("4607001234567");

    // Rounds alternate between the two so that both see the same machine.
    double oursAnswers = 0, oursTime = 0, refAnswers = 0, refTime = 0;
    QElapsedTimer total;
    total.start();
    // The clock is read only between rounds, so a started round always finishes both halves and
    // the run may last somewhat longer than SECONDS.
    while (total.nsecsElapsed() < qint64(seconds * 1e9)) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 50; ++i) {
            // A fresh form for each pair of answers; a shared one would collect fields turn after
            // turn.
            ReportForm form;
            QDomDocument party;
            loadAnswer(party, kParty);
            // Both answers go under the same code but into different tables, party lines into Data
            // and item lines into Item.
            store(parsePartyAnswer(party, db.tags()), LineTable::Data, code, db, form);
            QDomDocument item;
            loadAnswer(item, kItem);
            store(parseItemAnswer(item), LineTable::Item, code, db, form);
        }
        oursTime += double(t.nsecsElapsed()) / 1e9;
        // 50 turns of one party and one item answer make 100; the reference half adds the same
        // number, so both rates rest on equal work.
        oursAnswers += 100;

        QElapsedTimer r;
        r.start();
        for (int i = 0; i < 50; ++i) {
            QDomDocument party;
            // The false turns namespace processing off, so prefixed names such as soap:Body stay
            // whole. The documents are also destroyed inside the timed loop, as they are in the
            // other half.
            party.setContent(kParty, false);
            QDomDocument item;
            item.setContent(kItem, false);
        }
        refTime += double(r.nsecsElapsed()) / 1e9;
        refAnswers += 100;
    }
    // The answers must have been stored, or the figure measures nothing.
    if (db.countLines(code) == 0) {
        std::fprintf(stderr, "bench_mapping: the party answer was not stored\n");
        return 1;
    }
    // Seconds turn into a rate: 1000 answers in 0.5 s are 2000/s, and 1000 in 0.25 s are 4000/s.
    // report() then prints the ratio 0.50, and the line after it the slowdown 2.00.
    const double ours = oursAnswers / oursTime;
    const double reference = refAnswers / refTime;
    // Throughput: the ratio is how many times slower than parsing alone.
    report("answer mapping (answers/s)", ours, reference, "ratio<=3 (reference/ours)", "1/s");
    // Printed by hand because report() divides ours by the reference, while the target of 3
    // applies to the inverse. The columns match report()'s, with the reference set to 1 and the
    // slowdown standing as both value and ratio.
    std::printf("answer mapping slowdown|%.2f|1|%.2f|<=3|x\n", reference / ours, reference / ours);
    return 0;
}
