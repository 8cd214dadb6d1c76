#pragma once

#include "sources/off_answer.h"

#include <cstddef>
#include <memory>

namespace lintavo {

// Reads one line of Open Food Facts' export (one product's document) into
// the fields the program keeps, without building the document: the fields it
// does not read are skipped as they are met.
class ExportLineParser
{
public:
    ExportLineParser();
    ~ExportLineParser();
    ExportLineParser(const ExportLineParser &) = delete;
    ExportLineParser &operator=(const ExportLineParser &) = delete;

    // data holds length bytes followed by at least 64 more readable ones.
    // False when the line is not one JSON object.
    bool parse(const char *data, size_t length, OffProduct &product);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace lintavo
