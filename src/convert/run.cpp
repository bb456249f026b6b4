/*
 * Runs one conversion job under the Dazhihui folder's run lock and words the log lines about that
 * lock. run() takes the lock unless the caller holds it, confines the file system to the job's
 * folders, settles which backup applies, and hands all of it to runStrings or runSequence. Lock
 * notices travel from syncplan through a small adapter to the caller's RunEvents.
 */
#include "convert/run.h"

#include <memory>
#include <string>

#include "convert/sequence_run.h"
#include "convert/string_run.h"

namespace convert {

std::string lockWaitingLine(int waitMs) {
    // Rounds up to whole seconds, so a short wait is not shown as 0: 1500 ms gives 2499 / 1000 =
    // 2, and 1 ms gives 1.
    return " 另一个转换正在使用这个大智慧目录, 最多等待" + std::to_string((waitMs + 999) / 1000) + "秒";
}

std::string lockFailedLine(const std::string& dzhFolder, const std::string& error) {
    return " 无法建立锁文件 " + syncplan::RunLock::lockPath(dzhFolder) + ": " + error;
}

std::string lockRefusedLine(const syncplan::RunLock::Attempt& attempt, const std::string& dzhFolder, int waitMs) {
    // Only Busy means another run holds the lock; any other outcome is worded as a lock file
    // failure with attempt.error.
    if (attempt.outcome == syncplan::RunLock::Outcome::Busy) return syncplan::busyText(attempt, waitMs);
    return lockFailedLine(dzhFolder, attempt.error);
}

void RunEvents::lockRefused(const syncplan::RunLock::Attempt& attempt, const std::string& dzhFolder, int waitMs) {
    log(lockRefusedLine(attempt, dzhFolder, waitMs));
}

std::unique_ptr<syncplan::RunLock> takeRunLock(const std::string& dzhFolder, const RunOptions& options,
                                            RunEvents& events) {
    // The run's events as the lock's.
    class LockLines final : public syncplan::RunLockEvents {
    public:
        explicit LockLines(RunEvents& events) : m_events(events) {}
        void lockWaiting(int waitMs) override { m_events.lockWaiting(waitMs); }
        void lockRefused(const syncplan::RunLock::Attempt& attempt, const std::string& folder, int waitMs) override {
            m_events.lockRefused(attempt, folder, waitMs);
        }
        void wait(int ms) override { m_events.wait(ms); }

    private:
        RunEvents& m_events;
    } lines(events);
    const auto use = options.dryRun ? syncplan::RunLock::Use::LookOnly : syncplan::RunLock::Use::Write;
    return syncplan::takeRunLock(dzhFolder, options.lockWaitMs, lines, use);
}

RunResult run(const Job& job, const RunOptions& options, RunEvents& events, io::FileSystem& given) {
    // Declared first so that it is destroyed last, after own and fs. It stays null when the caller
    // already holds the lock.
    std::unique_ptr<syncplan::RunLock> lock;
    if (!options.lockHeld) {
        lock = takeRunLock(job.dzhFolder, options, events);
        if (!lock) {
            RunResult busy;
            // Neither runner is reached on this path, so the job's kind is filled in here.
            busy.sequence = !job.isString;
            busy.end = RunResult::End::Busy;
            return busy;
        }
    }
    io::ConfinedFileSystem fs = confine(given, job.tdxFolder, job.dzhFolder);
    std::unique_ptr<backup::RunBackup> own;
    if (!options.sharedBackup && !options.dryRun && options.backupCount > 0)
        own = std::make_unique<backup::RunBackup>(fs, job.dzhFolder, job.dataName, job.isString, options.backupCount);
    // A dry run gets no backup even if a shared one is given. A shared backup is used whatever
    // backupCount says; own is null when the count is 0.
    backup::RunBackup* backup = options.dryRun ? nullptr : options.sharedBackup ? options.sharedBackup : own.get();
    RunResult result = job.isString ? runStrings(job, options, events, fs, backup)
                                    : runSequence(job, options, events, fs, backup);
    // runSequence has collected its saves before it returns, so no file is still being replaced
    // when its backup is finished.
    if (own)
        if (const std::string folder = own->finish(); !folder.empty()) events.log(" 原文件已备份到: " + folder);
    return result;
}

}  // namespace convert
