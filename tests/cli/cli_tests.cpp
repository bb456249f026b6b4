/*
 * Runs tdx2dzh-cli as a separate process on generated Tongdaxin and Dazhihui folders and checks
 * its exit status, its two output streams and the files it leaves. A test builds its folders with
 * Sample or bigSample, passes arguments to run, and strips the time stamps with messages before
 * comparing log lines. The folders carry state from one command to the next, so the order of
 * commands inside a test matters, above all around undo. The statuses pinned here are 0 done, 1
 * failure, 2 usage error, 3 stocks left unwritten, 4 pair skipped, 5 folder in use and 6 nothing
 * to undo.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "cli_run.h"
#include "sample/sample.h"
#include "sync/lock.h"
#include "test_support.h"

using namespace testing_support;

namespace {

using cli_run::quote;
using cli_run::Result;
using cli_run::run;

// Splits at LF and drops the LF itself. A final LF adds no empty entry, so "a\nb\n" and "a\nb"
// both give two lines, while an empty text gives none; the line counts in the tests rest on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        // Without a further LF, nl is npos and the count nl - at is far past the end; substr clips
        // it to the rest of the text.
        out.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

// A log line without its stamp: stdout is a pipe here, so the stamp is the date and the time
// (a log kept across days); a line without one is left whole, so that it fails the comparison.
std::string message(const std::string& line) {
    static const std::regex stamp("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
    // The stamp is 19 characters: 10 for the date, a blank, 8 for the time. The blank after it
    // stays, which is why the expected messages begin with one.
    return std::regex_search(line, stamp) ? line.substr(19) : line;
}

std::vector<std::string> messages(const std::string& out) {
    std::vector<std::string> m;
    for (const auto& l : lines(out)) m.push_back(message(l));
    return m;
}

// A small pair of installations for one test. dir must stay the first member, since members are
// initialised in declaration order and both paths are made from it.
struct Sample {
    TempDir dir;
    std::string tdx = dir.at({"tdx"}), dzh = dir.at({"dzh"});
    explicit Sample(int stocks = 6) {
        // Each stock has 5 Tongdaxin records, and a stock that Dazhihui already knows holds 3 of
        // them. It therefore gains 2 in a conversion, and a stock new to Dazhihui gains 5; the
        // totals expected below follow from this. The check is an EXPECT because a fatal ASSERT
        // cannot be used in a constructor.
        EXPECT_TRUE(sample::generate({.tdxFolder = tdx, .dzhFolder = dzh, .stocks = stocks, .records = 5, .existing = 3}));
    }
};

// A folder where SZ000001's file belongs: the rename over it fails whoever runs the test, as a
// file held open by Dazhihui does on Windows.
void blockStockFile(const std::string& dzh) {
    const std::string set = dzh + "/USERDATA/SelfData/日线指标";
    // A regular file of that name would make create_directories fail, so it goes first. If there
    // is no such file, remove does nothing.
    std::filesystem::remove(fsPath(set + "/SZ000001.Dat"));
    std::filesystem::create_directories(fsPath(set + "/SZ000001.Dat"));
}

// One sequence data set of many stocks, for runs long enough to be cut short.
sample::Options bigSample(TempDir& dir, int stocks, int records, int existing) {
    // The caller keeps dir, and the returned paths lie inside it, so dir has to outlive every use
    // of the options. The result is checked with EXPECT because ASSERT does not compile in a
    // function that returns a value.
    sample::Options o;
    o.tdxFolder = dir.at({"tdx"});
    o.dzhFolder = dir.at({"dzh"});
    o.stocks = stocks;
    o.records = records;
    o.existing = existing;
    o.extraSets = false;
    EXPECT_TRUE(sample::generate(o));
    return o;
}

// Pairs each name with the file's bytes, so one comparison of two results shows a missing, an
// added and an altered file alike.
std::vector<std::pair<std::string, std::string>> filesOf(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& name : listNames(folder)) out.emplace_back(name, readFile(folder + "/" + name));
    return out;
}

}  // namespace

TEST(Cli, VersionIsTheCaptionsVersion) {
    const Result r = run({"--version"});
    EXPECT_EQ(r.code, 0);
    // regex_match has to cover the whole output, so any extra line or a missing final LF fails.
    // The third number is fixed at 0; the other three may be any digits.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("tdx2dzh-cli [0-9]+\\.[0-9]+\\.0\\.[0-9]+\n"))) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(Cli, HelpAndUsageErrors) {
    for (std::vector<std::string> help : {std::vector<std::string>{"--help"}, {"tdx-list", "--help"}, {"dzh-list", "--help"},
                                          {"convert", "--help"}, {"find-running", "--help"}}) {
        Result r = run(help);
        EXPECT_EQ(r.code, 0) << help[0];
        EXPECT_NE(r.out.find("用法"), std::string::npos);
    }
    // Each of these is refused as a usage error with status 2. A --from of 70000 belongs here
    // because the number itself is not accepted, whereas 9 is a valid number that merely names no
    // data and gives status 1 in ConvertFailuresExitWithOneAndSayWhy.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"tdx-list"},
        {"dzh-list", "a", "b"},
        {"convert", "--tdx", "a", "--from", "1", "--dzh", "b"},
        {"convert", "--tdx", "a", "--from", "x", "--dzh", "b", "--to", "c"},
        {"convert", "--tdx", "a", "--from", "70000", "--dzh", "b", "--to", "c"},
        {"convert", "--tdx", "a", "--from", "1", "--dzh", "b", "--to"},
        {"convert", "--tdx", "a", "--from", "1", "--dzh", "b", "--to", "c", "--bogus"},
        {"find-running", "both"},
    };
    for (const auto& args : bad) {
        Result r = run(args);
        EXPECT_EQ(r.code, 2) << (args.empty() ? "(none)" : args[0]);
        // The complaint goes to stderr alone, so a script that reads stdout never takes it for
        // data.
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(r.err.empty());
    }
}

TEST(Cli, ListsBothSidesInTheWindowsOrder) {
    Sample s;
    Result t = run({"tdx-list", s.tdx});
    EXPECT_EQ(t.code, 0);
    EXPECT_EQ(t.out, "1\t序列\t日线指标\n2\t序列\t资金流向\n3\t字符串\t题材\n4\t字符串\t备注\n");
    Result d = run({"dzh-list", s.dzh});
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.out, "题材\t字符串\n日线指标\t序列\n空数据\t序列\n");

    TempDir empty;
    Result missing = run({"tdx-list", empty.path()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.out.empty());
    EXPECT_NE(missing.err.find("通达信目录设置错误，或未创建数据号。"), std::string::npos);
    // An empty definition file is enough to make the folder count as an installation, with no
    // entries and status 0. The same folder still fails as a Dazhihui one.
    writeFile(empty.at({"T0002", "signals", "datacfg.dat"}), "");
    EXPECT_EQ(run({"tdx-list", empty.path()}).code, 0);
    EXPECT_EQ(run({"dzh-list", empty.path()}).code, 1);
}

TEST(Cli, ConvertPrintsTheRunsLogLinesOldestFirst) {
    Sample s(4);
    Result r = run({"convert", "--tdx", s.tdx, "--from", "1", "--dzh", s.dzh, "--to", "日线指标"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> m = messages(r.out);
    // After the run's last line: where the old files are kept, then the totals.
    ASSERT_EQ(m.size(), 7u) << r.out;
    // Two stocks had 3 of their 5 records and gain 2 each, two are new and gain 5 each: 2*2 + 2*5
    // = 14.
    EXPECT_EQ(m.back(), " 转换完成: 股票4只, 更新4只, 新增记录14条, 无更新0只, 未写入0只");
    m.pop_back();
    // Only the start is compared, since the rest of the path is the run's own folder, whose name
    // changes with the time of the run. Totals and backup line are popped so that the lines left
    // can be compared as one list.
    EXPECT_TRUE(m.back().starts_with(" 原文件已备份到: " + s.dzh + "/tdx2dzh-backup/")) << m.back();
    m.pop_back();
    EXPECT_EQ(m, (std::vector<std::string>{" 更新数据:1_600001", " 更新数据:1_600000", " 更新数据:0_000002",
                                           " 更新数据:0_000001", " 转换数据完成"}));
    EXPECT_TRUE(r.err.empty()) << r.err;   // no terminal: no progress bar

    // The first run has already brought every record over, so the same command now finds nothing
    // to add. As no file is replaced, no backup line may appear.
    Result again = run({"convert", "--tdx", s.tdx, "--from", "1", "--dzh", s.dzh, "--to", "日线指标"});
    EXPECT_EQ(again.code, 0);
    EXPECT_NE(again.out.find(" SH600000 数据无更新"), std::string::npos);
    EXPECT_EQ(again.out.find("原文件已备份到"), std::string::npos) << "nothing replaced, nothing kept";

    // With --no-backup the log has no backup line, which leaves exactly two messages.
    Result strings = run({"convert", "--no-backup", "--tdx", s.tdx, "--from", "3", "--dzh", s.dzh, "--to", "题材"});
    EXPECT_EQ(strings.code, 0);
    EXPECT_EQ(messages(strings.out),
              (std::vector<std::string>{" 写入字符串数据完成", " 转换完成: 字符串数据新增2条, 覆盖2条, 已写入"}));
}

TEST(Cli, ConvertFailuresExitWithOneAndSayWhy) {
    Sample s(2);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first two name data that does not exist on one side or the other. The last two pair a
    // sequence with a string set, once in each direction, and the message must name the type that
    // was needed.
    const Case cases[] = {
        {{"--from", "9", "--to", "日线指标"}, "没有编号为 9"},
        {{"--from", "1", "--to", "不存在"}, "不存在"},
        {{"--from", "1", "--to", "题材"}, "大智慧的类型也必须为 序列"},
        {{"--from", "3", "--to", "日线指标"}, "大智慧的类型也必须为 字符串"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"convert", "--tdx", s.tdx, "--dzh", s.dzh};
        // The folders shared by all cases come first and the case's own options follow; the parser
        // takes options in either order.
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(args);
        EXPECT_EQ(r.code, 1) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // A conversion refused before it starts writes no log line, so stdout stays empty.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    TempDir empty;
    Result none = run({"convert", "--tdx", empty.path(), "--from", "1", "--dzh", s.dzh, "--to", "日线指标"});
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("通达信目录设置错误"), std::string::npos);
}

TEST(Cli, ARunThatCouldNotWriteSomeStocksExitsWithThree) {
    Sample s(4);
    blockStockFile(s.dzh);
    Result r = run({"convert", "--no-backup", "--tdx", s.tdx, "--from", "1", "--dzh", s.dzh, "--to", "日线指标"});
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    const std::vector<std::string> m = messages(r.out);
    // Seven lines: three updates, the error for the blocked stock, the count of unwritten stocks,
    // the end line and the totals. The blocked stock is handled last, hence m[3]. The ASSERT stops
    // the test before the indexes below could run past the end.
    ASSERT_EQ(m.size(), 7u) << r.out;
    EXPECT_TRUE(m[3].starts_with(" 错误行:")) << m[3];
    EXPECT_EQ(m[4], " 有1只股票的数据未写入，原文件保持原样（原因见上面各行），下次转换时会再试");
    EXPECT_EQ(m[5], " 转换数据完成");
    // SZ000001 would have been a new file with 5 records, so of the 14 for four stocks 9 are left.
    EXPECT_EQ(m[6], " 转换完成: 股票4只, 更新3只, 新增记录9条, 无更新0只, 未写入1只");
    EXPECT_NE(run({"convert", "--help"}).out.find("3 转换完成, 但有股票"), std::string::npos);
}

TEST(Cli, DryRunReportsPerStockAndWritesNothing) {
    Sample s(2);
    const std::string dir = s.dzh + "/USERDATA/SelfData/日线指标";
    // Names and one file's bytes are taken before the run: a new SZ000001.Dat would show in the
    // names, a merge into SH600000.Dat in the bytes.
    const auto before = listNames(dir);
    const std::string sh = readFile(dir + "/SH600000.Dat");
    Result r = run({"convert", "--dry-run", "--tdx", s.tdx, "--from", "1", "--dzh", s.dzh, "--to", "日线指标"});
    EXPECT_EQ(r.code, 0);
    // SH600000 holds 3 of 5 records and would gain 2; SZ000001 has no file yet and would gain all
    // 5, which makes the 7 of the last line.
    EXPECT_EQ(messages(r.out), (std::vector<std::string>{" 将更新数据:1_600000 新增2条(未写入)", " 将更新数据:0_000001 新增5条(未写入)",
                                                         " 转换数据完成", " 试转换完成 (未写入任何文件): 股票2只, 将更新2只, 将新增记录7条, 无更新0只"}));
    EXPECT_EQ(listNames(dir), before);
    EXPECT_EQ(readFile(dir + "/SH600000.Dat"), sh);
}

TEST(Cli, StringLinesEndedByLfAloneAreEachTakenAndADryRunSaysWhatItPassedOver) {
    Sample s(2);
    const std::string str = s.dzh + "/USERDATA/SelfData/题材.str";
    // As most scripts write the file: LF line ends, then a value-only line Tongdaxin does not take.
    writeFile(s.tdx + "/T0002/signals/extern_user.txt", "1|600000|3|092500|0.000\n0|000001|3|093003|0.000\r\n0|000002|3||7.5\n");
    const std::string before = readFile(str);
    Result dry = run({"convert", "--dry-run", "--tdx", s.tdx, "--from", "3", "--dzh", s.dzh, "--to", "题材"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    // Only the third line, whose text field is empty, is counted as passed over. The first two are
    // taken although one ends in LF and the other in CRLF.
    EXPECT_NE(dry.out.find(" 通达信数据号3未取用的行: 文字为空1行, 字段少于五个0行"), std::string::npos) << dry.out;
    EXPECT_EQ(readFile(str), before);

    Result r = run({"convert", "--tdx", s.tdx, "--from", "3", "--dzh", s.dzh, "--to", "题材"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string after = readFile(str);
    // Entries are 256 bytes each. The size is asserted first because substr throws when its start
    // lies beyond the end of the string.
    ASSERT_EQ(after.size(), 3u * 256);   // two entries replaced in place, SH688001 kept
    // The text of an entry begins at byte 12, after the stock key. "092500,0.000" is 12
    // characters, and the length 13 is given so that the closing NUL is compared too; without it
    // the literal would stop at that NUL.
    EXPECT_EQ(after.substr(12, 13), std::string("092500,0.000\0", 13));
    EXPECT_EQ(after.substr(256, 8), "SZ000001");
    EXPECT_EQ(after.substr(256 + 12, 13), std::string("093003,0.000\0", 13));
    EXPECT_EQ(after.find('\n'), std::string::npos);
    EXPECT_EQ(after.find('\r'), std::string::npos);
}

TEST(Cli, SyncWritesTheSameFiles) {
    // Two separate installations, as the first conversion would leave nothing for the second to
    // do.
    Sample plain(2), synced(2);
    const std::string set = "/USERDATA/SelfData/日线指标";
    Result a = run({"convert", "--tdx", plain.tdx, "--from", "1", "--dzh", plain.dzh, "--to", "日线指标"});
    Result b = run({"convert", "--sync", "--tdx", synced.tdx, "--from", "1", "--dzh", synced.dzh, "--to", "日线指标"});
    ASSERT_EQ(a.code, 0);
    ASSERT_EQ(b.code, 0) << b.err;
    // Only the number of lines is compared, since the backup line holds each installation's own
    // path.
    EXPECT_EQ(lines(a.out).size(), lines(b.out).size());
    // With the name lists known to be equal, the loop over one of them covers both folders.
    ASSERT_EQ(listNames(plain.dzh + set), listNames(synced.dzh + set));
    for (const auto& name : listNames(plain.dzh + set))
        EXPECT_EQ(readFile(plain.dzh + set + "/" + name), readFile(synced.dzh + set + "/" + name)) << name;
}

TEST(Cli, UndoBringsBackTheNewestRunAndListsTheKeptOnes) {
    Sample s(4);
    const std::string set = s.dzh + "/USERDATA/SelfData/日线指标";
    // Covers the sequence set and the string file together, so that each undo is checked to have
    // brought back its own target and left the other alone.
    auto snapshot = [&] {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& name : listNames(set)) files.emplace_back(name, readFile(set + "/" + name));
        files.emplace_back("题材.str", readFile(s.dzh + "/USERDATA/SelfData/题材.str"));
        return files;
    };
    const auto before = snapshot();
    ASSERT_EQ(run({"convert", "--tdx", s.tdx, "--from", "1", "--dzh", s.dzh, "--to", "日线指标"}).code, 0);
    const auto afterSequence = snapshot();
    ASSERT_EQ(run({"convert", "--tdx", s.tdx, "--from", "3", "--dzh", s.dzh, "--to", "题材"}).code, 0);
    // Makes sure the second run really changed something; otherwise the later check against
    // afterSequence would pass with an undo that did nothing.
    ASSERT_NE(snapshot(), afterSequence);

    Result list = run({"undo", "--list", s.dzh});
    ASSERT_EQ(list.code, 0) << list.err;
    const auto runs = lines(list.out);
    ASSERT_EQ(runs.size(), 2u) << list.out;
    // Groups: 1 the run's name, 2 an optional number after it, 3 the data name, 4 its type, 5 the
    // files replaced, 6 the files created. The newest run is listed first.
    const std::regex line(R"(^(\d{8}-\d{6}(-\d+)?)\t\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t(\S+)\t(\S+)\t替换 (\d+)\t新建 (\d+)$)");
    // The matches refer to the characters of runs[0] and runs[1] and hold no copies, so runs must
    // stay unchanged for as long as they are used.
    std::smatch newest, older;
    ASSERT_TRUE(std::regex_match(runs[0], newest, line)) << runs[0];
    ASSERT_TRUE(std::regex_match(runs[1], older, line)) << runs[1];
    EXPECT_EQ(newest[3], "题材");
    EXPECT_EQ(newest[4], "字符串");
    EXPECT_EQ(newest[5], "1");
    EXPECT_EQ(older[3], "日线指标");
    EXPECT_EQ(older[5], "2") << "half of the stocks were there before";
    EXPECT_EQ(older[6], "2");

    // Runs can be undone from the newest back only. Asking for the older one is refused with a
    // message naming the run that has to go first.
    Result refused = run({"undo", "--dzh", s.dzh, "--run", older[1]});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("只能撤销最近一次转换 " + newest[1].str()), std::string::npos) << refused.err;

    Result first = run({"undo", "--dzh", s.dzh});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_NE(first.out.find("已撤销转换 " + newest[1].str()), std::string::npos) << first.out;
    EXPECT_EQ(snapshot(), afterSequence);

    // A file Dazhihui wrote since the run is left alone, named, and undo says so with exit 1.
    writeFile(set + "/SZ000001.Dat", "changed since");
    Result changed = run({"undo", "--dzh", s.dzh});
    EXPECT_EQ(changed.code, 1);
    EXPECT_NE(changed.out.find("未恢复: " + set + "/SZ000001.Dat"), std::string::npos) << changed.out;
    EXPECT_EQ(readFile(set + "/SZ000001.Dat"), "changed since");
    // The refused file does not use up the run: it can still be undone with --force. SZ000001.Dat
    // was created by that run, so going back to the first snapshot means the changed file is gone
    // as well.
    Result forced = run({"undo", "--dzh", s.dzh, "--force"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(snapshot(), before);

    Result nothing = run({"undo", "--dzh", s.dzh});
    EXPECT_EQ(nothing.code, 6) << "nothing to undo: a status of its own";
    EXPECT_NE(nothing.err.find("没有可撤销的转换"), std::string::npos);
    EXPECT_EQ(run({"undo", "--list", s.dzh}).out, "");

    // Without a backup there is nothing to undo.
    ASSERT_EQ(run({"convert", "--no-backup", "--tdx", s.tdx, "--from", "1", "--dzh", s.dzh, "--to", "日线指标"}).code, 0);
    EXPECT_EQ(run({"undo", "--list", s.dzh}).out, "");
    EXPECT_EQ(run({"undo", "--dzh", s.dzh}).code, 6);
    // A folder that is not there is a mistake, not "nothing to undo".
    for (const char* option : {"--dzh", "--list"}) {
        Result wrong = run({"undo", option, s.dzh + "/没有这个"});
        EXPECT_EQ(wrong.code, 1) << option;
        EXPECT_NE(wrong.err.find("大智慧目录不存在或不是文件夹: " + s.dzh + "/没有这个"), std::string::npos) << wrong.err;
    }

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"undo"}, {"undo", "--dzh"}, {"undo", "--dzh", s.dzh, "--list", s.dzh}, {"undo", "--list", s.dzh, "--force"},
             {"undo", "--dzh", s.dzh, "--what"}}) {
        Result r = run(bad);
        EXPECT_EQ(r.code, 2) << bad.size();
        EXPECT_NE(r.err.find("用法"), std::string::npos);
    }
    EXPECT_EQ(run({"undo", "--help"}).code, 0);
}

// Killed at whatever point it has reached, a conversion is undone exactly, the temporary files
// of its cut-short saves included.
TEST(Cli, AConversionKilledPartWayIsUndoneExactly) {
    TempDir dir;
    // 800 stocks with 400 records each, of which 390 are there already, so every merge rewrites a
    // sizeable file for 10 new records.
    const sample::Options o = bigSample(dir, 800, 400, 390);
    const std::string set = o.dzhFolder + "/USERDATA/SelfData/日线指标";
    auto files = [&] { return filesOf(set); };
    const auto before = files();
    // The conversion runs in the background and is killed after 0.03 seconds. The wait makes sure
    // the process has ended before undo looks at the folder, and the outer redirection hides the
    // shell's notice of the kill.
    const std::string killed = "(" + quote(TDX2DZH_CLI) + " convert --tdx " + quote(o.tdxFolder) + " --from 1 --dzh " +
                               quote(o.dzhFolder) +
                               " --to 日线指标 >/dev/null 2>&1 & pid=$!; sleep 0.03; kill -9 $pid; wait $pid) 2>/dev/null";
    (void)std::system(killed.c_str());
    Result undone = run({"undo", "--dzh", o.dzhFolder});
    // How far the run gets in that time varies, so both outcomes are accepted: a backup to undo,
    // or none begun yet.
    const bool nothing = undone.err.find("没有可撤销的转换") != std::string::npos;
    EXPECT_TRUE(undone.code == 0 || nothing) << undone.err;
    auto after = files();
    // Killed before its first backup, the run replaced nothing; a temporary file it had begun
    // is left to the next run's sweep.
    if (nothing)
        std::erase_if(after, [](const auto& f) { return f.first.find(".tdx2dzh-") != std::string::npos; });
    EXPECT_EQ(after, before);
}

TEST(Cli, AnUndoOfARunKilledBeforeItsFirstManifestLineRemovesTheTemporaryFilesItLeft) {
    Sample s(2);
    const std::string set = s.dzh + "/USERDATA/SelfData/日线指标";
    const auto before = listNames(set);
    ASSERT_EQ(run({"convert", "--tdx", s.tdx, "--from", "1", "--dzh", s.dzh, "--to", "日线指标"}).code, 0);
    ASSERT_EQ(run({"undo", "--dzh", s.dzh}).code, 0);
    // A run that had begun its backup and its manifest, then was killed while its first saves
    // were still writing: a header line alone, and temporary files of a writer that is gone.
    ASSERT_EQ(run({"convert", "--tdx", s.tdx, "--from", "1", "--dzh", s.dzh, "--to", "日线指标"}).code, 0);
    // The backup folder can hold the lock file too, so this relies on the run's folder, whose name
    // begins with a digit, being listed first.
    const std::string runFolder = s.dzh + "/tdx2dzh-backup/" + listNames(s.dzh + "/tdx2dzh-backup").front();
    // Read before the undo below. Only its header line is put back afterwards, into a folder made
    // anew under the same name.
    const std::string manifest = readFile(runFolder + "/tdx2dzh-manifest.txt");
    ASSERT_EQ(run({"undo", "--dzh", s.dzh}).code, 0);
    std::filesystem::create_directories(fsPath(runFolder));
    writeFile(runFolder + "/tdx2dzh-manifest.txt", manifest.substr(0, manifest.find('\n') + 1));
    // Follows the naming of the program's own temporary files; the undo has to recognise it by
    // name, since the shortened manifest lists no file.
    writeFile(set + "/SH600000.Dat.tdx2dzh-999999999-7.tmp", "partial");
    Result undone = run({"undo", "--dzh", s.dzh});
    EXPECT_EQ(undone.code, 0) << undone.err;
    EXPECT_EQ(listNames(set), before);
}

// sync: the plan given on the command line, one summary line per pair, exit 4 for a skipped
// pair; and every command that writes gives up with exit 5, writing nothing, while another
// run holds the Dazhihui folder.
TEST(Cli, SyncRunsThePlanAndEveryWriterWaitsForTheFoldersLock) {
    Sample s;
    // Pair 9 names no Tongdaxin data. It is skipped with a line of its own while pair 1 is still
    // carried out, and the one skipped pair is enough for status 4.
    Result r = run({"sync", "--tdx", s.tdx, "--dzh", s.dzh, "--pair", "1=日线指标", "--pair", "9=没有"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.out.find(" [1=日线指标] 同步完成: 股票6只, 更新6只"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" [9=没有] 已跳过: 通达信没有编号为 9 的自定义数据"), std::string::npos) << r.out;
    EXPECT_EQ(run({"sync", "--tdx", s.tdx, "--dzh", s.dzh, "--pair", "1"}).code, 2);
    EXPECT_EQ(run({"sync", "--tdx", s.tdx, "--pair", "1=日线指标"}).code, 2);

    // The test process itself holds the lock while the program runs as another process. Were the
    // lock not acquired, the writers below would really write, hence the ASSERT.
    auto held = syncplan::RunLock::acquire(s.dzh, 0, {});
    ASSERT_EQ(held.outcome, syncplan::RunLock::Outcome::Acquired);
    // A --wait of 0 lets each command give up at once instead of waiting for a lock that this test
    // does not release until later.
    const std::vector<std::vector<std::string>> writers = {
        {"sync", "--tdx", s.tdx, "--dzh", s.dzh, "--pair", "3=题材", "--wait", "0"},
        {"convert", "--tdx", s.tdx, "--from", "3", "--dzh", s.dzh, "--to", "题材", "--wait", "0"},
        {"undo", "--dzh", s.dzh, "--wait", "0"},
    };
    const std::string str = s.dir.at({"dzh", "USERDATA", "SelfData", "题材.str"});
    const std::string before = readFile(str);
    for (const auto& args : writers) {
        Result busy = run(args);
        EXPECT_EQ(busy.code, 5) << args[0] << busy.err;
        EXPECT_NE(busy.out.find(" 另一个转换正在使用这个大智慧目录 (进程 "), std::string::npos) << args[0] << busy.out;
    }
    EXPECT_EQ(readFile(str), before);
    EXPECT_EQ(run({"undo", "--list", s.dzh}).code, 0) << "listing writes nothing and waits for nothing";
    held.lock.reset();
    // Status 0 shows two things: the lock is free again, and the first sync kept a backup that can
    // be undone. Without one the status would be 6.
    EXPECT_EQ(run({"undo", "--dzh", s.dzh, "--wait", "0"}).code, 0);
}

// The conventions scripts expect: "--name=value", "--" before operands, and a usage error as one
// line that names the fault and where the help is (not the whole help).
TEST(Cli, ArgumentConventions) {
    Sample s(2);
    Result equals = run({"convert", "--tdx=" + s.tdx, "--from=1", "--dzh=" + s.dzh, "--to=日线指标", "--dry-run"});
    EXPECT_EQ(equals.code, 0) << equals.err;
    EXPECT_EQ(messages(equals.out).back(), " 试转换完成 (未写入任何文件): 股票2只, 将更新2只, 将新增记录7条, 无更新0只");
    // A value is a value whatever it begins with: here a data name, not a request for help.
    Result value = run({"convert", "--tdx", s.tdx, "--from", "1", "--dzh", s.dzh, "--to", "--help"});
    // Status 1, not 0, shows that the name was looked up; taken as an option, --help would have
    // printed the help and ended with 0.
    EXPECT_EQ(value.code, 1);
    EXPECT_NE(value.err.find("大智慧没有名为“--help”的自定义数据"), std::string::npos) << value.err;
    Result dashes = run({"tdx-list", "--", s.tdx});
    EXPECT_EQ(dashes.code, 0) << dashes.err;
    EXPECT_EQ(lines(dashes.out).size(), 4u);

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The whole of stderr is compared, final LF included. The hint names the command's own help
    // once the command is known and the general help otherwise.
    const Case cases[] = {
        {{}, "tdx2dzh-cli: 缺少命令；用 tdx2dzh-cli --help 查看用法\n"},
        {{"frobnicate"}, "tdx2dzh-cli: 未知命令 frobnicate；用 tdx2dzh-cli --help 查看用法\n"},
        {{"convert", "--x"}, "tdx2dzh-cli: 未知选项 --x；用 tdx2dzh-cli convert --help 查看用法\n"},
        {{"convert", "--dry-run=yes"}, "tdx2dzh-cli: --dry-run 不带值；用 tdx2dzh-cli convert --help 查看用法\n"},
        {{"convert", "--tdx", "a", "--from", "1", "--dzh", "b", "--to", "c", "more"},
         "tdx2dzh-cli: 多余的参数 more；用 tdx2dzh-cli convert --help 查看用法\n"},
        {{"sync", "--pair"}, "tdx2dzh-cli: --pair 需要一个值；用 tdx2dzh-cli sync --help 查看用法\n"},
        {{"undo", "--dzh=" + s.dzh, "--bogus=1"}, "tdx2dzh-cli: 未知选项 --bogus；用 tdx2dzh-cli undo --help 查看用法\n"},
        {{"tdx-list", s.tdx, s.dzh}, "tdx2dzh-cli: tdx-list 需要一个参数 TDX_FOLDER；用 tdx2dzh-cli tdx-list --help 查看用法\n"},
        {{"find-running", "--", "both"}, "tdx2dzh-cli: find-running 需要 tdx 或 dzh；用 tdx2dzh-cli find-running --help 查看用法\n"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }

    // A folder that is not an installation: the message names the path that was looked for.
    TempDir empty;
    Result wrong = run({"tdx-list", empty.path()});
    EXPECT_EQ(wrong.code, 1);
    EXPECT_NE(wrong.err.find(empty.path() + "/T0002/signals/datacfg.dat"), std::string::npos) << wrong.err;
    Result wrongDzh = run({"dzh-list", empty.path()});
    EXPECT_EQ(wrongDzh.code, 1);
    EXPECT_NE(wrongDzh.err.find(empty.path()), std::string::npos) << wrongDzh.err;
}

// -q: warnings, errors and the summary only; -v: also the reading of both sides before the run.
TEST(Cli, QuietAndVerbose) {
    Sample s(4);
    blockStockFile(s.dzh);
    Result quiet = run({"convert", "-q", "--tdx", s.tdx, "--from", "1", "--dzh", s.dzh, "--to", "日线指标"});
    EXPECT_EQ(quiet.code, 3);
    const std::vector<std::string> m = messages(quiet.out);
    // A normal run would also print three update lines, the end line and the backup line; -q drops
    // these five and keeps the error, the count of unwritten stocks and the totals.
    ASSERT_EQ(m.size(), 3u) << quiet.out;
    EXPECT_TRUE(m[0].starts_with(" 错误行:")) << m[0];
    EXPECT_TRUE(m[1].starts_with(" 有1只股票的数据未写入")) << m[1];
    EXPECT_EQ(m[2], " 转换完成: 股票4只, 更新3只, 新增记录9条, 无更新0只, 未写入1只");

    Result verbose = run({"convert", "--verbose", "--dry-run", "--tdx", s.tdx, "--from", "1", "--dzh", s.dzh, "--to", "日线指标"});
    EXPECT_EQ(verbose.code, 0) << verbose.err;
    const std::vector<std::string> v = messages(verbose.out);
    ASSERT_GE(v.size(), 3u);
    EXPECT_EQ(v[0], " 开始通达信读取序列“日线指标”数据") << verbose.out;
    EXPECT_NE(std::find(v.begin(), v.end(), " 读取大智慧数据名完成"), v.end()) << verbose.out;
    EXPECT_TRUE(v.back().starts_with(" 试转换完成")) << verbose.out;

    Result sync = run({"sync", "-q", "--tdx", s.tdx, "--dzh", s.dzh, "--pair", "3=题材"});
    EXPECT_EQ(sync.code, 0) << sync.err;
    EXPECT_EQ(messages(sync.out), (std::vector<std::string>{" [3=题材] 同步完成: 字符串数据新增2条, 覆盖2条, 已写入"}));
    Result syncVerbose = run({"sync", "-v", "--tdx", s.tdx, "--dzh", s.dzh, "--pair", "3=题材"});
    const std::vector<std::string> sv = messages(syncVerbose.out);
    // Lines that belong to no pair may come before, so the first line with the pair's prefix is
    // searched for. The ASSERT after it keeps the end iterator from being dereferenced.
    const auto firstOfPair = std::find_if(sv.begin(), sv.end(), [](const std::string& l) { return l.starts_with(" [3="); });
    ASSERT_NE(firstOfPair, sv.end()) << syncVerbose.out;
    EXPECT_EQ(*firstOfPair, " [3=题材] 开始同步") << syncVerbose.out;
}

// The reader of stdout gone (`| head -1`): no death by SIGPIPE in the middle of a stock; the
// run ends between two stocks as on Ctrl+C, its backup closed, and undo brings back every file.
TEST(Cli, AClosedPipeEndsTheRunBetweenTwoStocks) {
    TempDir dir;
    const sample::Options o = bigSample(dir, 600, 50, 45);
    const std::string set = o.dzhFolder + "/USERDATA/SelfData/日线指标";
    auto files = [&] { return filesOf(set); };
    const auto before = files();
    TempDir scratch;
    const std::string status = scratch.at({"status"}), errors = scratch.at({"err"});
    // PIPESTATUS exists in bash but not in every sh, so bash is called by name; its first entry is
    // the converter's status, not that of head. The whole script stands in single quotes, so
    // quote() cannot be used inside it and the paths must hold no blanks or quotes.
    const std::string cmd = "bash -c '" + std::string(TDX2DZH_CLI) + " convert --tdx " + o.tdxFolder + " --from 1 --dzh " +
                            o.dzhFolder + " --to 日线指标 2>" + errors + " | head -1 >/dev/null; echo ${PIPESTATUS[0]} >" +
                            status + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string code = readFile(status);
    // 1 means the run noticed the closed pipe, 0 that it finished before head was gone. A death by
    // SIGPIPE would show as 128 + 13 = 141 and fail.
    EXPECT_TRUE(code == "1\n" || code == "0\n") << "status " << code << readFile(errors);
    if (code == "1\n") {
        EXPECT_NE(readFile(errors).find("标准输出已关闭"), std::string::npos) << readFile(errors);
    }
    Result listed = run({"undo", "--list", o.dzhFolder});
    EXPECT_EQ(listed.out.find("未完成"), std::string::npos) << listed.out;
    // A run that stops between two stocks has no save under way, so no temporary file may be left
    // even before the undo.
    for (const auto& [name, bytes] : files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    ASSERT_EQ(run({"undo", "--dzh", o.dzhFolder}).code, 0);
    EXPECT_EQ(files(), before);
}

// A dry sync's totals are what each pair would get, not the nothing it wrote.
TEST(Cli, ADrySyncTotalsWhatItWouldWrite) {
    Sample s(2);
    // Both pairs are totalled in one run: pair 1 gives 2 + 5 = 7 new records, and pair 3 only
    // replaces the two strings already there.
    Result dry = run({"sync", "-q", "--dry-run", "--tdx", s.tdx, "--dzh", s.dzh, "--pair", "1=日线指标", "--pair", "3=题材"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    const std::vector<std::string> m = messages(dry.out);
    EXPECT_NE(std::find(m.begin(), m.end(),
                        " [1=日线指标] 试同步完成 (未写入任何文件): 股票2只, 更新2只, 新增记录7条, 无更新0只, 未变跳过0只, 未写入0只"),
              m.end())
        << dry.out;
    EXPECT_NE(std::find(m.begin(), m.end(), " [3=题材] 试同步完成 (未写入任何文件): 字符串数据新增0条, 覆盖2条"), m.end())
        << dry.out;
    // The real sync gives the same figures as the dry one. That confirms the forecast and also
    // that the dry run wrote nothing, or there would be fewer records left to add.
    Result real = run({"sync", "-q", "--tdx", s.tdx, "--dzh", s.dzh, "--pair", "1=日线指标"});
    EXPECT_EQ(messages(real.out),
              (std::vector<std::string>{" [1=日线指标] 同步完成: 股票2只, 更新2只, 新增记录7条, 无更新0只, 未变跳过0只, 未写入0只"}));
}
