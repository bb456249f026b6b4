#pragma once
// The sequence conversion: every stock of the job through readStock, the saves of a few stocks
// under way at once, and the reports in stock order.
#include "convert/job.h"

namespace convert {

// `backup` keeps what the run replaces (null: none). Called by run().
[[nodiscard]] RunResult runSequence(const Job& job, const RunOptions& options, RunEvents& events, io::FileSystem& fs,
                                    backup::RunBackup* backup);

}  // namespace convert
