// The undo takes the Dazhihui folder's run lock itself, as every writer there does, and tells
// its front end what it does: the lock's wait and refusal, files done, pumps. The look takes no
// lock and makes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup/undo.h"
#include "io/paths.h"
#include "io/temporaries.h"
#include "io/save.h"
#include "test_support.h"

using namespace testing_support;
using End = backup::UndoResult::End;

namespace {

// An installation whose newest run replaced `replaced` stock files and created one more.
struct Undoable {
    TempDir dir;
    std::string root = dir.at({"dzh"});
    std::vector<std::string> paths;
    explicit Undoable(int replaced = 3) {
        for (int i = 0; i <= replaced; ++i)
            paths.push_back(io::joinPath(root, {"USERDATA", "SelfData", "seq", "SH60000" + std::to_string(i) + ".Dat"}));
        for (int i = 0; i < replaced; ++i) writeFile(paths[static_cast<std::size_t>(i)], std::string(8, 'a'));
        writeFile(io::joinPath(root, {"USERDATA", "SelfData", "other.str"}), "");
        backup::RunBackup b(io::systemFileSystem(), root, "seq", false, backup::kDefaultKeep);
        for (const std::string& path : paths) {
            const std::string image(16, 'N');
            EXPECT_TRUE(io::saveFileAtomically(io::systemFileSystem(), path, image, [&] { return b.keepOld(path, image); }));
            b.done(path);
        }
        EXPECT_FALSE(b.finish().empty());
    }
    [[nodiscard]] std::vector<std::string> contents() const {
        std::vector<std::string> out;
        for (const std::string& p : paths) out.push_back(exists(p) ? readFile(p) : "<none>");
        return out;
    }
    [[nodiscard]] std::string lockFile() const { return syncplan::RunLock::lockPath(root); }
};

// Every event, in order, as one line each.
struct Recorder final : backup::UndoEvents {
    std::vector<std::string> said;
    std::vector<std::size_t> progressed;
    int pumps = 0, waits = 0;
    int pumpsSinceFile = 0;   // after the last file put back or removed
    std::function<void()> onWait;
    void lockWaiting(int waitMs) override { said.push_back("waiting " + std::to_string(waitMs)); }
    void lockRefused(const syncplan::RunLock::Attempt& attempt, const std::string& folder, int waitMs) override {
        said.push_back(std::string(attempt.outcome == syncplan::RunLock::Outcome::Busy ? "busy " : "failed ") +
                       std::to_string(waitMs) + (folder.empty() ? " no folder" : ""));
        holder = attempt.holder;
    }
    void wait(int) override {
        ++waits;
        if (onWait) onWait();
    }
    void started() override { said.push_back("started"); }
    void filesDone(std::size_t done) override {
        progressed.push_back(done);
        pumpsSinceFile = 0;
    }
    void pump() override {
        ++pumps;
        ++pumpsSinceFile;
    }
    std::uint64_t holder = 0;
};

}  // namespace

TEST(UndoLock, AHeldLockLeavesEverythingAsItIsAndTheLookStillLooks) {
    Undoable d;
    const auto before = d.contents();
    auto held = syncplan::RunLock::acquire(d.root, 0, {});
    ASSERT_EQ(held.outcome, syncplan::RunLock::Outcome::Acquired);

    Recorder look;
    backup::UndoOptions preview;
    preview.preview = true;
    const backup::UndoResult p = backup::undoNewest(io::systemFileSystem(), d.root, preview, look);
    EXPECT_EQ(p.end, End::Done) << "the look waits for no lock";
    EXPECT_EQ(p.restored + p.removed, d.paths.size());
    EXPECT_TRUE(look.said.empty());
    EXPECT_TRUE(look.progressed.empty()) << "a look puts nothing back";
    EXPECT_GE(look.pumps, static_cast<int>(d.paths.size()));

    for (int waitMs : {0, 250}) {
        Recorder events;
        backup::UndoOptions options;
        options.lockWaitMs = waitMs;
        const backup::UndoResult r = backup::undoNewest(io::systemFileSystem(), d.root, options, events);
        EXPECT_EQ(r.end, End::Busy) << waitMs;
        const std::vector<std::string> said =
            waitMs ? std::vector<std::string>{"waiting 250", "busy 250"} : std::vector<std::string>{"busy 0"};
        EXPECT_EQ(events.said, said);
        EXPECT_EQ(events.holder, io::currentProcessId()) << "who holds it, for the line";
        EXPECT_EQ(waitMs > 0, events.waits > 0);
        EXPECT_EQ(events.pumps, 0) << "nothing looked at";
        EXPECT_EQ(d.contents(), before);
        auto runs = backup::listRuns(io::systemFileSystem(), d.root);
        ASSERT_TRUE(runs);
        EXPECT_EQ(runs->size(), 1u) << "the backup kept";
    }
}

// Let go while the undo waits: it takes the lock then, and only then begins.
TEST(UndoLock, AnUndoWaitsForTheLockThenUndoesAndReportsEachFile) {
    Undoable d(4);
    auto held = syncplan::RunLock::acquire(d.root, 0, {});
    ASSERT_EQ(held.outcome, syncplan::RunLock::Outcome::Acquired);
    Recorder events;
    events.onWait = [&] {
        if (events.waits == 2) held.lock.reset();
    };
    backup::UndoOptions options;
    options.lockWaitMs = 10000;
    const backup::UndoResult r = backup::undoNewest(io::systemFileSystem(), d.root, options, events);
    EXPECT_EQ(r.end, End::Done);
    EXPECT_EQ(events.said, (std::vector<std::string>{"waiting 10000", "started"}));
    EXPECT_EQ(events.waits, 2);
    EXPECT_EQ(events.progressed, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
    EXPECT_GE(events.pumps, 5);
    EXPECT_EQ(d.contents(), (std::vector<std::string>{std::string(8, 'a'), std::string(8, 'a'), std::string(8, 'a'),
                                                     std::string(8, 'a'), "<none>"}));
    // Released again: a run may take it next.
    EXPECT_EQ(syncplan::RunLock::acquire(d.root, 0, {}).outcome, syncplan::RunLock::Outcome::Acquired);
}

// The look makes nothing in the installation, lock file or folder, whatever it finds; the undo
// of an installation whose lock file cannot be made changes nothing and says why.
TEST(UndoLock, TheLookMakesNothingAndALockThatCannotBeMadeStopsTheUndo) {
    {
        TempDir dir;
        const std::string root = dir.at({"dzh"});
        writeFile(io::joinPath(root, {"USERDATA", "SelfData", "x.str"}), "");
        backup::UndoOptions preview;
        preview.preview = true;
        Recorder events;
        EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), root, preview, events).end, End::NothingToUndo);
        EXPECT_FALSE(exists(backup::backupRoot(root)));
    }
    Undoable d;
    const auto before = d.contents();
    ASSERT_FALSE(exists(d.lockFile())) << "runs made here without the lock";
    backup::UndoOptions preview;
    preview.preview = true;
    Recorder look;
    EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), d.root, preview, look).end, End::Done);
    EXPECT_FALSE(exists(d.lockFile()));

    // A folder in the lock file's place.
    std::filesystem::create_directory(fsPath(d.lockFile()));
    Recorder events;
    EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), d.root, {}, events).end, End::Busy);
    EXPECT_EQ(events.said, std::vector<std::string>{"failed 0"});
    EXPECT_EQ(d.contents(), before);
    std::filesystem::remove(fsPath(d.lockFile()));
    EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), d.root).end, End::Done);
    EXPECT_TRUE(exists(d.lockFile())) << "the undo took it";
}

// Once every file is back, the run's backup goes file by file, with the front end's events
// still served in between (a window would stand still for as long otherwise).
TEST(UndoLock, TheFrontEndKeepsItsEventsWhileTheBackupIsRemoved) {
    Undoable d(400);
    Recorder events;
    const backup::UndoResult r = backup::undoNewest(io::systemFileSystem(), d.root, {}, events);
    ASSERT_EQ(r.end, End::Done);
    EXPECT_EQ(events.progressed.size(), d.paths.size());
    EXPECT_GE(events.pumpsSinceFile, 50) << "of the 400 kept files, those removed on the undo's own thread";
    auto runs = backup::listRuns(io::systemFileSystem(), d.root);
    ASSERT_TRUE(runs);
    EXPECT_TRUE(runs->empty());
}
