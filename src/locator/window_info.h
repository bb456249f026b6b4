#pragma once
// One top-level window as the gatherers see it. Plain data, so the Windows gatherer program, the
// parser of its output and the filter share it without any Win32 header.
#include <cstdint>
#include <string>

namespace locator {

struct WindowInfo {
    std::uint64_t handle = 0;
    bool visible = false;     // the style's WS_VISIBLE bit
    std::string title;        // UTF-8, as read (may still hold a NUL)
    std::string className;    // UTF-8, at most 255 characters
    std::string programFile;  // UTF-8 full path of the owning process's program file, or empty
};

}  // namespace locator
