#include <gtest/gtest.h>

#include <chrono>

#include "platform/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(WaitMilliseconds, LastsAtLeastTheTimeAndHandlesMessagesAtTheEnd) {
    for (int ms : {1, 10, 40}) {
        int calls = 0;
        const auto start = Clock::now();
        ASSERT_TRUE(platform::WaitMilliseconds(ms, [&] { ++calls; }));
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        // Timer resolution may end a wait a little early; a wait far too short is a fault.
        EXPECT_GE(waited.count(), ms * 1000 - 2000) << ms;
        EXPECT_GE(calls, 1) << ms;
    }
}

TEST(WaitMilliseconds, NoTimeStillHandlesMessages) {
    for (int ms : {0, -5}) {
        int calls = 0;
        ASSERT_TRUE(platform::WaitMilliseconds(ms, [&] { ++calls; }));
        EXPECT_GE(calls, 1);
    }
    EXPECT_TRUE(platform::WaitMilliseconds(1, nullptr));
}

TEST(WaitMilliseconds, HandlersMayWaitAgainInsideAWait) {
    // A handler run while the window waits may itself wait (a write error logged inside a run).
    int depth = 0, inner = 0;
    platform::ProcessPendingMessages handle = [&] {
        if (depth > 0) return;
        ++depth;
        EXPECT_TRUE(platform::WaitMilliseconds(2, [&] { ++inner; }));
        --depth;
    };
    ASSERT_TRUE(platform::WaitMilliseconds(20, handle));
    EXPECT_GE(inner, 1);
}

}  // namespace
