// store_codes CONNECTION NAME ORDER ROUNDS: stores answers for the 200 codes
// 2000000000000..2000000000199 through the program's database layer, in
// order ("up") or backwards ("down"), ROUNDS times. Every line of an answer
// carries NAME and the round: five company lines and three product lines.
#include "db/lookup_database.h"
#include "recording_sink.h"

#include <QCoreApplication>
#include <cstdio>

using namespace lintavo;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    lintavo::test::RecordingSink sink;
    LookupDatabase db(sink);
    if (!db.open(DatabaseTarget::postgresql(QString::fromLocal8Bit(argv[1]))))
        return 1;
    db.loadTags();
    const QString name = QString::fromLocal8Bit(argv[2]);
    const bool up = qstrcmp(argv[3], "up") == 0;
    const int rounds = QByteArray(argv[4]).toInt();
    bool stored = true;
    for (int round = 1; stored && round <= rounds; ++round) {
        for (int k = 0; stored && k < 200; ++k) {
            const int i = up ? k : 199 - k;
            const QString code = QStringLiteral("2000000000%1").arg(i, 3, 10, QLatin1Char('0'));
            const QString answer = QStringLiteral("%1%2").arg(name).arg(round);
            QList<TaggedLine> company, item;
            for (int n = 0; n < 5; ++n)
                company.append(
                    {QStringLiteral("partyName"), answer + QStringLiteral(" %1").arg(n)});
            for (int n = 0; n < 3; ++n)
                item.append({QStringLiteral("itemName"), answer + QStringLiteral(" %1").arg(n)});
            stored = db.replaceCode(code, company, item) == 5;
        }
    }
    for (const auto &box : sink.boxes)
        std::fprintf(stderr, "%s\n", qPrintable(box.second));
    return stored && sink.boxes.isEmpty() ? 0 : 1;
}
