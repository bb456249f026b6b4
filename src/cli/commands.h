#pragma once
#include <memory>
#include <string>
#include <vector>

#include "sync/lock.h"

namespace cli {
// Each command takes its own arguments (after the command name) and returns the exit code.
int findRunning(const std::vector<std::string>& args);
int undo(const std::vector<std::string>& args);
// 备份次数 from the settings file (settingsFile); 5 when it does not say.
[[nodiscard]] int backupCount();
// The settings file the window uses, found as the window finds it (settings::locateSettingsFile),
// whether it exists or not. Looked for once; a file moved from an older version's place and a
// file that is refused (a link, an odd file, neither GBK nor UTF-8) are said once on stderr.
[[nodiscard]] std::string settingsFilePath();
// The same when it exists; the empty text otherwise.
[[nodiscard]] std::string settingsFile();
// tdx2dzh-cli plan: the sync plan of the settings file, listed and changed.
int plan(const std::vector<std::string>& args);
int sync(const std::vector<std::string>& args);
}  // namespace cli
