// bench_off_mapping DIR SECONDS: maps an Open Food Facts product answer (the
// fields the program asks for, from a real answer) into lines and stores them
// in the lookup database of DIR, opened through the program's own database
// layer and then moved into memory, against parsing the same bytes with
// QJsonDocument alone; and the mapping without the store against the same.
#include "bench_common.h"
#include "db/lookup_database.h"
#include "memory_db.h"
#include "sources/off_answer.h"
#include "stderr_sink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace lintavo;

namespace {

// The real answer cut down to the fields the request names, as the service
// sends it then.
QByteArray requestedFieldsOnly(const QByteArray &answer)
{
    QJsonObject root = QJsonDocument::fromJson(answer).object();
    const QJsonObject product = root.value(u"product").toObject();
    QJsonObject kept;
    for (const QString &field : openFoodFactsFields().split(QLatin1Char(','))) {
        if (product.contains(field))
            kept.insert(field, product.value(field));
    }
    root.insert(u"product", kept);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_off_mapping DIR SECONDS\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    const double seconds = std::max(0.05, std::atof(argv[2]));
    QFile fixture(QStringLiteral(LINTAVO_OFF_ANSWER));
    if (!fixture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_off_mapping: no answer file\n");
        return 1;
    }
    const QByteArray answer = requestedFieldsOnly(fixture.readAll());
    StderrSink sink;
    LookupDatabase db(sink);
    if (!db.openDatabase(dir))
        return 1;
    if (!moveIntoMemory(db.connection())) {
        std::fprintf(stderr, "bench_off_mapping: cannot move the database into memory\n");
        return 1;
    }
    db.loadTags();
    const QString code = QStringLiteral("3154230805984");
    const QString page = QStringLiteral("https://world.openfoodfacts.org/product/") + code;

    // Rounds alternate between the two so that both see the same machine.
    double oursAnswers = 0, oursTime = 0, refAnswers = 0, refTime = 0, mapTime = 0;
    qsizetype lines = 0;
    QElapsedTimer total;
    total.start();
    while (total.nsecsElapsed() < qint64(seconds * 1e9)) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100; ++i) {
            const ProductAnswer a = mapOpenFoodFactsAnswer(200, answer, page);
            db.replaceCode(code, a.company + QList{a.attribution}, a.item);
        }
        oursTime += double(t.nsecsElapsed()) / 1e9;
        oursAnswers += 100;

        QElapsedTimer m;
        m.start();
        for (int i = 0; i < 100; ++i)
            lines += mapOpenFoodFactsAnswer(200, answer, page).item.size();
        mapTime += double(m.nsecsElapsed()) / 1e9;

        QElapsedTimer r;
        r.start();
        for (int i = 0; i < 100; ++i) {
            const QJsonDocument document = QJsonDocument::fromJson(answer);
            if (!document.isObject())
                return 1;
        }
        refTime += double(r.nsecsElapsed()) / 1e9;
        refAnswers += 100;
    }
    // The product must have been stored, or the figure measures nothing.
    if (db.countLines(code) < 3 || lines == 0) {
        std::fprintf(stderr, "bench_off_mapping: the product was not stored\n");
        return 1;
    }
    const double ours = oursAnswers / oursTime;
    const double reference = refAnswers / refTime;
    const double mapping = refAnswers / mapTime;
    report("Open Food Facts mapping and store (answers/s)", ours, reference,
           "ratio<=3 (reference/ours)", "1/s");
    std::printf("Open Food Facts mapping and store, slowdown|%.2f|1|%.2f|<=3|x\n", reference / ours,
                reference / ours);
    std::printf("Open Food Facts mapping alone, slowdown|%.2f|1|%.2f|-|x\n", reference / mapping,
                reference / mapping);
    return 0;
}
