#pragma once
#include <memory>
#include <string>
#include <vector>

#include "convert/engine.h"
#include "sync/lock.h"

namespace cli {
// Each command takes its own arguments (after the command name) and returns the exit code.
int findRunning(const std::vector<std::string>& args);
int undo(const std::vector<std::string>& args);
// 备份次数 from the settings file beside the program (the window's, when both are in one
// folder), else from the one in the user's configuration folder (an installed program: only
// that one); 5 when neither says.
[[nodiscard]] int backupCount();
// The settings file the window uses: the one beside the program, else the one in the user's
// configuration folder, when it exists; the empty text when neither does.
[[nodiscard]] std::string settingsFile();
int sync(const std::vector<std::string>& args);
// The Dazhihui folder's run lock, waited for up to waitSeconds (the host's waits). nullptr when
// another run holds it (its line on stdout, status 5) or it cannot be made (status 1). A dry run
// takes it LookOnly: nothing is made or written in the installation.
[[nodiscard]] std::unique_ptr<syncplan::RunLock> takeRunLock(
    convert::Host& host, const std::string& dzhFolder, int waitSeconds, int& status,
    syncplan::RunLock::Use use = syncplan::RunLock::Use::Write);
}  // namespace cli
