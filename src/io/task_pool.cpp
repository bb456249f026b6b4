/*
 * Worker threads take tasks from one queue, oldest first, with all shared state under m_mutex. A
 * ticket's state goes from Queued through Running and Ended to Waited, and its place in m_states
 * is the ticket minus m_firstTicket.
 */
#include "io/task_pool.h"

namespace io {

TaskPool::TaskPool(unsigned threads) {
    m_threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so a worker about to sleep cannot miss it.
        m_quit = true;
    }
    m_wakeWorker.notify_all();
    for (auto& t : m_threads) t.join();
}

TaskPool::Ticket TaskPool::start(std::function<void()> task) {
    Ticket ticket;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        ticket = m_firstTicket + m_states.size();
        m_states.push_back(State::Queued);
        ++m_outstanding;
    }
    m_wakeWorker.notify_one();
    return ticket;
}

bool TaskPool::done(Ticket ticket) const {
    std::lock_guard lock(m_mutex);
    return m_states[static_cast<std::size_t>(ticket - m_firstTicket)] == State::Ended;
}

void TaskPool::wait(Ticket ticket) {
    std::unique_lock lock(m_mutex);
    // Worked out anew at each use, since another wait may drop front entries while this one
    // sleeps.
    const auto at = [&] { return static_cast<std::size_t>(ticket - m_firstTicket); };
    m_wakeWaiter.wait(lock, [&] { return m_states[at()] == State::Ended; });
    m_states[at()] = State::Waited;
    --m_outstanding;
    // Entries leave only from the front, so one unwaited ticket keeps all later ones in place.
    while (!m_states.empty() && m_states.front() == State::Waited) {
        m_states.pop_front();
        ++m_firstTicket;
    }
}

std::size_t TaskPool::outstanding() const {
    std::lock_guard lock(m_mutex);
    return m_outstanding;
}

void TaskPool::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wakeWorker.wait(lock, [this] { return !m_tasks.empty() || m_quit; });
        if (m_tasks.empty()) return;  // quitting, and nothing left to run
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // Tasks are queued and taken in ticket order under the same lock, so a plain counter names
        // the task.
        const Ticket ticket = m_nextToRun++;
        m_states[static_cast<std::size_t>(ticket - m_firstTicket)] = State::Running;
        lock.unlock();
        task();
        lock.lock();
        m_states[static_cast<std::size_t>(ticket - m_firstTicket)] = State::Ended;
        // Wakes all, as each waiter may want a different ticket.
        m_wakeWaiter.notify_all();
    }
}

}  // namespace io
