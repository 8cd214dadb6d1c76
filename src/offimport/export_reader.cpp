#include "offimport/export_reader.h"

#include "platform/error.h"

#include <isa-l/igzip_lib.h>

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lintavo {

namespace {

constexpr size_t kInputChunk = 1024 * 1024;
constexpr size_t kOutputChunk = 4 * 1024 * 1024;
// An export has a product line before this much of its text has gone by.
constexpr qint64 kFirstProductWithin = 1024 * 1024;

// Whether a line looks like a product's document: a JSON object that names
// a code. (The parser judges it properly later.)
bool looksLikeProduct(std::string_view line)
{
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '{' &&
           line.find("\"code\"") != std::string_view::npos;
}

} // namespace

struct ExportReader::Impl
{
    QString path;
    int fd = -1;
    bool ownFd = false;
    std::atomic<qint64> read{0};
    qint64 size = -1;

    bool detected = false;
    bool gzip = false;
    bool inputEnded = false;
    std::vector<uint8_t> in = std::vector<uint8_t>(kInputChunk);
    size_t inPos = 0;
    size_t inLen = 0;
    inflate_state state{};
    bool inMember = false; // a gzip member begun and not finished

    std::vector<char> out = std::vector<char>(kOutputChunk); // unpacked, before pending
    qint64 produced = 0;                                     // text made so far
    bool productSeen = false; // a line that looks like a product's came

    std::string pending; // text not given yet (the start of a line)
    size_t start = 0;    // where the next line begins in pending
    size_t scanned = 0;  // pending before this holds no line break
    // The part of pending the batch's lines lie in, not copied into it yet:
    // copied at once (copy()), before pending changes.
    size_t regionFrom = std::string::npos;
    size_t regionTo = 0;
    qint64 lineNumber = 0;
    bool skipping = false; // inside a line longer than kMaxLine
    bool ended = false;
    std::exception_ptr failure; // an Error or DamagedFile, raised at the next call
    const std::atomic<bool> *giveUp = nullptr;

    ~Impl()
    {
        if (ownFd && fd >= 0)
            ::close(fd);
    }

    // More of the raw file into in; false at its end.
    bool fill()
    {
        if (inputEnded)
            return false;
        for (;;) {
            waitForInput();
            const ssize_t n = ::read(fd, in.data(), in.size());
            if (n > 0) {
                inPos = 0;
                inLen = size_t(n);
                read += n;
                return true;
            }
            if (n == 0) {
                inputEnded = true;
                return false;
            }
            if (errno != EINTR)
                throw Error(QStringLiteral("не удаётся прочитать «%1»: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }

    // Nothing to read at once: a pipe whose writer has not written more yet.
    bool wouldWait()
    {
        if (!detected || inPos < inLen || inputEnded)
            return false;
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    // Returns when the file has bytes to read (or has ended); raises Error
    // when told to give up meanwhile.
    void waitForInput()
    {
        if (!giveUp)
            return;
        pollfd p{fd, POLLIN, 0};
        while (!giveUp->load()) {
            if (::poll(&p, 1, 100) != 0)
                return;
        }
        throw Error(QStringLiteral("прервано"));
    }

    void detect()
    {
        detected = true;
        if (!fill())
            return;
        while (inLen < 2) { // a pipe may give the first bytes one by one
            waitForInput();
            const ssize_t n = ::read(fd, in.data() + inLen, in.size() - inLen);
            if (n > 0) {
                inLen += size_t(n);
                read += n;
            } else if (n == 0) {
                inputEnded = true;
                break;
            } else if (errno != EINTR) {
                throw Error(QStringLiteral("не удаётся прочитать «%1»: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
            }
        }
        gzip = inLen >= 2 && in[0] == 0x1f && in[1] == 0x8b;
        if (gzip) {
            isal_inflate_init(&state);
            state.crc_flag = ISAL_GZIP;
        }
    }

    // Appends more text to pending; false when the file has no more.
    bool produce()
    {
        if (!detected)
            detect();
        if (!gzip) {
            if (inPos == inLen && !fill())
                return false;
            pending.append(reinterpret_cast<const char *>(in.data() + inPos), inLen - inPos);
            produced += qint64(inLen - inPos);
            inPos = inLen;
            return true;
        }
        for (;;) {
            if (inPos == inLen && !fill()) {
                if (inMember)
                    throw DamagedFile(QStringLiteral("файл «%1» оборван: сжатые данные кончились "
                                                     "посреди потока")
                                          .arg(path));
                return false;
            }
            // Into a buffer made once: an empty member costs nothing but
            // its header (a buffer made at each call would be cleared).
            state.next_in = in.data() + inPos;
            state.avail_in = uint32_t(inLen - inPos);
            state.next_out = reinterpret_cast<uint8_t *>(out.data());
            state.avail_out = uint32_t(out.size());
            inMember = true;
            const int result = isal_inflate(&state);
            const size_t made = out.size() - state.avail_out;
            pending.append(out.data(), made);
            produced += qint64(made);
            inPos = inLen - state.avail_in;
            if (result < 0)
                throw DamagedFile(QStringLiteral("файл «%1» повреждён: неверные сжатые данные (%2)")
                                      .arg(path)
                                      .arg(result));
            if (state.block_state == ISAL_BLOCK_FINISH) {
                // The member is whole; another may follow.
                inMember = false;
                isal_inflate_reset(&state);
                state.crc_flag = ISAL_GZIP;
            }
            if (made > 0)
                return true;
        }
    }

    void add(LineBatch &batch, size_t from, size_t to, bool tooLong)
    {
        ++lineNumber;
        if (!tooLong && to > from && pending[to - 1] == '\r')
            --to;
        if (!tooLong && to == from)
            return; // a blank line
        LineBatch::Line line;
        line.number = lineNumber;
        line.tooLong = tooLong;
        if (!tooLong) {
            if (regionFrom == std::string::npos)
                regionFrom = from;
            line.offset = batch.bytes.size() + (from - regionFrom);
            regionTo = to;
            line.length = to - from;
            productSeen =
                productSeen || looksLikeProduct(std::string_view(pending).substr(from, to - from));
        }
        if (tooLong)
            line.offset = batch.bytes.size();
        batch.lines.push_back(line);
    }

    // The lines added since the last copy, into the batch in one piece.
    void copy(LineBatch &batch)
    {
        if (regionFrom == std::string::npos)
            return;
        batch.bytes.append(pending, regionFrom, regionTo - regionFrom);
        regionFrom = std::string::npos;
    }
};

ExportReader::ExportReader(const QString &path) : d(std::make_unique<Impl>())
{
    d->path = path;
    if (path == u"-") {
        d->fd = STDIN_FILENO;
        d->path = QStringLiteral("стандартный ввод");
    } else {
        d->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (d->fd < 0)
            throw Error(QStringLiteral("не удаётся открыть «%1»: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        d->ownFd = true;
    }
    struct stat info
    {
    };
    if (::fstat(d->fd, &info) == 0 && S_ISREG(info.st_mode))
        d->size = info.st_size;
}

ExportReader::~ExportReader() = default;

void ExportReader::setGiveUpFlag(const std::atomic<bool> *flag)
{
    d->giveUp = flag;
}

qint64 ExportReader::bytesRead() const
{
    return d->read.load();
}

qint64 ExportReader::size() const
{
    return d->size;
}

bool ExportReader::compressed() const
{
    return d->gzip;
}

bool ExportReader::next(LineBatch &batch, size_t bytesWanted)
{
    batch.clear();
    // Room for the batch and the last line's overrun at once: no growing.
    batch.bytes.reserve(bytesWanted + (1 << 20));
    if (d->failure) {
        d->ended = true;
        std::rethrow_exception(std::exchange(d->failure, nullptr));
    }
    if (d->ended)
        return false;
    std::string &pending = d->pending;
    while (batch.bytes.size() < bytesWanted || batch.lines.empty()) {
        const size_t from = std::max(d->start, d->scanned);
        const void *found = from < pending.size()
                                ? std::memchr(pending.data() + from, '\n', pending.size() - from)
                                : nullptr;
        if (found) {
            const size_t end = size_t(static_cast<const char *>(found) - pending.data());
            d->add(batch, d->start, end, d->skipping);
            d->skipping = false;
            d->start = end + 1;
            d->scanned = d->start;
            continue;
        }
        d->scanned = pending.size();
        // Every line made so far has been seen. Endless zeros or blank
        // lines, or some other file: refused before it is read to its end
        // (a first document longer than the limit shows as it begins).
        if (!d->productSeen && d->produced > kFirstProductWithin &&
            !(d->skipping ? false : looksLikeProduct(std::string_view(pending).substr(d->start))))
            throw Error(QStringLiteral("«%1» — не выгрузка товаров: в первом мегабайте нет ни "
                                       "одной строки товара (объекта JSON с полем code)")
                            .arg(d->path));
        // No line break in what is here: keep the start of the line (or, for
        // one too long, nothing of it) and read more.
        d->copy(batch);
        if (d->skipping || pending.size() - d->start > kMaxLine) {
            d->skipping = true;
            pending.clear();
        } else {
            pending.erase(0, d->start);
        }
        d->start = 0;
        d->scanned = pending.size();
        if (!batch.lines.empty() && d->wouldWait())
            break; // what came so far is given now, not when more comes
        bool more = false;
        try {
            more = d->produce();
        } catch (const Error &) {
            d->failure = std::current_exception(); // raised once the lines before it are given
            break;
        }

        if (!more) {
            if (d->skipping || !pending.empty())
                d->add(batch, 0, pending.size(), d->skipping);
            d->copy(batch);
            pending.clear();
            d->skipping = false;
            d->ended = true;
            break;
        }
    }
    d->copy(batch);
    batch.bytes.append(LineBatch::kLinePadding, ' ');
    if (batch.lines.empty() && d->failure)
        return next(batch, bytesWanted);
    return !batch.lines.empty();
}

} // namespace lintavo
