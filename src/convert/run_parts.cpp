/*
 * Gives the runs their path splitting, shared log lines and folder checks. A sequence run calls
 * refusedFolder before any other work, sweeps stale temporaries before its first save, and uses
 * isRefused to tell a stock that can be skipped from an error that ends the run.
 */
#include "convert/run_parts.h"

#include <algorithm>

#include "io/temporaries.h"

namespace convert {

// A path without a separator is returned whole; one that ends in a separator gives an empty name.
std::string fileName(const std::string& path) {
    auto pos = path.find_last_of(io::separator());
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string parentOf(const std::string& path) {
    auto pos = path.find_last_of(io::separator());
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string heldOpenLine(const std::string& path, std::string_view what) {
    return " " + fileName(path) + " 被其他程序占用（例如正在运行的大智慧），" + std::string(what) +
           "未写入，下次转换时会再试: " + path;
}

// Stocks skipped for an oversized or refused file carry writeFailed too, so they count here. Two
// such stocks and one failed save give 3.
std::size_t RunResult::notWritten() const {
    const auto failed = std::count_if(stocks.begin(), stocks.end(), [](const StockOutcome& s) { return s.writeFailed; });
    return static_cast<std::size_t>(failed) + (stringFileNotWritten ? 1 : 0);
}

std::vector<std::string> sweepStaleTemporaries(io::FileSystem& fs, const std::string& dir) {
    std::vector<std::string> lines;
    const io::SweepResult swept = io::removeStaleTemporaries(fs, dir);
    if (swept.removed > 0)
        lines.push_back(" 已删除中断的转换留下的临时文件" + std::to_string(swept.removed) + "个: " + dir);
    // Files that could not be removed are only reported; the run goes on, and both lines can
    // appear for one folder.
    if (swept.failed > 0)
        lines.push_back(" 无法删除中断的转换留下的临时文件" + std::to_string(swept.failed) + "个: " + dir);
    return lines;
}

void removeStaleTemporariesLogged(RunEvents& events, io::FileSystem& fs, const std::string& dir) {
    for (const std::string& line : sweepStaleTemporaries(fs, dir)) events.log(line);
}

// dirs is taken by value because the backup root may be appended to it.
bool refusedFolder(io::FileSystem& fs, const std::string& dzhFolder, std::vector<std::string> dirs,
                   const RunOptions& options, RunEvents& events) {
    // The run's folders (and the backup folder, when it is kept) are worked in only as real
    // folders: a link there is named and the run does nothing.
    if (!options.dryRun && options.backupCount > 0) dirs.push_back(backup::backupRoot(dzhFolder));
    for (const std::string& dir : dirs) {
        auto st = fs.stat(dir);
        // Only a link refuses the run. A missing folder or any other stat error passes here and is
        // left to later steps.
        if (st || st.error().code != io::ErrorCode::IsLink) continue;
        events.log(" 文件夹是链接，不跟随，转换中止: " + io::printableName(dir));
        return true;
    }
    return false;
}

// TooLarge is not among these: skippedForItsFile tests for it first, since it has its own log
// line.
bool isRefused(const io::Error& e) {
    return e.code == io::ErrorCode::IsLink || e.code == io::ErrorCode::NotRegular ||
           e.code == io::ErrorCode::NameTooLong;
}

}  // namespace convert
