// Inputs that once cost far more than their size or went astray: a plan of many lines, a long
// line, a number on two lines, a state file far larger than its plan needs or reached through a
// link, folders spelled with a trailing separator, two string pairs into one data set, and a
// watched folder removed and made again.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "../convert/test_host.h"
#include "backup/undo.h"
#include "codec/gbk.h"
#include "sync/state.h"
#include "sync/watch.h"
#include "sync_fixture.h"

using namespace testing_support;
using syncplan::Pair;

namespace {

std::string planFile(const std::string& lines) { return codec::utf8ToGbk("[同步计划]\r\n" + lines); }

// A line longer than the profile reader's buffer is read whole, and an edit writes it back whole.
TEST(SyncPlanInput, ALongLineIsReadAndWrittenBackWhole) {
    TempDir dir;
    const std::string path = dir.at({"setup.ini"});
    std::string names;
    std::vector<Pair> expected;
    for (int i = 0; names.size() < 1500; ++i) {
        const std::string name = "主力流入" + std::to_string(i);
        names += name + "|";
        expected.push_back({1, name});
    }
    names += "主力流入备份";
    expected.push_back({1, "主力流入备份"});
    writeFile(path, planFile("1=" + names + "\r\n"));
    io::FileSystem& fs = io::systemFileSystem();
    EXPECT_EQ(syncplan::readPlan(fs, path).pairs, expected);
    ASSERT_TRUE(syncplan::addPair(fs, path, {1, "新"}));
    expected.push_back({1, "新"});
    EXPECT_EQ(syncplan::readPlan(fs, path).pairs, expected);
}

// A number on two lines (the second was dropped without a word): both lines' names run, the
// reader names the number, and an edit of that number is refused rather than made on one line.
TEST(SyncPlanInput, ANumberOnTwoLinesIsMergedAndNamed) {
    TempDir dir;
    const std::string path = dir.at({"setup.ini"});
    const std::string before = planFile("3=甲\r\n5=丙\r\n3=乙\r\n03=丁\r\n");
    writeFile(path, before);
    io::FileSystem& fs = io::systemFileSystem();
    const syncplan::Plan plan = syncplan::readPlan(fs, path);
    EXPECT_EQ(plan.pairs, (std::vector<Pair>{{3, "甲"}, {5, "丙"}, {3, "乙"}, {3, "丁"}}));
    EXPECT_EQ(plan.repeatedNumbers, std::vector<unsigned>{3});
    EXPECT_EQ(syncplan::planNotes(plan),
              std::vector<std::string>{"同步计划中数据号 3 写在多行, 各行的数据名都已同步"});
    EXPECT_FALSE(syncplan::addPair(fs, path, {3, "戊"}));
    EXPECT_FALSE(syncplan::removePair(fs, path, {3, "乙"}));
    EXPECT_EQ(readFile(path), before);
    ASSERT_TRUE(syncplan::removePair(fs, path, {5, "丙"}));  // a number on one line as before
    EXPECT_EQ(syncplan::readPlan(fs, path).pairs.size(), 3u);
}

// Big plans, sized so that the quadratic reading they once had would not end within a test's
// time (200000 lines took 87 s): many lines that name no pair, the same pair again and again,
// and more pairs than any plan holds. Each is read in one pass and reported in a few lines.
TEST(SyncPlanInput, BigPlansAreReadInOnePassAndReportedBriefly) {
    TempDir dir;
    io::FileSystem& fs = io::systemFileSystem();
    const std::string path = dir.at({"setup.ini"});
    std::string lines;
    for (int i = 0; i < 200000; ++i) lines += "键" + std::to_string(i) + "=主力\r\n";
    lines += "3=主力净额\r\n";
    writeFile(path, planFile(lines));
    syncplan::Plan plan = syncplan::readPlan(fs, path);
    EXPECT_EQ(plan.pairs, (std::vector<Pair>{{3, "主力净额"}}));
    EXPECT_EQ(plan.badLines.size(), 200000u);
    std::vector<std::string> notes = syncplan::planNotes(plan);
    ASSERT_EQ(notes.size(), 21u);
    EXPECT_EQ(notes.back(), "同步计划中另有199980行不是 数据号=数据名, 已忽略");

    lines.clear();
    for (int i = 0; i < 200000; ++i) lines += std::to_string(i % 100) + "=主力|主力\r\n";
    writeFile(path, planFile(lines));
    plan = syncplan::readPlan(fs, path);
    EXPECT_EQ(plan.pairs.size(), 100u);
    EXPECT_EQ(plan.repeatedNumbers.size(), 100u);

    // 20000 lines of 60 names, 11 MB: refused whole.
    lines.clear();
    for (int i = 0; i < 20000; ++i) {
        lines += std::to_string(i) + "=";
        for (int n = 0; n < 60; ++n) lines += "数据名" + std::to_string(n) + "|";
        lines += "\r\n";
    }
    writeFile(path, planFile(lines));
    plan = syncplan::readPlan(fs, path);
    EXPECT_TRUE(plan.tooLarge);
    EXPECT_TRUE(plan.pairs.empty());
    notes = syncplan::planNotes(plan);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "同步计划多于256对 (数据号=数据名), 不是能用的计划, 整个未用");
}

// The state file: read only up to what the plan's pairs can need, the pairs of no plan left out
// (and so not written back), the folders compared without a trailing separator, a missing file
// named.
TEST(SyncStateInput, IsReadForItsPlanOnly) {
    TempDir dir;
    io::FileSystem& fs = io::systemFileSystem();
    const std::string tdx = dir.at({"tdx"}), dzh = dir.at({"dzh"});
    std::filesystem::create_directory(fsPath(dzh));
    const std::vector<Pair> plan{{1, "日线指标"}};
    std::string why;
    EXPECT_EQ(syncplan::SyncState::load(fs, tdx, dzh, plan, &why).pairCount(), 0u);
    EXPECT_EQ(why, "不存在");

    syncplan::SyncState state(tdx, dzh);
    const syncplan::FileStamp stamp{true, 8, 1, 1, 1, 1};
    state.put(syncplan::SyncState::pairKey(1, "日线指标", false), {{"1_600000", {stamp, stamp}}});
    for (int i = 0; i < 50; ++i)
        state.put(syncplan::SyncState::pairKey(100 + static_cast<unsigned>(i), "旧", false), {{"1_600000", {stamp, stamp}}});
    ASSERT_TRUE(state.save(fs));

    bool first = true;
    for (const std::string& spelling : {tdx, tdx + "/", tdx + "//"}) {
        syncplan::SyncState loaded = syncplan::SyncState::load(fs, spelling, dzh + "/", plan, &why);
        EXPECT_TRUE(why.empty()) << spelling << ": " << why;
        EXPECT_EQ(loaded.pairCount(), 1u) << spelling;
        EXPECT_EQ(loaded.changed(), first) << "the pairs left out are written out, once";
        first = false;
        ASSERT_TRUE(loaded.save(fs));
        const std::string text = readFile(syncplan::SyncState::filePath(dzh));
        EXPECT_EQ(text.find("=旧"), std::string::npos);
        EXPECT_EQ(text.substr(0, text.find('\n')), "tdx2dzh-sync-state\t1\t" + tdx + "\t" + dzh) << spelling;
    }

    // A file larger than a plan of one pair can need is not read (a crafted one of 262 MB took
    // 3.8 GB). Its size alone refuses it, so the test makes it sparse.
    const std::string file = syncplan::SyncState::filePath(dzh);
    {
        growFile(file, 2 * syncplan::kStateBytesPerPair + 1);
    }
    EXPECT_EQ(syncplan::SyncState::load(fs, tdx, dzh, plan, &why).pairCount(), 0u);
    EXPECT_EQ(why, "大于这个同步计划所需, 不是本程序的");
}

// Why a state file is not used, as the expected form gives it: the reason, the read's error
// where there was one, and the same words as the sync's log line gets from the older form.
TEST(SyncStateInput, SaysWhyItIsNotUsed) {
    TempDir dir;
    io::FileSystem& fs = io::systemFileSystem();
    const std::string tdx = dir.at({"tdx"}), dzh = dir.at({"dzh"});
    std::filesystem::create_directory(fsPath(dzh));
    const std::vector<Pair> plan{{1, "日线指标"}};
    const std::string file = syncplan::SyncState::filePath(dzh);
    syncplan::SyncState state(tdx, dzh);
    state.put(syncplan::SyncState::pairKey(1, "日线指标", false), {});
    ASSERT_TRUE(state.save(fs));
    const std::string text = readFile(file);

    using Reason = syncplan::StateUnused::Reason;
    struct Case {
        const char* what;
        std::function<void()> make;
        Reason reason;
        io::ErrorCode code;
        const char* words;   // empty: io::errorText of the error
    };
    const std::vector<Case> cases{
        {"missing", [&] { std::filesystem::remove(fsPath(file)); }, Reason::Missing, io::ErrorCode::NotFound, "不存在"},
        {"no backup folder", [&] { std::filesystem::remove_all(fsPath(backup::backupRoot(dzh))); }, Reason::Missing,
         io::ErrorCode::PathNotFound, "不存在"},
        {"too large", [&] { writeFile(file, text); growFile(file, 2 * syncplan::kStateBytesPerPair + 1); },
         Reason::TooLarge, io::ErrorCode::TooLarge, "大于这个同步计划所需, 不是本程序的"},
        {"a folder", [&] { std::filesystem::remove(fsPath(file)); std::filesystem::create_directory(fsPath(file)); },
         Reason::Unreadable, io::ErrorCode::IsDirectory, ""},
        {"damaged", [&] { std::filesystem::remove_all(fsPath(file)); writeFile(file, text.substr(1)); }, Reason::Damaged,
         io::ErrorCode::Other, "损坏, 或属于别的版本或别的目录"},
    };
    for (const Case& c : cases) {
        c.make();
        const auto loaded = syncplan::SyncState::load(fs, tdx, dzh, plan);
        ASSERT_FALSE(loaded) << c.what;
        EXPECT_EQ(loaded.error().reason, c.reason) << c.what;
        // (A missing folder or a folder read as a file is named as each system names it.)
        if (c.reason == Reason::TooLarge) {
            EXPECT_EQ(loaded.error().error.code, c.code) << c.what;
        }
        if (c.reason != Reason::Damaged) {
            EXPECT_TRUE(loaded.error().error.path.starts_with(backup::backupRoot(dzh))) << c.what;
        }
        const std::string words = *c.words ? std::string(c.words) : io::errorText(loaded.error().error);
        EXPECT_EQ(syncplan::stateUnusedText(loaded.error()), words) << c.what;
        std::string why;
        EXPECT_EQ(syncplan::SyncState::load(fs, tdx, dzh, plan, &why).pairCount(), 0u) << c.what;
        EXPECT_EQ(why, words) << c.what;
        if (c.reason == Reason::Unreadable) {
            EXPECT_FALSE(words.empty());
        }
        std::filesystem::create_directories(fsPath(backup::backupRoot(dzh)));
    }

    std::filesystem::remove_all(fsPath(file));
    writeFile(file, text);
    const auto loaded = syncplan::SyncState::load(fs, tdx, dzh, plan);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pairCount(), 1u);
}

#ifndef _WIN32
// tdx2dzh-backup swapped for a link (after the lock was taken): the state is neither read nor
// written through it.
TEST(SyncStateInput, NoLinkIsFollowedToTheStateFile) {
    TempDir dir;
    io::FileSystem& fs = io::systemFileSystem();
    const std::string tdx = dir.at({"tdx"}), dzh = dir.at({"dzh"}), outside = dir.at({"outside"});
    std::filesystem::create_directory(fsPath(dzh));
    const std::vector<Pair> plan{{1, "日线指标"}};
    syncplan::SyncState state(tdx, dzh);
    state.put(syncplan::SyncState::pairKey(1, "日线指标", false), {});
    ASSERT_TRUE(state.save(fs));
    const std::string text = readFile(syncplan::SyncState::filePath(dzh));
    writeFile(outside + "/" + std::string(syncplan::kStateFileName), text);
    std::filesystem::remove_all(fsPath(dzh + "/tdx2dzh-backup"));
    std::filesystem::create_directory_symlink(fsPath(outside), fsPath(dzh + "/tdx2dzh-backup"));

    std::string why;
    EXPECT_EQ(syncplan::SyncState::load(fs, tdx, dzh, plan, &why).pairCount(), 0u);
    EXPECT_FALSE(why.empty());
    state.put(syncplan::SyncState::pairKey(1, "日线指标", false), {{"1_600000", {}}});
    const auto saved = state.save(fs);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, io::ErrorCode::IsLink);
    EXPECT_EQ(listNames(outside), std::vector<std::string>{std::string(syncplan::kStateFileName)});
    EXPECT_EQ(readFile(outside + "/" + std::string(syncplan::kStateFileName)), text);
}
#endif

// Two string numbers into one string data set, a stock in both (3=题材 and 4=题材): a sync
// writes what two converts in plan order write; the syncs after it, with nothing changed,
// write nothing and keep no backup, so the backups of real changes stay.
TEST(SyncStringPairs, TwoIntoOneDataSetChangeNothingOnceInStep) {
    sync_fixture::Installation bySync, byConverts;
    syncplan::SyncOptions options = bySync.syncOptions();
    options.pairs = {{3, "题材"}, {4, "题材"}};
    options.clock = sync_fixture::laterClock;
    {
        TestHost host;
        for (const Pair& p : options.pairs) {
            convert::Engine e(host, io::systemFileSystem());
            e.setTdxFolder(byConverts.o.tdxFolder);
            e.setDzhFolder(byConverts.o.dzhFolder);
            e.readTdxDefinitions(false);
            e.refreshDzhCatalogue(false);
            e.selectTdxDataName(e.findTdxDataSet(p.number));
            e.selectDzhDataName(e.findDzhDataSet(p.name, true));
            ASSERT_EQ(e.runConversion().end, convert::RunResult::End::Completed);
        }
    }
    const std::string str = bySync.o.dzhFolder + "/USERDATA/SelfData/题材.str";
    TestHost host;
    ASSERT_EQ(syncplan::runSync(host, options).exitStatus(), 0);
    EXPECT_EQ(bySync.dzhFiles(), byConverts.dzhFiles());
    const auto runsAfterChange = backup::listRuns(io::systemFileSystem(), bySync.o.dzhFolder);
    ASSERT_TRUE(runsAfterChange);
    ASSERT_EQ(runsAfterChange->size(), 1u);

    const auto stamp = syncplan::stampFile(str);
    for (int i = 0; i < 5; ++i) {
        host.log.clear();
        const syncplan::SyncResult r = syncplan::runSync(host, options);
        EXPECT_EQ(r.exitStatus(), 0);
        ASSERT_EQ(r.pairs.size(), 2u);
        for (const syncplan::PairSummary& s : r.pairs) {
            EXPECT_FALSE(s.stringFileWritten) << "sync " << i;
            // The second sync finds the pairs in step; from the third on they pass over.
            EXPECT_EQ(s.stringPassedOver, i > 0) << "sync " << i;
        }
        EXPECT_EQ(syncplan::stampFile(str), stamp) << "sync " << i << " rewrote the file";
        EXPECT_TRUE(r.backupFolder.empty());
    }
    EXPECT_EQ(bySync.dzhFiles(), byConverts.dzhFiles());
    const auto runs = backup::listRuns(io::systemFileSystem(), bySync.o.dzhFolder);
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->size(), 1u);
    EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), bySync.o.dzhFolder).end, backup::UndoResult::End::Done);
}

// Waits for one settled change, giving up after `ms` (the wait itself sleeps until an event).
bool changeWithin(syncplan::ChangeWatch& watch, int ms) {
    std::atomic<bool> stop{false}, done{false};
    std::thread timer([&] {
        for (int waited = 0; waited < ms && !done; waited += 20) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
        watch.wake();
    });
    const bool changed = watch.waitForChange([&] { return stop.load(); }, 200);
    done = true;
    timer.join();
    return changed;
}

// A pair's folder removed and made again while the watch runs: files written into the new
// folder are seen, with the notification and with the poll.
TEST(SyncWatch, AFolderMadeAnewIsFollowed) {
    for (bool poll : {false, true}) {
        TempDir dir;
        const std::string signals = dir.at({"T0002", "signals"}), user = dir.at({"T0002", "signals", "signals_user_1"});
        writeFile(user + "/1_600000.dat", "x");
        syncplan::ChangeWatch watch({signals, user}, 100, poll);
        std::filesystem::remove_all(fsPath(user));
        EXPECT_TRUE(changeWithin(watch, 5000)) << "removed, poll " << poll;
        std::filesystem::create_directory(fsPath(user));
        EXPECT_TRUE(changeWithin(watch, 5000)) << "made again, poll " << poll;
        writeFile(user + "/1_600000.dat", "new");
        EXPECT_TRUE(changeWithin(watch, 5000)) << "a file in the new folder, poll " << poll;
        EXPECT_FALSE(changeWithin(watch, 500)) << "nothing since, poll " << poll;
        // The whole tree removed and made again.
        std::filesystem::remove_all(fsPath(signals));
        EXPECT_TRUE(changeWithin(watch, 5000)) << "tree removed, poll " << poll;
        std::filesystem::create_directories(fsPath(user));
        EXPECT_TRUE(changeWithin(watch, 5000)) << "tree made again, poll " << poll;
        writeFile(user + "/0_000001.dat", "new");
        EXPECT_TRUE(changeWithin(watch, 5000)) << "a file in the new tree, poll " << poll;
    }
}

}  // namespace
