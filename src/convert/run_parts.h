#pragma once
// Small helpers that the engine's handlers and its runs share.
#include <string>
#include <vector>
#include <string_view>

#include "convert/engine.h"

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
void removeStaleTemporariesLogged(Host& host, io::FileSystem& fs, const std::string& dir);
// The same, giving the lines instead of logging them.
[[nodiscard]] std::vector<std::string> sweepStaleTemporaries(io::FileSystem& fs, const std::string& dir);

}  // namespace convert
