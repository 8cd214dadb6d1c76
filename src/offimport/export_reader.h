#pragma once

#include "platform/error.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace lintavo {

// Whole lines of an export file, in one buffer; each line is followed by at
// least kLinePadding readable bytes (the JSON parser reads ahead).
struct LineBatch
{
    static constexpr size_t kLinePadding = 64;

    struct Line
    {
        size_t offset = 0;
        size_t length = 0;
        qint64 number = 0;    // from 1
        bool tooLong = false; // cut off: its bytes are not here
    };
    std::string bytes;
    std::vector<Line> lines;

    void clear()
    {
        bytes.clear();
        lines.clear();
    }
};

// A file whose packed data is damaged or cut short: what came before the
// damage has been read.
class DamagedFile : public Error
{
public:
    using Error::Error;
};

// Reads a file of Open Food Facts' export or one of its daily deltas as
// lines: gzip (every member of a multi-member file, as gzip -dc does) or
// plain text, told by its first bytes; a path, or "-" for standard input.
// Memory stays bounded whatever the file's size: a line longer than
// kMaxLine is given as tooLong without its bytes.
class ExportReader
{
public:
    static constexpr size_t kMaxLine = 32 * 1024 * 1024;

    // Raises Error when the file cannot be opened.
    explicit ExportReader(const QString &path);
    ~ExportReader();
    ExportReader(const ExportReader &) = delete;
    ExportReader &operator=(const ExportReader &) = delete;

    // Replaces batch with the next lines, about bytesWanted of them (at
    // least one line). False at the end of the file, with batch empty.
    // Raises Error for a read error, DamagedFile for a damaged or truncated
    // gzip stream — after every whole line before the damage has been given.
    bool next(LineBatch &batch, size_t bytesWanted = 4 * 1024 * 1024);

    // The file's bytes read so far, and its size (-1 when unknown: a pipe).
    // A flag another thread may set: a read waiting for more of a pipe then
    // gives up, and next() raises Error.
    void setGiveUpFlag(const std::atomic<bool> *flag);

    qint64 bytesRead() const;
    qint64 size() const;
    bool compressed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace lintavo
