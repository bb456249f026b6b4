#include "io/save_pool.h"

#include <algorithm>

namespace io {

unsigned SavePool::machineThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    // Past four the file system's locks, not the threads, set the pace.
    return std::clamp(cores == 0 ? 2u : cores, 2u, 4u);
}

SavePool::SavePool(FileSystem& fs, unsigned threads, BeforeReplace beforeReplace)
    : m_fs(fs), m_beforeReplace(std::move(beforeReplace)) {
    if (threads == 0) threads = machineThreads();
    m_threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
}

SavePool::~SavePool() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wakeWorker.notify_all();
    for (auto& t : m_threads) t.join();
}

SavePool::Job& SavePool::jobOf(Ticket ticket) const {
    return *m_jobs[static_cast<std::size_t>(ticket - m_firstTicket)];
}

SavePool::Ticket SavePool::start(std::string path, std::string image) {
    Ticket ticket;
    {
        std::lock_guard lock(m_mutex);
        auto job = std::make_unique<Job>();
        job->done.path = std::move(path);
        job->done.image = std::move(image);
        m_jobs.push_back(std::move(job));
        ticket = m_nextTicket++;
        ++m_outstanding;
    }
    m_wakeWorker.notify_one();
    return ticket;
}

bool SavePool::done(Ticket ticket) const {
    std::lock_guard lock(m_mutex);
    return jobOf(ticket).finished;
}

SavePool::Done SavePool::collect(Ticket ticket) {
    std::unique_lock lock(m_mutex);
    Job& job = jobOf(ticket);
    m_wakeCaller.wait(lock, [&] { return job.finished; });
    Done out = std::move(job.done);
    job.collected = true;
    --m_outstanding;
    // Collected jobs at the front are no longer needed; a worker never holds one of them.
    while (!m_jobs.empty() && m_jobs.front()->collected) {
        m_jobs.pop_front();
        ++m_firstTicket;
    }
    return out;
}

std::size_t SavePool::outstanding() const {
    std::lock_guard lock(m_mutex);
    return m_outstanding;
}

void SavePool::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wakeWorker.wait(lock, [this] { return m_nextToRun < m_nextTicket || m_quit; });
        if (m_nextToRun == m_nextTicket) return;  // quitting, and nothing left to save
        Job& job = jobOf(m_nextToRun++);
        lock.unlock();
        // The job stays where it is until it is collected, and nobody else touches it meanwhile.
        auto result = m_beforeReplace
                          ? saveFileAtomically(m_fs, job.done.path, job.done.image,
                                               [&] { return m_beforeReplace(job.done.path, job.done.image); })
                          : saveFileAtomically(m_fs, job.done.path, job.done.image);
        lock.lock();
        job.done.result = std::move(result);
        job.finished = true;
        m_wakeCaller.notify_all();
    }
}

}  // namespace io
