#pragma once
// The one entry to a conversion, for every front end: what no run may be without (nothing
// followed through a link below the installations' fixed folders, the backup of what it
// replaces) is done here, so that no front end can forget it.
#include "convert/job.h"

namespace convert {

// Runs the job: a sequence job stock by stock, a string job on its one file. Its own backup is
// started and finished here (options.sharedBackup: that one, left open; a dry run or a count of
// 0: none); its end line " 原文件已备份到: …" is logged last.
[[nodiscard]] RunResult run(const Job& job, const RunOptions& options, RunEvents& events,
                            io::FileSystem& fs = io::systemFileSystem());

}  // namespace convert
