#pragma once

#include "sources/product_source.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <span>
#include <string_view>
#include <vector>

namespace lintavo {

struct TTag;

// The tags of the lines read from the catalogues, with their descriptions:
// the rows of data/tags.sql marked "off:" (an older database gains them when
// it is opened).
const std::vector<TTag> &openFoodFactsTags();

// The tag of the attribution line (by which an import knows its lines stored
// before origins were kept).
QString openFoodFactsSourceTag();
// The tag of the line with the front picture's address.
QString openFoodFactsPictureTag();

// The product fields the mapping reads: the request asks for these only.
QString openFoodFactsFields();

// The fields of one Open Food Facts product the program reads, as text
// (numbers as they were written); an absent field is empty. Both the
// service's answer and a line of its export fill it.
struct OffProduct
{
    QString code;
    QString productNameRu, productName, genericNameRu, genericName;
    QString brands, quantity, packaging, categories, countries, manufacturingPlaces;
    QString imageFrontUrl;
    QString lang; // the product's main language
    // images: the front pictures selected per language ("front_fr") and
    // their revisions, where the document names no picture address.
    QList<std::pair<QString, QString>> frontImages;
    QString gs1PartyName, gs1Gln; // sources_fields.org-gs1
    QStringList countriesTags;    // en:russia …
    qint64 lastModified = 0;      // last_modified_t, Unix seconds; 0 unknown
};

// The product's fields that are plain text, by their key in the service's
// documents: the answer's reader and the export's both fill OffProduct from
// this one list.
struct OffTextField
{
    std::string_view key;
    QString OffProduct::*member;
};
std::span<const OffTextField> offTextFields();

// last_modified_t as written (a number or digits in a string) to Unix seconds;
// 0 (unknown) for anything that is not a time between 1970 and the year 9999 —
// a document may carry any number there.
qint64 offModifiedTime(double seconds);

// The product's page an attribution line names; empty when it names none.
QString productPageOf(const QString &attribution);

// The address of a product's selected picture on the picture server, as
// the service makes it: the code's folder (13 digits split 3/3/3/4 for codes
// longer than 8, the code itself otherwise), the picture's key and revision,
// 400 pixels.
QString openFoodFactsPictureAddress(const QString &pictureServer, const QString &code,
                                    const QString &key, const QString &revision);

// The lines of a product: its name (the Russian one first), its other
// fields, the brand owner's GS1 data as the company, and the attribution
// naming the licence, the database (title), the date of the document and
// productPage. The front picture is the document's
// address, or else made on pictureServer from its selected front pictures
// (the main language's first, then Russian, English, any). Outside text is
// cleaned here, once.
ProductAnswer mapOffProduct(const OffProduct &product, const QString &productPage,
                            const QString &pictureServer = {},
                            const QString &title = QStringLiteral("Open Food Facts"));

// Reads an Open Food Facts v3 product answer (HTTP status and body) into
// lines. productPage is the product's page for people, named in the
// attribution line. A 404 with the service's not-found answer is "not
// found"; anything else that is not a product answer raises Error.
ProductAnswer mapOpenFoodFactsAnswer(int httpStatus, const QByteArray &body,
                                     const QString &productPage,
                                     const QString &title = QStringLiteral("Open Food Facts"));

} // namespace lintavo
