#pragma once
#include <string>
#include <vector>

namespace cli {
// Each command takes its own arguments (after the command name) and returns the exit code.
int findRunning(const std::vector<std::string>& args);
}  // namespace cli
