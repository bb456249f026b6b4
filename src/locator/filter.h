#pragma once
// The running-program filter: which top-level windows belong to a Tongdaxin or Dazhihui main
// window, and what the picker shows for each. Pure logic over WindowInfo; gathering lives in
// gatherer.h.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "locator/window_info.h"

namespace locator {

// The number is the one the window keeps in List5's Tag.
enum class Target { Dazhihui = 1, Tongdaxin = 2 };

// The class name a target's main window begins with (exact, case-sensitive).
[[nodiscard]] std::string_view classPrefix(Target target);

struct RunningProgramItem {
    std::string text;         // first 10 characters of the title, "|", lower-cased program file
    std::string programFile;  // the program file as gathered (letter case kept), cut at NUL
    // The lower-cased folder of the program file, without trailing backslash, taken from the
    // path itself and never from `text`, so a "|" in a title cannot shift it. Empty when the
    // path holds no backslash.
    std::string folder;
};

// 清理字符: the text before its first NUL character; a text without NUL unchanged.
[[nodiscard]] std::string_view cutAtNul(std::string_view text);

// Lower case as the comparisons need it: ASCII, Latin-1, Greek, Cyrillic and the full-width
// Latin letters; every other character unchanged. Broken UTF-8 passes through byte for byte.
[[nodiscard]] std::string toLower(std::string_view utf8);

// The first n characters (code points) of a UTF-8 text.
[[nodiscard]] std::string_view firstCharacters(std::string_view utf8, std::size_t n);

// Everything before the last backslash; empty when there is none.
[[nodiscard]] std::string_view folderOfWindowsPath(std::string_view path);

// FindAllApps: the items for the windows that pass every test, in the order given (the
// stacking order, top first). `ownWindow` is this program's own main window, never listed.
[[nodiscard]] std::vector<RunningProgramItem> findAllApps(std::span<const WindowInfo> windows,
                                                          Target target,
                                                          std::uint64_t ownWindow = 0);

}  // namespace locator
