/*
 * Carries batches of lines from one reading thread through several workers to one storing thread,
 * keeping the file's order. A batch enters the queue by put(), a worker claims it and fills its
 * piece in work(), and take() hands out the front piece once it is done. One mutex guards the
 * queue, its flags and the spare batches. The reader calls end() last; close() releases whoever
 * still waits.
 */
#include "offimport/piece_pipeline.h"

#include <algorithm>
#include <chrono>

namespace lintavo {

PiecePipeline::PiecePipeline(size_t workers, std::function<Make()> makeWorker)
    : m_makeWorker(std::move(makeWorker))
{
    // Finished pieces count too until take() removes them: with 4 workers, put() waits once 7 are
    // queued.
    m_maxInFlight = workers + 3;
    // Started in the body, when the mutex and conditions declared after m_workers already exist.
    for (size_t i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
}

PiecePipeline::~PiecePipeline()
{
    // Without this, workers waiting for a batch would never return and join() would hang.
    close();
    for (std::thread &t : m_workers)
        t.join();
}

void PiecePipeline::recycle(LineBatch &batch)
{
    const std::lock_guard lock(m_mutex);
    if (!m_spare.empty()) {
        std::swap(batch, m_spare.back());
        m_spare.pop_back();
    }
}

void PiecePipeline::put(LineBatch &&batch, qint64 bytesRead)
{
    std::unique_lock lock(m_mutex);
    m_forReader.wait(lock, [&] { return m_jobs.size() < m_maxInFlight || m_closed; });
    if (m_closed)
        return;
    auto job = std::make_unique<Job>();
    job->batch = std::move(batch);
    job->piece.bytesRead = bytesRead;
    m_jobs.push_back(std::move(job));
    m_forWorkers.notify_one();
}

std::optional<Piece> PiecePipeline::take(const std::function<bool()> &stop)
{
    std::unique_lock lock(m_mutex);
    // What was read before a failure is stored all the same; the failure is
    // told at the end.
    const auto ready = [&] {
        // Only the front counts: if the second batch is done first, it waits for the first.
        return (!m_jobs.empty() && m_jobs.front()->done) || (m_ended && m_jobs.empty());
    };
    // The timeout lets stop() be asked regularly, as setting its flag wakes nobody here.
    while (!m_forStore.wait_for(lock, std::chrono::milliseconds(100), ready)) {
        if (stop())
            return std::nullopt;
    }
    if (m_jobs.empty())
        return std::nullopt;
    Piece piece = std::move(m_jobs.front()->piece);
    m_jobs.pop_front();
    m_forReader.notify_one();
    return piece;
}

void PiecePipeline::end(std::exception_ptr failure)
{
    const std::lock_guard lock(m_mutex);
    m_ended = true;
    if (failure && !m_failure)
        m_failure = failure;
    m_forStore.notify_one();
}

void PiecePipeline::close()
{
    const std::lock_guard lock(m_mutex);
    m_closed = true;
    // The atomic twin of m_closed, which the reader checks without the mutex.
    m_giveUp = true;
    m_forReader.notify_all();
    m_forWorkers.notify_all();
    m_forStore.notify_all();
}

bool PiecePipeline::empty()
{
    const std::lock_guard lock(m_mutex);
    return m_jobs.empty();
}

std::exception_ptr PiecePipeline::failure()
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void PiecePipeline::work()
{
    const Make make = m_makeWorker();
    std::unique_lock lock(m_mutex);
    while (true) {
        Job *job = nullptr;
        m_forWorkers.wait(lock, [&] {
            if (m_closed)
                return true;
            for (const auto &j : m_jobs) {
                if (!j->claimed) {
                    job = j.get();
                    return true;
                }
            }
            return false;
        });
        if (m_closed)
            return;
        job->claimed = true;
        // The job stays valid unlocked: the deque holds pointers, and take() removes only done
        // jobs.
        lock.unlock();
        std::exception_ptr failure;
        try {
            make(job->batch, job->piece);
        } catch (...) {
            // The job is still marked done below, so the pieces behind it are not held up.
            failure = std::current_exception();
        }
        lock.lock();
        m_spare.push_back(std::move(job->batch)); // for the reader to fill again
        job->done = true;
        if (failure && !m_failure)
            m_failure = failure;
        // The store waits for the first piece only.
        if (job == m_jobs.front().get())
            m_forStore.notify_one();
    }
}

std::thread startReading(ExportReader &reader, PiecePipeline &queue)
{
    reader.setGiveUpFlag(queue.giveUpFlag());
    return std::thread([&reader, &queue] {
        try {
            LineBatch batch;
            while (!queue.closed()) {
                queue.recycle(batch);
                if (!reader.next(batch, 2 * 1024 * 1024))
                    break;
                queue.put(std::move(batch), reader.bytesRead());
            }
            queue.end(nullptr);
        } catch (...) {
            queue.end(std::current_exception());
        }
    });
}

size_t documentWorkers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    // The test keeps the unsigned subtraction from wrapping, also when the count is unknown (0): 2
    // cores give 1 worker, 6 give 4, 16 give 6.
    return std::clamp<size_t>(cores > 2 ? cores - 2 : 1, 1, 6);
}

} // namespace lintavo
