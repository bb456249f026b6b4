// A sync of a plan: the files of a convert per pair, one backup that one undo takes back, and
// a sync killed at any call that, run again, ends as one whole sync.
#include <gtest/gtest.h>

#include "../convert/test_host.h"
#include "backup/undo.h"
#include "sync/lock.h"
#include "sync_fixture.h"

using namespace testing_support;
using sync_fixture::Installation;

namespace {

// One convert of a pair, as tdx2dzh-cli convert runs it.
convert::RunResult convertPair(const Installation& inst, const syncplan::Pair& pair, io::FileSystem& fs) {
    TestHost host;
    convert::Engine e(host, fs);
    e.setTdxFolder(inst.o.tdxFolder);
    e.setDzhFolder(inst.o.dzhFolder);
    e.readTdxDefinitions(false);
    e.refreshDzhCatalogue(false);
    const int t = e.findTdxDataSet(pair.number);
    e.selectTdxDataName(t);
    e.selectDzhDataName(e.findDzhDataSet(pair.name, e.tdxNames()[static_cast<std::size_t>(t)].isString()));
    return e.runConversion();
}

TEST(SyncRun, ThreePairsWriteWhatThreeConvertsWriteAndOneUndoTakesThemBack) {
    Installation bySync, byConverts;
    const auto before = bySync.dzhFiles();
    ASSERT_EQ(before, byConverts.dzhFiles());
    const syncplan::SyncOptions options = bySync.syncOptions();
    for (const syncplan::Pair& p : options.pairs)
        ASSERT_EQ(convertPair(byConverts, p, io::systemFileSystem()).end, convert::RunResult::End::Completed);

    TestHost host;
    const syncplan::SyncResult r = syncplan::runSync(host, options);
    EXPECT_EQ(r.exitStatus(), 0);
    EXPECT_EQ(bySync.dzhFiles(), byConverts.dzhFiles());
    EXPECT_NE(bySync.dzhFiles(), before);
    // Every line names its pair; each pair ends with its summary. The first sync says that it
    // had no state to go by.
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.front(), " 同步状态文件未用 (不存在), 这次读取全部文件");
    for (const std::string& line : std::vector(host.log.begin() + 1, host.log.end()))
        EXPECT_TRUE(line.starts_with(" [1=日线指标]") || line.starts_with(" [2=空数据]") ||
                    line.starts_with(" [3=题材]") || line.starts_with(" 原文件已备份到: "))
            << line;
    EXPECT_NE(std::find_if(host.log.begin(), host.log.end(),
                           [](const std::string& l) { return l.starts_with(" [3=题材] 同步完成: "); }),
              host.log.end());

    auto runs = backup::listRuns(io::systemFileSystem(), bySync.o.dzhFolder);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].dataSets.size(), 3u);
    EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), bySync.o.dzhFolder).end, backup::UndoResult::End::Done);
    EXPECT_EQ(bySync.dzhFiles(), before);
}

TEST(SyncRun, PairsThatCannotRunAreSkippedAndTheOthersRun) {
    Installation inst;
    syncplan::SyncOptions options = inst.syncOptions();
    options.pairs = {{9, "日线指标"}, {1, "没有这个"}, {3, "日线指标"}, {1, "日线指标"}};
    TestHost host;
    const syncplan::SyncResult r = syncplan::runSync(host, options);
    EXPECT_EQ(r.exitStatus(), 4);
    using End = syncplan::PairSummary::End;
    ASSERT_EQ(r.pairs.size(), 4u);
    EXPECT_EQ(r.pairs[0].end, End::Skipped);
    EXPECT_EQ(r.pairs[1].end, End::Skipped);
    EXPECT_EQ(r.pairs[2].end, End::Skipped);
    EXPECT_EQ(r.pairs[2].skipReason, "类型不同: 通达信为字符串, 大智慧为序列");
    EXPECT_EQ(r.pairs[3].end, End::Done);
    EXPECT_GT(r.pairs[3].updated, 0u);
    for (const char* line : {" [9=日线指标] 已跳过: 通达信没有编号为 9 的自定义数据",
                             " [1=没有这个] 已跳过: 大智慧没有名为“没有这个”的自定义数据"})
        EXPECT_NE(std::find(host.log.begin(), host.log.end(), line), host.log.end()) << line;
}

// The program killed at call n of a sync (nothing from there on reaches the disk): the next
// sync, trusting what the state says, ends with the files of one whole sync. So a kill never
// leaves a stock marked as done that was not.
TEST(SyncRun, ASyncKilledAtAnyCallAndRunAgainEndsAsOneWholeSync) {
    std::map<std::string, std::string> whole;
    int total = 0;
    {
        Installation inst;
        FaultyFileSystem counting;
        TestHost host;
        syncplan::SyncOptions options = inst.syncOptions();
        options.clock = sync_fixture::laterClock;
        ASSERT_EQ(syncplan::runSync(host, options, counting).exitStatus(), 0);
        total = counting.totalCalls();
        whole = inst.dzhFiles();
    }
    ASSERT_GT(total, 20);
    for (int n = 1; n <= total; n += kEveryNthCall) {
        Installation inst;
        syncplan::SyncOptions options = inst.syncOptions();
        options.clock = sync_fixture::laterClock;
        FaultyFileSystem killed;
        killed.failFrom(n);
        TestHost host;
        (void)syncplan::runSync(host, options, killed);
        const syncplan::SyncResult again = syncplan::runSync(host, options);
        EXPECT_EQ(again.exitStatus(), 0) << "killed at call " << n;
        EXPECT_EQ(inst.dzhFiles(), whole) << "killed at call " << n;
    }
}

// A stop (Ctrl+C, the console closed, the window's close) ends a sync between two stocks: every
// file is whole, and the next sync finishes the job.
TEST(SyncRun, AStopEndsTheSyncBetweenStocks) {
    Installation inst(24);
    Installation reference(24);
    TestHost host;
    ASSERT_EQ(syncplan::runSync(host, reference.syncOptions()).exitStatus(), 0);
    host.log.clear();
    const auto before = inst.dzhFiles();
    host.onPump = [&] {
        host.stop = std::count_if(host.log.begin(), host.log.end(),
                                  [](const std::string& l) { return l.find("更新数据:") != std::string::npos; }) >= 3;
    };
    const syncplan::SyncResult stopped = syncplan::runSync(host, inst.syncOptions());
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.exitStatus(), 1);
    EXPECT_EQ(stopped.pairs[0].end, syncplan::PairSummary::End::Stopped);
    EXPECT_EQ(stopped.pairs[2].end, syncplan::PairSummary::End::NotRun);
    const auto after = inst.dzhFiles();
    const auto done = reference.dzhFiles();
    std::size_t changed = 0;
    for (const auto& [path, bytes] : after) {
        const bool old = before.contains(path) && before.at(path) == bytes;
        EXPECT_TRUE(old || done.at(path) == bytes) << path;
        changed += !old;
    }
    EXPECT_GT(changed, 0u);
    EXPECT_LT(changed, 24u);
    host.onPump = nullptr;
    host.stop = false;
    EXPECT_EQ(syncplan::runSync(host, inst.syncOptions()).exitStatus(), 0);
    EXPECT_EQ(inst.dzhFiles(), done);
}

// A sync takes the folder's lock once for all its pairs, which run under it; while another run
// holds it, the sync waits, gives up and runs nothing.
TEST(SyncRun, ASyncHoldsTheFolderForAllItsPairsAndGivesUpWhileAnotherRunHoldsIt) {
    Installation inst;
    const auto before = inst.dzhFiles();
    syncplan::SyncOptions options = inst.syncOptions();
    options.takeLock = true;
    options.lockWaitMs = 200;
    TestHost host;
    {
        auto held = syncplan::RunLock::acquire(options.dzhFolder, 0, {});
        ASSERT_TRUE(held.lock && held.lock->held());
        const syncplan::SyncResult busy = syncplan::runSync(host, options);
        EXPECT_EQ(busy.exitStatus(), 5);
        EXPECT_TRUE(busy.pairs.empty());
        EXPECT_EQ(inst.dzhFiles(), before);
        ASSERT_EQ(host.log.size(), 2u);
        EXPECT_EQ(host.log[0], " 另一个转换正在使用这个大智慧目录, 最多等待1秒");
        EXPECT_TRUE(host.log[1].starts_with(" 另一个转换正在使用这个大智慧目录 (进程 ")) << host.log[1];
    }
    host.log.clear();
    const syncplan::SyncResult r = syncplan::runSync(host, options);
    EXPECT_EQ(r.exitStatus(), 0);
    EXPECT_EQ(r.pairs.size(), options.pairs.size());
    EXPECT_NE(inst.dzhFiles(), before);
    EXPECT_EQ(syncplan::RunLock::acquire(options.dzhFolder, 0, {}).outcome, syncplan::RunLock::Outcome::Acquired);
}

}  // namespace
