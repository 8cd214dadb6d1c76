/*
 * Checks the lookup helpers that turn a typed code into digits, digits into a numeric prefix and a
 * prefix into a country name. Qt Test runs each test slot once per row of the slot with the same
 * name plus _data, and QFETCH reads the columns by name. A column's name and type must therefore
 * agree in both slots.
 */
#include "lookup/lookup_workflow.h"
#include "lookup/prefix.h"

#include <QTest>

using namespace lintavo;

class TestPrefix : public QObject
{
    Q_OBJECT

private slots:
    void country_data()
    {
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("country");
        QTest::newRow("first of table") << 0 << QStringLiteral("США");
        QTest::newRow("end of USA") << 139 << QStringLiteral("США");
        // An empty name means no country; QString compares null and empty as equal, so either
        // result passes.
        QTest::newRow("gap after USA") << 140 << QString();
        QTest::newRow("internal") << 250 << QStringLiteral("Внутренняя нумерация");
        QTest::newRow("single row") << 380 << QStringLiteral("Болгария");
        QTest::newRow("gap between singles") << 381 << QString();
        QTest::newRow("Germany end") << 440 << QStringLiteral("Германия");
        QTest::newRow("Russia start") << 460 << QStringLiteral("Россия");
        QTest::newRow("Russia end") << 469 << QStringLiteral("Россия");
        // Compared code point by code point: a name retyped with look-alike letters of another
        // alphabet would fail.
        QTest::newRow("Mongolia as written") << 865 << QStringLiteral("Moнголия");
        QTest::newRow("negative") << -1 << QString();
        QTest::newRow("beyond") << 1000 << QString();
    }
    void country()
    {
        QFETCH(int, prefix);
        QFETCH(QString, country);
        QCOMPARE(CountryByPrefix(prefix), country);
    }

    void prefixOfCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("prefix");
        QTest::newRow("EAN-13") << "4601234567893" << 460;
        QTest::newRow("two digits") << "46" << 46;
        QTest::newRow("one digit") << "7" << 7;
        // The first three characters, 001, are read as a number, so the zeros vanish and 1
        // remains.
        QTest::newRow("leading zeros") << "0012345" << 1;
        QTest::newRow("empty") << "" << -1;
    }
    void prefixOfCode()
    {
        QFETCH(QString, code);
        QFETCH(int, prefix);
        // Qualified because the slot of the same name hides the namespace's function.
        QCOMPARE(lintavo::prefixOfCode(code), prefix);
    }

    void cleanCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("digits") << "4601234567893"
                                << "4601234567893";
        QTest::newRow("letter") << "12a"
                                << "120";
        // One 0 for each character that is no digit: -, 1, space, point, 2 become 0, 1, 0, 0, 2,
        // so the length stays.
        QTest::newRow("signs and space") << "-1 .2"
                                         << "01002";
        QTest::newRow("non-latin digits") << QStringLiteral("٣4") << "04";
    }
    void cleanCode()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(lintavo::cleanCode(text), code);
    }
};

QTEST_GUILESS_MAIN(TestPrefix)
#include "tst_prefix.moc"
