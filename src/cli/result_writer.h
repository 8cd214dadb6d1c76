#pragma once

#include "cli/batch_lookup.h"

#include <QByteArray>
#include <memory>

namespace lintavo {

enum class OutputFormat
{
    Text, // for people
    Csv,  // RFC 4180, a header row, one row per stored line
    Json  // JSON Lines: one object per code
};

// Turns results into the bytes of an output format (UTF-8).
class ResultWriter
{
public:
    virtual ~ResultWriter() = default;
    // What comes before the first result.
    virtual QByteArray header() const { return {}; }
    virtual QByteArray format(const CodeResult &result) const = 0;
};

// A CSV field (RFC 4180): quoted when it holds a comma, a quote or a line
// break, its quotes doubled. A field that starts with =, +, -, @, a tab or a
// carriage return gets a leading ' so that a spreadsheet shows it as text.
QString csvField(const QString &value);

// withImage: every result names the picture it was read from (a column in
// CSV, the "image" key in JSON, the header line in text).
std::unique_ptr<ResultWriter> makeResultWriter(OutputFormat format, bool withImage = false);

} // namespace lintavo
