#pragma once

#include "cli/batch_lookup.h"
#include "scan/image_decoder.h"

#include <QByteArray>
#include <memory>

namespace lintavo {

enum class OutputFormat
{
    Text, // for people
    Csv,  // RFC 4180, a header row, one row per stored line
    Json  // JSON Lines: one object per code
};

// What lintavo-cli writes a result of.
enum class ResultContent
{
    Codes,             // lookup: the codes looked up
    CodesFromPictures, // decode: the codes looked up, each with its picture
    Symbols            // decode --no-lookup: what each picture holds
};

// What a picture holds, without a lookup.
struct PictureSymbols
{
    QString image;
    std::vector<ReadSymbol> symbols;
    QString error; // empty when there is none
};

// Turns results into the bytes of an output format (UTF-8): one writer per
// format, for every kind of result.
class ResultWriter
{
public:
    explicit ResultWriter(ResultContent content) : m_content(content) {}
    virtual ~ResultWriter() = default;
    // What comes before the first result.
    virtual QByteArray header() const { return {}; }
    virtual QByteArray format(const CodeResult &result) const = 0;
    virtual QByteArray format(const PictureSymbols &picture) const = 0;

protected:
    bool withImage() const { return m_content == ResultContent::CodesFromPictures; }
    ResultContent content() const { return m_content; }

private:
    ResultContent m_content;
};

// A CSV field (RFC 4180): quoted when it holds a comma, a quote or a line
// break, its quotes doubled. A field that starts with =, +, -, @, a tab or a
// carriage return gets a leading ' so that a spreadsheet shows it as text.
QString csvField(const QString &value);

// With CodesFromPictures every result names the picture it was read from (a
// column in CSV, the "image" key in JSON, the header line in text).
std::unique_ptr<ResultWriter> makeResultWriter(OutputFormat format,
                                               ResultContent content = ResultContent::Codes);

} // namespace lintavo
