#pragma once
// Every save of a user's file goes through here: the whole new image is written to a temporary
// file in the same folder, flushed, and renamed over the old file, so a failure at any step
// leaves the old file exactly as it was.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "io/file_system.h"

namespace io {

// Which step of a save failed.
enum class SaveStep { CreateTemporary, Write, Flush, Close, KeepOld, Replace };

struct SaveError {
    SaveStep step;
    Error error;
};

// A file that another program holds open (HeldOpen: a running Dazhihui, a virus scanner, a backup
// tool) is often let go within moments: the rename is tried again after each of these waits,
// about a second in all, before the save fails with that error and the old file as it was.
inline constexpr int kHeldOpenWaitsMs[] = {50, 100, 150, 250, 450};

// beforeReplace runs once the new file is whole, just before the rename (a backup keeps the old
// file there); when it fails, the old file stays as it is.
[[nodiscard]] std::expected<void, SaveError> saveFileAtomically(
    FileSystem& fs, const std::string& path, std::string_view bytes,
    const std::function<std::expected<void, Error>()>& beforeReplace = {});

}  // namespace io
