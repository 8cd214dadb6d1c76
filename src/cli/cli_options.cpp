#include "cli/cli_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace lintavo {

namespace {

QString programDescription()
{
    return QStringLiteral(
        "Расшифровка штрих-кодов товаров (EAN-13 и других GTIN) из командной "
        "строки.\n\nКоманды:\n  lookup   найти коды в базе данных и в интернете "
        "(lintavo-cli lookup --help)\n  decode   прочитать штрих-коды на картинках и "
        "найти их (lintavo-cli decode --help)\n  db       создать таблицы в базе данных, "
        "перенести в неё data.db, проверить её (lintavo-cli db --help)\n  import   "
        "записать в базу данных товары из выгрузки Open Food Facts (lintavo-cli import "
        "--help)");
}

// Reads a command's own arguments (rest, its name first). True when they
// ask for its help, which command then holds. Raises UsageError.
bool parseOrHelp(QCommandLineParser &parser, const QCommandLineOption &help, const QString &program,
                 QStringList rest, CliCommand &command)
{
    rest.prepend(program);
    if (!parser.parse(rest))
        throw UsageError(parser.errorText());
    if (!parser.isSet(help))
        return false;
    command.text = parser.helpText();
    return true;
}

CliCommand parseImportCommand(const QString &program, QStringList rest)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Записывает в базу данных товары из выгрузки Open Food Facts — полной "
        "(openfoodfacts-products.jsonl.gz) или ежедневной (delta/…json.gz), сжатой gzip "
        "или нет, — чтобы их коды расшифровывались без интернета. Сохраняются только GTIN "
        "(8, 12, 13 или 14 цифр с верной контрольной цифрой, не для внутреннего обращения). "
        "Код без строк записывается; строки, записанные раньше из Open Food Facts, "
        "заменяются более новыми; строки других источников не трогаются.\n\n--update "
        "загружает с сервера ([OpenFoodFacts] ExportUrl) и записывает файлы изменений, "
        "вышедшие после последней загрузки; --full — полную выгрузку. Прерванная загрузка "
        "продолжается при следующем запуске.\n\nКод возврата: 0 — выполнено, 1 — часть "
        "строк файла не прочитана или нужна полная загрузка, 2 — ошибка, 130 и 143 — "
        "прервано сигналом (записанное остаётся)."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption countries(
        QStringLiteral("countries"),
        QStringLiteral("Только товары, которые продаются в этих странах (значения "
                       "countries_tags через запятую, например en:russia,en:belarus)."),
        QStringLiteral("список"));
    const QCommandLineOption prefixes(
        QStringLiteral("prefixes"),
        QStringLiteral("Только коды с этими префиксами GS1 (через запятую, диапазоны через "
                       "дефис, например 460-469,481)."),
        QStringLiteral("список"));
    const QCommandLineOption update(
        QStringLiteral("update"),
        QStringLiteral("Загрузить с сервера и записать новые файлы изменений (delta)."));
    const QCommandLineOption full(
        QStringLiteral("full"), QStringLiteral("Загрузить с сервера и записать полную выгрузку."));
    const QCommandLineOption keep(
        QStringLiteral("keep"),
        QStringLiteral("Оставить загруженные файлы в папке кэша после записи."));
    parser.addOptions({countries, prefixes, update, full, keep});
    parser.addPositionalArgument(QStringLiteral("import"), QStringLiteral("Команда загрузки."));
    parser.addPositionalArgument(QStringLiteral("openfoodfacts"), QStringLiteral("Источник."));
    parser.addPositionalArgument(QStringLiteral("файл"),
                                 QStringLiteral("Файлы выгрузки; «-» — стандартный ввод."),
                                 QStringLiteral("файл... | --update | --full"));
    CliCommand command;
    if (parseOrHelp(parser, help, program, rest, command))
        return command;
    const QStringList words = parser.positionalArguments().mid(1);
    if (words.value(0) != u"openfoodfacts")
        throw UsageError(QStringLiteral("import: источник — openfoodfacts"));
    command.kind = CliCommand::Kind::Import;
    command.importFiles = words.mid(1);
    command.importUpdate = parser.isSet(update);
    command.importFull = parser.isSet(full);
    command.importKeep = parser.isSet(keep);
    const bool download = command.importUpdate || command.importFull;
    if (command.importUpdate && command.importFull)
        throw UsageError(QStringLiteral("import: --update и --full вместе не указываются"));
    if (download && !command.importFiles.isEmpty())
        throw UsageError(QStringLiteral("import: с --update и --full файлы не указываются"));
    if (command.importKeep && !download)
        throw UsageError(QStringLiteral("import: --keep — только с --update или --full"));
    if (!download && command.importFiles.isEmpty())
        throw UsageError(QStringLiteral("import: не указаны файлы выгрузки (или «-»)"));
    for (const QString &country : parser.value(countries).split(u',', Qt::SkipEmptyParts))
        command.importCountries << country.trimmed();
    if (parser.isSet(countries) && command.importCountries.isEmpty())
        throw UsageError(QStringLiteral("--countries: не названо ни одной страны"));
    command.importPrefixes = parser.isSet(prefixes) ? parser.value(prefixes) : QString();
    if (parser.isSet(prefixes) && command.importPrefixes.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--prefixes: не назван ни один префикс"));
    return command;
}

CliCommand parseDatabaseCommand(const QString &program, QStringList rest)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Обслуживание базы данных, которую называет lintavo.ini ([Database]): файла data.db или "
        "базы PostgreSQL.\n\nПодкоманды:\n  init        создать таблицы, индексы и словарь "
        "тегов (повторный запуск ничего не меняет)\n  copy ФАЙЛ   перенести все коды из "
        "файла data.db; коды, которые уже есть, пропускаются\n  check       вид и версия базы, "
        "число кодов и строк, проверка целостности\n\nКод возврата: 0 — выполнено, 1 — "
        "проверка нашла ошибки, 2 — ошибка."));
    const QCommandLineOption help = parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("db"), QStringLiteral("Команда базы данных."));
    parser.addPositionalArgument(QStringLiteral("подкоманда"),
                                 QStringLiteral("init, copy ФАЙЛ или check."),
                                 QStringLiteral("init | copy ФАЙЛ | check"));
    CliCommand command;
    if (parseOrHelp(parser, help, program, rest, command))
        return command;
    const QStringList words = parser.positionalArguments().mid(1);
    const QString verb = words.value(0);
    if (verb == u"init" && words.size() == 1)
        command.kind = CliCommand::Kind::DbInit;
    else if (verb == u"check" && words.size() == 1)
        command.kind = CliCommand::Kind::DbCheck;
    else if (verb == u"copy" && words.size() == 2)
        command.kind = CliCommand::Kind::DbCopy;
    else if (verb == u"copy")
        throw UsageError(QStringLiteral("db copy: укажите один файл data.db"));
    else if (verb.isEmpty())
        throw UsageError(QStringLiteral("db: не указана подкоманда (init, copy или check)"));
    else
        throw UsageError(QStringLiteral("db: неизвестная подкоманда или лишние аргументы: %1")
                             .arg(words.join(u' ')));
    command.copyFile = words.value(1);
    return command;
}

} // namespace

CliCommand parseCommandLine(const QStringList &arguments)
{
    CliCommand command;

    QCommandLineParser top;
    top.setApplicationDescription(programDescription());
    const QCommandLineOption help = top.addHelpOption();
    const QCommandLineOption version = top.addVersionOption();
    top.addPositionalArgument(QStringLiteral("команда"),
                              QStringLiteral("lookup, decode, db или import"),
                              QStringLiteral("команда [параметры]"));
    // What follows the command is the command's own.
    top.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!top.parse(arguments))
        throw UsageError(top.errorText());
    if (top.isSet(help)) {
        command.text = top.helpText();
        return command;
    }
    if (top.isSet(version)) {
        command.kind = CliCommand::Kind::Version;
        command.text = QStringLiteral("lintavo-cli 2.0\n");
        return command;
    }
    const QStringList rest = top.positionalArguments();
    if (rest.isEmpty())
        throw UsageError(QStringLiteral("не указана команда (lintavo-cli --help)"));
    if (rest.first() == u"db")
        return parseDatabaseCommand(arguments.value(0), rest);
    if (rest.first() == u"import")
        return parseImportCommand(arguments.value(0), rest);
    const bool decode = rest.first() == u"decode";
    if (rest.first() != u"lookup" && !decode)
        throw UsageError(QStringLiteral("неизвестная команда: %1").arg(rest.first()));

    QCommandLineParser lookup;
    lookup.setApplicationDescription(
        decode ? QStringLiteral(
                     "Читает штрих-коды на картинках (EAN-13, EAN-8, UPC, GS1 DataMatrix, QR с "
                     "GS1 Digital Link) и ищет найденные коды товаров, как команда lookup. "
                     "В каждом результате — имя файла картинки.\n\nКод возврата: 0 — на "
                     "всех картинках найдены коды и все коды найдены, 1 — нет, 2 — ошибка в "
                     "командной строке или не открывается база данных.")
               : QStringLiteral(
                     "Ищет коды в базе данных data.db и, если кода там нет, в интернете — в "
                     "GEPIR, затем в Open Food Facts, — как окно программы, и сохраняет "
                     "найденное в базе. Выводит результат в порядке ввода.\n\nКоды: "
                     "только цифры, 8, 12, 13 или 14 штук, с верной контрольной цифрой; "
                     "неверный код никуда не отправляется.\n\nКод возврата: 0 — найдены все "
                     "коды, 1 — не найден или неверен хотя бы один, 2 — ошибка в командной "
                     "строке, не открывается база данных или не читается файл."));
    const QCommandLineOption lookupHelp = lookup.addHelpOption();
    const QCommandLineOption offline(QStringLiteral("offline"),
                                     QStringLiteral("Только коды из базы данных, без интернета."));
    const QCommandLineOption jobs(
        QStringLiteral("jobs"),
        QStringLiteral("Сколько кодов искать в интернете одновременно (1–32, по умолчанию 4)."),
        QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("Вид вывода: text (для человека, по умолчанию), csv или json (JSON Lines)."),
        QStringLiteral("вид"), QStringLiteral("text"));
    const QCommandLineOption input(QStringLiteral("input"),
                                   QStringLiteral("Прочитать коды из файла, по одному в строке."),
                                   QStringLiteral("файл"));
    const QCommandLineOption noLookup(
        QStringLiteral("no-lookup"),
        QStringLiteral("Только вывести прочитанное (вид символа, текст, код товара), ничего не "
                       "искать."));
    lookup.addOptions({offline, jobs, format});
    if (decode) {
        lookup.addOption(noLookup);
        lookup.addPositionalArgument(QStringLiteral("decode"),
                                     QStringLiteral("Команда чтения картинок."));
        lookup.addPositionalArgument(QStringLiteral("картинка"),
                                     QStringLiteral("Файлы картинок (PNG, JPEG, BMP, GIF...)."),
                                     QStringLiteral("картинка..."));
    } else {
        lookup.addOption(input);
        lookup.addPositionalArgument(QStringLiteral("lookup"), QStringLiteral("Команда поиска."));
        lookup.addPositionalArgument(
            QStringLiteral("код"),
            QStringLiteral("Коды для поиска; «-» — читать коды со стандартного ввода, по одному в "
                           "строке (пустые строки и строки с «#» в начале пропускаются)."),
            QStringLiteral("[код...]"));
    }
    QStringList lookupArguments = rest;
    lookupArguments.prepend(arguments.value(0));
    if (!lookup.parse(lookupArguments))
        throw UsageError(lookup.errorText());
    if (lookup.isSet(lookupHelp)) {
        command.text = lookup.helpText();
        return command;
    }

    command.kind = decode ? CliCommand::Kind::Decode : CliCommand::Kind::Lookup;
    command.offline = lookup.isSet(offline);
    bool ok = false;
    command.jobs = lookup.value(jobs).toInt(&ok);
    if (!ok || command.jobs < 1 || command.jobs > 32)
        throw UsageError(
            QStringLiteral("--jobs: нужно число от 1 до 32, а не «%1»").arg(lookup.value(jobs)));
    const QString kind = lookup.value(format);
    if (kind == u"text")
        command.format = OutputFormat::Text;
    else if (kind == u"csv")
        command.format = OutputFormat::Csv;
    else if (kind == u"json")
        command.format = OutputFormat::Json;
    else
        throw UsageError(QStringLiteral("--format: text, csv или json, а не «%1»").arg(kind));
    if (decode) {
        command.noLookup = lookup.isSet(noLookup);
        command.images = lookup.positionalArguments().mid(1);
        if (command.images.isEmpty())
            throw UsageError(QStringLiteral("не указаны картинки"));
        return command;
    }
    command.inputFile = lookup.value(input);
    const QStringList codes = lookup.positionalArguments().mid(1);
    for (const QString &code : codes) {
        if (code == u"-")
            command.readStdin = true;
        else
            command.codes << code.trimmed();
    }
    if (command.codes.isEmpty() && !command.readStdin && command.inputFile.isEmpty())
        throw UsageError(
            QStringLiteral("не указаны коды: дайте их аргументами, «-» или --input ФАЙЛ"));
    return command;
}

} // namespace lintavo
