#include "offimport/export_line.h"

#include <simdjson.h>

#include <string_view>

namespace lintavo {

namespace sj = simdjson::ondemand;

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
        out = QString::fromUtf8(text.data(), qsizetype(text.size()));
    } else if (type == sj::json_type::number) {
        std::string_view raw = value.raw_json_token();
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' ||
                                raw.back() == '\r'))
            raw.remove_suffix(1);
        out = QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    }
    return true;
}

bool readGs1(sj::value value, OffProduct &product)
{
    sj::object sources;
    if (value.get_object().get(sources))
        return true; // not an object: nothing of it is read
    for (auto source : sources) {
        sj::field field;
        if (std::move(source).get(field))
            return false;
        std::string_view key;
        if (field.unescaped_key().get(key))
            return false;
        if (key != "org-gs1")
            continue;
        sj::object gs1;
        if (field.value().get_object().get(gs1))
            continue;
        for (auto entry : gs1) {
            sj::field f;
            if (std::move(entry).get(f))
                return false;
            std::string_view name;
            if (f.unescaped_key().get(name))
                return false;
            if (name == "partyName" && !textOf(f.value(), product.gs1PartyName))
                return false;
            if (name == "gln" && !textOf(f.value(), product.gs1Gln))
                return false;
        }
    }
    return true;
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
        if (!tag.isEmpty())
            tags << tag;
    }
    return true;
}

// The selected front pictures of images ("front_fr": {"rev": "12", ...}).
bool readImages(sj::value value, OffProduct &product)
{
    sj::object images;
    if (value.get_object().get(images))
        return true; // not an object: nothing of it is read
    for (auto entry : images) {
        sj::field field;
        if (std::move(entry).get(field))
            return false;
        std::string_view key;
        if (field.unescaped_key().get(key))
            return false;
        if (!key.starts_with("front_"))
            continue;
        sj::object image;
        if (field.value().get_object().get(image))
            continue;
        for (auto part : image) {
            sj::field f;
            if (std::move(part).get(f))
                return false;
            std::string_view name;
            if (f.unescaped_key().get(name))
                return false;
            if (name != "rev")
                continue;
            QString revision;
            if (!textOf(f.value(), revision))
                return false;
            product.frontImages.append(
                {QString::fromUtf8(key.data(), qsizetype(key.size())), revision});
        }
    }
    return true;
}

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

ExportLineParser::~ExportLineParser() = default;

bool ExportLineParser::parse(const char *data, size_t length, OffProduct &product)
{
    product = OffProduct();
    sj::document document;
    if (d->parser.iterate(data, length, length + simdjson::SIMDJSON_PADDING).get(document))
        return false;
    sj::object object;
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
    if (product.code.isEmpty())
        product.code = id;
    return true;
}

} // namespace lintavo
