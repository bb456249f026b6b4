#include "io/wide_path.h"

#include <windows.h>

namespace io {

// UTF-16 form of a UTF-8 path. Paths near MAX_PATH get the "\\?\" form, which has no length
// limit but no clean-up either, so they are made absolute and normalised first (the folder
// text followed by "\T0002..." may hold a doubled separator or forward slashes).
std::optional<std::wstring> widePath(const std::string& path) {
    std::wstring wide;
    if (!path.empty()) {
        const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), nullptr, 0);
        if (n <= 0) return std::nullopt;
        wide.resize(static_cast<std::size_t>(n));
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(), n);
    }
    if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\")) return wide;
    const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return wide;
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return wide;
    full.resize(got);
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace io
