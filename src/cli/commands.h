#pragma once
#include <string>
#include <vector>

namespace cli {
// Each command takes its own arguments (after the command name) and returns the exit code.
int findRunning(const std::vector<std::string>& args);
int undo(const std::vector<std::string>& args);
// 备份次数 from the settings file beside the program (the window's, when both are in one
// folder), else from the one in the user's configuration folder (an installed program: only
// that one); 5 when neither says.
[[nodiscard]] int backupCount();
}  // namespace cli
