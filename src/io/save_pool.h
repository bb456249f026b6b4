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
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "io/file_system.h"
#include "io/save.h"
#include "io/task_pool.h"

namespace io {

class SavePool {
public:
    using Ticket = TaskPool::Ticket;
    struct Done {
        std::string path;
        std::string image;  // given back, so the caller may keep it
        std::expected<void, SaveError> result;
    };

    // Runs on the saving thread just before a save's rename (see saveFileAtomically).
    using BeforeReplace =
        std::function<std::expected<void, Error>(const std::string& path, std::string_view image)>;

    // threads 0: sized to the machine (machineThreads()).
    explicit SavePool(FileSystem& fs, unsigned threads = 0, BeforeReplace beforeReplace = {});
    ~SavePool();  // waits for every save started; results not collected are dropped
    SavePool(const SavePool&) = delete;
    SavePool& operator=(const SavePool&) = delete;

    // How many saves overlap on this machine: a few, as the gain comes from the file system's
    // own locks and the disk's queue rather than from processors.
    [[nodiscard]] static unsigned machineThreads();
    [[nodiscard]] unsigned threads() const { return m_tasks.threads(); }

    Ticket start(std::string path, std::string image);
    // Whether the save of that ticket has ended (it may then be collected without waiting).
    [[nodiscard]] bool done(Ticket ticket) const;
    // Waits for the save of that ticket and hands over its result; once per ticket.
    Done collect(Ticket ticket);
    // Saves started and not yet collected.
    [[nodiscard]] std::size_t outstanding() const;

private:
    FileSystem& m_fs;
    BeforeReplace m_beforeReplace;
    std::deque<std::unique_ptr<Done>> m_done;  // m_done[0] has ticket m_firstTicket; each
    Ticket m_firstTicket = 0;                  // written by its task, read once it has ended
    TaskPool m_tasks;                          // last: gone first, so every task has ended
};

}  // namespace io
