#pragma once
// Small helpers that the runs and the engine's handlers share.
#include <string>
#include <vector>
#include <string_view>

#include "convert/job.h"

namespace convert {

[[nodiscard]] std::string fileName(const std::string& path);
[[nodiscard]] std::string parentOf(const std::string& path);
// The line for a file (a stock's, or the string file) that another program holds open: which
// file, what was not written, and that the next run tries again, instead of an error number.
[[nodiscard]] std::string heldOpenLine(const std::string& path, std::string_view what);
// A file refused as it is, whatever is tried again: a link, a pipe or device, a name too long.
[[nodiscard]] bool isRefused(const io::Error& e);
// The temporary files that a run killed before its renames left in a folder it writes into,
// removed, with a log line when there were any.
void removeStaleTemporariesLogged(RunEvents& events, io::FileSystem& fs, const std::string& dir);
// The run's folders `dirs` (and the backup folder, when the run keeps one) that are links: the
// first one is logged and true returned, and the run does nothing.
[[nodiscard]] bool refusedFolder(io::FileSystem& fs, const std::string& dzhFolder, std::vector<std::string> dirs,
                                 const RunOptions& options, RunEvents& events);
// The same, giving the lines instead of logging them.
[[nodiscard]] std::vector<std::string> sweepStaleTemporaries(io::FileSystem& fs, const std::string& dir);

}  // namespace convert
