// tdx2dzh-cli plan, and the settings file as the command line finds and reads it: a copy of the
// program in a folder of its own, so its settings file is the one beside it.
#include <gtest/gtest.h>
#include <filesystem>

#include "cli_run.h"
#include "codec/gbk.h"
#include "sample/sample.h"
#include "test_support.h"

namespace {

using cli_run::Result;
using testing_support::TempDir;

// Literals here are UTF-8 while the settings file is normally GBK, so both the text written and
// the text expected pass through this before their bytes are compared.
std::string gbk(std::string_view utf8) { return codec::utf8ToGbk(utf8); }

struct Copy {
    // Declared first because the paths below are built from it in their initializers, and so
    // destroyed last.
    TempDir dir;
    std::string tdx = dir.at({"tdx"}), dzh = dir.at({"dzh"}), app = dir.at({"app"});
    std::string cli = dir.at({"app", "tdx2dzh-cli"});
    std::string ini = dir.at({"app", "洛岑_通达信_转_大智慧_自定义数据_setup.ini"});
    Copy() {
        // EXPECT, not ASSERT: the return inside ASSERT does not compile in a constructor, so a
        // failed sample is reported and the test runs on.
        EXPECT_TRUE(sample::generate({.tdxFolder = tdx, .dzhFolder = dzh, .stocks = 2, .records = 2, .existing = 1}));
        // copy_file makes no parent folders, so the program's folder has to exist first. No
        // settings file is written here; each test puts its own in place, or none.
        std::filesystem::create_directories(app);
        std::filesystem::copy_file(TDX2DZH_CLI, cli);
    }
    // The settings text (UTF-8) with the two folders, then `more`.
    std::string settings(const std::string& more = {}) const {
        return "[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=" + tdx + "\r\n大智慧目录=" + dzh + "\r\n" + more;
    }
    Result run(const std::vector<std::string>& args) const {
        // No configuration folder of the machine's user: only the file beside the program counts.
        return cli_run::run(args,
                            "env HOME=" + cli_run::quote(dir.at({"home"})) + " XDG_CONFIG_HOME=" +
                                cli_run::quote(dir.at({"home", ".config"})) + " ",
                            cli);
    }
};

TEST(CliPlan, AddChecksBothInstallationsAsTheWindowDoes) {
    struct Case {
        std::vector<std::string> pairs;
        int code;
        std::string said;   // on stderr, or empty
    };
    // Exit code 0 means added, 1 a well-formed pair that the installations refuse, 2 an argument
    // that is no number=name pair at all. In the sample, number 1 and 日线指标 are sequences and
    // number 3 and 题材 are strings, so crossing them gives the two type errors.
    const std::vector<Case> cases = {
        {{"1=日线指标"}, 0, ""},
        {{"3=题材"}, 0, ""},
        {{"1=题材"}, 1, "[1=题材] 不能加入同步计划: 大智慧的类型也必须为 序列"},
        {{"3=日线指标"}, 1, "[3=日线指标] 不能加入同步计划: 大智慧的类型也必须为 字符串"},
        {{"9=日线指标"}, 1, "通达信没有编号为 9 的自定义数据"},
        {{"1=没有这个"}, 1, "大智慧没有名为“没有这个”的自定义数据"},
        // One refused pair and nothing is written, the good one neither.
        {{"1=日线指标", "1=题材"}, 1, "大智慧的类型也必须为 序列"},
        {{"1"}, 2, "数据号=数据名"},
        {{"1=a|b"}, 2, "数据号=数据名"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that a pair added by one is not already in the plan of
        // the next.
        Copy s;
        const std::string before = gbk(s.settings("[其它]\r\n保留=这一行\r\n"));
        testing_support::writeFile(s.ini, before);
        std::vector<std::string> args{"plan", "add"};
        args.insert(args.end(), c.pairs.begin(), c.pairs.end());
        const Result r = s.run(args);
        EXPECT_EQ(r.code, c.code) << c.pairs[0] << r.err;
        if (!c.said.empty()) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        }
        if (c.code != 0) {
            // The comparison is of raw bytes, so even rewriting the file with the same meaning
            // would fail here.
            EXPECT_EQ(testing_support::readFile(s.ini), before) << c.pairs[0];
            continue;
        }
        EXPECT_EQ(r.out, "已加入同步计划: " + c.pairs[0] + "\n");
        // The new section at the end, every other line as it was.
        EXPECT_EQ(testing_support::readFile(s.ini), before + gbk("[同步计划]\r\n" + c.pairs[0] + "\r\n"));
    }
}

TEST(CliPlan, ListAddRemoveKeepTheOtherLines) {
    Copy s;
    const std::string head = s.settings("; 注释\r\n备份次数=3\r\n");
    // The plan stands between other sections, so a new pair has to go in at the end of its section
    // and not at the end of the file.
    testing_support::writeFile(s.ini, gbk(head + "[同步计划]\r\n1=日线指标\r\n[其它]\r\nx=1\r\n"));
    EXPECT_EQ(s.run({"plan", "list"}).out, "1=日线指标\n");
    // A pair already in the plan is reported but is no error, and the answers follow the order of
    // the arguments.
    Result r = s.run({"plan", "add", "3=题材", "1=日线指标"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "已加入同步计划: 3=题材\n已在同步计划中: 1=日线指标\n");
    EXPECT_EQ(s.run({"plan", "list"}).out, "1=日线指标\n3=题材\n");
    EXPECT_EQ(testing_support::readFile(s.ini),
              gbk(head + "[同步计划]\r\n1=日线指标\r\n3=题材\r\n[其它]\r\nx=1\r\n"));

    // A bare number is enough to remove a pair; the answer still gives its name.
    r = s.run({"plan", "remove", "1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "已从同步计划中移除: 1=日线指标\n");
    // With a name given, number and name must both match, so 3=别的 does not take out 3=题材. Unlike
    // add, remove is not all or nothing: the good pair goes although the exit code is 1.
    r = s.run({"plan", "remove", "3=别的", "3=题材"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("同步计划中没有 3=别的"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "已从同步计划中移除: 3=题材\n");
    EXPECT_EQ(s.run({"plan", "list"}).out, "");
    // The emptied section keeps its heading.
    EXPECT_EQ(testing_support::readFile(s.ini), gbk(head + "[同步计划]\r\n[其它]\r\nx=1\r\n"));
    EXPECT_EQ(s.run({"plan"}).code, 2);
    EXPECT_EQ(s.run({"plan", "remove", "x"}).code, 2);
    EXPECT_NE(s.run({"--help"}).out.find("plan list|add"), std::string::npos);
}

// A plan sync would refuse or could not edit says why, and is left as it was.
TEST(CliPlan, APlanSyncRefusesOrANumberOnTwoLinesIsSaidSo) {
    Copy s;
    std::string big = "[同步计划]\r\n";
    // 0 to 256 inclusive makes 257 pairs, one more than the limit of 256.
    for (int n = 0; n <= 256; ++n) big += std::to_string(n) + "=日线指标\r\n";
    testing_support::writeFile(s.ini, gbk(s.settings(big)));
    const std::string before = testing_support::readFile(s.ini);
    Result r = s.run({"plan", "list"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("同步计划多于256对"), std::string::npos) << r.err;
    // This pair is already in the plan, yet add refuses because the plan as a whole is over the
    // limit.
    r = s.run({"plan", "add", "1=日线指标"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("同步计划最多256对, 未加入任何一对"), std::string::npos) << r.err;
    EXPECT_EQ(testing_support::readFile(s.ini), before);

    testing_support::writeFile(s.ini, gbk(s.settings("[同步计划]\r\n1=日线指标\r\n1=日线指标2\r\n")));
    const std::string twoLines = testing_support::readFile(s.ini);
    // The argument matches the first of the two lines exactly, but a number written twice is still
    // refused rather than one line being picked.
    r = s.run({"plan", "remove", "1=日线指标"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("数据号 1 在同步计划中写在多行"), std::string::npos) << r.err;
    EXPECT_EQ(testing_support::readFile(s.ini), twoLines);
}

TEST(CliSettings, AUtf8FileIsReadAndKeptUtf8) {
    Copy s;
    const std::string bom = "\xEF\xBB\xBF";
    // Written without gbk(), so the file is UTF-8 behind its byte order mark; the added line must
    // come out in UTF-8 too and the mark must stay.
    testing_support::writeFile(s.ini, bom + s.settings("[同步计划]\r\n1=日线指标\r\n"));
    Result r = s.run({"plan", "add", "3=题材"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(testing_support::readFile(s.ini), bom + s.settings("[同步计划]\r\n1=日线指标\r\n3=题材\r\n"));
    r = s.run({"sync", "--dry-run", "--no-backup"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("[3=题材]"), std::string::npos) << r.out;
}

TEST(CliSettings, AFileInNeitherEncodingOrALinkIsNamedOnStderr) {
    Copy s;
    testing_support::writeFile(s.ini, gbk(s.settings()) + "[同步计划]\r\n1=\x80\xFF\r\n");
    Result r = s.run({"sync", "--dry-run"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("设置文件第5行既不是GBK编码也不是UTF-8编码"), std::string::npos) << r.err;

    // create_symlink fails if the name is taken, so the regular file has to go first.
    std::filesystem::remove(s.ini);
    testing_support::writeFile(s.dir.at({"outside"}), gbk(s.settings("[同步计划]\r\n1=日线指标\r\n")));
    std::filesystem::create_symlink(s.dir.at({"outside"}), s.ini);
    r = s.run({"plan", "list"});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("设置文件是链接"), std::string::npos) << r.err;
    r = s.run({"plan", "add", "3=题材"});
    EXPECT_EQ(r.code, 1);
    // Two ways of getting it wrong are covered: replacing the link with a regular file, and
    // writing through it into the file outside.
    EXPECT_TRUE(std::filesystem::is_symlink(s.ini));
    EXPECT_EQ(testing_support::readFile(s.dir.at({"outside"})), gbk(s.settings("[同步计划]\r\n1=日线指标\r\n")));
}

TEST(CliSettings, AnOlderVersionsFileIsMovedOnceAndSaidSo) {
    Copy s;
    // None beside the program: the one in the configuration folder, moved into ours first.
    const std::string old = s.dir.at({"home", ".config", "洛岑_通达信_转_大智慧_自定义数据_setup.ini"});
    testing_support::writeFile(old, gbk(s.settings("[同步计划]\r\n1=日线指标\r\n")));
    Result r = s.run({"plan", "list"});
    EXPECT_EQ(r.out, "1=日线指标\n");
    EXPECT_NE(r.err.find("设置文件已从"), std::string::npos) << r.err;
    EXPECT_TRUE(testing_support::exists(s.dir.at({"home", ".config", "tdx2dzh", "洛岑_通达信_转_大智慧_自定义数据_setup.ini"})));
    EXPECT_FALSE(testing_support::exists(old));
    // The first run left nothing at the old place, so a second run finds the file in its new
    // folder and has no move to report.
    r = s.run({"plan", "list"});
    EXPECT_EQ(r.err.find("设置文件已从"), std::string::npos) << r.err;
}

}  // namespace
