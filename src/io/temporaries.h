#pragma once
// The temporary files of a save, "<name>.tdx2dzh-<pid>-<n>.tmp" beside the file they replace,
// and the clean-up of those that a writer killed between creating and renaming left behind.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "io/file_system.h"

namespace io {

// A new temporary path for a save of `path`, in the same folder, named after this process.
[[nodiscard]] std::string temporaryPath(const std::string& path);

// The writer's process id in a file name that is exactly of that form (a name before it, the
// id without leading zeros, the number, ".tmp"); nullopt for any other name.
[[nodiscard]] std::optional<std::uint64_t> temporaryWriter(std::string_view fileName);

[[nodiscard]] std::uint64_t currentProcessId();

// False only when the system says that no process of that id runs, or that the one running is
// another program than ours (whose program files are named tdx2dzh...). A process that cannot
// be looked at counts as running.
[[nodiscard]] bool isOurProcessRunning(std::uint64_t pid);

struct SweepResult {
    std::size_t removed = 0;
    std::size_t failed = 0;  // stale, but the removal failed
};

// Removes the files of `dir` that are our temporary files (by name) and whose writer no longer
// runs; never one of this process. A folder that cannot be listed is left alone.
[[nodiscard]] SweepResult removeStaleTemporaries(
    FileSystem& fs, const std::string& dir,
    const std::function<bool(std::uint64_t)>& writerRunning = isOurProcessRunning);

}  // namespace io
