#pragma once
// The one entry to a conversion, for every front end: what no run may be without (the
// Dazhihui folder's run lock, nothing followed through a link below the installations' fixed
// folders, the backup of what it replaces) is done here, so that no front end can forget it.
#include <memory>
#include <string>

#include "convert/job.h"

namespace convert {

// Runs the job: a sequence job stock by stock, a string job on its one file. It first takes the
// folder's run lock (options.lockWaitMs; a dry run only waits for one that writes), unless the
// caller holds it: End::Busy when it cannot. Its own backup is
// started and finished here (options.sharedBackup: that one, left open; a dry run or a count of
// 0: none); its end line " 原文件已备份到: …" is logged last.
[[nodiscard]] RunResult run(const Job& job, const RunOptions& options, RunEvents& events,
                            io::FileSystem& fs = io::systemFileSystem());

}  // namespace convert

namespace convert {
// The folder's run lock as run() takes it: tried at once, then (events.lockWaiting) waited for up
// to options.lockWaitMs; nullptr after events.lockRefused. For a longer run of several (a sync).
[[nodiscard]] std::unique_ptr<syncplan::RunLock> takeRunLock(const std::string& dzhFolder, const RunOptions& options,
                                                            RunEvents& events);
// The lines a run's lock gives: waiting for another run; the lock file that cannot be made.
[[nodiscard]] std::string lockWaitingLine(int waitMs);
[[nodiscard]] std::string lockFailedLine(const std::string& dzhFolder, const std::string& error);
// The line of a lock not taken: another run held it (syncplan::busyText), or lockFailedLine.
[[nodiscard]] std::string lockRefusedLine(const syncplan::RunLock::Attempt& attempt, const std::string& dzhFolder,
                                          int waitMs);
}  // namespace convert
