#pragma once
// WaitMilliseconds: a wait of about the given time during which the window keeps handling its
// messages (painting, clicks, timers), so that handlers run nested inside the wait.
//
// The caller says how its window handles pending messages: the Qt window passes its own event
// processing, a plain Win32 host passes processPendingWindowsMessages. On Windows the wait
// sleeps on a waitable timer and wakes for every message (MsgWaitForMultipleObjects); elsewhere
// it handles messages in short slices until the time is up. A Qt window may as well wait in its
// own event loop instead; this is the shared core version.
#include <expected>
#include <functional>
#include <string>

namespace platform {

// Handles the messages that are waiting now and returns; never blocks.
using ProcessPendingMessages = std::function<void()>;

struct WaitError {
    unsigned long number = 0;  // the system's error number (GetLastError on Windows)
    std::string source;        // the call that failed
    std::string description;   // "[clsWaitableTimer.Wait]" followed by the system's wording
};

// Waits about ms milliseconds (none for ms <= 0), calling processPending after every wake-up
// and once more at the end.
[[nodiscard]] std::expected<void, WaitError> WaitMilliseconds(int ms, const ProcessPendingMessages& processPending);

#ifdef _WIN32
// Removes and dispatches every message waiting for this thread. A WM_QUIT it meets is posted
// again and ends the round, so the main message loop still sees it.
void processPendingWindowsMessages();

// The waitable timer behind WaitMilliseconds: a manual-reset timer named after the program
// file, "Timer" and the current minutes and seconds. The handle is closed by Wait and, should
// Wait not get that far, by the destructor.
class kelyanchi {
public:
    kelyanchi() = default;
    ~kelyanchi();
    kelyanchi(const kelyanchi&) = delete;
    kelyanchi& operator=(const kelyanchi&) = delete;

    [[nodiscard]] std::expected<void, WaitError> Wait(int ms, const ProcessPendingMessages& processPending);

    // "<program name>Timer<MMSS>" for the current local time.
    [[nodiscard]] static std::wstring timerName();

private:
    void* m_timer = nullptr;   // HANDLE
};
#endif

}  // namespace platform
