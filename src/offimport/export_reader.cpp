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
// The least text unpacked at a time.
constexpr size_t kPiece = 256 * 1024;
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

    qint64 produced = 0;      // text made so far
    bool productSeen = false; // a line that looks like a product's came

    // The start of a line the last batch did not end with, for the next.
    std::string carry;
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

    // Up to n bytes of the raw file into to: how many, 0 at its end.
    size_t readInto(void *to, size_t n)
    {
        if (inputEnded)
            return 0;
        for (;;) {
            waitForInput();
            const ssize_t got = ::read(fd, to, n);
            if (got > 0) {
                read += got;
                return size_t(got);
            }
            if (got == 0) {
                inputEnded = true;
                return 0;
            }
            if (errno != EINTR)
                throw Error(QStringLiteral("не удаётся прочитать «%1»: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }

    // More of the raw file into in; false at its end.
    bool fill()
    {
        inPos = 0;
        inLen = readInto(in.data(), in.size());
        return inLen > 0;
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

    // Up to limit bytes more text at the end of text; false when the file
    // has no more.
    bool produce(TextBuffer &text, size_t limit)
    {
        if (!detected)
            detect();
        if (!gzip) {
            size_t made = 0;
            if (inPos < inLen) { // the first bytes, read to tell the format
                made = std::min(limit, inLen - inPos);
                std::memcpy(text.room(), in.data() + inPos, made);
                inPos += made;
            } else {
                made = readInto(text.room(), limit);
            }
            text.grew(made);
            produced += qint64(made);
            return made > 0;
        }
        for (;;) {
            if (inPos == inLen && !fill()) {
                if (inMember)
                    throw DamagedFile(QStringLiteral("файл «%1» оборван: сжатые данные кончились "
                                                     "посреди потока")
                                          .arg(path));
                return false;
            }
            // Straight into the batch: an empty member costs nothing but its
            // header, and the text is not copied again.
            state.next_in = in.data() + inPos;
            state.avail_in = uint32_t(inLen - inPos);
            state.next_out = reinterpret_cast<uint8_t *>(text.room());
            state.avail_out = uint32_t(limit);
            inMember = true;
            const int result = isal_inflate(&state);
            const size_t made = limit - state.avail_out;
            text.grew(made);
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

    // The whole lines of the text after scanned, from start; start is then
    // where the line not ended yet begins, scanned the text's end.
    void addLines(LineBatch &batch, size_t &start, size_t &scanned)
    {
        const TextBuffer &text = batch.bytes;
        while (const void *found = scanned < text.size() ? std::memchr(text.data() + scanned, '\n',
                                                                       text.size() - scanned)
                                                         : nullptr) {
            const size_t end = size_t(static_cast<const char *>(found) - text.data());
            if (end == start && !skipping) {
                // A run of blank lines, passed at the pace of a scan.
                const char *data = text.data();
                size_t after = end;
                while (after < text.size() && data[after] == '\n')
                    ++after;
                lineNumber += after - end;
                start = scanned = after;
                continue;
            }
            add(batch, start, end, skipping);
            skipping = false;
            start = scanned = end + 1;
        }
        scanned = text.size();
    }

    // Every line made so far has been seen. Endless zeros or blank lines,
    // or some other file: refused before it is read to its end (a first
    // document longer than the limit shows as it begins).
    void refuseWithoutProduct(const TextBuffer &text, size_t start) const
    {
        if (productSeen || produced <= kFirstProductWithin)
            return;
        if (!skipping &&
            looksLikeProduct(std::string_view(text.data() + start, text.size() - start)))
            return;
        throw Error(QStringLiteral("«%1» — не выгрузка товаров: в первом мегабайте нет ни одной "
                                   "строки товара (объекта JSON с полем code)")
                        .arg(path));
    }

    enum class Produced
    {
        More,
        End,
        Failed // kept in failure, raised once the lines before it are given
    };
    // More text at the end of text, about what the batch still wants.
    Produced produceFor(TextBuffer &text, size_t bytesWanted)
    {
        const size_t limit =
            std::max(bytesWanted > text.size() ? bytesWanted - text.size() : 0, kPiece);
        if (text.roomSize() < limit + LineBatch::kLinePadding)
            text.reserve(std::max(text.capacity() + text.capacity() / 2,
                                  text.size() + limit + LineBatch::kLinePadding));
        try {
            return produce(text, limit) ? Produced::More : Produced::End;
        } catch (const Error &) {
            failure = std::current_exception();
            return Produced::Failed;
        }
    }

    // The batch's text ends at start, padded; the start of the line not
    // ended waits for the next batch.
    void finish(LineBatch &batch, size_t start)
    {
        TextBuffer &text = batch.bytes;
        if (!skipping)
            carry.assign(text.data() + start, text.size() - start);
        text.truncate(start);
        text.reserve(text.size() + LineBatch::kLinePadding);
        std::memset(text.room(), ' ', LineBatch::kLinePadding);
        text.grew(LineBatch::kLinePadding);
    }

    void add(LineBatch &batch, size_t from, size_t to, bool tooLong)
    {
        ++lineNumber;
        const char *text = batch.bytes.data();
        if (!tooLong && to > from && text[to - 1] == '\r')
            --to;
        if (!tooLong && to == from)
            return; // a blank line
        LineBatch::Line line;
        line.number = lineNumber;
        line.tooLong = tooLong;
        line.offset = from;
        if (!tooLong) {
            line.length = to - from;
            productSeen = productSeen || looksLikeProduct(std::string_view(text + from, to - from));
        }
        batch.lines.push_back(line);
    }
};

ExportReader::ExportReader(const QString &path) : d(std::make_unique<Impl>())
{
    d->path = path;
    if (path == u"-") {
        d->fd = STDIN_FILENO;
        d->path = QStringLiteral("стандартный ввод");
    } else {
        // Without waiting: a FIFO with no writer would block the open
        // for good (and the import's lock with it).
        d->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (d->fd < 0)
            throw Error(QStringLiteral("не удаётся открыть «%1»: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        d->ownFd = true;
        // A named file is an export file: a FIFO, a device or a folder is
        // refused at once (a pipe comes as "-", standard input).
        struct stat named
        {
        };
        if (::fstat(d->fd, &named) != 0 || !S_ISREG(named.st_mode))
            throw Error(QStringLiteral("«%1»: это не обычный файл").arg(path));
        ::fcntl(d->fd, F_SETFL, ::fcntl(d->fd, F_GETFL) & ~O_NONBLOCK);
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
    batch.bytes.reserve(bytesWanted + kPiece + LineBatch::kLinePadding);
    if (d->failure) {
        d->ended = true;
        std::rethrow_exception(std::exchange(d->failure, nullptr));
    }
    if (d->ended)
        return false;
    TextBuffer &text = batch.bytes;
    text.append(d->carry.data(), d->carry.size());
    d->carry.clear();
    size_t start = 0;   // where the line not ended yet begins
    size_t scanned = 0; // the text before this holds no line break after start
    for (;;) {
        d->addLines(batch, start, scanned);
        if (!batch.lines.empty() && text.size() >= bytesWanted)
            break;
        // Nothing but blank lines so far: the bytes they took go, however
        // many of them come (a batch holds lines, never the gaps between).
        if (batch.lines.empty() && start > 0) {
            text.dropFront(start);
            scanned -= start;
            start = 0;
        }
        d->refuseWithoutProduct(text, start);
        // A line too long: nothing of it is kept, and it is skipped to its end.
        if (d->skipping || text.size() - start > kMaxLine) {
            d->skipping = true;
            text.truncate(start);
            scanned = start;
        }
        if (!batch.lines.empty() && d->wouldWait())
            break; // what came so far is given now, not when more comes
        const Impl::Produced produced = d->produceFor(text, bytesWanted);
        if (produced == Impl::Produced::Failed)
            break;
        if (produced == Impl::Produced::End) {
            if (d->skipping || start < text.size())
                d->add(batch, start, text.size(), d->skipping);
            start = text.size();
            d->skipping = false;
            d->ended = true;
            break;
        }
    }
    d->finish(batch, start);
    if (batch.lines.empty() && d->failure)
        return next(batch, bytesWanted);
    return !batch.lines.empty();
}

} // namespace lintavo
