/*
 * Waits on a waitable timer while the calling thread goes on handling its window messages.
 * WaitMilliseconds makes a fresh kelyanchi for each call; its Wait creates and arms the timer,
 * then runs the caller's callback after each wake-up until the timer itself is signalled. A system
 * call that fails there ends the wait early as a WaitError built by lastError.
 */
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "codec/wide.h"
#include "platform/wait.h"

namespace platform {

namespace {

WaitError lastError(const char* call) {
    // Read before anything else, because FormatMessageW may overwrite the thread's last error.
    const DWORD number = GetLastError();
    wchar_t* text = nullptr;
    const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, number, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring_view wording = len && text ? std::wstring_view(text, len) : std::wstring_view();
    while (!wording.empty() && (wording.back() == L'\r' || wording.back() == L'\n' || wording.back() == L' '))
        wording.remove_suffix(1);
    WaitError e{number, call, "[clsWaitableTimer.Wait]" + codec::utf8FromWide(wording)};
    // The wording is a view into this buffer, so it is freed only once e holds its own copy.
    if (text) LocalFree(text);
    return e;
}

}  // namespace

void processPendingWindowsMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::wstring kelyanchi::timerName() {
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (n == 0) {
            module.clear();
            break;
        }
        // A result equal to the buffer size means the path was cut off; the loop then doubles the
        // buffer and asks again.
        if (n < module.size()) {
            module.resize(n);
            break;
        }
        module.resize(module.size() * 2);
    }
    // For example, C:\apps\tool.exe at 14:05:09 gives toolTimer0509.
    std::wstring name = module.substr(module.find_last_of(L"\\/") == std::wstring::npos ? 0 : module.find_last_of(L"\\/") + 1);
    if (const auto dot = name.find_last_of(L'.'); dot != std::wstring::npos) name.resize(dot);
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t stamp[8];
    std::swprintf(stamp, 8, L"%02u%02u", static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond));
    return name + L"Timer" + stamp;
}

kelyanchi::~kelyanchi() {
    if (m_timer) CloseHandle(m_timer);
}

std::expected<void, WaitError> kelyanchi::Wait(int ms, const ProcessPendingMessages& processPending) {
    // A manual-reset timer; one of the same name (another wait in this second) is opened instead.
    m_timer = CreateWaitableTimerW(nullptr, TRUE, timerName().c_str());
    // The name may be taken by an object that is no timer; an unnamed timer waits just as well.
    if (!m_timer) m_timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    if (!m_timer) return std::unexpected(lastError("CreateWaitableTimer"));

    LARGE_INTEGER due;
    // A negative due time counts from now: 250 ms becomes -2500000. Widening before the
    // multiplication keeps a large ms from overflowing int.
    due.QuadPart = -static_cast<std::int64_t>(std::max(ms, 0)) * 10000;   // relative, in 100 ns
    if (!SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE)) return std::unexpected(lastError("SetWaitableTimer"));

    for (;;) {
        HANDLE handle = m_timer;
        const DWORD woke = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_FAILED) return std::unexpected(lastError("MsgWaitForMultipleObjects"));
        if (processPending) processPending();
        // WAIT_OBJECT_0 is the timer; a wake-up for messages returns WAIT_OBJECT_0 + 1 and waits
        // again.
        if (woke == WAIT_OBJECT_0) break;
    }

    HANDLE handle = m_timer;
    // Cleared before closing, so the destructor won't close the handle a second time, even when
    // CloseHandle fails.
    m_timer = nullptr;
    if (!CloseHandle(handle)) return std::unexpected(lastError("CloseHandle"));
    return {};
}

std::expected<void, WaitError> WaitMilliseconds(int ms, const ProcessPendingMessages& processPending) {
    kelyanchi timer;
    auto waited = timer.Wait(ms, processPending);
    if (!waited) return waited;
    if (processPending) processPending();
    return {};
}

}  // namespace platform
