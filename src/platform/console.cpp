#include "platform/console.h"

#include <algorithm>
#include <mutex>

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace platform {
namespace {

std::FILE* cStream(Stream stream) { return stream == Stream::Out ? stdout : stderr; }

#ifdef _WIN32

HANDLE handleOf(Stream stream) { return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

bool consoleHandle(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// A console takes a limited amount in one call (about 64 KiB on older Windows): pieces of at
// most this many UTF-16 units, never cut between the two halves of a surrogate pair.
constexpr std::size_t kPieceUnits = 8192;

bool writeConsole(HANDLE h, std::string_view utf8) {
    if (utf8.empty()) return true;
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    std::size_t at = 0;
    while (at < wide.size()) {
        std::size_t piece = std::min(kPieceUnits, wide.size() - at);
        if (piece < wide.size() - at && IS_HIGH_SURROGATE(wide[at + piece - 1])) --piece;
        DWORD written = 0;
        if (!WriteConsoleW(h, wide.data() + at, static_cast<DWORD>(piece), &written, nullptr) || written == 0)
            return false;
        at += written;
    }
    return true;
}

#endif

std::mutex g_writing;

}  // namespace

bool isConsole(Stream stream) {
#ifdef _WIN32
    return consoleHandle(handleOf(stream));
#else
    (void)stream;
    return false;
#endif
}

bool writeText(Stream stream, std::string_view utf8) {
    const std::lock_guard lock(g_writing);
    std::FILE* c = cStream(stream);
#ifdef _WIN32
    // Asked at each write: a window that attaches to its parent's console changes the handles.
    if (HANDLE h = handleOf(stream); consoleHandle(h)) {
        std::fflush(c);   // whatever went through the C stream before comes first
        return writeConsole(h, utf8);
    }
#endif
    return std::fwrite(utf8.data(), 1, utf8.size(), c) == utf8.size();
}

}  // namespace platform
