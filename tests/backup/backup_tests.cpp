// Backups of a run and their undo on real files: links or copies, the kept count, refusing an
// older run, files changed since the run, and a program killed at every file call of a run or
// of an undo.
#include <gtest/gtest.h>

#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#endif
#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#endif
#ifdef __linux__
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "backup/undo.h"
#include "backup/manifest.h"
#include "backup/store.h"
#include "io/paths.h"
#include "io/save.h"
#include "test_support.h"

using namespace testing_support;
using Op = FaultyFileSystem::Op;
using End = backup::UndoResult::End;
using Clock = std::chrono::system_clock;

namespace {

const Clock::time_point kNoon = Clock::from_time_t(1766664000);
// The backup folder once its runs are undone: only the run lock's file, which every writer there
// (an undo too) takes and leaves for the next.
const std::vector<std::string> kLockFileOnly = {std::string(syncplan::kLockFileName)};

// A Dazhihui installation with a sequence data set "seq" of three stocks and a string set.
struct Dzh {
    TempDir dir;
    std::string root = dir.at({"dzh"});
    Dzh() {
        writeFile(seq("SH600000"), std::string(16, 'a'));
        writeFile(seq("SH600001"), std::string(24, 'b'));
        writeFile(seq("SZ000001"), std::string(8, 'c'));
        writeFile(str(), std::string(256, 'd'));
    }
    // As the engine spells them: the folder text, then the parts with the platform's separator.
    std::string seq(const std::string& code) const {
        return io::joinPath(root, {"USERDATA", "SelfData", "seq", code + ".Dat"});
    }
    std::string str() const { return io::joinPath(root, {"USERDATA", "SelfData", "题材.str"}); }
    std::string backups() const { return backup::backupRoot(root); }

    // Every file of the installation but the backups and the temporary files a killed save leaves.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(fsPath(root))) {
            const std::string p = e.path().generic_string();
            if (!e.is_regular_file() || p.find("tdx2dzh-backup") != std::string::npos) continue;
            if (p.find(".tdx2dzh-") != std::string::npos && p.ends_with(".tmp")) continue;
            files[p] = readFile(e.path().string());
        }
        return files;
    }
};

using Writes = std::vector<std::pair<std::string, std::string>>;

// The run's side as the engine drives it: each save keeps the old file just before its rename.
std::string convertLike(io::FileSystem& fs, const Dzh& d, const Writes& writes,
                        Clock::time_point now = kNoon, int keep = backup::kDefaultKeep) {
    backup::RunBackup b(fs, d.root, "seq", false, keep, now);
    for (const auto& [path, image] : writes) {
        auto saved =
            io::saveFileAtomically(fs, path, image, [&] { return b.keepOld(path, image); });
        if (saved) b.done(path);
    }
    return b.finish();
}

// Replaces two stocks, creates one, and writes one of them twice (two Tongdaxin files of one
// code), then the string file.
Writes typicalRun(const Dzh& d, char fill = 'N') {
    return {{d.seq("SH600000"), std::string(24, fill)},
            {d.seq("SH600002"), std::string(8, fill)},
            {d.seq("SH600001"), std::string(32, fill)},
            {d.seq("SH600000"), std::string(32, fill)},
            {d.str(), std::string(512, fill)}};
}

}  // namespace

TEST(Backup, ARunKeepsEveryReplacedFileAndUndoBringsTheDataSetBack) {
    Dzh d;
    const auto before = d.snapshot();
#ifndef _WIN32
    struct stat old {};
    ASSERT_EQ(::stat(d.seq("SH600001").c_str(), &old), 0);
#endif
    const std::string folder = convertLike(io::systemFileSystem(), d, typicalRun(d));
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.starts_with(io::joinPath(d.backups(), {"20251225-"}))) << folder;
    EXPECT_EQ(folder.size(), d.backups().size() + 1 + 15);
    EXPECT_EQ(readFile(io::joinPath(folder, {"seq", "SH600001.Dat"})), std::string(24, 'b'));
    EXPECT_EQ(readFile(io::joinPath(folder, {"seq", "SH600000.Dat"})), std::string(16, 'a'))
        << "the first old bytes";
    EXPECT_EQ(readFile(io::joinPath(folder, {"题材.str"})), std::string(256, 'd'));
    EXPECT_FALSE(exists(io::joinPath(folder, {"seq", "SH600002.Dat"})));
#ifndef _WIN32
    struct stat kept {};
    ASSERT_EQ(::stat(io::joinPath(folder, {"seq", "SH600001.Dat"}).c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, old.st_ino) << "a second name for the old file, not a copy";
#endif

    auto runs = backup::listRuns(io::systemFileSystem(), d.root);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].dataSet, "seq");
    EXPECT_EQ((*runs)[0].replaced, 3u);
    EXPECT_EQ((*runs)[0].created, 1u);
    EXPECT_TRUE((*runs)[0].finished);
    EXPECT_EQ((*runs)[0].startedUnix, 1766664000);

    const backup::UndoResult undone = backup::undoNewest(io::systemFileSystem(), d.root);
    EXPECT_EQ(undone.end, End::Done);
    EXPECT_EQ(undone.restored, 3u);
    EXPECT_EQ(undone.removed, 1u);
    EXPECT_EQ(d.snapshot(), before);
    EXPECT_EQ(listNames(d.backups()), kLockFileOnly) << "the backup goes with the undo";
    EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), d.root).end, End::NothingToUndo);
}

TEST(Backup, WhereNoLinkCanBeMadeTheOldFileIsCopied) {
    Dzh d;
    const auto before = d.snapshot();
    FaultyFileSystem fat;
    fat.failPath(Op::Link, d.root);
    const std::string folder = convertLike(fat, d, typicalRun(d));
    ASSERT_FALSE(folder.empty());
    EXPECT_GT(fat.calls(Op::Link), 0);
    EXPECT_EQ(readFile(io::joinPath(folder, {"seq", "SH600001.Dat"})), std::string(24, 'b'));
    EXPECT_EQ(backup::undoNewest(fat, d.root).end, End::Done);
    EXPECT_EQ(d.snapshot(), before);
}

TEST(Backup, ARunThatChangesNothingLeavesNoBackupAndRemovesNone) {
    Dzh d;
    for (int i = 0; i < backup::kDefaultKeep; ++i)
        ASSERT_FALSE(convertLike(io::systemFileSystem(), d,
                                 {{d.seq("SH600000"), std::to_string(i)}},
                                 kNoon + std::chrono::seconds(i))
                         .empty());
    FaultyFileSystem counting;
    EXPECT_EQ(convertLike(counting, d, {}), "");
    EXPECT_EQ(counting.totalCalls(), 0);
    FaultyFileSystem fs;
    fs.failPath(Op::Rename, d.seq("SH600000"));  // the one save fails: nothing was replaced
    EXPECT_EQ(convertLike(fs, d, {{d.seq("SH600000"), "x"}}), "");
    EXPECT_EQ(listNames(d.backups()).size(), std::size_t(backup::kDefaultKeep - 1))
        << "the count is made room for when the run's backup begins";
}

TEST(Backup, TheLastRunsAreKeptAndRunsOfOneSecondGetTheirOwnFolders) {
    Dzh d;
    std::vector<std::string> folders;
    for (int i = 0; i < 7; ++i) {
        // Three runs in the same second, then one a second.
        const Clock::time_point now = kNoon + std::chrono::seconds(i < 3 ? 0 : i);
        folders.push_back(convertLike(io::systemFileSystem(), d,
                                      {{d.seq("SH600000"), std::string(8 + i, 'x')}}, now, 5));
        ASSERT_FALSE(folders.back().empty());
    }
    EXPECT_TRUE(folders[1].ends_with("-2"));
    EXPECT_TRUE(folders[2].ends_with("-3"));
    auto runs = backup::listRuns(io::systemFileSystem(), d.root);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ((*runs)[i].folder, folders[6 - i]) << "newest first";
    EXPECT_FALSE(exists(folders[0]));
    EXPECT_FALSE(exists(folders[1]));

    // Undo goes back one run at a time, and never past an older run than the newest.
    backup::UndoOptions older;
    older.runName = (*runs)[1].name;
    const backup::UndoResult refused = backup::undoNewest(io::systemFileSystem(), d.root, older);
    EXPECT_EQ(refused.end, End::NotNewest);
    EXPECT_EQ(refused.newest, (*runs)[0].name);
    older.runName = "20000101-000000";
    EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), d.root, older).end, End::NoSuchRun);
    EXPECT_EQ(readFile(d.seq("SH600000")), std::string(14, 'x'));
    for (int back = 5; back >= 2; --back) {
        EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), d.root).end, End::Done);
        EXPECT_EQ(readFile(d.seq("SH600000")), std::string(8 + back, 'x'));
    }

    // A clock set back does not make a new run look older than the ones before it.
    const std::string early = convertLike(io::systemFileSystem(), d, {{d.seq("SH600000"), "early"}},
                                          kNoon - std::chrono::hours(48));
    runs = backup::listRuns(io::systemFileSystem(), d.root);
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->front().folder, early);
}

TEST(Backup, AFileChangedSinceTheRunIsLeftAloneUnlessForced) {
    Dzh d;
    const auto before = d.snapshot();
    ASSERT_FALSE(convertLike(io::systemFileSystem(), d, typicalRun(d)).empty());
    writeFile(d.seq("SH600001"), "Dazhihui wrote this");
    writeFile(d.seq("SH600002"), "and this");

    backup::UndoResult r = backup::undoNewest(io::systemFileSystem(), d.root);
    EXPECT_EQ(r.end, End::ChangedLeft);
    EXPECT_EQ(r.changed, (std::vector<std::string>{d.seq("SH600002"), d.seq("SH600001")}));
    EXPECT_EQ(readFile(d.seq("SH600001")), "Dazhihui wrote this");
    EXPECT_EQ(readFile(d.seq("SH600002")), "and this");
    EXPECT_EQ(readFile(d.seq("SH600000")), std::string(16, 'a')) << "the others are put back";
    EXPECT_EQ(backup::listRuns(io::systemFileSystem(), d.root)->size(), 1u)
        << "kept for a forced undo";

    // Again: the files already put back count as unchanged.
    r = backup::undoNewest(io::systemFileSystem(), d.root);
    EXPECT_EQ(r.end, End::ChangedLeft);
    EXPECT_EQ(r.unchanged, 2u);

    backup::UndoOptions force;
    force.force = true;
    r = backup::undoNewest(io::systemFileSystem(), d.root, force);
    EXPECT_EQ(r.end, End::Done);
    EXPECT_EQ(r.changed.size(), 2u);
    EXPECT_EQ(d.snapshot(), before);
}

TEST(Backup, APreviewTellsWhatTheUndoWillDoAndTouchesNothing) {
    struct Case {
        const char* what;
        bool changeOne;  // SH600001 changed by Dazhihui after the run
        End end;
        std::size_t restored, removed, changed;
    };
    for (const Case& c : {Case{"as the run left it", false, End::Done, 3, 1, 0},
                          Case{"a file changed since", true, End::ChangedLeft, 2, 1, 1}}) {
        SCOPED_TRACE(c.what);
        Dzh d;
        ASSERT_FALSE(convertLike(io::systemFileSystem(), d, typicalRun(d)).empty());
        if (c.changeOne) writeFile(d.seq("SH600001"), "Dazhihui wrote this");
        const auto afterRun = d.snapshot();
        FaultyFileSystem fs;
        backup::UndoOptions look;
        look.preview = true;
        const backup::UndoResult p = backup::undoNewest(fs, d.root, look);
        EXPECT_EQ(p.end, c.end);
        EXPECT_EQ(p.run.dataSet, "seq");
        EXPECT_EQ(p.run.replaced, 3u);
        EXPECT_EQ(p.run.created, 1u);
        EXPECT_EQ(p.restored, c.restored);
        EXPECT_EQ(p.removed, c.removed);
        EXPECT_EQ(p.changed.size(), c.changed);
        for (Op op : {Op::OpenWrite, Op::Rename, Op::Remove, Op::RemoveDirectory, Op::MakeDirectory})
            EXPECT_EQ(fs.calls(op), 0) << static_cast<int>(op);
        EXPECT_EQ(d.snapshot(), afterRun);
        EXPECT_EQ(backup::listRuns(io::systemFileSystem(), d.root)->size(), 1u);
        // The undo itself then does what the preview said.
        const backup::UndoResult u = backup::undoNewest(io::systemFileSystem(), d.root);
        EXPECT_EQ(u.end, p.end);
        EXPECT_EQ(u.restored, p.restored);
        EXPECT_EQ(u.removed, p.removed);
        EXPECT_EQ(u.changed, p.changed);
    }
}

TEST(Backup, ADamagedManifestIsRefusedUnlessForced) {
    Dzh d;
    const std::string folder = convertLike(io::systemFileSystem(), d, typicalRun(d));
    const std::string manifest = io::joinPath(folder, {std::string(backup::kManifestName)});
    std::string text = readFile(manifest);
    text[text.find("\nC\t") + 3] = '#';
    writeFile(manifest, text);
    EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), d.root).end, End::Damaged);
    EXPECT_EQ(readFile(d.seq("SH600001")), std::string(32, 'N'));
    backup::UndoOptions force;
    force.force = true;
    const backup::UndoResult r = backup::undoNewest(io::systemFileSystem(), d.root, force);
    EXPECT_EQ(r.end, End::Done);
    EXPECT_EQ(r.damagedLines, 1u);
    EXPECT_EQ(readFile(d.seq("SH600001")), std::string(24, 'b'));
    EXPECT_TRUE(exists(d.seq("SH600002"))) << "the damaged line named it";
}

// At call n the program is killed (nothing from there on reaches the disk), or that one call
// fails and the run goes on. Undo of what is left brings back the installation exactly.
TEST(Backup, ARunKilledOrFailingAtAnyCallIsUndoneExactly) {
    int total = 0;
    {
        Dzh d;
        FaultyFileSystem counting;
        ASSERT_FALSE(convertLike(counting, d, typicalRun(d)).empty());
        total = counting.totalCalls();
    }
    for (int n = 1; n <= total; n += kEveryNthCall) {
        for (bool kill : {true, false}) {
            Dzh d;
            const auto before = d.snapshot();
            FaultyFileSystem fs;
            if (kill)
                fs.failFrom(n);
            else
                fs.failOnly(n);
            (void)convertLike(fs, d, typicalRun(d));
            const backup::UndoResult r = backup::undoNewest(io::systemFileSystem(), d.root);
            EXPECT_TRUE(r.end == End::Done || r.end == End::NothingToUndo)
                << "call " << n << " kill " << kill;
            EXPECT_TRUE(r.changed.empty()) << n;
            EXPECT_EQ(d.snapshot(), before) << "call " << n << " kill " << kill;
            EXPECT_EQ(listNames(d.backups()), kLockFileOnly) << n;
        }
    }
}

// An undo killed at any call, or meeting one failing call, then run again, finishes the job:
// the newest run is undone and the one before it stays as it was, with its backup.
TEST(Backup, AnUndoKilledOrFailingAtAnyCallFinishesWhenRunAgain) {
    auto twoRuns = [](Dzh& d) {
        EXPECT_FALSE(convertLike(io::systemFileSystem(), d, typicalRun(d, 'A'), kNoon).empty());
        auto afterFirst = d.snapshot();
        EXPECT_FALSE(convertLike(io::systemFileSystem(), d, typicalRun(d, 'B'),
                                 kNoon + std::chrono::seconds(1))
                         .empty());
        return afterFirst;
    };
    int total = 0;
    {
        Dzh d;
        twoRuns(d);
        FaultyFileSystem counting;
        EXPECT_EQ(backup::undoNewest(counting, d.root).end, End::Done);
        total = counting.totalCalls();
    }
    for (int n = 1; n <= total; n += kEveryNthCall) {
        for (bool kill : {true, false}) {
            Dzh d;
            const auto afterFirst = twoRuns(d);
            FaultyFileSystem fs;
            if (kill)
                fs.failFrom(n);
            else
                fs.failOnly(n);
            const backup::UndoResult first = backup::undoNewest(fs, d.root);
            if (first.end != End::Done) {
                const backup::UndoResult again = backup::undoNewest(io::systemFileSystem(), d.root);
                EXPECT_TRUE(again.end == End::Done || again.end == End::FinishedEarlier)
                    << "call " << n << " kill " << kill << " end " << static_cast<int>(again.end);
            }
            EXPECT_EQ(d.snapshot(), afterFirst) << "call " << n << " kill " << kill;
            auto runs = backup::listRuns(io::systemFileSystem(), d.root);
            ASSERT_TRUE(runs);
            ASSERT_EQ(runs->size(), 1u) << n;
            EXPECT_EQ(runs->front().startedUnix, 1766664000) << n;
        }
    }
}

#ifdef __linux__
// A run that has not ended while its program still runs is another program's run under way:
// undo waits for it (unless forced) and no prune removes it.
TEST(Backup, ARunStillUnderWayIsNeitherUndoneNorRemoved) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_NAME, "tdx2dzh-cli");
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    ASSERT_GT(child, 0);
    struct Reaper {
        pid_t pid;
        void reap() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = 0;
        }
        ~Reaper() { reap(); }
    } reaper{child};
    char named = 0;
    ASSERT_EQ(::read(ready[0], &named, 1), 1);  // its name is ours from here on
    ::close(ready[0]);
    ::close(ready[1]);
    Dzh d;
    const std::string folder = io::joinPath(d.backups(), {"20251225-120000"});
    writeFile(io::joinPath(folder, {std::string(backup::kManifestName)}),
              backup::manifest::headerLine(
                  {1, 1766664000, false, static_cast<std::uint64_t>(child), "seq"}));
    auto runs = backup::listRuns(io::systemFileSystem(), d.root);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_TRUE(runs->front().running);
    EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), d.root).end, End::StillRunning);
    EXPECT_TRUE(backup::pruneRuns(io::systemFileSystem(), d.root, 0));
    EXPECT_TRUE(exists(folder));

    reaper.reap();
    runs = backup::listRuns(io::systemFileSystem(), d.root);
    ASSERT_TRUE(runs);
    EXPECT_FALSE(runs->front().running) << "killed: what it left is undone as any other run";
    EXPECT_EQ(backup::undoNewest(io::systemFileSystem(), d.root).end, End::Done);
    EXPECT_FALSE(exists(folder));
}
#endif

TEST(Backup, RemovingABackupNeverGoesThroughALinkAndTakesLargeOnesWhole) {
    Dzh d;
    Writes many;
    for (int i = 0; i < 300; ++i) {
        const std::string path = d.seq("SH60" + std::to_string(1000 + i));
        writeFile(path, "old");
        many.emplace_back(path, "new");
    }
    const std::string big = convertLike(io::systemFileSystem(), d, many);
    ASSERT_EQ(listNames(io::joinPath(big, {"seq"})).size(), 300u);
#ifndef _WIN32
    // What someone put into a backup folder: links to the data set and to one of its files.
    std::filesystem::create_directory_symlink(
        fsPath(io::joinPath(d.root, {"USERDATA", "SelfData", "seq"})),
        fsPath(io::joinPath(big, {"linked-folder"})));
    std::filesystem::create_symlink(fsPath(d.seq("SH600000")),
                                    fsPath(io::joinPath(big, {"seq", "linked-file"})));
#endif
    const auto converted = d.snapshot();
    ASSERT_TRUE(backup::pruneRuns(io::systemFileSystem(), d.root, 0));
    EXPECT_FALSE(exists(big));
    EXPECT_EQ(d.snapshot(), converted) << "nothing of the data set removed";
}

// A crafted number can never stay above the run a user makes next: it is numbered above every
// kept run, and a number beyond any of ours is passed over.
TEST(Backup, ARunIsNumberedAboveEveryKeptRunSoItIsUndoneFirst) {
    Dzh d;
    const auto before = d.snapshot();
    auto craft = [&](const std::string& stamp, std::uint64_t sequence) {
        writeFile(io::joinPath(d.backups(), {stamp, std::string(backup::kManifestName)}),
                  backup::manifest::headerLine({sequence, 1700000000, false, 1, "CRAFTED"}) +
                      backup::manifest::endLine({0, 0}));
    };
    craft("20240101-000000", 1);
    craft("20240101-000001", 65538);
    craft("20990101-000000", backup::detail::kMaxSequence + 1);
    const std::string ours = convertLike(io::systemFileSystem(), d, typicalRun(d), kNoon, 10);
    ASSERT_FALSE(ours.empty());
    std::vector<std::string> passedOver;
    auto runs = backup::listRuns(io::systemFileSystem(), d.root, &passedOver);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 3u);
    EXPECT_EQ(runs->front().folder, ours);
    EXPECT_EQ(runs->front().sequence, 65539u);
    EXPECT_EQ(passedOver.size(), 1u);
    const backup::UndoResult r = backup::undoNewest(io::systemFileSystem(), d.root);
    EXPECT_EQ(r.end, End::Done);
    EXPECT_EQ(r.run.folder, ours);
    EXPECT_EQ(d.snapshot(), before);

    // At the last number a run may have (only a crafted manifest gets there) no run begins, and
    // so nothing is replaced.
    craft("20240101-000002", backup::detail::kMaxSequence);
    EXPECT_EQ(convertLike(io::systemFileSystem(), d, typicalRun(d), kNoon, 10), "");
    EXPECT_EQ(d.snapshot(), before);
}

#ifndef _WIN32
namespace {

// `levels` folders "d", one in the other, below `top`, each made from the one above it: no path
// is ever longer than a name.
void makeDeepTree(const std::string& top, int levels) {
    std::filesystem::create_directories(fsPath(top));
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);
}

// Takes the tree apart from the top: the second level moves up in place of the first.
void removeDeepTree(const std::string& top) {
    const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    while (::renameat(fd, "d/d", fd, "t") == 0) {
        ASSERT_EQ(::unlinkat(fd, "d", AT_REMOVEDIR), 0);
        ASSERT_EQ(::renameat(fd, "t", fd, "d"), 0);
    }
    (void)::unlinkat(fd, "d", AT_REMOVEDIR);
    ::close(fd);
}

// Runs `work` on a thread of a small stack (Windows gives a thread 1 MiB): a walk that recursed
// once per level would overflow it long before 10000 levels.
void onSmallStack(const std::function<void()>& work) {
    pthread_attr_t attr;
    ASSERT_EQ(::pthread_attr_init(&attr), 0);
    ASSERT_EQ(::pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    auto start = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(::pthread_create(&thread, &attr, start, const_cast<std::function<void()>*>(&work)), 0);
    ::pthread_join(thread, nullptr);
    ::pthread_attr_destroy(&attr);
}

}  // namespace

// A folder named like a run that holds a tree thousands of levels deep: its removal is walked
// without recursion and only kMaxTreeDepth levels deep, so it costs a bounded number of calls
// and never the stack; what lies above that depth and the runs beside it are removed.
TEST(Backup, AFolderTreeThousandsOfLevelsDeepIsRemovedOnlySoDeep) {
    Dzh d;
    const std::string deep = io::joinPath(d.backups(), {"20250101-000000"});
    makeDeepTree(deep, 10000);
    writeFile(io::joinPath(deep, {"loose.Dat"}), "x");
    ASSERT_FALSE(convertLike(io::systemFileSystem(), d, typicalRun(d)).empty());
    FaultyFileSystem counting;
    std::expected<void, io::Error> pruned;
    onSmallStack([&] { pruned = backup::pruneRuns(counting, d.root, 0); });
    ASSERT_FALSE(pruned);
    EXPECT_TRUE(backup::detail::isTooDeep(pruned.error())) << io::errorText(pruned.error());
    EXPECT_LT(counting.totalCalls(), 10 * static_cast<int>(backup::detail::kMaxTreeDepth));
    EXPECT_TRUE(backup::listRuns(io::systemFileSystem(), d.root)->empty()) << "our run removed";
    EXPECT_FALSE(exists(io::joinPath(deep, {"loose.Dat"})));
    removeDeepTree(deep);
}
#endif
