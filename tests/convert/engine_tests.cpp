// The handlers of the window as the engine runs them: loads, selections, clicks, start-up.
#include <gtest/gtest.h>

#include <set>

#include "convert/engine.h"
#include "fixtures.h"
#include "sample/sample.h"
#include "test_host.h"
#include "test_support.h"

using namespace testing_support;
using namespace fixtures;

namespace {
// Paths of a Tongdaxin and a Dazhihui folder inside one temporary directory. A test writes just
// the files it needs, so a file it leaves out is itself the case under test. dir has to stay the
// first member: tdx and dzh are initialised from it, in declaration order.
struct Installation {
    TempDir dir;
    std::string tdx = dir.at({"tdx"});
    std::string dzh = dir.at({"dzh"});
    // Joins the pieces with '/' below T0002/signals; {"signals_user_9", "0_000001.dat"} gives
    // .../T0002/signals/signals_user_9/0_000001.dat. An empty list gives the folder itself.
    std::string signals(std::initializer_list<std::string> rest) const {
        std::string p = tdx + "/T0002/signals";
        for (auto& r : rest) p += "/" + r;
        return p;
    }
    // Same joining on the Dazhihui side. The empty list matters here: selfData({}) is how a test
    // creates a SelfData folder without data sets in it.
    std::string selfData(std::initializer_list<std::string> rest) const {
        std::string p = dzh + "/USERDATA/SelfData";
        for (auto& r : rest) p += "/" + r;
        return p;
    }
};

// Copies the rows through the count and item calls, so a test can compare the whole list, order
// included, in one EXPECT_EQ.
std::vector<std::string> list4(const convert::Engine& e) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < e.list4Count(); ++i) v.push_back(e.list4Item(i));
    return v;
}
std::vector<std::string> list2(const convert::Engine& e) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < e.list2Count(); ++i) v.push_back(e.list2Item(i));
    return v;
}
std::vector<std::string> list1(const convert::Engine& e) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < e.list1Count(); ++i) v.push_back(e.list1Item(i));
    return v;
}
}  // namespace

// One readTdxDefinitions() call reads the definitions, selects row 0 and loads that data set's
// stock list, so the checks cover the state after the whole chain.
TEST(TdxSide, DefinitionsAreListedInReverseAndTheFirstIsLoaded) {
    Installation in;
    // The second argument is the kind: 1 for a sequence, 0 for a string. Read in reverse, the list
    // becomes 9, 7, 5, so number 9 is the one that loads.
    writeFile(in.signals({"datacfg.dat"}), definition(5, 1, "五") + definition(7, 0, "七") + definition(9, 1, "九"));
    // A record takes 8 bytes, so 80 bytes are listed as 10 records and the 16 bytes below as 2.
    // Zero bytes will do because the row shows just a count.
    writeFile(in.signals({"signals_user_9", "0_000001.dat"}), std::string(80, '\0'));
    writeFile(in.signals({"signals_user_9", "1_600000.dat"}), std::string(16, '\0'));
    TestHost host;
    convert::Engine e(host);
    e.setTdxFolder(in.tdx);
    e.readTdxDefinitions();
    ASSERT_EQ(e.tdxNames().size(), 3u);
    EXPECT_EQ(e.tdxNames()[0].name, "九");
    EXPECT_EQ(e.tdxNames()[2].name, "五");
    EXPECT_EQ(e.tdxSelected(), 0);
    EXPECT_EQ(e.dataNumberText(), "9");
    EXPECT_EQ(e.label5(), "序列");
    EXPECT_EQ(list4(e), (std::vector<std::string>{"1_600000 共2条", "0_000001 共10条"}));
    EXPECT_EQ(e.frame2Caption(), "通达信数据(2)");
    // The two lines of the data set's load stand before the line for the names, because the load
    // runs inside readTdxDefinitions() and ends before it does.
    EXPECT_EQ(host.log, (std::vector<std::string>{" 开始通达信读取序列“九”数据", " 完成通达信读取序列“九”数据", " 读取通达信数据名完成"}));
    EXPECT_FALSE(e.tdxLoading());
    EXPECT_TRUE(e.startEnabled());
    EXPECT_FALSE(e.progress2().visible);
    // The bar counts stocks: two files give a maximum of 2, and the value stays at 2 after the bar
    // is hidden.
    EXPECT_EQ(e.progress2().max, 2);
    EXPECT_EQ(e.progress2().value, 2);

    // Choosing the string data set shows its kind, and no stock list of the sequence one stays.
    e.selectTdxDataName(1);
    // Row 1 of the reversed list is number 7, a string set. There is no extern_user.txt in this
    // installation, so list2 stays empty, and the caption loses the (2) of the sequence set.
    EXPECT_EQ(e.dataNumberText(), "7");
    EXPECT_EQ(e.label5(), "字符串");
    EXPECT_EQ(e.list4Count(), 0u);
    EXPECT_EQ(e.frame2Caption(), "通达信数据");
    EXPECT_EQ(e.list2Count(), 0u);
}

// A missing definitions file and an empty one get different lines. Both leave the name list empty
// and go to the log alone, without a message box.
TEST(TdxSide, DefinitionFailuresLogTheirLines) {
    struct Case {
        std::string content;   // "<none>" for no file
        std::string line;
    };
    const Case cases[] = {{"<none>", " 通达信目录设置错误，或未创建数据号。"},
                          {"", " 读取通达信数据名失败,未正确设置通达信目录或建立自定义数据"}};
    for (const Case& c : cases) {
        Installation in;
        if (c.content != "<none>") writeFile(in.signals({"datacfg.dat"}), c.content);
        TestHost host;
        convert::Engine e(host);
        e.setTdxFolder(in.tdx);
        e.readTdxDefinitions();
        EXPECT_TRUE(e.tdxNames().empty());
        EXPECT_EQ(host.log, std::vector<std::string>{c.line});
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST(TdxSide, AnUnreadableOrRaggedDefinitionsFileIsReported) {
    Installation in;
    // One whole definition with two bytes behind it. The whole one is still listed, and the
    // remainder is reported by its size, hence the search for "2字节" in the first log line.
    writeFile(in.signals({"datacfg.dat"}), definition(3, 0, "题材") + "xx");
    TestHost host;
    convert::Engine e(host);
    e.setTdxFolder(in.tdx);
    e.readTdxDefinitions();
    EXPECT_EQ(e.tdxNames().size(), 1u);
    ASSERT_EQ(host.log.size(), 2u);
    EXPECT_NE(host.log[0].find("2字节"), std::string::npos);
    EXPECT_EQ(host.log[1], " 读取通达信数据名完成");

    // The same file again, now with its read made to fail. The outcome is a single failure line,
    // without the closing line that the ragged file still got.
    FaultyFileSystem fs;
    fs.failPath(FaultyFileSystem::Op::ReadAll, "datacfg.dat");
    TestHost host2;
    convert::Engine e2(host2, fs);
    e2.setTdxFolder(in.tdx);
    e2.readTdxDefinitions();
    ASSERT_EQ(host2.log.size(), 1u);
    EXPECT_TRUE(host2.log[0].starts_with(" 读取通达信数据名失败"));
}

// The definition names number 4, but signals_user_4 does not exist. The start line has no matching
// end line and the caption keeps its loading text, so tdxLoading() is what tells that the load is
// over; it must be cleared or the start button would stay disabled.
TEST(TdxSide, AMissingDataSetFolderEndsTheLoadQuietly) {
    Installation in;
    writeFile(in.signals({"datacfg.dat"}), definition(4, 1, "空"));
    TestHost host;
    convert::Engine e(host);
    e.setTdxFolder(in.tdx);
    e.readTdxDefinitions();
    EXPECT_EQ(e.frame2Caption(), "通达信数据(正在加载数据)");
    EXPECT_EQ(host.log, (std::vector<std::string>{" 开始通达信读取序列“空”数据", " 读取通达信数据名完成"}));
    EXPECT_FALSE(e.tdxLoading());
    EXPECT_TRUE(e.startEnabled());
}

// Follows one click across both sides: list4 fills list2 with the Tongdaxin records, newest first,
// then selects the same stock in list3, which in turn fills list1.
TEST(TdxSide, StockClicksShowRecordsAndSelectTheSameDazhihuiStock) {
    Installation in;
    writeFile(in.signals({"datacfg.dat"}), definition(1, 1, "a"));
    writeFile(in.signals({"signals_user_1", "0_000001.dat"}), tdxRecord(20190121, 14500) + tdxRecord(20190122, 14534));
    // A single 8-byte record, which list1 below shows as 2019-01-21 with 14500.000. The empty
    // SH600000 file gives list3 a second row, so the match is made by code and not by being the
    // only one.
    writeFile(in.selfData({"d", "SZ000001.Dat"}), bytes({0x80, 0x0B, 0x45, 0x5C, 0x00, 0x90, 0x62, 0x46}));
    writeFile(in.selfData({"d", "SH600000.Dat"}), "");
    TestHost host;
    convert::Engine e(host);
    e.setTdxFolder(in.tdx);
    e.setDzhFolder(in.dzh);
    e.readTdxDefinitions();
    e.refreshDzhCatalogue();
    EXPECT_EQ(e.dzhDescription(), "序列");
    e.clickList4(0);
    EXPECT_EQ(e.currentKey(), "SZ000001");   // the Dazhihui click ran last
    // The Tongdaxin key 0_000001 corresponds to the Dazhihui code SZ000001. The file holds the
    // 21st before the 22nd; the list turns them round.
    EXPECT_EQ(list2(e), (std::vector<std::string>{"0_000001\t20190122\t14534.000", "0_000001\t20190121\t14500.000"}));
    EXPECT_EQ(e.list3Selected(), 0);
    EXPECT_EQ(list1(e), std::vector<std::string>{"SZ000001\t2019-01-21\t14500.000"});
    // A click on a record makes the Tongdaxin key current again and puts date and value, joined by
    // a comma, into text31.
    e.clickList2(0);
    EXPECT_EQ(e.currentKey(), "0_000001");
    EXPECT_EQ(e.text31(), "20190122,14534.000");
}

TEST(TdxSide, StringTextsAreListedLastLineFirst) {
    Installation in;
    writeFile(in.signals({"datacfg.dat"}), definition(12, 0, "题材"));
    // Fields are market, code, data set number, text and value; the file is GBK. Market 1 becomes
    // SH and 0 becomes SZ. The third line belongs to number 13, so the set with number 12 lists
    // two rows.
    writeFile(in.signals({"extern_user.txt"}), codec::utf8ToGbk("0|000001|12|甲|1\r\n1|000001|12|乙|5\r\n1|000002|13|丙|0\r\n"));
    TestHost host;
    convert::Engine e(host);
    e.setTdxFolder(in.tdx);
    e.readTdxDefinitions();
    EXPECT_EQ(list2(e), (std::vector<std::string>{"SH000001\t乙\t5", "SZ000001\t甲\t1"}));
    // A string set loads without the start and end lines that a sequence set logs.
    EXPECT_EQ(host.log, std::vector<std::string>{" 读取通达信数据名完成"});
    // Row 1 is the first line of the file, because the list is reversed. text31 takes the text and
    // the value without the stock code.
    e.clickList2(1);
    EXPECT_EQ(e.currentKey(), "SZ000001");
    EXPECT_EQ(e.text31(), "甲,1");
}

TEST(DzhSide, CatalogueLoadsTheFirstDataSetAndLogsItsLinesFirst) {
    Installation in;
    // 19200 bytes make 2400 records. The 20 bytes of the next file make 2, the last 4 bytes not
    // being counted. readme.txt is no stock file, so it appears neither in the list nor in the
    // caption's (2).
    writeFile(in.selfData({"序列A", "SH600000.Dat"}), std::string(19200, '\0'));
    writeFile(in.selfData({"序列A", "SZ000001.dat"}), std::string(20, '\0'));
    writeFile(in.selfData({"序列A", "readme.txt"}), "");
    TestHost host;
    convert::Engine e(host);
    e.setDzhFolder(in.dzh);
    e.refreshDzhCatalogue();
    ASSERT_EQ(e.dzhNames().size(), 1u);
    EXPECT_EQ(e.dzhDescription(), "序列");
    ASSERT_EQ(e.list3Count(), 2u);
    EXPECT_EQ(e.list3Item(0), "SZ000001 共2条");
    EXPECT_EQ(e.list3Item(1), "SH600000 共2400条");
    EXPECT_EQ(e.frame1Caption(), "大智慧数据(2)");
    EXPECT_EQ(host.log, (std::vector<std::string>{" 开始大智慧数据读取序列“序列A”", " 完成大智慧数据读取序列“序列A”", " 读取大智慧数据名完成"}));
    // Names run in descending order, so row 1 is SH600000. The click loads its records, and their
    // number agrees with the count in the row.
    e.clickList3(1);
    EXPECT_EQ(e.currentKey(), "SH600000");
    EXPECT_EQ(e.list1Count(), 2400u);
}

// A SelfData folder that is missing is a failure with one line. A data set folder without stocks
// is a normal load: the caption counts 0 and the log has its three lines.
TEST(DzhSide, FailuresAndEmptySets) {
    {
        Installation in;
        TestHost host;
        convert::Engine e(host);
        e.setDzhFolder(in.dzh);
        e.refreshDzhCatalogue();
        EXPECT_EQ(host.log, std::vector<std::string>{" 读取大智慧数据名失败,未正确设置大智慧目录或自定义数据"});
    }
    {
        Installation in;
        std::filesystem::create_directories(fsPath(in.selfData({"空"})));
        TestHost host;
        convert::Engine e(host);
        e.setDzhFolder(in.dzh);
        e.refreshDzhCatalogue();
        EXPECT_EQ(e.frame1Caption(), "大智慧数据(0)");
        EXPECT_EQ(host.log.size(), 3u);
    }
}

// After a failed read the list is empty although the file is not. writeStrings() must refuse then,
// since writing the empty list back would wipe out the stored texts.
TEST(DzhSide, AStringDataSetThatCannotBeReadIsReportedAndNeverWritten) {
    Installation in;
    writeFile(in.selfData({"题材.str"}), strRecord("SH600000", "旧"));
    FaultyFileSystem fs;
    fs.failPath(FaultyFileSystem::Op::ReadAll, "题材.str");
    TestHost host;
    convert::Engine e(host, fs);
    e.setDzhFolder(in.dzh);
    e.refreshDzhCatalogue();
    EXPECT_EQ(e.list1Count(), 0u);
    EXPECT_FALSE(e.dzhLoading());
    ASSERT_EQ(host.log.size(), 2u);
    EXPECT_TRUE(host.log[0].starts_with(" 读取大智慧字符串数据失败"));
    EXPECT_FALSE(e.writeStrings());
    // The return value alone would not show that the file was left alone; the count proves that no
    // file was opened for writing.
    EXPECT_EQ(fs.calls(FaultyFileSystem::Op::OpenWrite), 0);
}

TEST(Busy, StartStaysDisabledWhileTheOtherSideLoads) {
    Installation in;
    sample::Options o;
    o.tdxFolder = in.tdx;
    o.dzhFolder = in.dzh;
    o.stocks = 4;
    o.records = 3;
    ASSERT_TRUE(sample::generate(o));
    TestHost host;
    convert::Engine e(host);
    host.engine = &e;
    e.setTdxFolder(in.tdx);
    e.setDzhFolder(in.dzh);
    EXPECT_FALSE(e.startEnabled());
    bool sawDisabled = false;
    // While the Dazhihui list loads, the finished Tongdaxin side does not enable the button.
    host.onPump = [&] {
        // Sticky on purpose: one pump that finds the button disabled during the Dazhihui load is
        // enough. If no pump came during that load, the flag would stay false and the test would
        // fail.
        if (e.dzhLoading()) sawDisabled = sawDisabled || !e.startEnabled();
    };
    e.readTdxDefinitions();
    EXPECT_TRUE(e.startEnabled());
    e.refreshDzhCatalogue();
    e.selectDzhDataName(e.findDzhDataSet(sample::kDzhSequenceName, false));
    EXPECT_TRUE(sawDisabled);
    EXPECT_TRUE(e.startEnabled());
}

// A pump lets handlers run in the middle of a load, so a second load can begin inside the first.
// The outer one has to notice on return that it was replaced and add nothing more.
TEST(Reentrancy, ALoadStartedDuringAPumpSupersedesTheRunningOne) {
    Installation in;
    sample::Options o;
    o.tdxFolder = in.tdx;
    o.dzhFolder = in.dzh;
    o.stocks = 30;
    o.records = 2;
    ASSERT_TRUE(sample::generate(o));
    TestHost host;
    convert::Engine e(host);
    e.setTdxFolder(in.tdx);
    int nested = 0;
    // The user types into the folder box while the stock list loads.
    host.onPump = [&] {
        // nested changes only when the list holds 10 rows. The inner load passes 10 rows too, and
        // without the counter it would start yet another load from there.
        if (e.list4Count() == 10 && nested++ == 0) e.readTdxDefinitions();
    };
    e.readTdxDefinitions();
    EXPECT_EQ(e.list4Count(), 30u);
    // An outer load that went on after row 10 would add its remaining 20 rows to the 30 of the
    // inner one. The set also catches a list of the right length with repeated stocks.
    std::set<std::string> unique;
    for (std::size_t i = 0; i < e.list4Count(); ++i) unique.insert(e.list4Item(i));
    EXPECT_EQ(unique.size(), 30u);
    EXPECT_FALSE(e.tdxLoading());
}

// The rows go through the order of preference: the remembered name, then same name and kind, the
// first of the same kind, the same name in the other kind, and last the first in the list.
TEST(DzhSide, TheDataSetThatGoesWithTheTongdaxinOneIsSelected) {
    // Dazhihui lists its string data sets (.str files) first, then the folders.
    struct Case {
        const char* what;
        int tdxKind;  // 1 sequence, 0 string
        std::vector<std::string> strings, folders;
        // An empty string means that no choice was remembered.
        const char* remembered;
        const char* selected;
    };
    const Case cases[] = {
        {"the same name and kind", 1, {"T"}, {"A", "日线"}, "", "日线"},
        {"else the first of the same kind", 1, {"T"}, {"A", "B"}, "", "A"},
        {"a string data set of the same name", 0, {"A", "日线"}, {"日线"}, "", "日线"},
        {"the same name of the other kind when the kind is missing", 1, {"A", "日线"}, {}, "", "日线"},
        {"else the first", 1, {"A", "B"}, {}, "", "A"},
        {"the user's own choice", 1, {"T"}, {"A", "日线", "B"}, "B", "B"},
        {"a remembered data set that is gone", 1, {"T"}, {"A", "日线"}, "C", "日线"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation in;
        writeFile(in.signals({"datacfg.dat"}), definition(4, c.tdxKind, "日线"));
        for (const auto& name : c.strings) writeFile(in.selfData({name + ".str"}), "");
        for (const auto& name : c.folders) std::filesystem::create_directories(fsPath(in.selfData({name})));
        TestHost host;
        convert::Engine e(host);
        e.setTdxFolder(in.tdx);
        e.setDzhFolder(in.dzh);
        // The Tongdaxin side has to be read first: the name and kind of its selected set decide
        // which Dazhihui set is chosen in the next call.
        e.readTdxDefinitions();
        e.refreshDzhCatalogue(true, c.remembered);
        EXPECT_EQ(e.dzhDataName(), c.selected);
        // The choice is also asked for directly and compared by row, because a name such as 日线 can
        // occur twice, once as a .str file and once as a folder.
        EXPECT_EQ(e.preferredDzhDataSet(c.remembered), e.dzhSelected());
    }
}

TEST(DzhSide, AnotherInstallationOrAReloadShowsWhatIsOnDiskNow) {
    Installation a, b;
    writeFile(a.selfData({"序列A", "SH600000.Dat"}), std::string(16, '\0'));
    writeFile(a.selfData({"序列A", "SZ000001.Dat"}), std::string(8, '\0'));
    std::filesystem::create_directories(fsPath(b.selfData({})));
    TestHost host;
    convert::Engine e(host);
    e.setDzhFolder(a.dzh);
    e.refreshDzhCatalogue();
    // Row 1 is SH600000, whose 16 bytes give the two records expected in list1.
    e.clickList3(1);
    ASSERT_EQ(e.list3Count(), 2u);
    ASSERT_EQ(e.list1Count(), 2u);

    // New records and a new stock on disk: the reload shows them, keeps the stock in view and
    // logs nothing of its own.
    writeFile(a.selfData({"序列A", "SH600000.Dat"}), std::string(40, '\0'));
    // By descending name the new stock comes between the two old ones, so SH600000 moves down a
    // row. The selection has to follow the stock and not the row number, which is why the check
    // below asks for the selected row.
    writeFile(a.selfData({"序列A", "SH600001.Dat"}), std::string(8, '\0'));
    host.log.clear();
    e.reloadDzhDataSet();
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(e.frame1Caption(), "大智慧数据(3)");
    ASSERT_EQ(e.list3Count(), 3u);
    // Stops the test before the cast below, which would turn a selection of -1 into a huge index.
    ASSERT_GE(e.list3Selected(), 0);
    EXPECT_EQ(e.list3Item(static_cast<std::size_t>(e.list3Selected())), "SH600000 共5条");
    EXPECT_EQ(e.list1Count(), 5u);

    // An installation without data sets: nothing of the first one stays.
    e.setDzhFolder(b.dzh);
    e.refreshDzhCatalogue();
    EXPECT_TRUE(e.dzhNames().empty());
    EXPECT_EQ(e.list3Count(), 0u);
    EXPECT_EQ(e.list1Count(), 0u);
    // Without a data set the caption has no count at all, unlike the (0) of a set that exists but
    // is empty.
    EXPECT_EQ(e.frame1Caption(), "大智慧数据");
}
