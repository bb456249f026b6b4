/*
 * Returns the current process id and tells whether another id belongs to a live copy of this
 * program. When a process exists but its details cannot be read, the answer stays true.
 */
#include <windows.h>

#include <string>

#include "io/temporaries.h"

namespace io {

std::uint64_t currentProcessId() { return GetCurrentProcessId(); }

bool isOurProcessRunning(std::uint64_t pid) {
    if (pid == 0 || pid > 0xFFFFFFFFu) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // No such process is an invalid parameter; any other refusal means that one runs.
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;
    bool ours = true;
    DWORD exitCode = 0;
    // A process object can outlast its process while a handle to it is open, so a successful
    // OpenProcess alone does not prove that it still runs.
    if (GetExitCodeProcess(h, &exitCode) && exitCode != STILL_ACTIVE) {
        ours = false;
    } else {
        wchar_t image[MAX_PATH * 2];
        DWORD size = static_cast<DWORD>(std::size(image));
        if (QueryFullProcessImageNameW(h, 0, image, &size)) {
            std::wstring_view name(image, size);
            if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos)
                name.remove_prefix(slash + 1);
            // Comparing seven characters, the length of the name below, also accepts
            // "TDX2DZH-cli.exe".
            std::wstring lower(name.substr(0, 7));
            for (wchar_t& c : lower)
                if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
            ours = lower == L"tdx2dzh";
        }
    }
    CloseHandle(h);
    return ours;
}

}  // namespace io
