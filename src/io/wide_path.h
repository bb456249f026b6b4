#pragma once
// A UTF-8 path as the wide path of the Win32 calls (Windows only).
#ifdef _WIN32
#include <optional>
#include <string>

namespace io {
// nullopt when the path is not UTF-8.
[[nodiscard]] std::optional<std::wstring> widePath(const std::string& path);
}  // namespace io
#endif
