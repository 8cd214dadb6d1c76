#pragma once

#include "platform/error.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lintavo {

// Bytes in one piece of memory that grows and is never cleared: text is
// written straight into its free room (room(), then grew()).
class TextBuffer
{
public:
    TextBuffer() = default;
    TextBuffer(TextBuffer &&other) noexcept { *this = std::move(other); }
    TextBuffer &operator=(TextBuffer &&other) noexcept
    {
        m_data = std::move(other.m_data);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        return *this;
    }

    const char *data() const { return m_data.get(); }
    char *data() { return m_data.get(); }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    void clear() { m_size = 0; }

    // Room for at least n bytes in all, the bytes held kept.
    void reserve(size_t n)
    {
        if (n <= m_capacity)
            return;
        auto bigger = std::make_unique_for_overwrite<char[]>(n);
        if (m_size > 0)
            std::memcpy(bigger.get(), m_data.get(), m_size);
        m_data = std::move(bigger);
        m_capacity = n;
    }
    char *room() { return m_data.get() + m_size; }
    size_t roomSize() const { return m_capacity - m_size; }
    void grew(size_t n) { m_size += n; }
    void truncate(size_t n) { m_size = std::min(m_size, n); }
    // Drops the first n bytes; the rest moves to the front.
    void dropFront(size_t n)
    {
        n = std::min(n, m_size);
        std::memmove(m_data.get(), m_data.get() + n, m_size - n);
        m_size -= n;
    }
    void append(const char *bytes, size_t n)
    {
        reserve(m_size + n);
        if (n > 0)
            std::memcpy(room(), bytes, n);
        m_size += n;
    }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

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
    TextBuffer bytes;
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
