// WaitMilliseconds on Windows (run under Wine in CI): the window's messages are handled while
// the waitable timer runs, and the quit message survives the wait.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "platform/wait.h"

namespace {

int g_appMessages = 0;
int g_timerTicks = 0;

LRESULT CALLBACK countingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP) ++g_appMessages;
    if (msg == WM_TIMER) ++g_timerTicks;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class MessageWindow {
public:
    MessageWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = countingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"tdx2dzhWaitTest";
        RegisterClassW(&wc);
        m_hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    ~MessageWindow() {
        if (m_hwnd) DestroyWindow(m_hwnd);
    }
    HWND hwnd() const { return m_hwnd; }

private:
    HWND m_hwnd = nullptr;
};

TEST(WaitWindows, HandlesTheWindowsMessagesWhileWaiting) {
    MessageWindow window;
    ASSERT_NE(window.hwnd(), nullptr);
    g_appMessages = g_timerTicks = 0;
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_APP, 0, 0));
    // A window timer much faster than the wait: its ticks arrive during the wait.
    ASSERT_NE(SetTimer(window.hwnd(), 1, 5, nullptr), 0u);
    int rounds = 0;
    ASSERT_TRUE(platform::WaitMilliseconds(200, [&] {
        ++rounds;
        platform::processPendingWindowsMessages();
    }));
    KillTimer(window.hwnd(), 1);
    EXPECT_EQ(g_appMessages, 1);
    EXPECT_GE(g_timerTicks, 1);
    EXPECT_GE(rounds, 3);   // woken for the posted message, for ticks, for the timer, then once more
}

TEST(WaitWindows, TheQuitMessageSurvivesTheWait) {
    PostQuitMessage(7);
    ASSERT_TRUE(platform::WaitMilliseconds(5, platform::processPendingWindowsMessages));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST(WaitWindows, TimerIsNamedAfterTheProgramAndTheTime) {
    const std::wstring name = platform::kelyanchi::timerName();
    const std::wstring prefix = L"win_testsTimer";
    ASSERT_EQ(name.size(), prefix.size() + 4) << std::string(name.begin(), name.end());
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    for (wchar_t c : name.substr(prefix.size())) EXPECT_TRUE(std::iswdigit(c));
    EXPECT_LE(std::stoi(name.substr(prefix.size(), 2)), 59);
    EXPECT_LE(std::stoi(name.substr(prefix.size() + 2)), 59);
}

TEST(WaitWindows, ATimerNameTakenByAnotherObjectStillWaits) {
    // Another program may hold an event under the names this wait is about to use.
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::vector<HANDLE> squatters;
    for (int s = 0; s < 3; ++s) {
        const int total = now.wMinute * 60 + now.wSecond + s;
        wchar_t stamp[8];
        swprintf(stamp, 8, L"%02d%02d", (total / 60) % 60, total % 60);
        squatters.push_back(CreateEventW(nullptr, TRUE, FALSE, (std::wstring(L"win_testsTimer") + stamp).c_str()));
    }
    auto waited = platform::WaitMilliseconds(5, platform::processPendingWindowsMessages);
    for (HANDLE h : squatters)
        if (h) CloseHandle(h);
    EXPECT_TRUE(waited) << (waited ? "" : waited.error().description);
}

}  // namespace
