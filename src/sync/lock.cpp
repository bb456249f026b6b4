/*
 * Guards a Dazhihui folder against two runs at once in two layers: a set of folder names for this
 * process, and the platform's lock on a file for other processes. An acquire checks that the
 * folder is an installation, makes sure of the backup folder, then asks the set and the file in
 * turn until it wins, fails or runs out of time. The destructor gives both back. Writers come in
 * through takeRunLock, which turns the outcome into events and a lock or nullptr.
 */
#include <algorithm>
#include <mutex>
#include <set>

#include "backup/backup.h"
#include "dzh/dzh.h"
#include "io/beneath.h"
#include "io/file_system.h"
#include "io/paths.h"
#include "io/temporaries.h"
#include "sync/lock_impl.h"

namespace syncplan {

namespace {
std::mutex g_heldMutex;
// Asked before the file is touched, because fcntl locks belong to the process: a second request
// from the same process would succeed, and closing its descriptor would drop the first lock.
std::set<std::string> g_held;  // folders whose lock this process holds
}  // namespace

std::string RunLock::lockPath(std::string_view dzhFolder) {
    return io::joinPath(backup::backupRoot(dzhFolder), {kLockFileName});
}

RunLock::RunLock(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

RunLock::~RunLock() {
    if (!m_impl) return;
    const std::string folder = m_impl->folder;
    // The file goes first and the name after it. The other way round, another thread could lock
    // the file in between, and on POSIX the close here would drop that new lock.
    releaseLock(*m_impl);
    std::lock_guard lock(g_heldMutex);
    g_held.erase(folder);
}

RunLock::Attempt RunLock::acquire(const std::string& dzhFolder, int waitMs, const std::function<void(int)>& wait,
                                  Use use) {
    Attempt attempt;
    // Success with an empty RunLock, whose destructor then does nothing. The move is needed
    // because attempt is captured by reference and its unique_ptr cannot be copied.
    const auto nothingToGuard = [&attempt] {
        attempt.outcome = Outcome::Acquired;
        attempt.lock.reset(new RunLock(nullptr));
        return std::move(attempt);
    };
    // No Dazhihui installation there (a folder box still being typed, a wrong folder): nothing
    // will be written, and nothing of ours is made in a folder that is not one.
    io::FileSystem& fs = io::systemFileSystem();
    io::PathResolver resolver(fs);
    if (auto st = fs.stat(dzh::selfDataFolder(resolver, dzhFolder)); dzhFolder.empty() || !st || !st->isDirectory)
        return nothingToGuard();
    const bool lookOnly = use == Use::LookOnly;
    const std::string root = backup::backupRoot(dzhFolder);
    // A dry run puts a ready-made success in place of the call. For a writer, AlreadyExists is the
    // usual answer after the first run; on other errors the outcome keeps its default, Failed.
    if (auto made = lookOnly ? std::expected<void, io::Error>() : fs.makeDirectory(root);
        !made && made.error().code != io::ErrorCode::AlreadyExists) {
        attempt.error = io::errorText(made.error());
        return attempt;
    }
    // The lock file is ours, in our folder: never made or written through a link there.
    {
        io::ConfinedFileSystem confined(fs, {dzhFolder});
        auto st = confined.stat(root);
        if (lookOnly && !st && (st.error().code == io::ErrorCode::NotFound || st.error().code == io::ErrorCode::PathNotFound))
            return nothingToGuard();
        if (!st || !st->isDirectory) {
            attempt.error = io::errorText(st ? io::Error{io::ErrorCode::NotDirectory, 0, root, {}} : st.error());
            return attempt;
        }
    }
    // Counts the pauses asked for, not the clock. With waitMs 250 it tries at 0, 100, 200 and 300,
    // pausing 100, 100 and 50; with 0 it tries once.
    for (int waited = 0;; waited += 100) {
        bool heldHere;
        {
            std::lock_guard lock(g_heldMutex);
            heldHere = g_held.contains(dzhFolder);
        }
        LockTry t;
        if (heldHere) {
            t.outcome = Outcome::Busy;
            t.holder = io::currentProcessId();
        } else {
            t = tryLock(lockPath(dzhFolder), use);
            if (t.missing) return nothingToGuard();
        }
        if (t.outcome == Outcome::Acquired) {
            std::lock_guard lock(g_heldMutex);
            if (!g_held.insert(dzhFolder).second) {
                releaseLock(*t.impl);
                t.outcome = Outcome::Busy;
            } else {
                t.impl->folder = dzhFolder;
                attempt.outcome = Outcome::Acquired;
                attempt.byProcessId = t.impl->byProcessId;
                attempt.lock.reset(new RunLock(std::move(t.impl)));
                return attempt;
            }
        }
        // Only Busy is worth another try; a failure ends the wait at once.
        if (t.outcome == Outcome::Failed) {
            attempt.error = t.error;
            return attempt;
        }
        attempt.outcome = Outcome::Busy;
        attempt.holder = t.holder;
        if (waited >= waitMs) return attempt;
        if (wait) wait(std::min(100, waitMs - waited));
    }
}

std::unique_ptr<RunLock> takeRunLock(const std::string& dzhFolder, int waitMs, RunLockEvents& events, RunLock::Use use) {
    const auto wait = [&events](int ms) { events.wait(ms); };
    // The first try does not wait, so lockWaiting is sent only when another holder was really met.
    auto attempt = RunLock::acquire(dzhFolder, 0, wait, use);
    if (attempt.outcome == RunLock::Outcome::Busy && waitMs > 0) {
        events.lockWaiting(waitMs);
        attempt = RunLock::acquire(dzhFolder, waitMs, wait, use);
    }
    if (attempt.outcome == RunLock::Outcome::Acquired) return std::move(attempt.lock);
    events.lockRefused(attempt, dzhFolder, waitMs);
    return nullptr;
}

std::string busyText(const RunLock::Attempt& attempt, int waitMs) {
    // Holder 0 means the id is unknown, so the process part is left out. The seconds are rounded
    // up: 1500 ms shows as 2.
    std::string who = attempt.holder ? " (进程 " + std::to_string(attempt.holder) + ")" : "";
    return " 另一个转换正在使用这个大智慧目录" + who + ", 等待" + std::to_string((waitMs + 999) / 1000) +
           "秒后放弃, 未写入任何文件";
}

}  // namespace syncplan
