// SPDX-License-Identifier: MIT
#pragma once
#include <string>

#include "convert/job.h"

namespace convert {
// The totals of a finished run as one log line (begins with a blank), worded as a sync's pair
// summary: " 转换完成: 股票6只, 更新4只, 新增记录8条, 无更新2只, 未写入0只". A dry run says what
// it would do; the empty text for a run that never began (a failed check, a held folder).
[[nodiscard]] std::string runSummaryLine(const RunResult& result, bool dryRun);
}  // namespace convert
