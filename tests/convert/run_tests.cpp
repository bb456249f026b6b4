// The click of 开始转: checks, the sequence run stock by stock, the string run, and what a failure
// at any file call leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "convert/engine.h"
#include "fixtures.h"
#include "io/paths.h"
#include "io/save.h"
#include "io/temporaries.h"
#include "sample/sample.h"
#include "test_host.h"
#include "test_support.h"

using namespace testing_support;
using namespace fixtures;
using Op = FaultyFileSystem::Op;
using End = convert::RunResult::End;

namespace {

// Records as Dazhihui stores them, 8 bytes each, so an expected file is written by joining them in
// order: k23 + k22 + k21 is a file of three days with the newest first.
const std::string k21 = bytes({0x80, 0x0B, 0x45, 0x5C, 0x00, 0x90, 0x62, 0x46});   // 2019-01-21 14500
const std::string k22 = bytes({0x00, 0x5D, 0x46, 0x5C, 0x00, 0x18, 0x63, 0x46});   // 2019-01-22 14534
const std::string k23 = bytes({0x80, 0xAE, 0x47, 0x5C, 0x00, 0x20, 0x64, 0x46});   // 2019-01-23 14600

// Tongdaxin data set 1 (sequence) and 3 (string); Dazhihui sequence set "seq" and string set "str".
struct Market {
    // On disk only; Session does the loading. In datacfg.dat number 3 stands before number 1, so
    // the reversed list has the sequence set on top.
    TempDir dir;
    std::string tdx = dir.at({"tdx"});
    std::string dzh = dir.at({"dzh"});
    // With the platform's separator: the log lines compared below show the path the engine built.
    std::string seqDir = io::joinPath(dzh, {"USERDATA", "SelfData", "seq"});
    std::string strFile = dzh + "/USERDATA/SelfData/str.str";
    Market() {
        writeFile(tdx + "/T0002/signals/datacfg.dat", definition(3, 0, "题材") + definition(1, 1, "指标"));
        std::filesystem::create_directories(fsPath(seqDir));
        writeFile(strFile, "");
    }
    // The image is written as it is, so a test can pass joined tdxRecord() values or an oversized
    // block. The key is the file name without its ending, such as 1_600000.
    void tdxStock(const std::string& key, const std::string& image) {
        writeFile(tdx + "/T0002/signals/signals_user_1/" + key + ".dat", image);
    }
    // Takes the Dazhihui code, SH600000, and not the Tongdaxin key 1_600000. The ending is .Dat
    // with a capital D, which matters on a file system that tells letter case apart.
    std::string dzhFile(const std::string& code) const { return io::joinPath(seqDir, {code + ".Dat"}); }
    // The path as the program spells it, with the platform's separator.
    std::string dzhPathAsLogged(const std::string& code) const {
        const std::string sep(io::separator());
        return dzh + sep + "USERDATA" + sep + "SelfData" + sep + "seq" + sep + code + ".Dat";
    }
};

// A window with both sides loaded. host must be declared before engine, which is constructed with
// a reference to it. Loading happens in the constructor, so files a test wants listed must be
// written to the Market before the Session is made.
struct Session {
    TestHost host;
    convert::Engine engine;
    explicit Session(const Market& m, io::FileSystem& fs = io::systemFileSystem()) : engine(host, fs) {
        // The host gets the engine before the loads start, so it is already set when they pump.
        host.engine = &engine;
        engine.setTdxFolder(m.tdx);
        engine.setDzhFolder(m.dzh);
        engine.readTdxDefinitions();
        engine.refreshDzhCatalogue();
        host.log.clear();
    }
    // Selects both sides by what identifies them, not by row. The kind is part of the Dazhihui
    // lookup since names can repeat across kinds. The log is cleared last, which leaves a test
    // with the lines of its run alone.
    void choose(unsigned number, const std::string& dzhName, bool isString) {
        engine.selectTdxDataName(engine.findTdxDataSet(number));
        engine.selectDzhDataName(engine.findDzhDataSet(dzhName, isString));
        host.log.clear();
    }
    // Without backups: the log lines of the run alone (the backups have tests of their own).
    convert::RunResult run(convert::RunOptions o = withoutBackup()) { return engine.runConversion(o); }
    // Static so that tests which build their own engine can use the same options without a
    // Session.
    static convert::RunOptions withoutBackup() {
        convert::RunOptions o;
        o.backupCount = 0;
        return o;
    }
};

// The line before " 转换数据完成" of a run that could not write n stocks.
std::string notWrittenLine(int n) {
    return " 有" + std::to_string(n) + "只股票的数据未写入，原文件保持原样（原因见上面各行），下次转换时会再试";
}

}  // namespace

// The first block has no data sets on either side and expects both messages, so the first failed
// check does not hide the second.
TEST(Checks, EmptyListsAndKindMismatchShowTheirMessagesAndTouchNothing) {
    {
        TempDir dir;
        TestHost host;
        convert::Engine e(host);
        e.setTdxFolder(dir.path());
        e.setDzhFolder(dir.path());
        EXPECT_EQ(e.runConversion().end, End::CheckFailed);
        EXPECT_EQ(host.messages, (std::vector<std::string>{"请先设置通达信路径或通达信自定义数据库", "请先设置大智慧路径或大智慧自定义数据库"}));
        EXPECT_TRUE(host.log.empty());
    }
    Market m;
    // Gives the sequence set a stock, so that the differing kind is what stops the run and not an
    // empty list.
    m.tdxStock("1_600000", tdxRecord(20190122, 14534));
    Session s(m);
    s.choose(1, "str", true);
    EXPECT_EQ(s.run().end, End::CheckFailed);
    s.choose(3, "seq", false);
    EXPECT_EQ(s.run().end, End::CheckFailed);
    // The message names the kind of the Tongdaxin side, which the Dazhihui set would have to have:
    // 序列 for number 1, 字符串 for number 3.
    EXPECT_EQ(s.host.messages, (std::vector<std::string>{"大智慧的类型也必须为 序列", "大智慧的类型也必须为 字符串"}));
    EXPECT_TRUE(s.host.log.empty());
    EXPECT_FALSE(exists(m.dzhFile("SH600000")));
    EXPECT_EQ(readFile(m.strFile), "");
}

TEST(SequenceRun, TwoStockFilesOfOneCodeSeeEachOthersWrite) {
    // Saves overlap the next stock's reading; a second file of the same stock (its name differing
    // in letter case only) must still read what the first one wrote.
    if (!io::systemFileSystem().caseSensitive()) GTEST_SKIP() << "no two such names here";
    Market m;
    m.tdxStock("1_600000", tdxRecord(20190121, 14500) + tdxRecord(20190122, 14534));
    writeFile(m.tdx + "/T0002/signals/signals_user_1/1_600000.DAT", tdxRecord(20190123, 14600));
    // Created after both files are in place, so the stock list has two rows with the key 1_600000.
    Session s(m);
    s.choose(1, "seq", false);
    EXPECT_EQ(s.run().end, End::Completed);
    // The second row reports nothing new only if it reads after the first row's save has landed.
    // Reading earlier, it would find no Dazhihui file and log a second update.
    EXPECT_EQ(s.host.log, (std::vector<std::string>{" 更新数据:1_600000", " SH600000 数据无更新", " 转换数据完成"}));
    EXPECT_EQ(hex(readFile(m.dzhFile("SH600000"))), "80 0B 45 5C 00 90 62 46 00 5D 46 5C 00 18 63 46");
}

// Three stocks cover the three outcomes: no Dazhihui file yet, a file that gets one more record,
// and a file that already has the record. The same market then runs again.
TEST(SequenceRun, NewFileOldFileAndNothingNew) {
    Market m;
    m.tdxStock("1_600000", tdxRecord(20190121, 14500) + tdxRecord(20190122, 14534));    // no Dazhihui file yet
    m.tdxStock("0_000001", tdxRecord(20190121, 14500) + tdxRecord(20190122, 14534) + tdxRecord(20190123, 14600));
    m.tdxStock("0_000002", tdxRecord(20190121, 14500));
    writeFile(m.dzhFile("SZ000001"), k21 + k22);
    writeFile(m.dzhFile("SZ000002"), k21);
    Session s(m);
    s.choose(1, "seq", false);
    auto r = s.run();
    EXPECT_EQ(r.end, End::Completed);
    // List4 shows the files in descending name order, and the run walks it from the top.
    EXPECT_EQ(s.host.log, (std::vector<std::string>{" 更新数据:1_600000", " SZ000002 数据无更新", " 更新数据:0_000001", " 转换数据完成"}));
    // A new file keeps the Tongdaxin order, the 21st before the 22nd.
    EXPECT_EQ(hex(readFile(m.dzhFile("SH600000"))), "80 0B 45 5C 00 90 62 46 00 5D 46 5C 00 18 63 46");
    // A merged file has the newest record first. The old file held the 21st before the 22nd, so
    // the stored records are put in order as well and not just prefixed with the new one.
    EXPECT_EQ(readFile(m.dzhFile("SZ000001")), k23 + k22 + k21);
    EXPECT_EQ(readFile(m.dzhFile("SZ000002")), k21);
    ASSERT_EQ(r.stocks.size(), 3u);
    // Results are in list order: 1_600000 adds both of its records, 0_000002 none, and 0_000001
    // one, since two of its three days were stored already.
    EXPECT_EQ(r.stocks[0].added, 2u);
    EXPECT_EQ(r.stocks[1].added, 0u);
    EXPECT_EQ(r.stocks[2].added, 1u);
    EXPECT_EQ(s.engine.currentKey(), "0_000001");
    // Must hold before the next line takes the last three entries. The loads of the Session may
    // have reported texts of their own, so only the end is compared.
    ASSERT_GE(s.host.progressTexts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(s.host.progressTexts.end() - 3, s.host.progressTexts.end()),
              (std::vector<std::string>{"更新:1_600000 (1/3)", "更新:0_000002 (2/3)", "更新:0_000001 (3/3)"}));
    // The position counts from 0, so the last of three stocks leaves 2. The bar is hidden after
    // the run but keeps that value.
    EXPECT_EQ(s.engine.progress1().value, 2);
    EXPECT_FALSE(s.engine.progress1().visible);
    EXPECT_EQ(s.engine.list1Count(), 3u);   // the last stock's merged records

    // A second run finds nothing new and writes nothing.
    FaultyFileSystem counting;
    Session again(m, counting);
    again.choose(1, "seq", false);
    EXPECT_EQ(again.run().end, End::Completed);
    EXPECT_EQ(again.host.log, (std::vector<std::string>{" SH600000 数据无更新", " SZ000002 数据无更新", " SZ000001 数据无更新", " 转换数据完成"}));
    EXPECT_EQ(counting.calls(Op::OpenWrite), 0);
}

// The data set folder exists but has no stock files. That is a run with nothing to do, unlike a
// missing data set, which fails the checks.
TEST(SequenceRun, AnEmptyStockListStillCompletes) {
    Market m;
    std::filesystem::create_directories(fsPath(m.tdx + "/T0002/signals/signals_user_1"));
    Session s(m);
    s.choose(1, "seq", false);
    EXPECT_EQ(s.run().end, End::Completed);
    EXPECT_EQ(s.host.log, std::vector<std::string>{" 转换数据完成"});
}

TEST(SequenceRun, StopRequestedEndsTheRunBeforeTheNextStock) {
    Market m;
    // Keys 0_000001 to 0_000005 are walked from the highest down, so 0_000004 is the second stock
    // of the run.
    for (int i = 1; i <= 5; ++i) m.tdxStock("0_00000" + std::to_string(i), tdxRecord(20190122, 14534));
    Session s(m);
    s.choose(1, "seq", false);
    // The window is closed while the second stock is written.
    s.host.onPump = [&] {
        // The stop is raised while a stock is in hand. That stock is still finished and logged;
        // the flag takes effect before the next one, so SZ000004 exists and SZ000003 does not.
        if (s.engine.currentKey() == "0_000004") s.host.stop = true;
    };
    auto r = s.run();
    EXPECT_EQ(r.end, End::Stopped);
    // A stopped run has no completion line, which sets its log apart from that of a run that
    // reached the end.
    EXPECT_EQ(s.host.log, (std::vector<std::string>{" 更新数据:0_000005", " 更新数据:0_000004"}));
    EXPECT_TRUE(exists(m.dzhFile("SZ000004")));
    EXPECT_FALSE(exists(m.dzhFile("SZ000003")));
    EXPECT_FALSE(s.engine.running());
}

TEST(SequenceRun, ARemovedDataSetFolderIsReportedPerStockAndTheRunGoesOn) {
    Market m;
    m.tdxStock("0_000001", tdxRecord(20190122, 14534));
    m.tdxStock("0_000002", tdxRecord(20190122, 14534));
    Session s(m);
    s.choose(1, "seq", false);
    // Removed after the selection, so the engine still lists the set and the checks pass. The
    // failure shows up only when the first file is to be written.
    std::filesystem::remove_all(fsPath(m.seqDir));
    const auto r = s.run();
    EXPECT_EQ(r.end, End::Completed);
    EXPECT_EQ(r.notWritten(), 2u);
    ASSERT_EQ(s.host.log.size(), 4u);
    EXPECT_TRUE(s.host.log[0].starts_with(" 错误行:\t12 错误号:\t76 详细:\t路径未找到")) << s.host.log[0];
    // The second stock fails at the same step as the first. Both lines come before the summary,
    // which is why the log has four entries.
    EXPECT_TRUE(s.host.log[1].starts_with(" 错误行:\t12 "));
    EXPECT_EQ(s.host.log[2], notWrittenLine(2));
    EXPECT_EQ(s.host.log[3], " 转换数据完成");
    // The count of waits matches the two stocks that failed.
    EXPECT_EQ(s.host.waits, 2);
}

// Breaks one step of a save at a time. For the failing stock the old file must stay byte for byte
// and no temporary file may remain, while the other stock is written as usual.
TEST(SequenceRun, AFailureAtAnyWriteStepKeepsTheOldFileAndTheRunGoesOn) {
    struct Case {
        Op op;
        // The step number expected in the log line. Flush and close share 14, and the rename has
        // 10 although it comes last, so the numbers do not rise with the order of the steps.
        int step;
    };
    const Case cases[] = {{Op::OpenWrite, 12}, {Op::Write, 13}, {Op::Flush, 14}, {Op::Close, 14}, {Op::Rename, 10}};
    for (const Case& c : cases) {
        Market m;
        m.tdxStock("0_000001", tdxRecord(20190121, 14500) + tdxRecord(20190122, 14534));
        m.tdxStock("0_000002", tdxRecord(20190122, 14534));
        writeFile(m.dzhFile("SZ000002"), k21);
        FaultyFileSystem fs;
        Session s(m, fs);
        s.choose(1, "seq", false);
        // By path: the two saves may be under way together, in either order.
        fs.failPath(c.op, "SZ000002.Dat", io::ErrorCode::DiskFull);
        const auto r = s.run();
        EXPECT_EQ(r.end, End::Completed);
        EXPECT_EQ(r.notWritten(), 1u);
        ASSERT_EQ(s.host.log.size(), 4u);
        // The code is DiskFull in all five cases, so 61 stays the same and only the step changes.
        // The failing stock comes first in the list, and its line comes first even when the other
        // save ends earlier.
        EXPECT_EQ(s.host.log[0], " 错误行:\t" + std::to_string(c.step) + " 错误号:\t61 详细:\t磁盘已满 " + m.dzhPathAsLogged("SZ000002"));
        EXPECT_EQ(s.host.log[1], " 更新数据:0_000001");
        EXPECT_EQ(s.host.log[2], notWrittenLine(1));
        EXPECT_EQ(readFile(m.dzhFile("SZ000002")), k21);
        // Lists the whole folder: a temporary file left by the failed save would appear as a third
        // name.
        EXPECT_EQ(listNames(m.seqDir), (std::vector<std::string>{"SZ000001.Dat", "SZ000002.Dat"}));
    }
}

TEST(SequenceRun, AFileHeldByAnotherProgramIsNamedAndCountedAndTheRunGoesOn) {
    // As a running Dazhihui holds the file of the stock on screen: every try of the replace
    // fails (the save's retries included), the next stock is written all the same.
    Market m;
    m.tdxStock("0_000001", tdxRecord(20190121, 14500));
    m.tdxStock("0_000002", tdxRecord(20190122, 14534));
    m.tdxStock("0_000003", tdxRecord(20190122, 14534));
    writeFile(m.dzhFile("SZ000002"), k21);
    FaultyFileSystem fs;
    Session s(m, fs);
    s.choose(1, "seq", false);
    // Failing by path makes the retries fail as well. A fault for a single call would let the
    // second try succeed and the test would show nothing.
    fs.failPath(Op::Rename, "SZ000002.Dat", io::ErrorCode::HeldOpen);
    const auto r = s.run();
    EXPECT_EQ(r.end, End::Completed);
    EXPECT_EQ(r.notWritten(), 1u);
    // Two renames for the stocks that are written, one first try for the held file, and one more
    // try for each entry of kHeldOpenWaitsMs.
    EXPECT_EQ(fs.calls(Op::Rename), 2 + 1 + static_cast<int>(std::size(io::kHeldOpenWaitsMs)));
    EXPECT_EQ(s.host.log, (std::vector<std::string>{
                              " 更新数据:0_000003",
                              " SZ000002.Dat 被其他程序占用（例如正在运行的大智慧），0_000002 的数据未写入，下次转换时会再试: " +
                                  m.dzhPathAsLogged("SZ000002"),
                              " 更新数据:0_000001", notWrittenLine(1), " 转换数据完成"}));
    EXPECT_EQ(readFile(m.dzhFile("SZ000002")), k21);
    EXPECT_EQ(listNames(m.seqDir), (std::vector<std::string>{"SZ000001.Dat", "SZ000002.Dat", "SZ000003.Dat"}));
}

// Unlike a failed write, a failed read ends the run. Without the stored records a merge would
// produce a file of new ones alone and lose the old.
TEST(SequenceRun, AnExistingFileThatCannotBeReadStopsTheRunAndIsNotWritten) {
    Market m;
    m.tdxStock("0_000001", tdxRecord(20190122, 14534));
    m.tdxStock("0_000002", tdxRecord(20190123, 14600));
    writeFile(m.dzhFile("SZ000002"), k21);
    FaultyFileSystem fs;
    fs.failPath(Op::ReadAll, "SZ000002.Dat");
    Session s(m, fs);
    s.choose(1, "seq", false);
    EXPECT_EQ(s.run().end, End::Failed);
    ASSERT_EQ(s.host.log.size(), 1u);
    EXPECT_TRUE(s.host.log[0].starts_with(" 读取大智慧数据失败，转换中止"));
    EXPECT_EQ(readFile(m.dzhFile("SZ000002")), k21);
    // 0_000001 comes after 0_000002 in the list, so its missing file shows that the run stopped
    // there instead of skipping one stock.
    EXPECT_FALSE(exists(m.dzhFile("SZ000001")));
}

TEST(SequenceRun, StoredRecordsKeepTheirBytesThroughARewrite) {
    Market m;
    // A record that differs from the whole-day ones above. It must come out with the same 8 bytes,
    // so the merge may not rebuild stored records from values it has parsed.
    const std::string intraday = bytes({0x80, 0xEC, 0x45, 0x5C, 0x19, 0x04, 0x9E, 0x3F});
    writeFile(m.dzhFile("SH600000"), intraday + "abc");
    m.tdxStock("1_600000", tdxRecord(20190123, 14600));
    Session s(m);
    s.choose(1, "seq", false);
    EXPECT_EQ(s.run().end, End::Completed);
    // The old file has 11 bytes: one record and 3 left over. The result has 19, with the new
    // record in front and the 3 odd bytes still at the end. The log mentions them by number.
    EXPECT_EQ(readFile(m.dzhFile("SH600000")), k23 + intraday + "abc");
    EXPECT_NE(s.host.log[0].find("3字节"), std::string::npos);
}

// Reading, comparing and logging go on as in a real run, and the count of new records is worked
// out. Only the writing is left out, which the call counter and the missing file both confirm.
TEST(SequenceRun, DryRunReportsAndWritesNothing) {
    Market m;
    m.tdxStock("1_600000", tdxRecord(20190121, 14500) + tdxRecord(20190122, 14534));
    m.tdxStock("0_000001", tdxRecord(20190121, 14500));
    writeFile(m.dzhFile("SZ000001"), k21);
    FaultyFileSystem fs;
    Session s(m, fs);
    s.choose(1, "seq", false);
    convert::RunOptions o;
    o.dryRun = true;
    auto r = s.run(o);
    EXPECT_EQ(r.end, End::Completed);
    EXPECT_EQ(s.host.log, (std::vector<std::string>{" 将更新数据:1_600000 新增2条(未写入)", " SZ000001 数据无更新", " 转换数据完成"}));
    EXPECT_EQ(fs.calls(Op::OpenWrite), 0);
    EXPECT_FALSE(exists(m.dzhFile("SH600000")));
}

TEST(SequenceRun, AnInstallationCopiedFromWindowsIsFoundInAnyLetterCase) {
    if (!io::systemFileSystem().caseSensitive()) GTEST_SKIP();
    TempDir dir;
    const std::string tdx = dir.at({"tdx"}), dzh = dir.at({"dzh"});
    // Folder and file names differ in case from the spelling the engine uses. On a file system
    // that ignores case the lookup would succeed by itself, hence the skip above.
    writeFile(tdx + "/t0002/SIGNALS/DATACFG.DAT", definition(1, 1, "指标"));
    writeFile(tdx + "/t0002/SIGNALS/Signals_User_1/1_600000.DAT", tdxRecord(20190122, 14534));
    writeFile(tdx + "/t0002/SIGNALS/Signals_User_1/0_000001.dat", tdxRecord(20190122, 14534));
    writeFile(dzh + "/userdata/selfdata/seq/sh600000.dat", k21);
    TestHost host;
    convert::Engine e(host);
    e.setTdxFolder(tdx);
    e.setDzhFolder(dzh);
    e.readTdxDefinitions();
    e.refreshDzhCatalogue();
    EXPECT_EQ(e.list4Count(), 2u);
    host.log.clear();
    // Nothing is selected by hand: each side has one data set, and the reads have already chosen
    // it.
    EXPECT_EQ(e.runConversion(Session::withoutBackup()).end, End::Completed);
    EXPECT_EQ(host.log, (std::vector<std::string>{" 更新数据:1_600000", " 更新数据:0_000001", " 转换数据完成"}));
    // The existing file keeps its name; a new one gets the name Dazhihui uses.
    EXPECT_EQ(listNames(dzh + "/userdata/selfdata/seq"), (std::vector<std::string>{"SZ000001.Dat", "sh600000.dat"}));
    // The record of the 22nd was merged into the old file under its old name. A second file
    // SH600000.Dat beside it would have split the stock in two.
    EXPECT_EQ(readFile(dzh + "/userdata/selfdata/seq/sh600000.dat"), k22 + k21);
}

// One line belongs to number 4 and is left out. The other four lines concern three stocks, one of
// them twice and one already stored.
TEST(StringRun, MergesEveryTextAndRewritesTheFileOnce) {
    Market m;
    writeFile(m.tdx + "/T0002/signals/extern_user.txt",
              codec::utf8ToGbk("1|600000|3|新题材|1\r\n0|000009|3|创业|2\r\n1|600001|4|别的|0\r\n0|000008|3|首|0\r\n0|000009|3|晚|3\r\n"));
    writeFile(m.strFile, strRecord("SZ000001", "旧,1") + strRecord("SH600000", "旧,0"));
    Session s(m);
    s.choose(3, "str", true);
    auto r = s.run();
    EXPECT_EQ(r.end, End::Completed);
    EXPECT_EQ(s.host.log, std::vector<std::string>{" 写入字符串数据完成"});
    // New stocks first (the last line of the Tongdaxin file is merged first, each new stock goes
    // on top), then the old ones in their places; a stock's earliest line is merged last and wins.
    EXPECT_EQ(readFile(m.strFile), strRecord("SZ000008", "首,0") + strRecord("SZ000009", "创业,2") +
                                       strRecord("SZ000001", "旧,1") + strRecord("SH600000", "新题材,1"));
    // Counts merge steps: 000009 is added once and then replaced once by its earlier line,
    // SH600000 is replaced once, and 000008 is added. That makes two of each.
    EXPECT_EQ(r.stringEntriesAdded, 2u);
    EXPECT_EQ(r.stringEntriesReplaced, 2u);
    // A string run writes one file and reports no progress text for single stocks.
    EXPECT_TRUE(s.host.progressTexts.empty());
}

TEST(StringRun, ATabInATextSplitsItAsSelectingTheItemDoes) {
    // The item's text is cut at TABs, and its second and third pieces make the text.
    Market m;
    writeFile(m.tdx + "/T0002/signals/extern_user.txt", "1|600002|3|a\tb|1\r\n1|600003|3|c|2\r\n");
    Session s(m);
    s.choose(3, "str", true);
    EXPECT_EQ(s.run().end, End::Completed);
    // The first line's item has four pieces, SH600002, a, b and 1. The text becomes "a,b" and the
    // value 1 is dropped. The second line has no TAB inside, so it gives the usual "c,2".
    EXPECT_EQ(readFile(m.strFile), strRecord("SH600002", "a,b") + strRecord("SH600003", "c,2"));
}

// The three files carry the same two lines with different endings and must give the same bytes: no
// stray CR in the value, no entry for an empty line, and no last line lost.
TEST(StringRun, LinesEndedByLfAloneOrByCrCrLfEachGiveOneEntry) {
    const std::pair<const char*, std::string> files[] = {
        {"LF then CR LF", "1|600000|3|092500|0.000\n0|000001|3|093003|0.000\r\n"},
        {"CR CR LF", "1|600000|3|092500|0.000\r\r\n0|000001|3|093003|0.000\r\r\n"},
        {"no final line break", "1|600000|3|092500|0.000\n0|000001|3|093003|0.000"},
    };
    for (const auto& [what, text] : files) {
        Market m;
        writeFile(m.tdx + "/T0002/signals/extern_user.txt", text);
        Session s(m);
        s.choose(3, "str", true);
        EXPECT_EQ(s.run().end, End::Completed) << what;
        // The last line is merged first and the first line then goes on top of it, so the result
        // has the order of the source file.
        EXPECT_EQ(readFile(m.strFile), strRecord("SH600000", "092500,0.000") + strRecord("SZ000001", "093003,0.000")) << what;
    }
}

TEST(StringRun, DryRunSaysHowManyLinesOfTheNumberWereNotTaken) {
    Market m;
    // Two lines have an empty text, one has four fields, and only the last is complete. SZ000001
    // is stored, but its line is one of the empty ones, so nothing counts as replaced.
    writeFile(m.tdx + "/T0002/signals/extern_user.txt", "1|600000|3||5.2\n0|000001|3||1.0\n1|600001|3|x\n1|600002|3|t|1\n");
    writeFile(m.strFile, strRecord("SZ000001", "old"));
    Session s(m);
    s.choose(3, "str", true);
    // Designated initialisation leaves the other options at their defaults.
    auto r = s.run({.dryRun = true});
    EXPECT_EQ(r.end, End::Completed);
    EXPECT_EQ(r.stringLinesSkippedEmptyText, 2u);
    EXPECT_EQ(r.stringLinesSkippedFewFields, 1u);
    // The line about skipped input comes before the summary. It is worded by data set number,
    // because lines of other numbers are not part of the count.
    EXPECT_EQ(s.host.log, (std::vector<std::string>{" 通达信数据号3未取用的行: 文字为空2行, 字段少于五个1行",
                                                    " 将写入字符串数据: 新增1条, 更新0条(未写入)"}));
    EXPECT_EQ(readFile(m.strFile), strRecord("SZ000001", "old"));
}

TEST(StringRun, AFailedWriteKeepsTheFileAndEndsTheRun) {
    // It went to its end, and says what it could not write; a file held by another program (as
    // a running Dazhihui may) is named as such, after the save has tried again.
    const struct {
        io::ErrorCode code;
        // Tells a lasting fault from a single one. With AccessDenied only the first rename fails,
        // so a retry would succeed; the expected failure shows that this code is not retried.
        bool everyTry;
        std::string line;
    } cases[] = {
        {io::ErrorCode::AccessDenied, false, " 写入字符串数据失败，文件保持原样"},
        {io::ErrorCode::HeldOpen, true, " str.str 被其他程序占用（例如正在运行的大智慧），字符串数据未写入，下次转换时会再试: "},
    };
    for (const auto& c : cases) {
        Market m;
        writeFile(m.tdx + "/T0002/signals/extern_user.txt", "1|600000|3|x|1\r\n");
        writeFile(m.strFile, strRecord("SZ000001", "old"));
        FaultyFileSystem fs;
        Session s(m, fs);
        s.choose(3, "str", true);
        if (c.everyTry) fs.failPath(Op::Rename, "str.str", c.code);
        else fs.failNth(Op::Rename, 1, c.code);
        const auto r = s.run();
        // A file that could not be written still ends as Completed. A caller has to look at
        // notWritten() or stringFileNotWritten to learn of it.
        EXPECT_EQ(r.end, End::Completed) << c.line;
        EXPECT_TRUE(r.stringFileNotWritten);
        EXPECT_EQ(r.notWritten(), 1u);
        // The failure line is the only one: the line for finished string data must not follow it.
        ASSERT_EQ(s.host.log.size(), 1u);
        EXPECT_TRUE(s.host.log[0].starts_with(c.line)) << s.host.log[0];
        EXPECT_EQ(readFile(m.strFile), strRecord("SZ000001", "old"));
        EXPECT_EQ(listNames(m.dzh + "/USERDATA/SelfData"), (std::vector<std::string>{"seq", "str.str"}));
    }
}

TEST(StringRun, AStringFileThatCannotBeReadIsNeverOverwritten) {
    Market m;
    writeFile(m.tdx + "/T0002/signals/extern_user.txt", "1|600000|3|x|1\r\n");
    writeFile(m.strFile, strRecord("SZ000001", "old"));
    FaultyFileSystem fs;
    Session s(m, fs);
    s.choose(3, "str", true);
    // Set after the selection, so the list was loaded without trouble. The run still fails, which
    // shows that it reads the file again before merging instead of relying on the rows in the
    // window.
    fs.failPath(Op::ReadAll, "str.str");
    EXPECT_EQ(s.run().end, End::Failed);
    // Zero covers temporary files too: the run ends before a save is begun.
    EXPECT_EQ(fs.calls(Op::OpenWrite), 0);
    EXPECT_EQ(readFile(m.strFile), strRecord("SZ000001", "old"));
}

TEST(WholeMarket, TheSampleConvertsAndASecondRunFindsNothingNew) {
    TempDir dir;
    sample::Options o;
    o.tdxFolder = dir.at({"tdx"});
    o.dzhFolder = dir.at({"dzh"});
    o.stocks = 60;
    o.records = 300;
    // Stocks that Dazhihui already has carry 250 of the 300 records, so 50 are left to add.
    o.existing = 250;
    ASSERT_TRUE(sample::generate(o));
    TestHost host;
    convert::Engine e(host);
    e.setTdxFolder(o.tdxFolder);
    e.setDzhFolder(o.dzhFolder);
    e.readTdxDefinitions();
    e.refreshDzhCatalogue();
    e.selectTdxDataName(e.findTdxDataSet(sample::kSequenceNumber));
    e.selectDzhDataName(e.findDzhDataSet(sample::kDzhSequenceName, false));
    auto first = e.runConversion();
    ASSERT_EQ(first.end, End::Completed);
    ASSERT_EQ(first.stocks.size(), 60u);
    // Keys that begin with 1 have a Dazhihui file and gain 300 - 250 = 50 records. The others have
    // none and get all 300.
    for (const auto& st : first.stocks) EXPECT_EQ(st.added, st.key[0] == '1' ? 50u : 300u) << st.key;
    // Uses the same engine without a reload, so finding nothing new depends on the run reading the
    // files that the first one wrote.
    auto second = e.runConversion();
    for (const auto& st : second.stocks) EXPECT_EQ(st.added, 0u) << st.key;
    EXPECT_EQ(listNames(o.dzhFolder + "/USERDATA/SelfData/日线指标").size(), 60u);
}

namespace {

// Holds the rename of one file until a save started after it has renamed its own file (or 10 s
// have passed), so that saves are certainly in flight together and end out of order.
class HeldRenameFileSystem final : public ForwardingFileSystem {
public:
    explicit HeldRenameFileSystem(std::string held) : m_held(std::move(held)) {}
    std::expected<void, io::Error> rename(const std::string& from, const std::string& to) override {
        if (to.find(m_held) != std::string::npos) {
            // The lock is released while waiting, which lets other saves set the flag. It is held
            // again during the rename below, where nobody needs it any more.
            std::unique_lock lock(m_mutex);
            // wait_for returns the value of the condition, so overtaken is false after a timeout.
            // The condition also covers a save that finished before the wait began and whose
            // wake-up was therefore missed.
            overtaken =
                m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_laterRenamed; });
            return m_inner.rename(from, to);
        }
        // Done outside the lock, so that other saves do not queue behind each other. The flag is
        // set only afterwards, which means a released save really comes second.
        auto r = m_inner.rename(from, to);
        {
            std::lock_guard lock(m_mutex);
            m_laterRenamed = true;
        }
        m_wake.notify_all();
        return r;
    }

    // Written by a saving thread, so it may be read only after the run has returned.
    bool overtaken = false;  // a later save ended first

private:
    std::string m_held;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Not reset anywhere, so one object serves for one run; in a second run the held rename would
    // not wait.
    bool m_laterRenamed = false;
};

// One generated installation and the result of one run over it. Two objects with the same options
// start from the same data, which lets a test compare runs with different numbers of threads.
struct SampleRun {
    TempDir dir;
    sample::Options o;
    TestHost host;
    convert::RunResult result;
    SampleRun() {
        o.tdxFolder = dir.at({"tdx"});
        o.dzhFolder = dir.at({"dzh"});
        o.stocks = 48;
        o.records = 120;
        o.existing = 100;
        o.extraSets = false;
        // EXPECT and not ASSERT, because a constructor cannot return early in the way ASSERT
        // needs.
        EXPECT_TRUE(sample::generate(o));
        // Every third Shanghai stock brings nothing new, so reports without a save stand
        // between the saves.
        for (int i = 0; i < o.stocks; i += 2) {
            // i / 2 numbers the Shanghai stocks from 0 to 23, and those with remainder 1 are cut:
            // 1, 4, 7 and so on up to 22, eight in total. 600008 has remainder 2 and so still has
            // a save that can fail.
            if ((i / 2) % 3 != 1) continue;
            const std::string path =
                o.tdxFolder + "/T0002/signals/signals_user_1/" + sample::stockKey(i) + ".dat";
            // 100 records of 8 bytes keep the first 800 bytes, the part Dazhihui already has. The
            // file is read completely before it is written again.
            writeFile(path, readFile(path).substr(0, static_cast<std::size_t>(o.existing) * 8));
        }
    }
    void run(io::FileSystem& fs, unsigned saveThreads) {
        convert::Engine e(host, fs);
        host.engine = &e;
        e.setTdxFolder(o.tdxFolder);
        e.setDzhFolder(o.dzhFolder);
        e.readTdxDefinitions(false);
        e.refreshDzhCatalogue(false);
        e.selectTdxDataName(e.findTdxDataSet(sample::kSequenceNumber));
        e.selectDzhDataName(e.findDzhDataSet(sample::kDzhSequenceName, false));
        // Drops the lines of the loads, so both logs start with the first stock of the run.
        host.log.clear();
        convert::RunOptions options = Session::withoutBackup();
        options.saveThreads = saveThreads;
        result = e.runConversion(options);
        // The engine ends with this function while the host lives on for the comparison, so the
        // pointer must not be left behind.
        host.engine = nullptr;
    }
    std::string dzhSet() const {
        return o.dzhFolder + "/USERDATA/SelfData/" + sample::kDzhSequenceName;
    }
};

}  // namespace

// The run on one thread serves as the reference. The run on four threads has to match it in log,
// results and files, although its saves are made to end out of order.
TEST(SequenceRun, SavesInFlightTogetherWriteAndReportWhatOneAtATimeDoes) {
    // One save fails, to show that an error line keeps its place too.
    SampleRun one, many;
    FaultyFileSystem oneFs;
    oneFs.failPath(Op::Rename, "SH600008.Dat", io::ErrorCode::DiskFull);
    one.run(oneFs, 1);
    // The run begins at the top of the list: 1_600023.
    HeldRenameFileSystem held("SH600023.Dat");
    // Faults are injected in front of the holding file system. The same stock fails in both runs,
    // so the error line can be compared as well.
    FaultyFileSystem manyFs(held);
    manyFs.failPath(Op::Rename, "SH600008.Dat", io::ErrorCode::DiskFull);
    many.run(manyFs, 4);
    // Without this the comparison could pass on saves that happened to end in order, and the test
    // would prove nothing.
    EXPECT_TRUE(held.overtaken);

    ASSERT_EQ(one.result.end, End::Completed);
    ASSERT_EQ(many.result.end, End::Completed);
    // 48 stocks give one line each, whether updated, unchanged or failed. The line for the one
    // stock not written and the completion line make 50.
    ASSERT_EQ(one.host.log.size(), 50u);
    EXPECT_EQ(one.host.log.front(), " 更新数据:1_600023");
    EXPECT_EQ(one.host.log[1], " SH600022 数据无更新");
    EXPECT_EQ(one.host.log[2], " 更新数据:1_600021");
    EXPECT_EQ(one.host.log.back(), " 转换数据完成");
    // Log lines hold paths of their own installation.
    auto withoutRoot = [](std::vector<std::string> log, const std::string& root) {
        // The two installations lie in different temporary folders, so the root is cut out of a
        // line before comparing. One cut is enough, as a line holds at most one path.
        for (auto& line : log)
            if (auto at = line.find(root); at != std::string::npos) line.erase(at, root.size());
        return log;
    };
    EXPECT_EQ(withoutRoot(many.host.log, many.dir.path()),
              withoutRoot(one.host.log, one.dir.path()));
    EXPECT_EQ(std::count_if(
                  many.host.log.begin(), many.host.log.end(),
                  [](const std::string& l) { return l.starts_with(" 错误行:\t10 错误号:\t61"); }),
              1);
    for (std::size_t i = 0; i < one.result.stocks.size(); ++i) {
        EXPECT_EQ(many.result.stocks[i].written, one.result.stocks[i].written) << i;
        EXPECT_EQ(many.result.stocks[i].writeFailed, one.result.stocks[i].writeFailed) << i;
    }
    const auto names = listNames(one.dzhSet());
    EXPECT_EQ(listNames(many.dzhSet()), names);
    // Half of the 48 files existed before and half are new. The failed stock counts too, because
    // its old file is still there.
    EXPECT_EQ(names.size(), 48u);
    // Compares contents byte for byte, which also checks that the failed stock kept the same old
    // file in both runs.
    for (const auto& name : names)
        EXPECT_EQ(readFile(many.dzhSet() + "/" + name), readFile(one.dzhSet() + "/" + name))
            << name;
}

// A file over the size limit is no real data file: the run says so, writes nothing for that
// stock and goes on with the next.
TEST(SequenceRun, AFileOverTheSizeLimitIsSkippedAndTheRunGoesOn) {
    Market m;
    // Over the limit by 8 bytes, one whole record, so the size is the only thing wrong and not an
    // odd remainder. It is used for both sides: as the Tongdaxin file of 0_000003 and as the
    // Dazhihui file of SZ000002.
    const std::string huge(convert::kMaxSequenceFileBytes + 8, '\0');
    m.tdxStock("0_000003", huge);
    m.tdxStock("0_000002", tdxRecord(20190122, 14534));
    writeFile(m.dzhFile("SZ000002"), huge);
    m.tdxStock("0_000001", tdxRecord(20190122, 14534));
    // Exactly at the limit is still read.
    m.tdxStock("0_000004",
               std::string(convert::kMaxSequenceFileBytes - 8, '\0') + tdxRecord(20190122, 14534));
    Session s(m);
    s.choose(1, "seq", false);
    const auto r = s.run();
    EXPECT_EQ(r.end, End::Completed);
    const std::string sep(io::separator());
    const std::string tdxFile =
        m.tdx + sep + "T0002" + sep + "signals" + sep + "signals_user_1" + sep + "0_000003.dat";
    // The list runs from 0_000004 down to 0_000001, so the two skipped stocks stand between two
    // that are written. Their lines name the side whose file is too large and give its path.
    EXPECT_EQ(
        s.host.log,
        (std::vector<std::string>{
            " 更新数据:0_000004",
            " 0_000003 的通达信数据文件大于16 MiB，不是正常的数据文件，已跳过，未写入: " + tdxFile,
            " 0_000002 的大智慧数据文件大于16 MiB，不是正常的数据文件，已跳过，未写入: " +
                m.dzhPathAsLogged("SZ000002"),
            " 更新数据:0_000001",
            " 有2只股票的数据未写入，原文件保持原样（原因见上面各行），下次转换时会再试",
            " 转换数据完成",
        }));
    // Skipped is not written: a scheduled run's status shows it.
    EXPECT_EQ(r.notWritten(), 2u);
    EXPECT_FALSE(exists(m.dzhFile("SZ000003")));
    // Just the size is compared; an update would have changed it by adding a record.
    EXPECT_EQ(readFile(m.dzhFile("SZ000002")).size(), huge.size());
    EXPECT_EQ(readFile(m.dzhFile("SZ000001")), k22);
    ASSERT_EQ(r.stocks.size(), 4u);
    // Indexes follow the list order: 1 is 0_000003, too large on the Tongdaxin side, and 2 is
    // 0_000002, too large on the Dazhihui side. Both set the same flag.
    EXPECT_TRUE(r.stocks[1].tooLarge && r.stocks[2].tooLarge);
    EXPECT_FALSE(r.stocks[1].written || r.stocks[2].written || r.stocks[0].tooLarge);
    EXPECT_EQ(r.stocks[2].code, "SZ000002");

    // A click on such a stock shows nothing and says why.
    s.host.log.clear();
    // Reads the two files as a selection in the window would. The limit holds here too, and the
    // lists are left empty instead of keeping the rows of an earlier stock.
    s.engine.readTdxSequenceFile("1", "0_000003");
    s.engine.readDzhSequenceFile("seq", "SZ000002");
    EXPECT_EQ(s.host.log, (std::vector<std::string>{
                              " 读取通达信数据失败: 文件过大 " + tdxFile,
                              " 读取大智慧数据失败: 文件过大 " + m.dzhPathAsLogged("SZ000002")}));
    EXPECT_EQ(s.engine.list2Count(), 0u);
    EXPECT_EQ(s.engine.list1Count(), 0u);
}

// What a killed run left in the data sets it writes into, as far as no writer of ours runs.
TEST(Runs, TemporaryFilesOfWritersThatAreGoneAreRemovedOnceAndLogged) {
    Market m;
    m.tdxStock("0_000001", tdxRecord(20190122, 14534));
    writeFile(m.tdx + "/T0002/signals/extern_user.txt", "0|000001|3|题材一|x\r\n");
    // 4000000000 is no process id on either system.
    const std::string gone = ".tdx2dzh-4000000000-";
    // Carries the id of this test process, which is running, so its file might still be in use and
    // must stay.
    const std::string own = ".tdx2dzh-" + std::to_string(io::currentProcessId()) + "-5.tmp";
    const std::string dzhSelf = m.dzh + "/USERDATA/SelfData";
    // Four leftovers: two from a process that is gone, one of a live process, and one whose name
    // has x in place of the numbers. Only the first two may be removed.
    for (const std::string& name :
         {"SZ000001.Dat" + gone + "1.tmp", "SZ000009.Dat" + gone + "2.tmp", "SZ000001.Dat" + own,
          std::string("SZ000001.Dat.tdx2dzh-x.tmp")})
        writeFile(m.seqDir + "/" + name, "half");
    // Lies beside the string file and not in the seq folder. The sequence run must leave it alone,
    // so the string run at the end still finds it.
    writeFile(dzhSelf + "/str.str" + gone + "3.tmp", "half");
    Session s(m);

    s.choose(1, "seq", false);
    EXPECT_EQ(s.run({.dryRun = true}).end,
              End::Completed);  // a dry run writes nothing, removes nothing
    // The dry run left the four temporary files and did not add a data file.
    EXPECT_EQ(listNames(m.seqDir).size(), 4u);
    s.host.log.clear();
    EXPECT_EQ(s.run().end, End::Completed);
    const std::string sep(io::separator());
    // The clean-up comes before the first stock and gets one line with the count and the folder,
    // not a line for each file.
    EXPECT_EQ(s.host.log,
              (std::vector<std::string>{" 已删除中断的转换留下的临时文件2个: " + m.dzh + sep +
                                            "USERDATA" + sep + "SelfData" + sep + "seq",
                                        " 更新数据:0_000001", " 转换数据完成"}));
    // What is left is the data file written by the run, the file of the live process, and the name
    // that does not fit the pattern.
    EXPECT_EQ(listNames(m.seqDir), (std::vector<std::string>{"SZ000001.Dat", "SZ000001.Dat" + own,
                                                             "SZ000001.Dat.tdx2dzh-x.tmp"}));

    // Switching to the string set moves the clean-up to its folder, where the one leftover of
    // str.str is removed and counted.
    s.choose(3, "str", true);
    EXPECT_EQ(s.run().end, End::Completed);
    ASSERT_FALSE(s.host.log.empty());
    EXPECT_TRUE(s.host.log.front().starts_with(" 已删除中断的转换留下的临时文件1个: "))
        << s.host.log.front();
    EXPECT_FALSE(exists(dzhSelf + "/str.str" + gone + "3.tmp"));
}
