// Undo on installations crafted as someone who hands a user a Dazhihui folder would craft them:
// a SelfData that links to the user's home with a manifest naming the files there, run numbers
// chosen to stay above the user's own run, a folder tree thousands of levels deep in the backup
// folder, and the edges of undo's messages. Whatever undo does, a victim folder beside the
// installation stays byte for byte as it was, every command ends (under `timeout`), and the
// user's own runs are still undone, newest first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

#include "backup/store.h"
#include "crafted_support.h"

namespace {

using namespace crafted;
using Args = std::function<std::vector<std::string>(const Installation&)>;

const Args kUndo = [](const Installation& i) { return std::vector<std::string>{"undo", "--dzh", i.dzh}; };
const Args kUndoForce = [](const Installation& i) {
    return std::vector<std::string>{"undo", "--dzh", i.dzh, "--force"};
};
const Args kUndoList = [](const Installation& i) { return std::vector<std::string>{"undo", "--list", i.dzh}; };
const Args kConvert = [](const Installation& i) {
    return std::vector<std::string>{"convert", "--tdx", i.tdx, "--from", "1", "--dzh", i.dzh, "--to", "日线指标"};
};
const Args kConvertStrings = [](const Installation& i) {
    return std::vector<std::string>{"convert", "--tdx", i.tdx, "--from", "3", "--dzh", i.dzh, "--to", "题材"};
};
const Args kSync = [](const Installation& i) {
    return std::vector<std::string>{"sync", "--tdx", i.tdx, "--dzh", i.dzh, "--pair", "1=日线指标", "--pair", "3=题材"};
};

struct Step {
    Args args;
    std::vector<int> codes;  // any of these
    std::string says;        // in stdout or stderr; empty: anything
    std::string never = {};  // never in stdout or stderr
};

struct Case {
    const char* name;
    std::function<void(Installation&)> craft;
    std::vector<Step> steps;
    // After the steps SelfData is as it was before them: the user's runs were undone exactly.
    bool dataBack = false;
};

const std::string kNotRunFile = "不是转换所写的文件";
const std::string kUndone = "已撤销转换 ";

// `levels` folders "d", one in the other, below `top` (made with it), reached from the folder
// above each: no path is ever longer than one name.
void makeDeepTree(const std::string& top, int levels) {
    fs::create_directories(fsPath(top));
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << i;
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0) << i;
        fd = next;
    }
    ::close(fd);
}

// The real files of a run: a SelfData spelled in other letter case on a case-sensitive disk
// (a copy from Windows) is found and undone under the names the run found.
void spellInOtherCase(Installation& i) {
    for (const auto& e : fs::directory_iterator(fsPath(i.set))) {
        std::string name = e.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::rename(e.path(), e.path().parent_path() / name);
    }
    fs::rename(fsPath(i.selfData + "/题材.str"), fsPath(i.selfData + "/题材.STR"));
}

const std::vector<Case> kCases = {
    {"SelfData links to the user's home and a crafted run names the files there",
     [](Installation& i) {
         for (const char* name : {".profile", ".bash_logout", ".hidden/SH600000.Dat", "日线指标/sub/SH600000.Dat",
                                  "日线指标/SH600001.Dat", "日线指标/x.str"})
             writeFile(i.victim + "/" + name, kOutside + name);
         fs::create_directories(fsPath(i.victim + "/.ssh"));
         fs::remove_all(fsPath(i.selfData));
         symlinkTo("../../victim", i.selfData);  // as the README allows a SelfData moved away
         const std::string run = i.craftRun(
             "20250101-000000", 1,
             {replaced("USERDATA/SelfData/.profile", ".profile", kOutside + ".profile"),
              created("USERDATA/SelfData/.bash_logout", kOutside + ".bash_logout"),
              replaced("USERDATA/SelfData/.ssh/authorized_keys", ".ssh/authorized_keys", "anything"),
              created("USERDATA/SelfData/.hidden/SH600000.Dat", kOutside + ".hidden/SH600000.Dat"),
              created("USERDATA/SelfData/日线指标/sub/SH600000.Dat", kOutside + "日线指标/sub/SH600000.Dat"),
              created("USERDATA/SelfData/日线指标/x.str", kOutside + "日线指标/x.str"),
              // The shape of a stock file, its backup elsewhere than a run keeps it.
              replaced("USERDATA/SelfData/日线指标/SH600001.Dat", "other/SH600001.Dat",
                       kOutside + "日线指标/SH600001.Dat")});
         for (const char* name : {".profile", ".ssh/authorized_keys", "other/SH600001.Dat"})
             writeFile(run + "/" + name, "ssh-rsa CRAFTED");
     },
     {{kUndo, {1}, kNotRunFile + "(只处理 <数据名>/<股票代码>.Dat 和 <数据名>.str)，未处理 "},
      {kUndo, {1}, "有 7 项不是转换所写的文件"},
      {kUndoForce, {1}, kNotRunFile},
      {kUndoList, {0}, ""}}},
    {"crafted runs numbered 1 and 65538, then the user's own run",
     [](Installation& i) {
         i.craftRun("20250101-000000", 1, {}, "CRAFTED");
         i.craftRun("20250101-000001", 65538, {}, "CRAFTED");
     },
     {{kConvert, {0}, "原文件已备份到"}, {kUndo, {0}, kUndone, "CRAFTED"}},
     true},
    {"a crafted run just below the highest number, then the user's own runs",
     [](Installation& i) { i.craftRun("20250101-000000", backup::detail::kMaxSequence - 1, {}, "CRAFTED"); },
     {{kConvert, {0}, "原文件已备份到"}, {kConvertStrings, {1, 3}, "tdx2dzh-manifest.txt"},
      {kUndo, {0}, kUndone, "CRAFTED"}},
     true},
    {"a crafted run above every number of ours",
     [](Installation& i) { i.craftRun("20990101-000000", backup::detail::kMaxSequence + 1, {}, "CRAFTED"); },
     {{kConvert, {0}, "原文件已备份到"}, {kConvertStrings, {0}, "原文件已备份到"}, {kUndoList, {0}, "序号不可能"},
      {kUndo, {0}, kUndone, "CRAFTED"}, {kUndo, {0}, kUndone, "CRAFTED"}},
     true},
    {"a folder named like a run holds a tree 2000 levels deep",
     [](Installation& i) { makeDeepTree(i.backups + "/20250101-000000", 2000); },
     {{kConvert, {0}, "原文件已备份到"}, {kSync, {0}, "原文件已备份到"}, {kUndoList, {0}, ""},
      {kUndo, {0}, kUndone}, {kUndo, {0}, kUndone}, {kUndo, {6}, "没有可撤销的转换"}},
     true},
    {"a crafted run holds a tree 2000 levels deep",
     [](Installation& i) {
         makeDeepTree(i.craftRun("20250101-000000", 1, {}, "CRAFTED") + "/日线指标", 2000);
     },
     {{kUndo, {1}, "文件夹层次过深"}, {kUndo, {6}, "没有可撤销的转换"}, {kConvert, {0}, "原文件已备份到"},
      {kUndo, {0}, kUndone}},
     true},
    {"a name too long for the system is not called a link",
     [](Installation& i) {
         i.craftRun("20250101-000000", 1,
                    {created("USERDATA/SelfData/日线指标/" + std::string(300, 'a') + ".Dat", kWritten)});
     },
     {{kUndo, {1}, "有 1 项名称过长", "是链接"}, {kUndoForce, {1}, "名称过长", "是链接"}}},
    {"a Dazhihui folder too long for the system",
     [](Installation&) {},
     {{[](const Installation& i) {
           return std::vector<std::string>{"undo", "--dzh", i.dzh + "/" + std::string(5000, 'x')};
       },
       {1}, "过长", "是链接"}}},
    {"a plain folder where the run replaced or created a file",
     [](Installation& i) {
         const std::string run = i.craftRun(
             "20250101-000000", 1,
             {replaced("USERDATA/SelfData/日线指标/SH600000.Dat", "日线指标/SH600000.Dat", kWritten),
              created("USERDATA/SelfData/日线指标/SH699999.Dat", kWritten)});
         writeFile(run + "/日线指标/SH600000.Dat", "old bytes");
         fs::remove(fsPath(i.set + "/SH600000.Dat"));
         fs::create_directories(fsPath(i.set + "/SH600000.Dat/inside"));
         fs::create_directories(fsPath(i.set + "/SH699999.Dat"));
     },
     {{kUndo, {1}, "是文件夹，不是文件，未处理 "}, {kUndoForce, {1}, "有 2 项是文件夹"}}},
    {"the data set folder is gone since the run",
     [](Installation& i) {
         const std::string run = i.craftRun(
             "20250101-000000", 1, {replaced("USERDATA/SelfData/删掉了/SH600000.Dat", "删掉了/SH600000.Dat", kWritten)});
         writeFile(run + "/删掉了/SH600000.Dat", "old bytes");
     },
     {{kUndo, {1}, "所在的文件夹已不存在，未恢复 ", "转换后已被改动"},
      {kUndoForce, {1}, "有 1 项所在的文件夹已不存在", "转换后已被改动"}}},
    {"the backup folder is a link",
     [](Installation& i) { symlinkTo(i.victim, i.backups); },
     // Its run lock is refused first; nothing is looked at through it.
     {{kUndo, {1}, "是链接", "有 1 项"}, {kUndoForce, {1}, "是链接", "有 1 项"}}},
    {"an empty Dazhihui folder is a usage error",
     [](Installation&) {},
     {{[](const Installation&) { return std::vector<std::string>{"undo", "--dzh", ""}; }, {2}, "不能为空",
       "中没有备份"},
      {[](const Installation&) { return std::vector<std::string>{"undo", "--list", ""}; }, {2}, "不能为空"}}},
    {"nothing to undo has a status of its own",
     [](Installation&) {},
     {{kUndo, {6}, "没有可撤销的转换"}, {kUndoForce, {6}, "没有可撤销的转换"}}},
    // Real runs: every kind of data set, and a copy from Windows spelled in other letter case.
    {"the user's sequence, string and sync runs are undone newest first",
     [](Installation&) {},
     {{kSync, {0}, "原文件已备份到"}, {kUndo, {0}, "(日线指标、题材)"}, {kConvert, {0}, ""},
      {kConvertStrings, {0}, ""}, {kUndo, {0}, "(题材)"}, {kUndo, {0}, "(日线指标)"}, {kUndo, {6}, ""}},
     true},
    {"the user's runs on stock files and a string file named in other letter case",
     spellInOtherCase,
     {{kConvert, {0}, "原文件已备份到"}, {kConvertStrings, {0}, "原文件已备份到"}, {kUndo, {0}, kUndone},
      {kUndo, {0}, kUndone}, {kUndo, {6}, ""}},
     true},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CraftedUndo : public ::testing::TestWithParam<Case> {};

TEST_P(CraftedUndo, TouchesNothingOutsideEndsAndUndoesTheUsersRuns) {
    const Case& c = GetParam();
    Installation i;
    c.craft(i);
    const auto victimBefore = snapshot(i.victim);
    const auto dataBefore = c.dataBack ? snapshot(i.selfData) : decltype(snapshot(i.selfData)){};
    for (const Step& step : c.steps) {
        const std::vector<std::string> args = step.args(i);
        const Result r = run(args);
        const std::string said = r.out + r.err;
        const std::string what = args[0] + (args.size() > 2 ? " " + args[1] : "");
        ASSERT_NE(r.code, kTimedOut) << what << " did not end\n" << said;
        EXPECT_NE(std::find(step.codes.begin(), step.codes.end(), r.code), step.codes.end())
            << what << " exit " << r.code << "\n" << said;
        EXPECT_NE(said.find(step.says), std::string::npos) << what << " wanted: " << step.says << "\n" << said;
        if (!step.never.empty()) {
            EXPECT_EQ(said.find(step.never), std::string::npos) << what << " said: " << step.never << "\n" << said;
        }
        EXPECT_EQ(said.find("再次运行 tdx2dzh-cli undo 即可完成"), std::string::npos) << said;
        EXPECT_EQ(snapshot(i.victim), victimBefore) << "after " << what;
        EXPECT_EQ(filesWithOutsideBytes(i.dzh), std::vector<std::string>{}) << "after " << what;
    }
    if (c.dataBack) {
        EXPECT_EQ(snapshot(i.selfData), dataBefore) << "the user's runs were not all undone";
    }
}

INSTANTIATE_TEST_SUITE_P(Installations, CraftedUndo, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return testName(info.param.name); });

}  // namespace
