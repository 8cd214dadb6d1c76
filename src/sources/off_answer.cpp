/*
 * Turns a product document of the Open Food Facts family into the tagged lines the program keeps.
 * mapOpenFoodFactsAnswer checks an HTTP answer, reads its JSON into an OffProduct and hands it to
 * mapOffProduct, which picks the name, countries and picture and adds the attribution. The table
 * in offTextFields serves both the list of requested fields and the reading of them. An answer
 * that cannot be used raises Error, while a product the service does not know comes back as a
 * default ProductAnswer.
 */
#include "sources/off_answer.h"

#include "sources/catalogue.h"

#include "codes/digits.h"
#include "platform/outside_text.h"

#include "db/sql_script.h"
#include "db/tag_dictionary.h"
#include "sources/off_countries.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace lintavo {

namespace {

const QString kProductName = QStringLiteral("off:product_name");
const QString kSource = QStringLiteral("off:source");
const QString kPicture = QStringLiteral("off:image_front_url");

// A field's text as one line: kept as outside text (control characters
// removed, capped), then white space (line breaks included) folded to single
// spaces.
QString oneLineOf(const QString &text)
{
    return cleanOutsideText(text).simplified();
}

// A field of the answer as text: strings and numbers only; empty when absent
// or of another kind.
QString textOf(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    // A field sent as the number 500 becomes "500"; objects, arrays, booleans and null fall
    // through to the empty text.
    if (value.isDouble())
        return value.toVariant().toString();
    return {};
}

void addLine(QList<TaggedLine> &lines, const QString &tag, const QString &value)
{
    // Empty values make no line, so callers can pass fields without testing them first.
    if (!value.isEmpty())
        lines.append({tag, value});
}

// Marked noreturn because the checks that call it go on as if their condition held.
[[noreturn]] void malformed(const QString &why)
{
    throw Error(QStringLiteral("Неверный ответ Open Food Facts: %1").arg(why));
}

// "http(s)://host..." with no white space in it.
bool isWebAddress(const QString &text)
{
    qsizetype rest = 0;
    // 8 and 7 are the lengths of the two prefixes, so rest is the index of the host's first
    // character. A text that ends there, or goes on with another slash, has no host and is
    // refused. The prefixes must be in lower case.
    if (text.startsWith(u"https://"))
        rest = 8;
    else if (text.startsWith(u"http://"))
        rest = 7;
    else
        return false;
    if (text.size() <= rest || text.at(rest) == QLatin1Char('/'))
        return false;
    for (QChar c : text) {
        if (c.isSpace())
            return false;
    }
    return true;
}

bool isSuccess(const QString &status)
{
    // Warnings and errors reported beside a success still come with a product, so all three forms
    // are read.
    return status == u"success" || status == u"success_with_warnings" ||
           status == u"success_with_errors";
}

} // namespace

const std::vector<TTag> &openFoodFactsTags()
{
    // Declared once, in the tag dictionary's file: its rows marked "off:".
    static const std::vector<TTag> tags = builtTags(QStringLiteral("off:"));
    return tags;
}

QString openFoodFactsSourceTag()
{
    return kSource;
}

QString openFoodFactsPictureTag()
{
    return kPicture;
}

QString productPageOf(const QString &attribution)
{
    // The page follows the last ": " (an address has none).
    const qsizetype at = attribution.lastIndexOf(QStringLiteral(": "));
    // Undoes catalogueAttribution. Searching from the end lets the title or the date part hold a
    // ": " of its own; a text without one gives an empty page.
    return at < 0 ? QString() : attribution.mid(at + 2).trimmed();
}

std::span<const OffTextField> offTextFields()
{
    // Each row pairs a JSON key with the member it fills. Adding a row both requests the field and
    // reads it, but mapOffProduct must still turn the member into a line.
    static constexpr OffTextField fields[] = {
        {"code", &OffProduct::code},
        {"product_name", &OffProduct::productName},
        {"product_name_ru", &OffProduct::productNameRu},
        {"generic_name", &OffProduct::genericName},
        {"generic_name_ru", &OffProduct::genericNameRu},
        {"brands", &OffProduct::brands},
        {"quantity", &OffProduct::quantity},
        {"packaging", &OffProduct::packaging},
        {"categories", &OffProduct::categories},
        {"countries", &OffProduct::countries},
        {"manufacturing_places", &OffProduct::manufacturingPlaces},
        {"image_front_url", &OffProduct::imageFrontUrl},
        {"lang", &OffProduct::lang},
    };
    return fields;
}

qint64 offModifiedTime(double seconds)
{
    // The range is tested before the conversion, because converting a double that does not fit the
    // integer is undefined. The upper end keeps years at four digits, and 0 means that the time is
    // unknown.
    constexpr double latest = 253402300799.0; // 9999-12-31 23:59:59 UTC
    // The comparison is false for NaN too.
    if (!(seconds >= 1.0 && seconds <= latest))
        return 0;
    // Cuts off the fraction: 1700000000.9 becomes 1700000000.
    return qint64(seconds);
}

QString openFoodFactsFields()
{
    QStringList keys;
    for (const OffTextField &field : offTextFields())
        keys << QLatin1StringView(field.key.data(), qsizetype(field.key.size()));
    // These three are not plain texts, so they are outside the table and mapOpenFoodFactsAnswer
    // reads them one by one.
    keys << QStringLiteral("countries_tags") << QStringLiteral("sources_fields")
         << QStringLiteral("last_modified_t");
    return keys.join(u',');
}

ProductAnswer mapOpenFoodFactsAnswer(int httpStatus, const QByteArray &body,
                                     const QString &productPage, const QString &title)
{
    // Parsed before the HTTP status is looked at, since a 404 must carry a JSON body as well. An
    // HTML error page therefore fails here, whatever its status.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        malformed(error.errorString());
    if (!document.isObject())
        malformed(QStringLiteral("ожидался объект JSON"));
    const QJsonObject root = document.object();
    // A missing key or one of another kind gives an empty string at the end of these chains, which
    // the checks below then refuse.
    const QString status = root.value(u"status").toString();
    const QString result = root.value(u"result").toObject().value(u"id").toString();

    // Only a 404 that says in its body that the product was not found counts as an unknown code.
    // Any other 404, such as one for a wrong path, is an error, so it cannot pass for a missing
    // product.
    if (httpStatus == 404) {
        if (status == u"failure" && result == u"product_not_found")
            return ProductAnswer();
        malformed(QStringLiteral("HTTP 404 без ответа «товар не найден»"));
    }
    if (httpStatus != 200)
        malformed(QStringLiteral("HTTP %1").arg(httpStatus));
    if (!isSuccess(status))
        malformed(QStringLiteral("состояние «%1»").arg(cleanOutsideText(status, 64)));
    const QJsonValue productValue = root.value(u"product");
    if (!productValue.isObject())
        malformed(QStringLiteral("нет описания товара"));
    const QJsonObject object = productValue.toObject();
    OffProduct product;
    for (const OffTextField &field : offTextFields())
        product.*field.member =
            textOf(object, QLatin1StringView(field.key.data(), qsizetype(field.key.size())));
    // A missing level gives an empty object, so a product without GS1 data ends with empty texts
    // and no company lines.
    const QJsonObject gs1 = object.value(u"sources_fields").toObject().value(u"org-gs1").toObject();
    product.gs1PartyName = textOf(gs1, QLatin1StringView("partyName"));
    product.gs1Gln = textOf(gs1, QLatin1StringView("gln"));
    // Entries that are not strings are skipped rather than failing the whole answer.
    for (const QJsonValue tag : object.value(u"countries_tags").toArray()) {
        if (tag.isString() && !tag.toString().isEmpty())
            product.countriesTags << tag.toString();
    }
    const QJsonValue modified = object.value(u"last_modified_t");
    // A time that is not a number leaves lastModified at its initial value.
    if (modified.isDouble())
        product.lastModified = offModifiedTime(modified.toDouble());
    // No picture server is passed, so selectedFrontPicture returns nothing and only the picture
    // address in the answer itself can be used.
    return mapOffProduct(product, productPage, {}, title);
}

QString openFoodFactsPictureAddress(const QString &pictureServer, const QString &code,
                                    const QString &key, const QString &revision)
{
    QString folder = code;
    // Codes longer than 8 are filled with zeros to 13 and cut into folders: "123456789012" becomes
    // "0123456789012" and then "012/345/678/9012". Shorter codes are the folder name as they
    // stand, and a code of 14 leaves five digits in the last part.
    if (code.size() > 8) {
        const QString padded = code.rightJustified(13, u'0');
        folder = padded.left(3) + u'/' + padded.mid(3, 3) + u'/' + padded.mid(6, 3) + u'/' +
                 padded.mid(9);
    }
    QString server = pictureServer;
    // The path added below starts with its own slash.
    while (server.endsWith(u'/'))
        server.chop(1);
    return server + QStringLiteral("/images/products/") + folder + u'/' + key + u'.' + revision +
           QStringLiteral(".400.jpg");
}

namespace {

// The front picture made from the document's selected ones: the main
// language's, else the Russian, the English, the first. Empty when there is
// none whose key and revision are plain.
QString selectedFrontPicture(const OffProduct &product, const QString &pictureServer)
{
    // Key and revision become part of an address, so only "front_" with two or three small letters
    // and a number of one to nine digits are taken. The code is held to digits for the same
    // reason.
    static const QRegularExpression plainKey(QStringLiteral("^front_[a-z]{2,3}$"));
    static const QRegularExpression plainRevision(QStringLiteral("^[0-9]{1,9}$"));
    const QString code = product.code.trimmed();
    if (pictureServer.isEmpty() || !isAllDigits(code))
        return {};
    const std::pair<QString, QString> *chosen = nullptr;
    // An empty language leaves "front_", which the key pattern refuses, so the search moves on to
    // Russian.
    const QString mainLanguage = QStringLiteral("front_") + product.lang.trimmed();
    // The empty text at the end accepts any key. A picture in a preferred language whose revision
    // is not plain is passed over, and the next choice is tried.
    for (const QString &wanted :
         {mainLanguage, QStringLiteral("front_ru"), QStringLiteral("front_en"), QString()}) {
        for (const auto &front : product.frontImages) {
            if ((wanted.isEmpty() || front.first == wanted) &&
                plainKey.match(front.first).hasMatch() &&
                plainRevision.match(front.second).hasMatch()) {
                chosen = &front;
                break;
            }
        }
        if (chosen)
            break;
    }
    return chosen ? openFoodFactsPictureAddress(pictureServer, code, chosen->first, chosen->second)
                  : QString();
}

} // namespace

ProductAnswer mapOffProduct(const OffProduct &product, const QString &productPage,
                            const QString &pictureServer, const QString &title)
{
    ProductAnswer answer;
    answer.found = true;
    // The time travels by itself; the attribution below is made without a date.
    answer.modified = product.lastModified;
    // The Russian name first; then the name in the product's main language,
    // then the generic (legal) names.
    QString name;
    // The first field with text left after cleaning wins, so one that holds only spaces does not
    // hide the next. There is at most one name line.
    for (const QString *field : {&product.productNameRu, &product.productName,
                                 &product.genericNameRu, &product.genericName}) {
        name = oneLineOf(*field);
        if (!name.isEmpty())
            break;
    }
    addLine(answer.item, kProductName, name);
    // The countries in Russian from their normalised tags; the text as
    // written where there are none.
    const QString countries = product.countriesTags.isEmpty()
                                  ? product.countries
                                  : russianCountryNames(product.countriesTags);
    // The order of the rows is the order of the lines after the name. When there are country tags
    // the written text is not used, even if no Russian name comes of them; the line is then left
    // out.
    const std::pair<const QString *, const char16_t *> fields[] = {
        {&product.brands, u"off:brands"},
        {&product.quantity, u"off:quantity"},
        {&product.packaging, u"off:packaging"},
        {&product.categories, u"off:categories"},
        {&countries, u"off:countries"},
        {&product.manufacturingPlaces, u"off:manufacturing_places"},
    };
    for (const auto &[field, tag] : fields)
        addLine(answer.item, QString::fromUtf16(tag), oneLineOf(*field));
    // Only a web address is kept as the picture's address.
    if (const QString image = oneLineOf(product.imageFrontUrl); isWebAddress(image))
        addLine(answer.item, kPicture, image);
    else if (const QString made = selectedFrontPicture(product, pictureServer); !made.isEmpty())
        addLine(answer.item, kPicture, made);

    // The brand owner's data from GS1 data exchange, when the product has it.
    addLine(answer.company, QStringLiteral("partyName"), oneLineOf(product.gs1PartyName));
    // Added independently of the party name, so either line may stand without the other.
    addLine(answer.company, QStringLiteral("gln"), oneLineOf(product.gs1Gln));

    // The licence asks for the source, the licence and a link with the data.
    answer.attribution = {kSource, catalogueAttribution(title, productPage)};
    return answer;
}

} // namespace lintavo
