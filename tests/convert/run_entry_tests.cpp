// run(): the one entry to a conversion, driven without any window model: the folder's lock,
// the backup, and the events a front end is told.
#include <gtest/gtest.h>

#include "convert/job.h"
#include "convert/run.h"
#include "fixtures.h"
#include "sync/lock.h"
#include "test_support.h"

using namespace testing_support;
using namespace fixtures;
using End = convert::RunResult::End;

namespace {

// Keeps what run() reports so a test can look at it afterwards. The starting values tell "not
// called" from a real report: waiting is -1 until lockWaiting() runs, and refused is empty until
// the lock is refused.
struct Recorder final : convert::RunEvents {
    std::vector<std::string> lines, texts;
    std::vector<int> positions;
    int waiting = -1, starts = 0;
    std::optional<syncplan::RunLock::Outcome> refused;
    bool under = false;
    void log(std::string_view line) override { lines.emplace_back(line); }
    // Adds 1 for running(true) and 0 for running(false), so starts counts beginnings while under
    // holds the last state reported.
    void running(bool on) override { under = on, starts += on; }
    void stockStarted(const std::string&, std::string_view text) override { texts.emplace_back(text); }
    void progress(int position) override { positions.push_back(position); }
    void lockWaiting(int waitMs) override { waiting = waitMs; }
    void lockRefused(const syncplan::RunLock::Attempt& a, const std::string& folder, int waitMs) override {
        refused = a.outcome;
        // The base handler still runs after the outcome is noted, so overriding it here does not
        // take its own handling out of the test.
        RunEvents::lockRefused(a, folder, waitMs);
    }
};

// A pair that can run: sequence number 1 with two stocks of one record each, and the empty folder
// seq to receive them.
struct Pair {
    TempDir dir;
    std::string tdx = dir.at({"tdx"});
    std::string dzh = dir.at({"dzh"});
    Pair() {
        writeFile(tdx + "/T0002/signals/datacfg.dat", definition(1, 1, "指标"));
        for (const char* key : {"1_600000", "0_000001"})
            writeFile(tdx + "/T0002/signals/signals_user_1/" + key + ".dat", tdxRecord(20190122, 14534));
        std::filesystem::create_directories(fsPath(dzh + "/USERDATA/SelfData/seq"));
    }
    // Looks the job up anew from disk on each call. The result is dereferenced unchecked, so the
    // folders built by the constructor must still be in place.
    convert::Job job() const { return *convert::findJob(io::systemFileSystem(), tdx, dzh, 1, "seq"); }
    // SH600000 comes from 1_600000, the first stock in the run's order, so its absence shows that
    // the run did not get as far as one write.
    bool written() const { return exists(dzh + "/USERDATA/SelfData/seq/SH600000.Dat"); }
};

}  // namespace

TEST(RunEntry, ARunWaitsForTheFolderAnotherRunHoldsAndGivesUpWritingNothing) {
    Pair p;
    // A wait of 0 takes the lock at once or not at all. held has to live to the end of the test,
    // since the second half depends on the folder still being locked.
    auto held = syncplan::RunLock::acquire(p.dzh, 0, {});
    ASSERT_EQ(held.outcome, syncplan::RunLock::Outcome::Acquired);
    ASSERT_TRUE(held.lock->held());
    // A dry run has to wait and give up in the same way, although it would write nothing.
    for (const bool dryRun : {false, true}) {
        Recorder events;
        convert::RunOptions options;
        options.dryRun = dryRun;
        options.lockWaitMs = 200;
        const convert::RunResult r = convert::run(p.job(), options, events);
        EXPECT_EQ(r.end, End::Busy);
        EXPECT_EQ(events.waiting, 200);
        EXPECT_EQ(events.refused, syncplan::RunLock::Outcome::Busy);
        ASSERT_EQ(events.lines.size(), 1u);
        EXPECT_TRUE(events.lines[0].starts_with(" 另一个转换正在使用这个大智慧目录")) << events.lines[0];
        // running(true) must not be reported before the lock is obtained, or a front end would
        // show a run that never began.
        EXPECT_EQ(events.starts, 0);
        EXPECT_FALSE(p.written());
    }
    // A caller that holds the lock for a longer run of its own (a sync) runs its pairs under it.
    Recorder events;
    convert::RunOptions options;
    // The lock is still held at this point, so the run can complete only because lockHeld keeps it
    // from asking for the lock itself.
    options.lockHeld = true;
    options.backupCount = 0;
    EXPECT_EQ(convert::run(p.job(), options, events).end, End::Completed);
    EXPECT_TRUE(p.written());
}

TEST(RunEntry, TheEventsOfASequenceRunAndItsBackupLineLast) {
    Pair p;
    Recorder events;
    const convert::RunResult r = convert::run(p.job(), {}, events);
    ASSERT_EQ(r.end, End::Completed);
    EXPECT_EQ(r.stocks.size(), 2u);
    // The window's list order: the folder's last file on top.
    EXPECT_EQ(events.texts, (std::vector<std::string>{"更新:1_600000 (1/2)", "更新:0_000001 (2/2)"}));
    // Positions count from 0 while the texts count from 1: the first stock is position 0 and
    // "(1/2)".
    EXPECT_EQ(events.positions, (std::vector<int>{0, 1}));
    EXPECT_EQ(events.starts, 1);
    EXPECT_FALSE(events.under);
    // Needed before the next line, where size() - 2 would wrap round for a shorter log.
    ASSERT_GE(events.lines.size(), 2u);
    EXPECT_EQ(events.lines[events.lines.size() - 2], " 转换数据完成");
    // Default options include a backup. Its line comes after the one for the finished conversion,
    // so code that looks for the end of a run cannot rely on the last line.
    EXPECT_TRUE(events.lines.back().starts_with(" 原文件已备份到: ")) << events.lines.back();
    // The lock went with the run.
    EXPECT_EQ(syncplan::RunLock::acquire(p.dzh, 0, {}).outcome, syncplan::RunLock::Outcome::Acquired);
}
