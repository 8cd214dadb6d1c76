// store_loop DIR CODE: stores answers of 30 company lines for CODE again and
// again (each answer's lines carry the number of the round), until killed.
#include "db/lookup_database.h"
#include "gepir/answer_mapping.h"
#include "platform/message_sink.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <cstdio>

using namespace lintavo;

namespace {

// Parses a freshly built registry answer and stores it under one code, over and over, so that a
// parent process can kill it at any moment of a write. The database reports through Sink, which
// sends the text to stderr and so leaves stdout to the single ready line.
struct Sink : MessageSink
{
    void showInformation(const QString &, const QString &text) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    Sink sink;
    LookupDatabase db(sink);
    if (!db.openDatabase(QString::fromLocal8Bit(argv[1]) + QLatin1Char('/')))
        return 1;
    db.loadTags();
    const QString code = QString::fromLocal8Bit(argv[2]);
    // Tells the parent that the database is open and storing is about to start. The flush matters
    // because stdout into a pipe is buffered and the loop never ends.
    std::printf("ready\n");
    std::fflush(stdout);
    for (int round = 1;; ++round) {
        QByteArray lines;
        for (int i = 0; i < 30; ++i)
            lines += "<partyName>round " + QByteArray::number(round) + "</partyName>";
        QDomDocument doc;
        doc.setContent("<soap:Envelope xmlns:soap=\"x\"><soap:Body><p><partyDataLine>" + lines +
                           "</partyDataLine></p></soap:Body></soap:Envelope>",
                       false);
        const RegistryAnswer answer = parsePartyAnswer(doc, db.tags());
        db.replaceLines(LineTable::Data, code, *answer.lines);
    }
}
