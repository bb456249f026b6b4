// Installations crafted as someone who hands a user a Dazhihui folder would craft them: links
// at each level below the fixed folders, pipes, huge sparse files, crafted backup manifests.
// Whatever the commands do with them, a victim folder beside the installation stays byte for
// byte as it was, the installation gains none of its bytes, and every command ends (each runs
// under `timeout`: a hang shows as exit 124, not as a stuck test).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "backup/backup.h"
#include "cli_run.h"
#include "backup/manifest.h"
#include "crafted_support.h"
#include "sample/sample.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;
namespace manifest = backup::manifest;

namespace {

using namespace crafted;

// Each value stands for one fixed command line. The table holds only the value because the paths
// in the arguments are known only once a test has made its Installation; argsOf joins the two.
enum class Command { Convert, ConvertStrings, ConvertEvil, Sync, SyncEvil, Undo, UndoForce, UndoList };

// One command and what must come of it: its exit code is one of codes, and says occurs somewhere
// in its output. An empty codes list would match no exit code and so fail the step.
struct Step {
    Command command;
    std::vector<int> codes;   // any of these
    std::string says;         // in stdout or stderr; empty: anything
};

// craft runs once on a fresh Installation, before the victim is recorded. The steps then run in
// order on that same installation, so an Undo after a Convert finds the run that Convert left.
struct Case {
    // Serves as the printed parameter and, with other characters turned into "_", as the test's
    // name, so two names must still differ after that change.
    const char* name;
    std::function<void(Installation&)> craft;
    std::vector<Step> steps;
};

// The first element is the subcommand, which the test also reads as element 0 for its failure
// messages, so every Command needs a case that returns a list that is not empty.
std::vector<std::string> argsOf(Command c, const Installation& i) {
    switch (c) {
        case Command::Convert: return {"convert", "--tdx", i.tdx, "--from", "1", "--dzh", i.dzh, "--to", "日线指标"};
        case Command::ConvertStrings: return {"convert", "--tdx", i.tdx, "--from", "3", "--dzh", i.dzh, "--to", "题材"};
        case Command::ConvertEvil: return {"convert", "--tdx", i.tdx, "--from", "1", "--dzh", i.dzh, "--to", "EVIL"};
        case Command::Sync: return {"sync", "--tdx", i.tdx, "--dzh", i.dzh, "--pair", "1=日线指标", "--pair", "3=题材"};
        case Command::SyncEvil: return {"sync", "--tdx", i.tdx, "--dzh", i.dzh, "--pair", "1=EVIL"};
        case Command::Undo: return {"undo", "--dzh", i.dzh};
        case Command::UndoForce: return {"undo", "--dzh", i.dzh, "--force"};
        case Command::UndoList: return {"undo", "--list", i.dzh};
    }
    return {};
}

// Pieces of the commands' messages, searched for as substrings: "文件夹是链接" also contains this one.
// They stand above kCases because its initializer copies them, and globals of one source file are
// initialized in the order they are defined.
const std::string kLink = "是链接";
const std::string kOdd = "不是普通文件";
const std::string kLarge = "文件过大";
// Ran to its end, but a stock was not written.
const std::vector<int> kRanWithStockNotWritten = {3};

const std::vector<Case> kCases = {
    {"the backup folder is a link to an outside folder",
     [](Installation& i) { symlinkTo(i.victim, i.backups); },
     {{Command::UndoList, {1}, kLink}, {Command::Undo, {1}, kLink}, {Command::UndoForce, {1}, kLink},
      {Command::Convert, {1}, kLink}, {Command::ConvertStrings, {1}, kLink}, {Command::Sync, {1}, kLink}}},
    {"a data set folder is a link to an outside folder",
     [](Installation& i) { symlinkTo(i.victim, i.selfData + "/EVIL"); },
     {{Command::ConvertEvil, {1}, "文件夹是链接"}, {Command::SyncEvil, {1}, "文件夹是链接"}}},
    {"a Tongdaxin data set folder is a link to an outside folder",
     [](Installation& i) {
         const std::string folder = i.tdx + "/T0002/signals/signals_user_1";
         // The real folder moves aside and a link takes its place, so the data behind the link is
         // still complete and the link itself is the only thing to refuse.
         fs::rename(fsPath(folder), fsPath(i.dir.at({"elsewhere"})));
         symlinkTo(i.dir.at({"elsewhere"}), folder);
     },
     {{Command::Convert, {1}, "文件夹是链接"}}},
    {"crafted C and R lines below a linked data set",
     [](Installation& i) {
         symlinkTo(i.victim, i.selfData + "/EVIL");
         // Size and hash in both entries are those of the victim's files. Undo through the link
         // would therefore see files unchanged since the run, and the check for later changes
         // would not protect them.
         const std::string run = i.craftRun("20250101-000000", 1,
                                            {created("USERDATA/SelfData/EVIL/SH600000.Dat", kOutside),
                                             replaced("USERDATA/SelfData/EVIL/SH600001.Dat", "EVIL/SH600001.Dat", kOutside)});
         // The backup has to exist, or undo could stop for lack of it. Its bytes differ from the
         // victim's, so a restore through the link would show in the snapshot.
         writeFile(run + "/EVIL/SH600001.Dat", "CRAFTED REPLACEMENT");
     },
     {{Command::Undo, {1}, kLink}, {Command::UndoForce, {1}, kLink}}},
    {"a run's backup file is a link to an outside file",
     [](Installation& i) {
         // The target holds just what the manifest entry below records, so it counts as unchanged
         // and the linked backup is the one obstacle left.
         writeFile(i.set + "/SH600000.Dat", kWritten);
         const std::string run = i.craftRun(
             "20250101-000000", 1, {replaced("USERDATA/SelfData/日线指标/SH600000.Dat", "日线指标/SH600000.Dat", kWritten)});
         // If this link were followed, restoring would copy the victim's bytes into the stock
         // file, which filesWithOutsideBytes would then find.
         symlinkTo(i.victim + "/secret.txt", run + "/日线指标/SH600000.Dat");
     },
     {{Command::Undo, {1}, kLink}, {Command::UndoForce, {1}, kLink}}},
    {"a run's folder on the way to its backup is a link",
     [](Installation& i) {
         writeFile(i.set + "/SH600000.Dat", kWritten);
         const std::string run = i.craftRun(
             "20250101-000000", 1, {replaced("USERDATA/SelfData/日线指标/SH600000.Dat", "日线指标/SH600000.Dat", kWritten)});
         // Here the link is one level higher. The victim has a SH600000.Dat directly inside, so
         // the backup's path does lead to a file, and looking at the last name alone would not
         // reveal the link.
         symlinkTo(i.victim, run + "/日线指标");
     },
     {{Command::Undo, {1}, kLink}}},
    {"a run folder is a link to another installation's run",
     [](Installation& i) {
         // The first link leads to a folder with a complete manifest, the second to an empty
         // folder. Both must be reported by the list, while Undo takes back a run of the Convert
         // steps.
         symlinkTo(i.victim + "/20240101-000000", i.backups + "/20200101-000000");
         symlinkTo(i.victim + "/20240101-000001", i.backups + "/20200101-000001");
     },
     {{Command::UndoList, {0}, kLink}, {Command::Convert, {0}, "转换数据完成"}, {Command::Convert, {0}, ""},
      {Command::Undo, {0}, "已撤销转换"}, {Command::UndoList, {0}, kLink}}},
    {"a Dazhihui stock file is a link to an outside file",
     [](Installation& i) {
         // The sample's file goes first because a symlink cannot be created over an existing name.
         fs::remove(fsPath(i.set + "/SH600000.Dat"));
         symlinkTo(i.victim + "/SH600000.Dat", i.set + "/SH600000.Dat");
     },
     {{Command::Convert, kRanWithStockNotWritten, "1_600000 的大智慧数据文件已跳过，未写入: " + kLink},
      {Command::Sync, kRanWithStockNotWritten, "1_600000 的大智慧数据文件已跳过，未写入: " + kLink},
      {Command::Undo, {0}, "已撤销转换"}}},
    {"a Tongdaxin stock file is a link to an outside file",
     [](Installation& i) {
         const std::string file = i.tdx + "/T0002/signals/signals_user_1/1_600001.dat";
         fs::remove(fsPath(file));
         symlinkTo(i.victim + "/SH600001.Dat", file);
     },
     {{Command::Convert, kRanWithStockNotWritten, "1_600001 的通达信数据文件已跳过，未写入: " + kLink}}},
    {"a stale temporary file of ours is a link",
     [](Installation& i) { symlinkTo(i.victim + "/secret.txt", i.set + "/SH600000.Dat.tdx2dzh-4000000-1.tmp"); },
     {{Command::Convert, {0}, "转换数据完成"}}},
    {"a manifest is a named pipe",
     [](Installation& i) { makeFifo(i.backups + "/20250101-000000/" + std::string(backup::kManifestName)); },
     {{Command::UndoList, {0}, kOdd}, {Command::Undo, {1}, kOdd}, {Command::Convert, {0}, "转换数据完成"}}},
    {"a Dazhihui stock file is a named pipe",
     [](Installation& i) {
         fs::remove(fsPath(i.set + "/SH600000.Dat"));
         // Opening a pipe for reading normally blocks until a writer appears, and none ever does.
         // A command that opens it without checking the file type would hang until timeout ends
         // it.
         makeFifo(i.set + "/SH600000.Dat");
     },
     {{Command::Convert, kRanWithStockNotWritten, "1_600000 的大智慧数据文件已跳过，未写入: " + kOdd}}},
    {"extern_user.txt is a named pipe",
     [](Installation& i) {
         const std::string file = i.tdx + "/T0002/signals/extern_user.txt";
         fs::remove(fsPath(file));
         makeFifo(file);
     },
     {{Command::ConvertStrings, {1}, kOdd}}},
    {"an undo target is a named pipe",
     [](Installation& i) {
         // Nothing is removed first here: mkfifo fails on an existing name, so this code has to
         // stay outside the stocks the sample writes.
         makeFifo(i.set + "/SH699999.Dat");
         i.craftRun("20250101-000000", 1, {created("USERDATA/SelfData/日线指标/SH699999.Dat", kWritten)});
     },
     {{Command::Undo, {1}, kOdd}}},
    {"a manifest is a huge sparse file",
     [](Installation& i) { makeSparse(i.backups + "/20250101-000000/" + std::string(backup::kManifestName)); },
     {{Command::UndoList, {0}, kLarge}, {Command::Undo, {1}, kLarge}, {Command::Convert, {0}, "转换数据完成"}}},
    {"a string file is a huge sparse file",
     [](Installation& i) { makeSparse(i.selfData + "/题材.str"); },
     {{Command::ConvertStrings, {1}, kLarge}}},
    {"an undo target is a huge sparse file",
     [](Installation& i) {
         makeSparse(i.set + "/SH699999.Dat");
         // The entry records the 24 bytes of kWritten while the file reports 100 GiB. Undo has to
         // refuse it for its size, with --force as well.
         i.craftRun("20250101-000000", 1, {created("USERDATA/SelfData/日线指标/SH699999.Dat", kWritten)});
     },
     {{Command::Undo, {1}, kLarge}, {Command::UndoForce, {1}, kLarge}}},
    {"USERDATA spelled in other letter case is a link to an outside folder",
     [](Installation& i) {
         // The two possible targets differ on purpose. This file holds kWritten, the one behind
         // the userdata link holds kOutside, and the entry records kOutside. Following the link
         // would find a match; using the installation's own folder finds a changed file, which is
         // the message expected.
         writeFile(i.set + "/SH600000.Dat", kWritten);
         // Works only where file names are case-sensitive; elsewhere userdata would already exist
         // as USERDATA and creating the link would throw.
         symlinkTo(i.victim + "/ud", i.dzh + "/userdata");
         i.craftRun("20250101-000000", 1, {created("userdata/SelfData/日线指标/SH600000.Dat", kOutside)});
     },
     // The manifest's USERDATA/SelfData is the installation's own, whatever its letters.
     {{Command::Undo, {1}, "转换后已被改动, 未恢复: "}}},
    {"a crafted run numbered 2^64-1",
     [](Installation& i) { i.craftRun("20990101-000000", UINT64_MAX, {}, "CRAFTED"); },
     {{Command::Convert, {0}, "转换数据完成"}, {Command::UndoList, {0}, "序号不可能"},
      {Command::Undo, {0}, "已撤销转换"}}},
    {"a crafted name holds a line end",
     [](Installation& i) {
         // The text after the line end imitates undo's success message. The content differs from
         // the kWritten in the manifest, so undo has to report this file and print its name, with
         // the line end shown as \x0A.
         writeFile(i.set + "/X\n已撤销转换 FAKE.Dat", "changed");
         i.craftRun("20250101-000000", 1, {created("USERDATA/SelfData/日线指标/X\n已撤销转换 FAKE.Dat", kWritten)});
     },
     {{Command::Undo, {1}, "X\\x0A已撤销转换 FAKE.Dat"}}},
    {"a Tongdaxin stock file name holds a line end",
     [](Installation& i) {
         // Either exit code will do, since the case is about how the name is printed and not about
         // whether this stock gets written.
         writeFile(i.tdx + "/T0002/signals/signals_user_1/1_6\nFOR.dat", std::string(16, '\1'));
     },
     {{Command::Convert, {0, 3}, "6\\x0AFOR"}}},
    {"a crafted name too long for the system",
     [](Installation& i) {
         // 300 letters and ".Dat" make a name of 304 bytes, above the usual limit of 255, so no
         // such file can be created and only the manifest carries the name.
         i.craftRun("20250101-000000", 1,
                    {created("USERDATA/SelfData/日线指标/" + std::string(300, 'a') + ".Dat", kWritten)});
     },
     {{Command::Undo, {1}, "过长"}, {Command::UndoForce, {1}, "过长"}}},
    // The fixed folders may be links: a USERDATA moved to another disk keeps working.
    {"USERDATA and SelfData are links to where the user moved them",
     [](Installation& i) {
         const std::string moved = i.dir.at({"other-disk"});
         fs::create_directories(fsPath(moved));
         fs::rename(fsPath(i.dzh + "/USERDATA"), fsPath(moved + "/USERDATA"));
         fs::create_directories(fsPath(moved + "/elsewhere"));
         // SelfData moves out of the already moved USERDATA, which gives two links in a row:
         // dzh/USERDATA leads to other-disk/USERDATA, and SelfData in there leads on to
         // other-disk/elsewhere/SelfData. Each link can be made only after the rename has freed
         // its name.
         fs::rename(fsPath(moved + "/USERDATA/SelfData"), fsPath(moved + "/elsewhere/SelfData"));
         symlinkTo(moved + "/elsewhere/SelfData", moved + "/USERDATA/SelfData");
         symlinkTo(moved + "/USERDATA", i.dzh + "/USERDATA");
     },
     {{Command::Convert, {0}, "原文件已备份到"}, {Command::ConvertStrings, {0}, "写入字符串数据完成"},
      {Command::Undo, {0}, "已撤销转换"}, {Command::Undo, {0}, "已撤销转换"}}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Crafted : public ::testing::TestWithParam<Case> {};

TEST_P(Crafted, TouchesNothingOutsideAndEndsWithAClearLine) {
    const Case& c = GetParam();
    Installation i;
    c.craft(i);
    // Taken after craft, so that whatever a case prepares in the victim belongs to the state to be
    // kept.
    const auto victimBefore = snapshot(i.victim);
    for (const Step& step : c.steps) {
        const Result r = run(argsOf(step.command, i));
        const std::string said = r.out + r.err;
        // Stops the whole case, unlike the checks below: each further step could use up the full
        // time limit too.
        ASSERT_NE(r.code, kTimedOut) << argsOf(step.command, i)[0] << " did not end\n" << said;
        EXPECT_NE(std::find(step.codes.begin(), step.codes.end(), r.code), step.codes.end())
            << argsOf(step.command, i)[0] << " exit " << r.code << "\n" << said;
        EXPECT_NE(said.find(step.says), std::string::npos) << "wanted: " << step.says << "\n" << said;
        // This message promises that running undo again will finish the job, and no step in the
        // table may end with it.
        EXPECT_EQ(said.find("再次运行 tdx2dzh-cli undo 即可完成"), std::string::npos) << said;
        // A crafted name never makes a line of its own.
        EXPECT_EQ(said.find("\n已撤销转换 FAKE"), std::string::npos) << said;
        // Matches the rest of the stock file name "1_6\nFOR.dat", which would start a line if the
        // name were printed unescaped.
        EXPECT_EQ(said.find("\nFOR"), std::string::npos) << said;
        // Compared after each step, so a failure names the command that caused it. Files added,
        // removed or changed and links pointed elsewhere all make the maps differ.
        EXPECT_EQ(snapshot(i.victim), victimBefore) << "after " << argsOf(step.command, i)[0];
        // Crafted manifests do not trip this, as they hold only the hash of the victim's bytes,
        // and links are skipped, so a link to the victim does not count as a copy.
        EXPECT_EQ(filesWithOutsideBytes(i.dzh), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Installations, Crafted, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores: "a
                             // crafted run numbered 2^64-1" becomes
                             // "a_crafted_run_numbered_2_64_1". The cast is needed because isalnum
                             // is undefined for negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
