// What the commands print when names from outside hold line breaks, escape sequences, C1
// controls, bidirectional overrides or bytes that are no UTF-8; files that a run would write
// too large to read again; dry runs that leave the installation exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "cli_run.h"
#include "codec/text.h"
#include "fixtures.h"
#include "sample/sample.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using cli_run::Result;

Result run(const std::vector<std::string>& args) { return cli_run::run(args, "timeout -k 5 120 "); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        out.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

struct Installation {
    TempDir dir;
    std::string tdx = dir.at({"tdx"}), dzh = dir.at({"dzh"});
    std::string signals = tdx + "/T0002/signals", stocks = signals + "/signals_user_1";
    std::string selfData = dzh + "/USERDATA/SelfData", set = selfData + "/日线指标";
    explicit Installation(int stockCount = 4) {
        EXPECT_TRUE(sample::generate({.tdxFolder = tdx, .dzhFolder = dzh, .stocks = stockCount, .records = 5, .existing = 3}));
    }
};

std::vector<std::string> convertArgs(const Installation& i, const std::string& to = "日线指标") {
    return {"convert", "--tdx", i.tdx, "--from", "1", "--dzh", i.dzh, "--to", to};
}

// Each crafted piece of a name and how it is shown; `line` where a log line shows it (the TABs
// of a log line are its own).
struct Piece {
    std::string raw, shown, line;
};
const Piece kPieces[] = {
    {"\x1B[3A", "\\x1B[3A", "\\x1B[3A"},
    {"\n", "\\x0A", "\\x0A"},
    {"\r", "\\x0D", "\\x0D"},
    {"\t", "\\x09", "\t"},
    {"\x7F", "\\x7F", "\\x7F"},
    {"\u0085", "\\u{0085}", "\\u{0085}"},
    {"\u009B", "\\u{009B}", "\\u{009B}"},
    {"\u2028", "\\u{2028}", "\\u{2028}"},
    {"\u202E", "\\u{202E}", "\\u{202E}"},
    {"\u2066", "\\u{2066}", "\\u{2066}"},
    {"\xFF", "\\xFF", "\\xFF"},
};

// Nothing that a terminal acts on or that reorders the text, and nothing that is no UTF-8.
void expectPlain(const std::string& text, const std::string& what) {
    for (const Piece& p : kPieces) {
        if (p.raw == "\n" || p.raw == "\t") continue;
        EXPECT_EQ(text.find(p.raw), std::string::npos) << what << ": " << p.shown;
    }
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_FALSE((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) << what << ": byte " << int{u};
    }
}

TEST(CraftedOutput, DzhListShowsEachDataSetNameOnOneLineOfTwoFields) {
    for (const Piece& p : kPieces) {
        Installation i(1);
        fs::create_directories(fsPath(i.selfData + "/序列" + p.raw + "伪造"));
        writeFile(i.selfData + "/字符串" + p.raw + "伪造.str", "");
        const Result r = run({"dzh-list", i.dzh});
        EXPECT_EQ(r.code, 0) << p.shown << r.err;
        expectPlain(r.out, "dzh-list " + p.shown);
        EXPECT_NE(r.out.find("\n序列" + p.shown + "伪造\t序列\n"), std::string::npos) << p.shown << "\n" << r.out;
        EXPECT_NE(r.out.find("字符串" + p.shown + "伪造\t字符串\n"), std::string::npos) << p.shown << "\n" << r.out;
        for (const std::string& l : lines(r.out)) EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 1) << l;
    }
}

TEST(CraftedOutput, TdxListShowsEachDefinitionNameOnOneLineOfThreeFields) {
    // What GBK can spell: the ASCII controls. A name of eight or nine bytes fits its field.
    for (const Piece& p : kPieces) {
        if (static_cast<unsigned char>(p.raw[0]) >= 0x80) continue;
        Installation i(1);
        writeFile(i.signals + "/datacfg.dat",
                  readFile(i.signals + "/datacfg.dat") + fixtures::definition(9, 1, "题材" + p.raw + "X"));
        const Result r = run({"tdx-list", i.tdx});
        EXPECT_EQ(r.code, 0) << p.shown << r.err;
        expectPlain(r.out, "tdx-list " + p.shown);
        EXPECT_EQ(lines(r.out)[0], "9\t序列\t题材" + p.shown + "X") << p.shown;
        for (const std::string& l : lines(r.out)) EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 2) << l;
    }
}

// A stock file name's crafted piece within the eight characters of its key reaches every log
// line of a convert and a sync, the progress text and the Dazhihui file's name escaped.
TEST(CraftedOutput, LogLinesOfConvertAndSyncShowStockFileNamesEscaped) {
    for (const Piece& p : kPieces) {
        Installation i(1);
        // A key is the first eight characters of the name.
        const std::string pad(8 - 2 - codec::charCount(p.raw), 'X');
        writeFile(i.stocks + "/1_" + p.raw + pad + ".dat", fixtures::tdxRecord(20190122, 1.5f));
        const std::string shown = p.line + pad;  // after 1_ or SH
        for (const auto& args :
             {convertArgs(i), std::vector<std::string>{"sync", "--tdx", i.tdx, "--dzh", i.dzh, "--pair", "1=日线指标"},
              std::vector<std::string>{"convert", "--dry-run", "--tdx", i.tdx, "--from", "1", "--dzh", i.dzh, "--to",
                                       "日线指标"}}) {
            const Result r = run(args);
            EXPECT_EQ(r.code, 0) << args[0] << " " << p.shown << "\n" << r.out << r.err;
            expectPlain(r.out + r.err, args[0] + " " + p.shown);
            EXPECT_NE(r.out.find(shown), std::string::npos) << args[0] << " " << p.shown << "\n" << r.out;
        }
    }
}

TEST(CraftedOutput, EchoedNamesAndArgumentsAreEscapedAndToIsTrimmedAsPairIs) {
    Installation i(1);
    for (const Piece& p : kPieces) {
        const Result missing = run(convertArgs(i, "不存在" + p.raw + "的"));
        EXPECT_EQ(missing.code, 1);
        expectPlain(missing.err, "--to " + p.shown);
        EXPECT_NE(missing.err.find("大智慧没有名为“不存在" + p.shown + "的”的自定义数据"), std::string::npos)
            << p.shown << missing.err;
        const Result unknown = run({"convert", "--x" + p.raw});
        EXPECT_EQ(unknown.code, 2);
        expectPlain(unknown.err, "argument " + p.shown);
        EXPECT_NE(unknown.err.find("未知选项 --x" + p.shown), std::string::npos) << unknown.err;
    }
    const struct {
        std::string to;
        int code;
        std::string says;
    } cases[] = {
        {" 日线指标\t ", 0, " 转换数据完成"},
        {"\t题材 ", 1, "大智慧的类型也必须为 序列"},
        {" \t ", 2, "--to 需要大智慧数据名"},
        {"日线 指标", 1, "大智慧没有名为“日线 指标”"},  // a blank inside is the name's own
    };
    for (const auto& c : cases) {
        const Result r = run(convertArgs(i, c.to));
        EXPECT_EQ(r.code, c.code) << "[" << c.to << "]" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << "[" << c.to << "]" << r.out << r.err;
    }
}

// A path longer than the system takes is said to be that, not a missing installation.
TEST(CraftedOutput, APathTooLongIsSaidToBeTooLong) {
    Installation i(1);
    std::string deep = i.dir.path();
    for (int k = 0; k < 45; ++k) deep += "/" + std::string(100, 'd');
    for (const std::string& tdx : {i.dir.at({std::string(300, 'a')}), deep}) {
        for (const auto& args : {std::vector<std::string>{"tdx-list", tdx},
                                 std::vector<std::string>{"convert", "--tdx", tdx, "--from", "1", "--dzh", i.dzh, "--to",
                                                          "日线指标"}}) {
            const Result r = run(args);
            EXPECT_EQ(r.code, 1) << args[0];
            EXPECT_NE(r.err.find("过长"), std::string::npos) << args[0] << ": " << r.err;
            EXPECT_EQ(r.err.find("未创建数据号"), std::string::npos) << args[0] << ": " << r.err;
        }
    }
}

// A merged file that a later run would refuse to read is not written: the old file stays, the
// run says why and ends with 3, and the next run reads the old file as before.
TEST(CraftedOutput, AMergedFileTooLargeToReadAgainIsNotWrittenAndCounted) {
    Installation i(2);
    // Exactly as large as a run reads: the merge of anything new makes it larger.
    const std::string full(std::size_t{16} << 20, '\0');
    writeFile(i.set + "/SH600000.Dat", full);
    for (bool dryRun : {true, false, false}) {
        std::vector<std::string> args = convertArgs(i);
        if (dryRun) args.insert(args.begin() + 1, "--dry-run");
        const Result r = run(args);
        EXPECT_EQ(r.code, 3) << r.out << r.err;
        EXPECT_NE(r.out.find(" 1_600000 合并后的大智慧数据文件将有16777256字节，大于16 MiB，以后无法读取，未写入，"
                             "原文件保持原样: " + i.set + "/SH600000.Dat"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(" 有1只股票的数据未写入"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("不是正常的数据文件"), std::string::npos) << "the file stays readable\n" << r.out;
        EXPECT_TRUE(readFile(i.set + "/SH600000.Dat") == full);
    }
}

TEST(CraftedOutput, AStringFileTooLargeToReadAgainIsNotWrittenAndCounted) {
    Installation i(1);
    // One entry more than 64 MiB of 256-byte records hold, from a text file of a few MiB.
    std::string text;
    for (int k = 0; k <= (64 << 20) / 256; ++k) {
        const std::string code = std::to_string(1000000 + k).substr(1);
        text += "1|" + code + "|3|t|0\r\n";
    }
    writeFile(i.signals + "/extern_user.txt", text);
    const std::string before = readFile(i.selfData + "/题材.str");
    const Result r = run({"convert", "--tdx", i.tdx, "--from", "3", "--dzh", i.dzh, "--to", "题材"});
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_NE(r.out.find(" 合并后的字符串数据文件将有"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("字节，大于64 MiB，以后无法读取，未写入，原文件保持原样: " + i.selfData + "/题材.str"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(readFile(i.selfData + "/题材.str"), before);
}

// Every entry below dir as lstat sees it: type, mode, size, change time, content.
std::map<std::string, std::string> tree(const std::string& dir) {
    std::map<std::string, std::string> out;
    out["."] = "";
    for (const auto& e : fs::recursive_directory_iterator(fsPath(dir))) {
        struct stat st {};
        EXPECT_EQ(::lstat(e.path().c_str(), &st), 0);
        std::string entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) entry += " " + readFile(e.path().string());
        if (S_ISLNK(st.st_mode)) entry += " -> " + fs::read_symlink(e.path()).string();
        out[fs::relative(e.path(), fsPath(dir)).string()] = entry;
    }
    struct stat root {};
    EXPECT_EQ(::lstat(dir.c_str(), &root), 0);
    out["."] = std::to_string(root.st_mode) + " " + std::to_string(root.st_mtim.tv_nsec);
    return out;
}

// Dry runs of every kind in installations as runs and users leave them: entry for entry and
// byte for byte as they were, whatever the run found.
TEST(CraftedOutput, ADryRunLeavesTheInstallationExactlyAsItWas) {
    const struct {
        const char* name;
        std::function<void(Installation&)> craft;
        std::vector<int> codes;  // of every dry run
    } cases[] = {
        {"as generated", [](Installation&) {}, {0}},
        {"after a run that wrote",
         [](Installation& i) {
             EXPECT_EQ(run(convertArgs(i)).code, 0);
             writeFile(i.stocks + "/1_600000.dat", readFile(i.stocks + "/1_600000.dat") + fixtures::tdxRecord(20300101, 2.5f));
         },
         {0}},
        {"a killed run's process id in the lock file",
         [](Installation& i) { writeFile(i.dzh + "/tdx2dzh-backup/tdx2dzh-run.lock", "4000000\n"); }, {0}},
        {"a backup folder without a lock file",
         [](Installation& i) { fs::create_directories(fsPath(i.dzh + "/tdx2dzh-backup")); }, {0}},
        {"a stale temporary file of ours",
         [](Installation& i) { writeFile(i.set + "/SH600000.Dat.tdx2dzh-4000000-1.tmp", "half"); }, {0}},
        {"a stock new to Dazhihui", [](Installation& i) { fs::remove(fsPath(i.set + "/SH600000.Dat")); }, {0}},
        {"the lock file is a link",
         [](Installation& i) {
             writeFile(i.dir.at({"outside"}), "outside");
             fs::create_directories(fsPath(i.dzh + "/tdx2dzh-backup"));
             fs::create_symlink(fsPath(i.dir.at({"outside"})), fsPath(i.dzh + "/tdx2dzh-backup/tdx2dzh-run.lock"));
         },
         {1}},
        {"a group-writable folder", [](Installation& i) { fs::permissions(fsPath(i.dzh), fs::perms(0775)); }, {0}},
    };
    for (const auto& c : cases) {
        Installation i;
        c.craft(i);
        const auto before = tree(i.dir.path());
        for (const auto& args : {std::vector<std::string>{"convert", "--dry-run", "--tdx", i.tdx, "--from", "1", "--dzh",
                                                          i.dzh, "--to", "日线指标"},
                                 std::vector<std::string>{"convert", "--dry-run", "--tdx", i.tdx, "--from", "3", "--dzh",
                                                          i.dzh, "--to", "题材"},
                                 std::vector<std::string>{"sync", "--dry-run", "--tdx", i.tdx, "--dzh", i.dzh, "--pair",
                                                          "1=日线指标", "--pair", "3=题材"}}) {
            const Result r = run(args);
            EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), r.code), c.codes.end())
                << c.name << ": " << args[0] << " " << args[5] << " exit " << r.code << "\n" << r.out << r.err;
            EXPECT_EQ(tree(i.dir.path()), before) << c.name << ": " << args[0] << " " << args[5] << "\n" << r.out;
        }
    }
}

}  // namespace
