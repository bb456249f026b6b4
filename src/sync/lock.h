#pragma once
// One run at a time per Dazhihui folder: the window's 开始转, `convert`, `sync` and `undo` hold
// this lock while they write. It is a lock of the system on a file of ours,
// <Dazhihui folder>/tdx2dzh-backup/tdx2dzh-run.lock (fcntl on POSIX, LockFileEx on Windows;
// Wine maps the one to the other), which the system lets go when its holder ends however it
// ends, so a killed run never leaves a lock that blocks the next. The file holds the holder's
// process id for the message. Where the file system has no such locks (some network shares),
// the process id in the file decides, as for our temporary files: a run whose process no longer
// runs holds nothing.
//
// The file is made so that every user who may write into the Dazhihui folder may take it: it and
// the backup folder get the folder's group and its group and other write bits (never more).
// A dry run makes and writes nothing there: it locks an existing file shared, so it waits for a
// run that writes and never for another dry run, and where there is no file yet it goes ahead
// without one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace syncplan {

inline constexpr std::string_view kLockFileName = "tdx2dzh-run.lock";
// How long a run waits for another one before it gives up, writing nothing.
inline constexpr int kDefaultLockWaitSeconds = 20;

class RunLock {
public:
    enum class Outcome { Acquired, Busy, Failed };
    enum class Use { Write, LookOnly };  // LookOnly: a dry run
    struct Attempt {
        Outcome outcome = Outcome::Failed;
        std::unique_ptr<RunLock> lock;  // Acquired
        std::uint64_t holder = 0;       // Busy: the process id the file names (0: unknown)
        std::string error;              // Failed: why, in words for the user (names any other path)
        bool byProcessId = false;       // Acquired without a lock of the system (see above)
    };

    // Tries to take the lock of the folder, again every 100 ms for up to waitMs, calling
    // wait(ms) in between (the host keeps its events going). A folder already held in this
    // process is busy too. A folder without USERDATA/SelfData is no installation that a run
    // could write into: Acquired at once with a lock that holds nothing (held() false), and
    // nothing is made there; the same for LookOnly where the lock file does not exist.
    [[nodiscard]] bool held() const { return m_impl != nullptr; }
    [[nodiscard]] static Attempt acquire(const std::string& dzhFolder, int waitMs,
                                         const std::function<void(int)>& wait, Use use = Use::Write);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    [[nodiscard]] static std::string lockPath(std::string_view dzhFolder);

    struct Impl;

private:
    explicit RunLock(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The log line of a run that gave up waiting.
[[nodiscard]] std::string busyText(const RunLock::Attempt& attempt, int waitMs);

// What a writer that takes the lock (a run, a sync, an undo) tells its front end, and how the
// front end keeps its events going while it waits.
class RunLockEvents {
public:
    virtual ~RunLockEvents() = default;
    // Another run holds the folder: the writer waits up to waitMs for it (a window says so).
    virtual void lockWaiting(int waitMs) { (void)waitMs; }
    // It gave up after waitMs (attempt Busy), or the lock could not be made (Failed).
    virtual void lockRefused(const RunLock::Attempt& attempt, const std::string& dzhFolder, int waitMs) {
        (void)attempt, (void)dzhFolder, (void)waitMs;
    }
    // About ms milliseconds during which the front end keeps handling its events.
    virtual void wait(int ms) { (void)ms; }
};

// The lock as every writer takes it: tried at once, then (lockWaiting) waited for up to waitMs;
// nullptr after lockRefused.
[[nodiscard]] std::unique_ptr<RunLock> takeRunLock(const std::string& dzhFolder, int waitMs, RunLockEvents& events,
                                                   RunLock::Use use = RunLock::Use::Write);

}  // namespace syncplan
