#include "platform/wait.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

// Without waitable timers the wait sleeps in short slices and handles the window's messages
// after each, which keeps the window as responsive as the timer version.
std::expected<void, WaitError> WaitMilliseconds(int ms, const ProcessPendingMessages& processPending) {
    using namespace std::chrono;
    constexpr auto slice = milliseconds(5);
    const auto deadline = steady_clock::now() + milliseconds(std::max(ms, 0));
    for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now()) {
        std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, slice));
        if (processPending) processPending();
    }
    if (processPending) processPending();
    return {};
}

}  // namespace platform
