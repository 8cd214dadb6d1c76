#include "sources/off_answer.h"

#include "platform/outside_text.h"

#include "db/tag_dictionary.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace lintavo {

namespace {

const QString kProductName = QStringLiteral("off:product_name");
const QString kSource = QStringLiteral("off:source");

// Product field -> tag, in the order the lines are shown.
struct Field
{
    const char16_t *field;
    const char16_t *tag;
};
constexpr Field kItemFields[] = {
    {u"brands", u"off:brands"},       {u"quantity", u"off:quantity"},
    {u"packaging", u"off:packaging"}, {u"categories", u"off:categories"},
    {u"countries", u"off:countries"}, {u"manufacturing_places", u"off:manufacturing_places"},
};

// A field's text as one line: strings and numbers only, kept as outside
// text (control characters removed, capped), then white space (line breaks
// included) folded to single spaces; empty when absent or of another kind.
QString textOf(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return cleanOutsideText(value.toString()).simplified();
    if (value.isDouble())
        return value.toVariant().toString();
    return {};
}

void addLine(QList<TaggedLine> &lines, const QString &tag, const QString &value)
{
    if (!value.isEmpty())
        lines.append({tag, value});
}

[[noreturn]] void malformed(const QString &why)
{
    throw Error(QStringLiteral("Неверный ответ Open Food Facts: %1").arg(why));
}

// "http(s)://host..." with no white space in it.
bool isWebAddress(const QString &text)
{
    qsizetype rest = 0;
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
    return status == u"success" || status == u"success_with_warnings" ||
           status == u"success_with_errors";
}

} // namespace

const std::vector<TTag> &openFoodFactsTags()
{
    static const std::vector<TTag> tags{
        {310, kProductName, QStringLiteral("Наименование товара")},
        {320, QStringLiteral("off:brands"), QStringLiteral("Торговые марки")},
        {330, QStringLiteral("off:quantity"), QStringLiteral("Количество")},
        {340, QStringLiteral("off:packaging"), QStringLiteral("Упаковка")},
        {350, QStringLiteral("off:categories"), QStringLiteral("Категории")},
        {360, QStringLiteral("off:countries"), QStringLiteral("Страны продажи")},
        {370, QStringLiteral("off:manufacturing_places"), QStringLiteral("Места производства")},
        {380, QStringLiteral("off:image_front_url"), QStringLiteral("Изображение упаковки")},
        {920, kSource, QStringLiteral("Источник данных")},
    };
    return tags;
}

QString openFoodFactsFields()
{
    return QStringLiteral("code,product_name,product_name_ru,generic_name,generic_name_ru,brands,"
                          "quantity,packaging,categories,countries,manufacturing_places,"
                          "image_front_url,sources_fields");
}

ProductAnswer mapOpenFoodFactsAnswer(int httpStatus, const QByteArray &body,
                                     const QString &productPage)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        malformed(error.errorString());
    if (!document.isObject())
        malformed(QStringLiteral("ожидался объект JSON"));
    const QJsonObject root = document.object();
    const QString status = root.value(u"status").toString();
    const QString result = root.value(u"result").toObject().value(u"id").toString();

    ProductAnswer answer;
    if (httpStatus == 404) {
        if (status == u"failure" && result == u"product_not_found")
            return answer;
        malformed(QStringLiteral("HTTP 404 без ответа «товар не найден»"));
    }
    if (httpStatus != 200)
        malformed(QStringLiteral("HTTP %1").arg(httpStatus));
    if (!isSuccess(status))
        malformed(QStringLiteral("состояние «%1»").arg(cleanOutsideText(status, 64)));
    const QJsonValue productValue = root.value(u"product");
    if (!productValue.isObject())
        malformed(QStringLiteral("нет описания товара"));
    const QJsonObject product = productValue.toObject();
    answer.found = true;

    // The Russian name first; then the name in the product's main language,
    // then the generic (legal) names.
    QString name;
    for (QStringView key :
         {u"product_name_ru", u"product_name", u"generic_name_ru", u"generic_name"}) {
        name = textOf(product, key);
        if (!name.isEmpty())
            break;
    }
    addLine(answer.item, kProductName, name);
    for (const Field &f : kItemFields)
        addLine(answer.item, QString::fromUtf16(f.tag), textOf(product, QStringView(f.field)));
    // Only a web address is kept as the picture's address.
    const QString image = textOf(product, u"image_front_url");
    if (isWebAddress(image))
        addLine(answer.item, QStringLiteral("off:image_front_url"), image);

    // The brand owner's data from GS1 data exchange, when the product has it.
    const QJsonObject gs1 =
        product.value(u"sources_fields").toObject().value(u"org-gs1").toObject();
    addLine(answer.company, QStringLiteral("partyName"), textOf(gs1, u"partyName"));
    addLine(answer.company, QStringLiteral("gln"), textOf(gs1, u"gln"));

    // The licence asks for the source, the licence and a link with the data.
    answer.attribution = {kSource, QStringLiteral("Open Food Facts (ODbL): ") + productPage};
    return answer;
}

} // namespace lintavo
