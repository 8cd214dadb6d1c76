/*
 * Reads one JSON object into an OffProduct in a single forward pass with simdjson's on-demand API.
 * parse walks the top-level fields and hands each value it wants to a helper chosen by key; values
 * are decoded only when asked for, and the rest are skipped. Helpers return false for broken JSON,
 * which ends the parse, while a well-formed value of an unexpected type leaves its field as it
 * was.
 */
#include "offimport/export_line.h"

#include <simdjson.h>

#include <string_view>

namespace lintavo {

namespace sj = simdjson::ondemand;

// Kept between calls so that its buffers are reused from line to line. It serves one document at a
// time, so one ExportLineParser must not parse on two threads at once.
struct ExportLineParser::Impl
{
    sj::parser parser;
};

namespace {

// A value as text: a string as it is, a number as it was written; anything
// else is no text. False when the value is broken.
bool textOf(sj::value value, QString &out)
{
    sj::json_type type;
    if (value.type().get(type))
        return false;
    if (type == sj::json_type::string) {
        std::string_view text;
        if (value.get_string().get(text))
            return false;
        // The view points into the parser's own buffer, which the next document overwrites, hence
        // the copy.
        out = QString::fromUtf8(text.data(), qsizetype(text.size()));
    } else if (type == sj::json_type::number) {
        std::string_view raw = value.raw_json_token();
        // The raw token can carry the white space that follows the number. Taking the token rather
        // than a double keeps the digits as written: 1.50 stays "1.50".
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' ||
                                raw.back() == '\r'))
            raw.remove_suffix(1);
        out = QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    }
    return true;
}

// Calls take(key, value) for each field of an object; a value that is no
// object has none. False when the JSON is broken or take says so.
template <typename Take> bool eachField(sj::value value, const Take &take)
{
    sj::object object;
    // Failure here means another type, such as null or an array, and counts as having no fields,
    // not as an error.
    if (value.get_object().get(object))
        return true;
    for (auto entry : object) {
        sj::field field;
        if (std::move(entry).get(field))
            return false;
        std::string_view key;
        if (field.unescaped_key().get(key))
            return false;
        if (!take(key, field.value()))
            return false;
    }
    return true;
}

// sources_fields.org-gs1: the brand owner's name and GLN.
bool readGs1(sj::value value, OffProduct &product)
{
    return eachField(value, [&](std::string_view source, sj::value fields) {
        if (source != "org-gs1")
            return true;
        // Fields passed over with true are never decoded; the iteration steps over their values.
        return eachField(fields, [&](std::string_view name, sj::value v) {
            if (name == "partyName")
                return textOf(v, product.gs1PartyName);
            if (name == "gln")
                return textOf(v, product.gs1Gln);
            return true;
        });
    });
}

bool readTags(sj::value value, QStringList &tags)
{
    sj::array array;
    if (value.get_array().get(array))
        return true;
    for (auto element : array) {
        sj::value v;
        if (std::move(element).get(v))
            return false;
        QString tag;
        if (!textOf(v, tag))
            return false;
        // An element that is no text, such as null, leaves tag empty and is dropped here.
        if (!tag.isEmpty())
            tags << tag;
    }
    return true;
}

// The selected front pictures of images ("front_fr": {"rev": "12", ...}).
bool readImages(sj::value value, OffProduct &product)
{
    return eachField(value, [&](std::string_view key, sj::value image) {
        if (!key.starts_with("front_"))
            return true;
        return eachField(image, [&](std::string_view name, sj::value v) {
            if (name != "rev")
                return true;
            // Both "rev": "12" and "rev": 12 give "12" under the full key, such as front_fr. A
            // null rev still adds an entry, with an empty revision, while an image without rev
            // adds none.
            QString revision;
            if (!textOf(v, revision))
                return false;
            product.frontImages.append(
                {QString::fromUtf8(key.data(), qsizetype(key.size())), revision});
            return true;
        });
    });
}

// Takes the time as a number or as a string of digits, so 1700000000 and "1700000000" reach
// offModifiedTime as the same double. A string that is no whole number goes in as 0; other types
// leave time unchanged.
bool readTime(sj::value value, qint64 &time)
{
    sj::json_type type;
    if (value.type().get(type))
        return false;
    if (type == sj::json_type::number) {
        double d = 0;
        if (value.get_double().get(d))
            return false;
        time = offModifiedTime(d);
    } else if (type == sj::json_type::string) {
        std::string_view text;
        if (value.get_string().get(text))
            return false;
        time =
            offModifiedTime(double(QByteArray(text.data(), qsizetype(text.size())).toLongLong()));
    }
    return true;
}

} // namespace

ExportLineParser::ExportLineParser() : d(std::make_unique<Impl>()) {}

// Defined here because deleting Impl needs its complete type.
ExportLineParser::~ExportLineParser() = default;

// The caller's buffer must extend SIMDJSON_PADDING bytes beyond length, since simdjson reads past
// the end of the text. On false, product may be partly filled and should not be used.
bool ExportLineParser::parse(const char *data, size_t length, OffProduct &product)
{
    product = OffProduct();
    sj::document document;
    if (d->parser.iterate(data, length, length + simdjson::SIMDJSON_PADDING).get(document))
        return false;
    sj::object object;
    // Unlike a nested value, a top-level value that is no object fails the line.
    if (document.get_object().get(object))
        return false;
    QString id;
    for (auto entry : object) {
        sj::field field;
        if (std::move(entry).get(field))
            return false;
        std::string_view key;
        if (field.unescaped_key().get(key))
            return false;
        // Points at the string the key fills, so that id and all the plain text fields share one
        // textOf call; it stays null for keys that need their own reader or none.
        QString *text = nullptr;
        if (key == "_id") {
            text = &id;
        } else {
            for (const OffTextField &known : offTextFields()) {
                if (key == known.key) {
                    text = &(product.*known.member);
                    break;
                }
            }
        }
        if (text) {
            if (!textOf(field.value(), *text))
                return false;
        } else if (key == "countries_tags") {
            if (!readTags(field.value(), product.countriesTags))
                return false;
        } else if (key == "sources_fields") {
            if (!readGs1(field.value(), product))
                return false;
        } else if (key == "images") {
            if (!readImages(field.value(), product))
                return false;
        } else if (key == "last_modified_t") {
            if (!readTime(field.value(), product.lastModified))
                return false;
        }
    }
    // Decided after the loop because _id and code may come in either order. A code that is absent,
    // null or empty falls back to _id; with neither, the parse still succeeds with an empty code.
    if (product.code.isEmpty())
        product.code = id;
    return true;
}

} // namespace lintavo
