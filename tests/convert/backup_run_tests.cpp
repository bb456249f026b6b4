// The run with its backups: every file it replaces kept while several saves are in flight, the
// line that says where, undo of it, and a run killed or failing at any file call.
#include <gtest/gtest.h>

#include <map>

#include "backup/undo.h"
#include "convert/engine.h"
#include "sample/sample.h"
#include "test_host.h"
#include "test_support.h"

using namespace testing_support;
using Op = FaultyFileSystem::Op;
using End = convert::RunResult::End;

namespace {

// One generated pair of folders for a test to run on. The counts given to the constructor go
// straight to the sample generator, so small ones keep the test that repeats a run many times
// quick.
struct Installation {
    TempDir dir;
    sample::Options o;
    explicit Installation(int stocks, int records = 120, int existing = 100) {
        o.tdxFolder = dir.at({"tdx"});
        o.dzhFolder = dir.at({"dzh"});
        o.stocks = stocks;
        o.records = records;
        o.existing = existing;
        o.extraSets = false;
        // A failed generation is recorded but does not stop the test: the ASSERT macros return
        // from the function, which a constructor does not allow.
        EXPECT_TRUE(sample::generate(o));
    }
    // The Dazhihui side as Dazhihui sees it: no backups, no temporary files a killed save left.
    std::map<std::string, std::string> dzhFiles() const {
        // Path to whole content, so comparing two of these maps shows a file that is missing,
        // added or changed. The keys hold the temporary folder's path, so only maps from the same
        // Installation can be compared.
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(fsPath(o.dzhFolder))) {
            const std::string p = e.path().generic_string();
            // Directories are skipped, so an empty one left behind does not count as a difference.
            if (!e.is_regular_file() || p.find("tdx2dzh-backup") != std::string::npos) continue;
            // Both marks are required: a .tmp file without the program's own prefix is still
            // compared.
            if (p.find(".tdx2dzh-") != std::string::npos && p.ends_with(".tmp")) continue;
            files[p] = readFile(e.path().string());
        }
        return files;
    }
};

// The whole run happens in the constructor. The engine is gone afterwards; the log in host and the
// result remain for the checks.
struct EngineRun {
    TestHost host;
    convert::RunResult result;
    // Loads both sides, then arms the file system (so that only the run's own calls count).
    EngineRun(const Installation& inst, FaultyFileSystem& fs, bool strings, unsigned saveThreads,
              const std::function<void(int loadCalls)>& arm = {}) {
        convert::Engine e(host, fs);
        e.setTdxFolder(inst.o.tdxFolder);
        e.setDzhFolder(inst.o.dzhFolder);
        e.readTdxDefinitions(false);
        e.refreshDzhCatalogue(false);
        e.selectTdxDataName(
            e.findTdxDataSet(strings ? sample::kStringNumber : sample::kSequenceNumber));
        e.selectDzhDataName(
            e.findDzhDataSet(strings ? sample::kDzhStringName : sample::kDzhSequenceName, strings));
        // Lines logged while loading are dropped, so the tests can count and index the run's lines
        // alone.
        host.log.clear();
        // The calls made so far, earlier runs on the same fs included, are the base for arming:
        // base + 1 is the run's first call.
        if (arm) arm(fs.totalCalls());
        convert::RunOptions options;
        options.saveThreads = saveThreads;
        result = e.runConversion(options);
    }
};

}  // namespace

TEST(BackupRun, EverySaveInFlightKeepsItsFileAndUndoBringsAllBack) {
    Installation inst(48);
    const auto before = inst.dzhFiles();
    FaultyFileSystem fs;
    EngineRun seq(inst, fs, false, 4);
    ASSERT_EQ(seq.result.end, End::Completed);
    // The next line indexes size() - 2, which would wrap round on a shorter log.
    ASSERT_GE(seq.host.log.size(), 2u);
    EXPECT_EQ(seq.host.log[seq.host.log.size() - 2], " 转换数据完成");
    const std::string prefix = " 原文件已备份到: " + backup::backupRoot(inst.o.dzhFolder);
    EXPECT_TRUE(seq.host.log.back().starts_with(prefix)) << seq.host.log.back();
    EngineRun str(inst, fs, true, 4);
    ASSERT_EQ(str.result.end, End::Completed);
    // The last line is compared with itself, so this fixes the first line and the count of two;
    // the text of the last is checked below.
    EXPECT_EQ(str.host.log, (std::vector<std::string>{" 写入字符串数据完成", str.host.log.back()}));
    EXPECT_TRUE(str.host.log.back().starts_with(prefix));

    auto runs = backup::listRuns(io::systemFileSystem(), inst.o.dzhFolder);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 2u);
    // The newest run comes first, so [1] is the sequence run: 24 replaced and 24 created make up
    // the 48 stocks.
    EXPECT_EQ((*runs)[1].replaced, 24u);
    EXPECT_EQ((*runs)[1].created, 24u);
    EXPECT_EQ((*runs)[0].replaced, 1u);
    EXPECT_TRUE((*runs)[0].isString);
    // Two undos for two runs, the string run first and then the sequence run beneath it.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), inst.o.dzhFolder).end,
                  backup::UndoResult::End::Done);
    EXPECT_EQ(inst.dzhFiles(), before);
}

TEST(BackupRun, AFileWhoseOldBytesCannotBeKeptIsNotReplaced) {
    Installation inst(4, 5, 3);
    const auto before = inst.dzhFiles();
    FaultyFileSystem fs;
    fs.failPath(Op::MakeDirectory, "tdx2dzh-backup");
    EngineRun seq(inst, fs, false, 2);
    EXPECT_EQ(seq.result.end, End::Completed);
    // One error line for each of the 4 stocks, yet the run itself still completes.
    EXPECT_EQ(std::count_if(
                  seq.host.log.begin(), seq.host.log.end(),
                  [](const std::string& l) { return l.starts_with(" 错误行:\t11 错误号:\t70"); }),
              4);
    // With nothing backed up, the line naming the backup folder does not follow this one.
    EXPECT_EQ(seq.host.log.back(), " 转换数据完成");
    EngineRun str(inst, fs, true, 2);
    EXPECT_EQ(str.result.end, End::Completed);
    EXPECT_TRUE(str.result.stringFileNotWritten);
    ASSERT_EQ(str.host.log.size(), 1u);
    EXPECT_TRUE(str.host.log[0].starts_with(" 写入字符串数据失败，文件保持原样: "))
        << str.host.log[0];
    EXPECT_EQ(inst.dzhFiles(), before);
}

// The program killed at call n of the run (nothing from there on reaches the disk), or that one
// call failing: undo of what it left gives back the Dazhihui side exactly.
TEST(BackupRun, ARunKilledOrFailingAtAnyCallIsUndoneExactly) {
    for (bool strings : {false, true}) {
        // A first run without faults counts the run's own calls. If loading took 30 of 90, total
        // is 60 and n goes from 1 to at most 60.
        int total = 0;
        {
            Installation inst(6, 5, 3);
            FaultyFileSystem counting;
            int loads = 0;
            EngineRun r(inst, counting, strings, 2, [&](int calls) { loads = calls; });
            ASSERT_EQ(r.result.end, End::Completed);
            total = counting.totalCalls() - loads;
        }
        // With a total near zero the loop below would pass while testing next to nothing.
        ASSERT_GT(total, 10);
        for (int n = 1; n <= total; n += kEveryNthCall) {
            for (bool kill : {true, false}) {
                Installation inst(6, 5, 3);
                const auto before = inst.dzhFiles();
                FaultyFileSystem fs;
                // How the run ended is not checked, since it depends on which call was hit; only
                // what undo leaves matters.
                EngineRun r(inst, fs, strings, 2, [&](int loads) {
                    if (kill)
                        fs.failFrom(loads + n);
                    else
                        fs.failOnly(loads + n);
                });
                // Undo goes through the real file system, because fs may still be failing every
                // call after a kill.
                const backup::UndoResult u =
                    backup::undoNewest(io::systemFileSystem(), inst.o.dzhFolder);
                // NothingToUndo is accepted for a run stopped early; the comparison below then
                // demands that the run changed nothing.
                EXPECT_TRUE(u.end == backup::UndoResult::End::Done ||
                            u.end == backup::UndoResult::End::NothingToUndo)
                    << "strings " << strings << " call " << n << " kill " << kill;
                EXPECT_EQ(inst.dzhFiles(), before)
                    << "strings " << strings << " call " << n << " kill " << kill;
            }
        }
    }
}
