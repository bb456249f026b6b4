#pragma once
// Several saves under way at once, on a few threads of their own. A file system makes each
// replacement of a file cost a fixed time (allocation, the journal) that one save after another
// can only add up; saves of different files in flight together hide most of it. Each save is
// the one atomic save of save.h, so every file is its old bytes or its new bytes at any time.
//
// The pool never reorders what its caller sees: saves start in the order given, and the caller
// collects each result by its ticket, in whatever order it likes (a run collects in stock order
// so that its log keeps that order). Saves of the same path must not be in flight together: the
// caller waits for the first before it starts the second.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/file_system.h"
#include "io/save.h"

namespace io {

class SavePool {
public:
    using Ticket = std::uint64_t;
    struct Done {
        std::string path;
        std::string image;  // given back, so the caller may keep it
        std::expected<void, SaveError> result;
    };

    // Runs on the saving thread just before a save's rename (see saveFileAtomically).
    using BeforeReplace = std::function<std::expected<void, Error>(const std::string& path, std::string_view image)>;

    // threads 0: sized to the machine (machineThreads()).
    explicit SavePool(FileSystem& fs, unsigned threads = 0, BeforeReplace beforeReplace = {});
    ~SavePool();  // waits for every save started; results not collected are dropped
    SavePool(const SavePool&) = delete;
    SavePool& operator=(const SavePool&) = delete;

    // How many saves overlap on this machine: a few, as the gain comes from the file system's
    // own locks and the disk's queue rather than from processors.
    [[nodiscard]] static unsigned machineThreads();
    [[nodiscard]] unsigned threads() const { return static_cast<unsigned>(m_threads.size()); }

    Ticket start(std::string path, std::string image);
    // Whether the save of that ticket has ended (it may then be collected without waiting).
    [[nodiscard]] bool done(Ticket ticket) const;
    // Waits for the save of that ticket and hands over its result; once per ticket.
    Done collect(Ticket ticket);
    // Saves started and not yet collected.
    [[nodiscard]] std::size_t outstanding() const;

private:
    struct Job {
        Done done;
        bool finished = false;
        bool collected = false;
    };
    void work();
    Job& jobOf(Ticket ticket) const;

    FileSystem& m_fs;
    BeforeReplace m_beforeReplace;
    mutable std::mutex m_mutex;
    std::condition_variable m_wakeWorker, m_wakeCaller;
    std::deque<std::unique_ptr<Job>> m_jobs;  // m_jobs[0] has ticket m_firstTicket
    Ticket m_firstTicket = 0;
    Ticket m_nextToRun = 0;  // the oldest save no worker has taken yet
    Ticket m_nextTicket = 0;
    std::size_t m_outstanding = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;  // last: they start once the rest is there
};

}  // namespace io
