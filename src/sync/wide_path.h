#pragma once
// A UTF-8 path as the wide path of the Win32 calls (long paths made absolute with \\?\).
#ifdef _WIN32
#include <optional>
#include <string>

namespace syncplan {
[[nodiscard]] std::optional<std::wstring> widePath(const std::string& path);
}
#endif
