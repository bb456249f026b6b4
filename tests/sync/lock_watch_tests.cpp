// One run at a time per Dazhihui folder, and the watch that turns a burst of rewrites into one
// change and stops when asked.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <thread>

#ifndef _WIN32
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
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

// A dry run makes nothing where there is no lock file yet, and leaves an existing one as it was.
TEST(SyncLock, ADryRunMakesAndWritesNothing) {
    TempDir dir;
    makeInstallation(dir);
    auto look = RunLock::acquire(dir.path(), 0, {}, RunLock::Use::LookOnly);
    ASSERT_EQ(look.outcome, RunLock::Outcome::Acquired) << look.error;
    EXPECT_FALSE(look.lock->held());
    EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"USERDATA"});
    look.lock.reset();
    // The backup folder without a lock file: nothing made in it either.
    std::filesystem::create_directories(fsPath(dir.at({"tdx2dzh-backup"})));
    look = RunLock::acquire(dir.path(), 0, {}, RunLock::Use::LookOnly);
    ASSERT_EQ(look.outcome, RunLock::Outcome::Acquired) << look.error;
    EXPECT_FALSE(look.lock->held());
    EXPECT_TRUE(listNames(dir.at({"tdx2dzh-backup"})).empty());
    look.lock.reset();
    // A lock file a killed run left its process id in: locked, and kept byte for byte.
    const std::string lockFile = dir.at({"tdx2dzh-backup", "tdx2dzh-run.lock"});
    writeFile(lockFile, "4000000\n");
    const auto before = std::filesystem::last_write_time(fsPath(lockFile));
    look = RunLock::acquire(dir.path(), 0, {}, RunLock::Use::LookOnly);
    ASSERT_EQ(look.outcome, RunLock::Outcome::Acquired) << look.error;
    EXPECT_TRUE(look.lock->held());
    // In this process a second taker of the folder waits, whichever its use.
    EXPECT_EQ(RunLock::acquire(dir.path(), 0, {}).outcome, RunLock::Outcome::Busy);
    look.lock.reset();
    EXPECT_EQ(readFile(lockFile), "4000000\n");
    EXPECT_EQ(std::filesystem::last_write_time(fsPath(lockFile)), before);
}

#ifndef _WIN32
// The lock taken in a child process, which then waits until it is killed.
pid_t holdInChild(const std::string& folder, RunLock::Use use) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        auto held = RunLock::acquire(folder, 0, {}, use);
        const char c = held.outcome == RunLock::Outcome::Acquired && held.lock->held() ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        for (;;) ::pause();
    }
    char c = 0;
    const bool ok = child > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    if (!ok && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

void endChild(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Dry runs share the lock among themselves; a run that writes excludes them and they it.
TEST(SyncLock, DryRunsShareTheLockAndARunThatWritesExcludesThem) {
    using Use = RunLock::Use;
    const struct {
        Use holder, taker;
        RunLock::Outcome outcome;
    } cases[] = {
        {Use::LookOnly, Use::LookOnly, RunLock::Outcome::Acquired},
        {Use::LookOnly, Use::Write, RunLock::Outcome::Busy},
        {Use::Write, Use::LookOnly, RunLock::Outcome::Busy},
        {Use::Write, Use::Write, RunLock::Outcome::Busy},
    };
    for (const auto& c : cases) {
        TempDir dir;
        makeInstallation(dir);
        RunLock::acquire(dir.path(), 0, {}).lock.reset();  // the lock file, as an earlier run left it
        const pid_t child = holdInChild(dir.path(), c.holder);
        ASSERT_GT(child, 0);
        const auto taken = RunLock::acquire(dir.path(), 0, {}, c.taker);
        EXPECT_EQ(taken.outcome, c.outcome) << static_cast<int>(c.holder) << static_cast<int>(c.taker);
        // A writing holder is named by its process id; a dry run wrote none.
        if (taken.outcome == RunLock::Outcome::Busy) {
            EXPECT_EQ(taken.holder, c.holder == Use::Write ? static_cast<std::uint64_t>(child) : 0u);
        }
        endChild(child);
    }
}

// Whoever may write into the Dazhihui folder may take its lock: the lock file and the backup
// folder get the folder's group and write bits, never more, also for a lock file an older
// run made with the user's umask.
TEST(SyncLock, TheLockFileIsSharedAsTheDazhihuiFolderIs) {
    const struct {
        mode_t folder;
        bool oldFile;       // a 0644 lock file is there already
        mode_t file;        // the lock file's mode
        mode_t backupBits;  // bits the backup folder has
    } cases[] = {
        {0755, false, 0644, 0},
        {0775, false, 0664, 0070},
        {0775, true, 0664, 0070},
        {02775, false, 0664, 02070},
        {0777, false, 0666, 0077},
        {01777, true, 0666, 01077},
        {0757, false, 0646, 0007},
    };
    const mode_t oldMask = ::umask(022);
    for (const auto& c : cases) {
        TempDir dir;
        makeInstallation(dir);
        const std::string lockFile = dir.at({"tdx2dzh-backup", "tdx2dzh-run.lock"});
        if (c.oldFile) writeFile(lockFile, "");
        ASSERT_EQ(::chmod(dir.path().c_str(), c.folder), 0);
        auto lock = RunLock::acquire(dir.path(), 0, {});
        ASSERT_EQ(lock.outcome, RunLock::Outcome::Acquired) << lock.error;
        struct stat file {}, backups {};
        ASSERT_EQ(::stat(lockFile.c_str(), &file), 0);
        ASSERT_EQ(::stat(dir.at({"tdx2dzh-backup"}).c_str(), &backups), 0);
        EXPECT_EQ(file.st_mode & 07777, c.file) << std::oct << c.folder;
        EXPECT_EQ(backups.st_mode & c.backupBits, c.backupBits) << std::oct << c.folder;
        // Write bits only where the folder has them.
        EXPECT_EQ(backups.st_mode & ~c.folder & (S_IWGRP | S_IWOTH), 0u) << std::oct << c.folder;
        ::chmod(dir.path().c_str(), 0755);
    }
    ::umask(oldMask);
}

// Two users of one group-writable Dazhihui folder: after the first one's run, the second one's
// run takes the lock (as root, the test can be both).
TEST(SyncLock, TheSecondUserOfAGroupWritableFolderTakesTheLockAfterTheFirst) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
    constexpr gid_t kGroup = 47011;
    constexpr uid_t kSecondUser = 47012;
    TempDir dir;
    const std::string dzh = dir.at({"dzh"});
    std::filesystem::create_directories(fsPath(dzh + "/USERDATA/SelfData"));
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(dzh.c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(dzh.c_str(), 0775), 0);
    const mode_t oldMask = ::umask(022);
    RunLock::acquire(dzh, 0, {}).lock.reset();  // the first user's run
    ::umask(oldMask);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = {kGroup};
        if (::setgroups(1, groups) != 0 || ::setgid(kGroup) != 0 || ::setuid(kSecondUser) != 0) ::_exit(2);
        auto second = RunLock::acquire(dzh, 0, {});
        ::_exit(second.outcome == RunLock::Outcome::Acquired && second.lock->held() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second user could not take the lock";
}

// Something else in the lock file's place is refused, in words, with nothing followed or made.
TEST(SyncLock, ALinkPipeSocketOrFolderInTheLockFilesPlaceIsRefusedInWords) {
    const struct {
        const char* name;
        void (*craft)(const std::string& lockFile, const std::string& outside);
        const char* says;
    } cases[] = {
        {"link", [](const std::string& f, const std::string& o) { std::filesystem::create_symlink(fsPath(o), fsPath(f)); },
         "是链接"},
        {"pipe", [](const std::string& f, const std::string&) { ASSERT_EQ(::mkfifo(f.c_str(), 0666), 0); }, "不是普通文件"},
        {"socket",
         [](const std::string& f, const std::string&) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             ASSERT_LT(f.size(), sizeof addr.sun_path);
             std::memcpy(addr.sun_path, f.c_str(), f.size());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(fd);
         },
         "不是普通文件"},
        {"folder", [](const std::string& f, const std::string&) { std::filesystem::create_directories(fsPath(f)); },
         "文件夹"},
    };
    for (const auto& c : cases) {
        for (RunLock::Use use : {RunLock::Use::Write, RunLock::Use::LookOnly}) {
            TempDir dir;
            makeInstallation(dir);
            const std::string outside = dir.at({"outside.txt"});
            writeFile(outside, "outside");
            std::filesystem::create_directories(fsPath(dir.at({"tdx2dzh-backup"})));
            c.craft(dir.at({"tdx2dzh-backup", "tdx2dzh-run.lock"}), outside);
            const auto attempt = RunLock::acquire(dir.path(), 0, {}, use);
            EXPECT_EQ(attempt.outcome, RunLock::Outcome::Failed) << c.name;
            EXPECT_NE(attempt.error.find(c.says), std::string::npos) << c.name << ": " << attempt.error;
            EXPECT_EQ(readFile(outside), "outside") << c.name;
        }
    }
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
