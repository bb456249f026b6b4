#pragma once
// A few threads that run tasks in the order they were started. Each task has a ticket; its
// starter asks whether it has ended, or waits for it, once, in any order. The results live
// with the starter: a task writes them where its starter keeps them, and the starter reads
// them only after waiting for that ticket.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace io {

class TaskPool {
public:
    using Ticket = std::uint64_t;

    explicit TaskPool(unsigned threads);
    ~TaskPool();  // runs every task started, then ends its threads
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    [[nodiscard]] unsigned threads() const { return static_cast<unsigned>(m_threads.size()); }
    Ticket start(std::function<void()> task);
    [[nodiscard]] bool done(Ticket ticket) const;
    // Waits until the task of that ticket has ended; once per ticket.
    void wait(Ticket ticket);
    [[nodiscard]] std::size_t outstanding() const;  // started and not yet waited for

private:
    enum class State { Queued, Running, Ended, Waited };
    void work();

    mutable std::mutex m_mutex;
    std::condition_variable m_wakeWorker, m_wakeWaiter;
    std::deque<std::function<void()>> m_tasks;  // not yet taken by a thread, oldest first
    std::deque<State> m_states;                 // m_states[0] has ticket m_firstTicket
    Ticket m_firstTicket = 0;
    Ticket m_nextToRun = 0;
    std::size_t m_outstanding = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;  // last: they start once the rest is there
};

}  // namespace io
