// SPDX-License-Identifier: MIT
#include "convert/run_summary.h"

namespace convert {

// Counts come from the result alone, so call this after the run has returned, when each stock's
// outcome is settled.
std::string runSummaryLine(const RunResult& r, bool dryRun) {
    using End = RunResult::End;
    if (r.end == End::CheckFailed || r.end == End::AlreadyRunning || r.end == End::Busy) return {};
    // Only a completed run has separate dry-run wording here; stopped and failed runs share one
    // opening.
    std::string line = r.end == End::Completed ? (dryRun ? " 试转换完成 (未写入任何文件): " : " 转换完成: ")
                       : r.end == End::Stopped ? " 转换中止: "
                                               : " 转换失败: ";
    const auto n = [](std::size_t v) { return std::to_string(v); };
    if (!r.sequence) {
        line += std::string(dryRun ? "字符串数据将新增" : "字符串数据新增") + n(r.stringEntriesAdded) + "条, " +
                (dryRun ? "将覆盖" : "覆盖") + n(r.stringEntriesReplaced) + "条";
        // Neither flag set means the merged data equalled the file, so nothing was saved.
        if (!dryRun) line += r.stringFileWritten ? ", 已写入" : r.stringFileNotWritten ? ", 未能写入" : ", 与文件相同, 未写入";
        return line;
    }
    std::size_t updated = 0, added = 0, unchanged = 0;
    for (const StockOutcome& s : r.stocks) {
        // A dry run writes nothing, so it goes by added instead of written. In a real run, one
        // stock written with 5 records, one with none and one failed save give updated 1, added 5,
        // unchanged 1; the failed one appears only in notWritten().
        if (dryRun ? s.added > 0 : s.written) ++updated, added += s.added;
        else if (s.added == 0 && !s.writeFailed && !s.tooLarge) ++unchanged;
    }
    if (dryRun)
        return line + "股票" + n(r.stocks.size()) + "只, 将更新" + n(updated) + "只, 将新增记录" + n(added) + "条, 无更新" +
               n(unchanged) + "只";
    return line + "股票" + n(r.stocks.size()) + "只, 更新" + n(updated) + "只, 新增记录" + n(added) + "条, 无更新" +
           n(unchanged) + "只, 未写入" + n(r.notWritten()) + "只";
}

}  // namespace convert
