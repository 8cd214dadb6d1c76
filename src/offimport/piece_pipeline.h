#pragma once

#include "offimport/export_reader.h"
#include "offimport/import_store.h"
#include "offimport/off_import.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lintavo {

// What a worker made of a batch of lines.
struct Piece
{
    std::vector<ImportedProduct> products;
    ImportSummary counts; // read, notGtin, filtered, malformed, unchanged and newest only
    qint64 bytesRead = 0;
};

// Batches of lines read from the file, made into pieces by workers of their
// own (reading a document and mapping it cost more than unpacking it) and
// taken by the storing thread in the file's order. At most a few batches
// are in flight, so the reader pauses while the database is slower.
class PiecePipeline
{
public:
    using Make = std::function<void(const LineBatch &batch, Piece &piece)>;

    // Each worker makes its own Make on its thread, from makeWorker.
    PiecePipeline(size_t workers, std::function<Make()> makeWorker);
    ~PiecePipeline();
    PiecePipeline(const PiecePipeline &) = delete;
    PiecePipeline &operator=(const PiecePipeline &) = delete;

    // The reader's: a batch made into a piece already, its memory for the
    // next one to read into (none at first).
    void recycle(LineBatch &batch);
    // The reader's: a batch to make into a piece, its file position read.
    void put(LineBatch &&batch, qint64 bytesRead);
    // Nothing when the reader has ended and every piece has been taken, or
    // when stop() says so while waiting.
    std::optional<Piece> take(const std::function<bool()> &stop);
    // The reader is done, with the failure that ended it, if any.
    void end(std::exception_ptr failure);
    // The storing side gives up: the reader stops at its next batch, or
    // while it waits for input; the workers at their next.
    void close();
    bool closed() const { return m_giveUp.load(); }
    // Nothing is waiting to be stored.
    bool empty();
    const std::atomic<bool> *giveUpFlag() const { return &m_giveUp; }
    std::exception_ptr failure();

private:
    struct Job
    {
        LineBatch batch;
        Piece piece;
        bool claimed = false;
        bool done = false;
    };

    void work();

    std::function<Make()> m_makeWorker;
    size_t m_maxInFlight;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    // Each side waits on its own: a batch put wakes one worker, not all.
    std::condition_variable m_forWorkers;    // a batch to make into a piece
    std::condition_variable m_forReader;     // room for a batch
    std::condition_variable m_forStore;      // the next piece made, or the end
    std::deque<std::unique_ptr<Job>> m_jobs; // in the file's order
    std::vector<LineBatch> m_spare;
    bool m_ended = false;
    bool m_closed = false;
    std::atomic<bool> m_giveUp{false};
    std::exception_ptr m_failure;
};

// The thread that unpacks the file into batches of lines for the workers,
// until its end, a failure, or the pipeline's close.
std::thread startReading(ExportReader &reader, PiecePipeline &queue);

// Workers for reading the documents: the machine's cores but two (the
// unpacking and the storing threads), at least one, at most six.
size_t documentWorkers();

} // namespace lintavo
