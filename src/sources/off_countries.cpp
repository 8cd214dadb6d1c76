/*
 * Turns a product's country tags into one line of Russian text. Each tag loses its language
 * prefix, and what follows an English prefix is looked up in a fixed table. A name that gets no
 * Russian form there is shown in its own words, with the hyphens made spaces. Names already
 * collected are left out, so the text keeps the order in which they first appear. The table is
 * built at the first lookup and only read from then on.
 */
#include "sources/off_countries.h"

#include <QHash>

namespace lintavo {

namespace {

// The service's country tags (English names) and the names in Russian.
const QHash<QString, QString> &countryTable()
{
    // Filled by the first caller to get here; C++ makes other threads wait until the initialiser
    // is done. The table is const afterwards, so lookups need no lock.
    static const QHash<QString, QString> table = [] {
        // A key is the tag's part after "en:", in lower case and with its hyphens, since the
        // lookup compares exactly: a row keyed "united kingdom" would not answer
        // "en:united-kingdom". Two keys may share a Russian name, as czech-republic and czechia
        // do; of two rows with the same key the later would win.
        static const std::pair<const char16_t *, const char16_t *> kRows[] = {
            {u"world", u"Весь мир"},
            {u"russia", u"Россия"},
            {u"belarus", u"Беларусь"},
            {u"kazakhstan", u"Казахстан"},
            {u"ukraine", u"Украина"},
            {u"moldova", u"Молдова"},
            {u"armenia", u"Армения"},
            {u"azerbaijan", u"Азербайджан"},
            {u"georgia", u"Грузия"},
            {u"kyrgyzstan", u"Киргизия"},
            {u"tajikistan", u"Таджикистан"},
            {u"turkmenistan", u"Туркмения"},
            {u"uzbekistan", u"Узбекистан"},
            {u"mongolia", u"Монголия"},
            {u"lithuania", u"Литва"},
            {u"latvia", u"Латвия"},
            {u"estonia", u"Эстония"},
            {u"finland", u"Финляндия"},
            {u"sweden", u"Швеция"},
            {u"norway", u"Норвегия"},
            {u"denmark", u"Дания"},
            {u"iceland", u"Исландия"},
            {u"ireland", u"Ирландия"},
            {u"united-kingdom", u"Великобритания"},
            {u"france", u"Франция"},
            {u"germany", u"Германия"},
            {u"netherlands", u"Нидерланды"},
            {u"belgium", u"Бельгия"},
            {u"luxembourg", u"Люксембург"},
            {u"switzerland", u"Швейцария"},
            {u"austria", u"Австрия"},
            {u"liechtenstein", u"Лихтенштейн"},
            {u"monaco", u"Монако"},
            {u"andorra", u"Андорра"},
            {u"san-marino", u"Сан-Марино"},
            {u"spain", u"Испания"},
            {u"portugal", u"Португалия"},
            {u"italy", u"Италия"},
            {u"malta", u"Мальта"},
            {u"greece", u"Греция"},
            {u"cyprus", u"Кипр"},
            {u"poland", u"Польша"},
            {u"czech-republic", u"Чехия"},
            {u"czechia", u"Чехия"},
            {u"slovakia", u"Словакия"},
            {u"hungary", u"Венгрия"},
            {u"romania", u"Румыния"},
            {u"bulgaria", u"Болгария"},
            {u"slovenia", u"Словения"},
            {u"croatia", u"Хорватия"},
            {u"serbia", u"Сербия"},
            {u"bosnia-and-herzegovina", u"Босния и Герцеговина"},
            {u"montenegro", u"Черногория"},
            {u"north-macedonia", u"Северная Македония"},
            {u"albania", u"Албания"},
            {u"kosovo", u"Косово"},
            {u"turkey", u"Турция"},
            {u"israel", u"Израиль"},
            {u"lebanon", u"Ливан"},
            {u"jordan", u"Иордания"},
            {u"syria", u"Сирия"},
            {u"iraq", u"Ирак"},
            {u"iran", u"Иран"},
            {u"saudi-arabia", u"Саудовская Аравия"},
            {u"united-arab-emirates", u"Объединённые Арабские Эмираты"},
            {u"qatar", u"Катар"},
            {u"kuwait", u"Кувейт"},
            {u"bahrain", u"Бахрейн"},
            {u"oman", u"Оман"},
            {u"yemen", u"Йемен"},
            {u"egypt", u"Египет"},
            {u"libya", u"Ливия"},
            {u"tunisia", u"Тунис"},
            {u"algeria", u"Алжир"},
            {u"morocco", u"Марокко"},
            {u"senegal", u"Сенегал"},
            {u"cote-d-ivoire", u"Кот-д’Ивуар"},
            {u"ghana", u"Гана"},
            {u"nigeria", u"Нигерия"},
            {u"cameroon", u"Камерун"},
            {u"ethiopia", u"Эфиопия"},
            {u"kenya", u"Кения"},
            {u"south-africa", u"Южно-Африканская Республика"},
            {u"madagascar", u"Мадагаскар"},
            {u"mauritius", u"Маврикий"},
            {u"reunion", u"Реюньон"},
            {u"china", u"Китай"},
            {u"hong-kong", u"Гонконг"},
            {u"taiwan", u"Тайвань"},
            {u"japan", u"Япония"},
            {u"south-korea", u"Республика Корея"},
            {u"india", u"Индия"},
            {u"pakistan", u"Пакистан"},
            {u"bangladesh", u"Бангладеш"},
            {u"sri-lanka", u"Шри-Ланка"},
            {u"nepal", u"Непал"},
            {u"thailand", u"Таиланд"},
            {u"vietnam", u"Вьетнам"},
            {u"cambodia", u"Камбоджа"},
            {u"malaysia", u"Малайзия"},
            {u"singapore", u"Сингапур"},
            {u"indonesia", u"Индонезия"},
            {u"philippines", u"Филиппины"},
            {u"australia", u"Австралия"},
            {u"new-zealand", u"Новая Зеландия"},
            {u"new-caledonia", u"Новая Каледония"},
            {u"french-polynesia", u"Французская Полинезия"},
            {u"united-states", u"США"},
            {u"canada", u"Канада"},
            {u"mexico", u"Мексика"},
            {u"guatemala", u"Гватемала"},
            {u"costa-rica", u"Коста-Рика"},
            {u"panama", u"Панама"},
            {u"cuba", u"Куба"},
            {u"dominican-republic", u"Доминиканская Республика"},
            {u"puerto-rico", u"Пуэрто-Рико"},
            {u"guadeloupe", u"Гваделупа"},
            {u"martinique", u"Мартиника"},
            {u"french-guiana", u"Французская Гвиана"},
            {u"colombia", u"Колумбия"},
            {u"venezuela", u"Венесуэла"},
            {u"ecuador", u"Эквадор"},
            {u"peru", u"Перу"},
            {u"bolivia", u"Боливия"},
            {u"brazil", u"Бразилия"},
            {u"paraguay", u"Парагвай"},
            {u"uruguay", u"Уругвай"},
            {u"argentina", u"Аргентина"},
            {u"chile", u"Чили"},
        };
        QHash<QString, QString> t;
        // fromUtf16 gets no length here, so it reads up to the zero that ends each literal.
        for (const auto &[tag, name] : kRows)
            t.insert(QString::fromUtf16(tag), QString::fromUtf16(name));
        return t;
    }();
    return table;
}

} // namespace

// For example, "en:czechia", "en:czech-republic", "fr:belgique" and "en:papua-new-guinea" give
// «Чехия, belgique, papua new guinea»: the second repeats a name, the third is not English, the
// fourth has no row.
QString russianCountryNames(const QStringList &tags)
{
    QStringList names;
    for (const QString &tag : tags) {
        // "en:france"; a tag in another language ("fr:belgique") is named as
        // it is written.
        const qsizetype colon = tag.indexOf(u':');
        // Without a colon indexOf gives -1, so mid(0) takes the whole tag; with several colons
        // only the part up to the first is cut. Trimming lets "en: france" find its row too.
        const QString name = tag.mid(colon + 1).trimmed();
        // A bare "en:" leaves nothing to show; kept, it would put an empty place between two
        // commas.
        if (name.isEmpty())
            continue;
        // The prefix is tested on the tag itself, so a plain "russia" is not looked up and stays
        // as it is. For an unknown key value() gives an empty string, which the next line reads as
        // "no Russian name"; a row must therefore not hold an empty one.
        const QString russian = tag.startsWith(u"en:") ? countryTable().value(name) : QString();
        // replace() changes the string in place and name is const, hence the copy.
        const QString shown = russian.isEmpty() ? QString(name).replace(u'-', u' ') : russian;
        // Compared after translation, because different tags can end in the same name; comparing
        // the tags would let «Чехия» through twice.
        if (!names.contains(shown))
            names << shown;
    }
    return names.join(QStringLiteral(", "));
}

} // namespace lintavo
