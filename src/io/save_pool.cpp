/*
 * Runs saveFileAtomically on a TaskPool. start puts path and image in a slot that the task fills
 * with its result, and collect waits before moving the slot out. m_done has no lock, so start and
 * collect must not run at the same time.
 */
#include "io/save_pool.h"

#include <algorithm>
#include <thread>

namespace io {

unsigned SavePool::machineThreads() {
    // Zero means the count is unknown and becomes 2; 1 also gives 2, and 16 gives 4.
    const unsigned cores = std::thread::hardware_concurrency();
    // Past four the file system's locks, not the threads, set the pace.
    return std::clamp(cores == 0 ? 2u : cores, 2u, 4u);
}

SavePool::SavePool(FileSystem& fs, unsigned threads, BeforeReplace beforeReplace)
    : m_fs(fs),
      m_beforeReplace(std::move(beforeReplace)),
      m_tasks(threads == 0 ? machineThreads() : threads) {}

SavePool::~SavePool() = default;

SavePool::Ticket SavePool::start(std::string path, std::string image) {
    auto done = std::make_unique<Done>();
    done->path = std::move(path);
    done->image = std::move(image);
    // Stays valid while m_done grows, because the deque moves only the owning pointers.
    Done* d = done.get();
    m_done.push_back(std::move(done));
    return m_tasks.start([this, d] {
        d->result = m_beforeReplace
                        ? saveFileAtomically(m_fs, d->path, d->image,
                                             [&] { return m_beforeReplace(d->path, d->image); })
                        : saveFileAtomically(m_fs, d->path, d->image);
    });
}

bool SavePool::done(Ticket ticket) const { return m_tasks.done(ticket); }

SavePool::Done SavePool::collect(Ticket ticket) {
    m_tasks.wait(ticket);
    auto& slot = m_done[static_cast<std::size_t>(ticket - m_firstTicket)];
    Done out = std::move(*slot);
    slot.reset();
    // If ticket 1 is collected before 0, its empty slot stays to keep the indexes right;
    // collecting 0 then drops both.
    while (!m_done.empty() && !m_done.front()) {
        m_done.pop_front();
        ++m_firstTicket;
    }
    return out;
}

std::size_t SavePool::outstanding() const { return m_tasks.outstanding(); }

}  // namespace io
