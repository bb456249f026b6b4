#pragma once
// Every save of a user's file goes through here: the whole new image is written to a temporary
// file in the same folder, flushed, and renamed over the old file, so a failure at any step
// leaves the old file exactly as it was.
#include <expected>
#include <string>
#include <string_view>

#include "io/file_system.h"

namespace io {

// Which step of a save failed.
enum class SaveStep { CreateTemporary, Write, Flush, Close, Replace };

struct SaveError {
    SaveStep step;
    Error error;
};

[[nodiscard]] std::expected<void, SaveError> saveFileAtomically(FileSystem& fs, const std::string& path,
                                                                std::string_view bytes);

}  // namespace io
