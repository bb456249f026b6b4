// One run at a time per Dazhihui folder, and the watch that turns a burst of rewrites into one
// change and stops when asked.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "sync/lock.h"
#include "sync/watch.h"
#include "test_support.h"

using namespace testing_support;
using syncplan::RunLock;
using Clock = std::chrono::steady_clock;

namespace {

// A Dazhihui installation as far as the lock cares: a folder with USERDATA/SelfData.
void makeInstallation(const TempDir& dir) { std::filesystem::create_directories(fsPath(dir.at({"USERDATA", "SelfData"}))); }

TEST(SyncLock, ASecondRunWaitsThenGivesUpAndTheFolderIsFreeAgainOnceTheFirstEnds) {
    TempDir dir;
    makeInstallation(dir);
    auto first = RunLock::acquire(dir.path(), 0, {});
    ASSERT_EQ(first.outcome, RunLock::Outcome::Acquired) << first.error;
    int waited = 0;
    auto second = RunLock::acquire(dir.path(), 300, [&](int ms) { waited += ms; });
    EXPECT_EQ(second.outcome, RunLock::Outcome::Busy);
    EXPECT_EQ(waited, 300);
    EXPECT_EQ(syncplan::busyText(second, 300).find(" 另一个转换正在使用这个大智慧目录"), 0u);
    // Another folder is another lock.
    TempDir other;
    makeInstallation(other);
    EXPECT_EQ(RunLock::acquire(other.path(), 0, {}).outcome, RunLock::Outcome::Acquired);
    // A folder that is no installation (a wrong folder box): nothing to guard, nothing made.
    TempDir none;
    auto nothing = RunLock::acquire(none.path(), 0, {});
    ASSERT_EQ(nothing.outcome, RunLock::Outcome::Acquired);
    EXPECT_FALSE(nothing.lock->held());
    EXPECT_TRUE(listNames(none.path()).empty());
    first.lock.reset();
    EXPECT_EQ(RunLock::acquire(dir.path(), 0, {}).outcome, RunLock::Outcome::Acquired);
    // The lock lives beside the backups, never in SelfData.
    EXPECT_TRUE(exists(dir.at({"tdx2dzh-backup", "tdx2dzh-run.lock"})));
}

#ifndef _WIN32
// Another process holds the lock; killed with SIGKILL it leaves nothing that blocks the next run.
TEST(SyncLock, AKilledHolderLeavesNoLockBehind) {
    TempDir dir;
    makeInstallation(dir);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = RunLock::acquire(dir.path(), 0, {});
        const char c = held.outcome == RunLock::Outcome::Acquired ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    auto busy = RunLock::acquire(dir.path(), 200, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    EXPECT_EQ(busy.outcome, RunLock::Outcome::Busy);
    EXPECT_EQ(busy.holder, static_cast<std::uint64_t>(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(RunLock::acquire(dir.path(), 0, {}).outcome, RunLock::Outcome::Acquired);
    ::close(ready[0]);
    ::close(ready[1]);
}
#endif

// A burst of rewrites gives one change once it has settled; with nothing changing, a stop ends
// the wait. Both with the system's notification and with the poll.
TEST(SyncWatch, ABurstSettlesIntoOneChangeAndAStopEndsTheWait) {
    for (bool poll : {false, true}) {
        TempDir dir;
        const std::string folder = dir.at({"signals"});
        writeFile(dir.at({"signals", "a.dat"}), "x");
        syncplan::ChangeWatch watch({folder}, 100, poll);
        if (!poll) {
            EXPECT_NE(watch.method(), "轮询");
        }
        const int settleMs = 400;
        Clock::time_point burstEnd;
        std::thread writer([&] {
            for (int i = 0; i < 15; ++i) {
                writeFile(dir.at({"signals", "f" + std::to_string(i % 5) + ".dat"}), std::string(static_cast<std::size_t>(i + 1), 'v'));
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            burstEnd = Clock::now();
        });
        std::atomic<bool> stop{false};
        const bool changed = watch.waitForChange([&] { return stop.load(); }, settleMs);
        const auto returned = Clock::now();
        writer.join();
        EXPECT_TRUE(changed) << "poll " << poll;
        EXPECT_GE(returned - burstEnd, std::chrono::milliseconds(settleMs - 150)) << "poll " << poll;
        // Quiet now: a stop ends the wait, reporting no change.
        const auto began = Clock::now();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
            watch.wake();  // as the program's stop signals do: the wait sleeps until then
        });
        EXPECT_FALSE(watch.waitForChange([&] { return stop.load(); }, settleMs)) << "poll " << poll;
        stopper.join();
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(2)) << "poll " << poll;
    }
}

}  // namespace
