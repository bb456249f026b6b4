#pragma once
// Small helpers that the engine's handlers and its runs share.
#include <string>

#include "convert/engine.h"

namespace convert {

[[nodiscard]] std::string fileName(const std::string& path);
[[nodiscard]] std::string parentOf(const std::string& path);
// The temporary files that a run killed before its renames left in a folder it writes into,
// removed, with a log line when there were any.
void removeStaleTemporariesLogged(Host& host, io::FileSystem& fs, const std::string& dir);

}  // namespace convert
