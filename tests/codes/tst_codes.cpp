/*
 * Checks the helpers that turn a typed code into digits, take its numeric prefix and name the
 * country for that prefix. Three of the tests are data driven: Qt Test runs the function ending in
 * _data first, then calls its partner once for each row, which fetches the columns by name. The
 * country rows are computed from a table of ranges written out here, so expected names do not come
 * from the code under test. A fourth test spells out single cases and also chains the prefix and
 * country lookups.
 */
#include "codes/gtin.h"
#include "codes/prefix.h"

#include <QSet>
#include <QTest>

#include <algorithm>

using namespace lintavo;
using namespace Qt::StringLiterals;

class TestCodes : public QObject
{
    Q_OBJECT

private slots:
    // Every boundary of every range of the table: its first and last number
    // give its name, the numbers just outside give the next range's name or
    // none.
    void country_data()
    {
        // Both ends are inclusive, and a single number has first equal to last. The entries below
        // are filled by position, so the order of the fields matters.
        struct Range
        {
            int first;
            int last;
            QString name;
        };
        // Numbers missing from the table are expected to have no name. A name may stand in more
        // than one entry, as Япония does for 450 to 459 and 490 to 499. When a range changes in
        // the lookup, its entry here has to change with it.
        const QList<Range> table{{0, 139, u"США"_s},
                                 {200, 299, u"Внутренняя нумерация"_s},
                                 {300, 379, u"Франция"_s},
                                 {380, 380, u"Болгария"_s},
                                 {383, 383, u"Словения"_s},
                                 {385, 385, u"Хорватия"_s},
                                 {387, 387, u"Босния-Герцеговина"_s},
                                 {400, 440, u"Германия"_s},
                                 {450, 459, u"Япония"_s},
                                 {460, 469, u"Россия"_s},
                                 {470, 470, u"Кыргызстан"_s},
                                 {471, 471, u"Тайвань"_s},
                                 {474, 474, u"Эстония"_s},
                                 {475, 475, u"Латвия"_s},
                                 {476, 476, u"Азербайджан"_s},
                                 {477, 477, u"Литва"_s},
                                 {478, 478, u"Узбекистан"_s},
                                 {479, 479, u"Шри-Ланка"_s},
                                 {480, 480, u"Филиппины"_s},
                                 {481, 481, u"Белоруссия"_s},
                                 {482, 482, u"Украина"_s},
                                 {484, 484, u"Молдова"_s},
                                 {485, 485, u"Армения"_s},
                                 {486, 486, u"Грузия"_s},
                                 {487, 487, u"Казахстан"_s},
                                 {489, 489, u"Гонконг"_s},
                                 {490, 499, u"Япония"_s},
                                 {500, 509, u"Великобритания"_s},
                                 {520, 520, u"Греция"_s},
                                 {528, 528, u"Ливан"_s},
                                 {529, 529, u"Кипр"_s},
                                 {530, 530, u"Албания"_s},
                                 {531, 531, u"Македония"_s},
                                 {535, 535, u"Мальта"_s},
                                 {539, 539, u"Ирландия"_s},
                                 {540, 549, u"Бельгия, Люксембург"_s},
                                 {560, 560, u"Португалия"_s},
                                 {569, 569, u"Исландия"_s},
                                 {570, 579, u"Дания"_s},
                                 {590, 590, u"Польша"_s},
                                 {594, 594, u"Румыния"_s},
                                 {599, 599, u"Венгрия"_s},
                                 {600, 601, u"Южная Африка"_s},
                                 {603, 603, u"Гана"_s},
                                 {608, 608, u"Бахрейн"_s},
                                 {609, 609, u"Маврикий"_s},
                                 {611, 611, u"Марокко"_s},
                                 {613, 613, u"Алжир"_s},
                                 {616, 616, u"Кения"_s},
                                 {618, 618, u"Берег Слоновой Кости"_s},
                                 {619, 619, u"Тунис"_s},
                                 {621, 621, u"Сирия"_s},
                                 {622, 622, u"Египет"_s},
                                 {624, 624, u"Ливия"_s},
                                 {625, 625, u"Иордания"_s},
                                 {626, 626, u"Иран"_s},
                                 {627, 627, u"Кувейт"_s},
                                 {628, 628, u"Саудовская Аравия"_s},
                                 {629, 629, u"ОАЭ"_s},
                                 {640, 649, u"Финляндия"_s},
                                 {690, 695, u"Китай"_s},
                                 {700, 709, u"Норвегия"_s},
                                 {729, 729, u"Израиль"_s},
                                 {730, 739, u"Швеция"_s},
                                 {740, 740, u"Гватемала"_s},
                                 {741, 741, u"Сальвадор"_s},
                                 {742, 742, u"Гондурас"_s},
                                 {743, 743, u"Никарагуа"_s},
                                 {744, 744, u"Коста-Рика"_s},
                                 {745, 745, u"Панама"_s},
                                 {746, 746, u"Доминиканская республика"_s},
                                 {750, 750, u"Мексика"_s},
                                 {754, 755, u"Канада"_s},
                                 {759, 759, u"Венесуэла"_s},
                                 {760, 769, u"Швейцария"_s},
                                 {770, 770, u"Колумбия"_s},
                                 {773, 773, u"Уругвай"_s},
                                 {775, 775, u"Перу"_s},
                                 {777, 777, u"Боливия"_s},
                                 {779, 779, u"Аргентина"_s},
                                 {780, 780, u"Чили"_s},
                                 {784, 784, u"Парагвай"_s},
                                 {786, 786, u"Эквадор"_s},
                                 {789, 790, u"Бразилия"_s},
                                 {800, 839, u"Италия"_s},
                                 {840, 849, u"Испания"_s},
                                 {850, 850, u"Куба"_s},
                                 {858, 858, u"Словакия"_s},
                                 {859, 859, u"Чехия"_s},
                                 {860, 860, u"Сербия и Черногория"_s},
                                 {865, 865, u"Moнголия"_s},
                                 {867, 867, u"Северная Корея"_s},
                                 {869, 869, u"Турция"_s},
                                 {870, 879, u"Нидерланды"_s},
                                 {880, 880, u"Южная Корея"_s},
                                 {884, 884, u"Камбоджа"_s},
                                 {885, 885, u"Тайланд"_s},
                                 {888, 888, u"Сингапур"_s},
                                 {890, 890, u"Индия"_s},
                                 {893, 893, u"Вьетнам"_s},
                                 {899, 899, u"Индонезия"_s},
                                 {900, 919, u"Австрия"_s},
                                 {930, 939, u"Австралия"_s},
                                 {940, 949, u"Новая Зеландия"_s},
                                 {950, 950, u"Главный офис"_s},
                                 {955, 955, u"Малайзия"_s},
                                 {958, 958, u"Макао"_s},
                                 {977, 977, u"Периодические издания, пресса(ISSN)"_s},
                                 {978, 979, u"Книги (ISBN)"_s},
                                 {980, 980, u"Возвратные квитанции"_s},
                                 {981, 982, u"Валютные купоны"_s},
                                 {990, 999, u"Купоны"_s}};
        // The column names and types must match the QFETCH calls in country.
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("country");
        // Works out the expected name by a linear search: 455 falls in 450 to 459 and gives
        // Япония, while 445 falls in no range and gives an empty string.
        auto nameOf = [&](int n) {
            for (const Range &r : table)
                if (n >= r.first && n <= r.last)
                    return r.name;
            return QString();
        };
        // A set is used because neighbouring ranges produce the same probe: 471 is both the number
        // after 470 and the start of its own range. Without it such rows would appear twice under
        // one tag. The two starting values lie just outside 0 to 999.
        QSet<int> probes{-1, 1000};
        for (const Range &r : table)
            probes << r.first - 1 << r.first << r.last << r.last + 1;
        // The edge list: whole ranges and the gaps between them.
        for (int n = 0; n <= 139; ++n)
            probes << n;
        // This whole stretch lies between two ranges, so each of its rows expects an empty name.
        for (int n = 140; n <= 199; ++n)
            probes << n;
        // Here ranges and gaps alternate closely: 472, 473, 483 and 488 have no name although
        // their neighbours do.
        for (int n = 450; n <= 499; ++n)
            probes << n;
        // The gap in this stretch runs from 983 to 989, between two ranges that do have names.
        for (int n = 977; n <= 999; ++n)
            probes << n;
        QList<int> sorted(probes.begin(), probes.end());
        // QSet iterates in no defined order, so the probes are sorted to make the rows run in
        // ascending order.
        std::sort(sorted.begin(), sorted.end());
        // The number itself is the row's tag, so a failure names the prefix and a single row can
        // be run by it.
        for (int n : sorted)
            QTest::addRow("%d", n) << n << nameOf(n);
    }
    void country()
    {
        QFETCH(int, prefix);
        QFETCH(QString, country);
        // An empty expected name stands for a prefix without a country. QString compares a null
        // and an empty string as equal, so either result passes.
        QCOMPARE(CountryByPrefix(prefix), country);
    }

    // The edge list's named cases, spelled out.
    void edgeCases()
    {
        QCOMPARE(CountryByPrefix(0), u"США"_s);
        QCOMPARE(CountryByPrefix(140), QString());
        QCOMPARE(CountryByPrefix(455), u"Япония"_s);
        QCOMPARE(CountryByPrefix(495), u"Япония"_s);
        // 487 and 489 both have names, so this catches a range that was stretched over the single
        // number between them.
        QCOMPARE(CountryByPrefix(488), QString());
        QCOMPARE(CountryByPrefix(977), u"Периодические издания, пресса(ISSN)"_s);
        QCOMPARE(CountryByPrefix(979), u"Книги (ISBN)"_s);
        QCOMPARE(CountryByPrefix(985), QString());
        QCOMPARE(CountryByPrefix(999), u"Купоны"_s);
        // A short code is taken as the number it spells and is not padded on the right: 5 and 46
        // both fall in 0 to 139, whereas 46 read as 460 would give Россия.
        QCOMPARE(CountryByPrefix(lintavo::prefixOfCode(u"5"_s)), u"США"_s);
        QCOMPARE(CountryByPrefix(lintavo::prefixOfCode(u"46"_s)), u"США"_s);
    }

    void prefixOfCode_data()
    {
        // The literals in the rows below are plain char strings, which Qt Test stores as QString,
        // so they fit this column's type.
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("prefix");
        // Only the first three digits count: 4601234567893 gives 460.
        QTest::newRow("EAN-13") << "4601234567893" << 460;
        QTest::newRow("two digits") << "46" << 46;
        QTest::newRow("one digit") << "7" << 7;
        // The first three characters are 001, which as a number is 1, so leading zeros are cut off
        // with the rest and not skipped beforehand.
        QTest::newRow("leading zeros") << "0012345" << 1;
        // An empty code gives -1, which lies below the first range; the country test expects no
        // name for that value.
        QTest::newRow("empty") << "" << -1;
    }
    void prefixOfCode()
    {
        QFETCH(QString, code);
        QFETCH(int, prefix);
        // The namespace has to be spelled out, because inside the class the bare name finds this
        // test method first, which takes no arguments.
        QCOMPARE(lintavo::prefixOfCode(code), prefix);
    }

    // Characters that are not digits are replaced by 0 and not dropped, so the result is as long
    // as the input and the digits keep their places.
    void cleanCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("digits") << "4601234567893"
                                << "4601234567893";
        QTest::newRow("letter") << "12a"
                                << "120";
        // Traced by position: the minus becomes 0, 1 stays, the space and the dot become 0 each,
        // and 2 stays, which gives 01002.
        QTest::newRow("signs and space") << "-1 .2"
                                         << "01002";
        // The first character is a digit in Unicode but not one of 0 to 9, so it is replaced like
        // a letter. A check with QChar::isDigit would let it through and fail this row.
        QTest::newRow("non-latin digits") << QStringLiteral("٣4") << "04";
    }
    void cleanCode()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        // Qualified for the same reason as in prefixOfCode: the test method hides the function of
        // the same name.
        QCOMPARE(lintavo::cleanCode(text), code);
    }
};

// These tests need no widgets, so the guiless main creates only a QCoreApplication and the program
// can run without a display.
QTEST_GUILESS_MAIN(TestCodes)
#include "tst_codes.moc"
