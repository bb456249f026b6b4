#include "locator/win32_walk.h"

#include <windows.h>
// after windows.h, which it needs
#include <tlhelp32.h>

#include <map>
#include <string>

#include "codec/wide.h"

namespace locator {
namespace {

// The wide forms of the window and Tool Help calls: the ANSI forms lose every character that the
// ANSI code page cannot spell ("?" in a folder name gives a wrong folder), and under Wine that
// code page follows the locale the gatherer happens to be started with.
std::string utf8(const wchar_t* text, int length) {
    return length > 0 ? codec::utf8FromWide(std::wstring_view(text, static_cast<std::size_t>(length))) : std::string();
}

// GetWindowProgramFile, per process: the full path of the first module of a Tool Help snapshot.
std::string firstModulePath(DWORD pid) {
    HANDLE snap = INVALID_HANDLE_VALUE;
    // ERROR_BAD_LENGTH: the process was loading modules; asking again is the documented way.
    for (int attempt = 0; attempt < 4 && snap == INVALID_HANDLE_VALUE; ++attempt) {
        snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
        if (snap == INVALID_HANDLE_VALUE && GetLastError() != ERROR_BAD_LENGTH) break;
    }
    std::string path;
    if (snap != INVALID_HANDLE_VALUE) {
        MODULEENTRY32W entry{};
        entry.dwSize = sizeof entry;
        if (Module32FirstW(snap, &entry))
            path = utf8(entry.szExePath, static_cast<int>(wcsnlen(entry.szExePath, MAX_PATH)));
        CloseHandle(snap);
    }
    if (!path.empty()) return path;
    // A process whose modules this one may not read (another bitness, another user) still
    // tells its image name.
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        wchar_t buffer[32768];
        DWORD size = static_cast<DWORD>(std::size(buffer));
        if (QueryFullProcessImageNameW(process, 0, buffer, &size))
            path = utf8(buffer, static_cast<int>(size));
        CloseHandle(process);
    }
    return path;
}

// The window calls, taken from user32.dll when a walk first needs them: a program that imports
// it has it loaded and set up at every start (under Wine a connection to the window station and
// the desktop, some 20 ms), which tdx2dzh-cli, mostly run for conversions and syncs, never needs.
struct User32 {
    HWND(WINAPI* getDesktopWindow)();
    HWND(WINAPI* getWindow)(HWND, UINT);
    LONG(WINAPI* getWindowLongW)(HWND, int);
    int(WINAPI* getWindowTextLengthW)(HWND);
    int(WINAPI* getWindowTextW)(HWND, LPWSTR, int);
    int(WINAPI* getClassNameW)(HWND, LPWSTR, int);
    DWORD(WINAPI* getWindowThreadProcessId)(HWND, LPDWORD);
    bool loaded = false;
};

template <typename F>
bool take(HMODULE module, const char* name, F& f) {
    // Through void(*)(), the one function pointer type that converts to any other unwarned.
    f = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return f != nullptr;
}

const User32& user32() {
    static const User32 calls = [] {
        User32 u{};
        // From the system folder only, never a user32.dll beside the program.
        HMODULE m = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        u.loaded = m && take(m, "GetDesktopWindow", u.getDesktopWindow) && take(m, "GetWindow", u.getWindow) &&
                   take(m, "GetWindowLongW", u.getWindowLongW) &&
                   take(m, "GetWindowTextLengthW", u.getWindowTextLengthW) &&
                   take(m, "GetWindowTextW", u.getWindowTextW) && take(m, "GetClassNameW", u.getClassNameW) &&
                   take(m, "GetWindowThreadProcessId", u.getWindowThreadProcessId);
        return u;
    }();
    return calls;
}

}  // namespace

std::vector<WindowInfo> walkTopLevelWindows() {
    std::vector<WindowInfo> windows;
    const User32& u = user32();
    if (!u.loaded) return windows;
    std::map<DWORD, std::string> programs;  // one snapshot per process
    // Bounded: a window that is moved down the stacking order during the walk could be met again.
    constexpr std::size_t kMaxWindows = 65536;
    for (HWND h = u.getWindow(u.getDesktopWindow(), GW_CHILD); h && windows.size() < kMaxWindows;
         h = u.getWindow(h, GW_HWNDNEXT)) {
        WindowInfo w;
        w.handle = reinterpret_cast<std::uintptr_t>(h);
        w.visible = (static_cast<DWORD>(u.getWindowLongW(h, GWL_STYLE)) & WS_VISIBLE) != 0;

        const int length = u.getWindowTextLengthW(h);
        if (length > 0) {
            std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
            const int copied = u.getWindowTextW(h, title.data(), length + 1);
            w.title = utf8(title.data(), copied);
        }
        wchar_t className[256];
        const int classLength = u.getClassNameW(h, className, 256);
        w.className = utf8(className, classLength);

        DWORD pid = 0;
        if (u.getWindowThreadProcessId(h, &pid) && pid != 0) {
            auto it = programs.find(pid);
            if (it == programs.end()) it = programs.emplace(pid, firstModulePath(pid)).first;
            w.programFile = it->second;
        }
        windows.push_back(std::move(w));
    }
    return windows;
}

}  // namespace locator
