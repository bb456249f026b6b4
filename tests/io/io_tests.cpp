/*
 * Tests the file layer from path texts up to whole saves: joining and case-blind lookup, reads
 * with a limit, saves, the pool that runs saves on threads, and the sweep of temporaries left by
 * dead processes. A save creates a temporary file, writes, flushes and closes it, then renames it
 * over the target, and a failure is reported with the step it happened in. Tests that need files
 * work in a TempDir. FaultyFileSystem stands in for the system where calls are counted or made to
 * fail, either the nth call of an Op or the calls on a matching path.
 */
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <chrono>
#include <optional>

#include "io/paths.h"
#include "io/save.h"
#include "io/save_pool.h"
#include "io/temporaries.h"
#include "test_support.h"

using namespace testing_support;
using Op = FaultyFileSystem::Op;

// The separator goes in front of the first part even when the folder text is empty, so the second
// result starts with one and is not a path relative to the current folder.
TEST(Paths, JoinKeepsTheFolderTextAsGiven) {
    const std::string sep(io::separator());
    EXPECT_EQ(io::joinPath("D:" + sep + "tdx", {"T0002", "signals", "datacfg.dat"}),
              "D:" + sep + "tdx" + sep + "T0002" + sep + "signals" + sep + "datacfg.dat");
    // An empty folder text leaves the fixed relative part alone.
    EXPECT_EQ(io::joinPath("", {"T0002", "signals", "datacfg.dat"}), sep + "T0002" + sep + "signals" + sep + "datacfg.dat");
}

TEST(Paths, ListingOrderFoldsAsciiCaseAndBreaksTiesByBytes) {
    std::vector<io::DirEntry> e = {{"b.dat"}, {"A.dat"}, {"a.dat"}, {"SH600000.Dat"}, {"sh000001.dat"}, {"_x"}, {"1_600000.dat"}};
    io::sortListing(e);
    std::vector<std::string> names;
    for (auto& x : e) names.push_back(x.name);
    // "_x" comes last because names are compared as if in capitals: '_' is 0x5F, above 'S' at
    // 0x53, while folding to small letters would put it before 'a' at 0x61. "A.dat" and "a.dat"
    // fold to the same text, so their bytes decide and 0x41 goes before 0x61.
    EXPECT_EQ(names, (std::vector<std::string>{"1_600000.dat", "A.dat", "a.dat", "b.dat", "sh000001.dat", "SH600000.Dat", "_x"}));
}

TEST(Paths, ResolverFindsFixedPartsAndFilesInAnyLetterCase) {
    if (!io::systemFileSystem().caseSensitive()) GTEST_SKIP() << "names are case-insensitive here anyway";
    TempDir dir;
    writeFile(dir.at({"t0002", "SIGNALS", "DataCfg.DAT"}), "x");
    io::PathResolver r(io::systemFileSystem());
    EXPECT_EQ(r.resolve(dir.path(), {"T0002", "signals", "datacfg.dat"}), dir.at({"t0002", "SIGNALS", "DataCfg.DAT"}));
    // A missing file keeps the spelling it was asked for, below the real folders.
    EXPECT_EQ(r.resolve(dir.path(), {"T0002", "signals", "extern_user.txt"}), dir.at({"t0002", "SIGNALS", "extern_user.txt"}));
    // With the first folder missing there is nothing to match against, so every part keeps the
    // spelling asked for.
    EXPECT_EQ(r.resolve(dir.path(), {"nothere", "signals"}), dir.at({"nothere", "signals"}));
    // The exact spelling wins when both exist.
    writeFile(dir.at({"t0002", "SIGNALS", "datacfg.dat"}), "y");
    // A new resolver is needed: r has already listed SIGNALS and would not see the file just
    // written there.
    io::PathResolver fresh(io::systemFileSystem());
    EXPECT_EQ(fresh.resolve(dir.path(), {"t0002", "SIGNALS", "datacfg.dat"}), dir.at({"t0002", "SIGNALS", "datacfg.dat"}));
}

TEST(Paths, ResolverListsAFolderOnceAndLearnsNewFiles) {
    if (!io::systemFileSystem().caseSensitive()) GTEST_SKIP();
    TempDir dir;
    writeFile(dir.at({"d", "sh600000.dat"}), "");
    FaultyFileSystem fs;
    io::PathResolver r(fs);
    const std::string d = dir.at({"d"});
    // Fifty names that are not in the folder cost one listing together; a miss does not cause
    // another look at the disk.
    for (int i = 0; i < 50; ++i) (void)r.resolveChild(d, "SZ" + std::to_string(i) + ".Dat");
    EXPECT_EQ(fs.calls(Op::List), 1);
    EXPECT_EQ(r.resolveChild(d, "SH600000.Dat"), dir.at({"d", "sh600000.dat"}));
    writeFile(dir.at({"d", "sz000001.dat"}), "");
    // The folder was listed before this file existed. Whoever creates a file has to tell the
    // resolver, or the lookup below would give back the spelling asked for, SZ000001.Dat, which is
    // not the name on disk.
    r.remember(d, "sz000001.dat");
    EXPECT_EQ(r.resolveChild(d, "SZ000001.Dat"), dir.at({"d", "sz000001.dat"}));
}

TEST(FileSeam, FileExistsIsFalseForFoldersAndMissingPaths) {
    TempDir dir;
    writeFile(dir.at({"f"}), "abc");
    auto& fs = io::systemFileSystem();
    EXPECT_TRUE(io::FileExists(fs, dir.at({"f"})));
    EXPECT_FALSE(io::FileExists(fs, dir.path()));
    EXPECT_FALSE(io::FileExists(fs, dir.at({"missing"})));
    // A path that goes on below a regular file counts as missing too.
    EXPECT_FALSE(io::FileExists(fs, dir.at({"f", "below-a-file"})));
}

TEST(FileSeam, ReadAllReadsWholeFilesAndReportsFolders) {
    TempDir dir;
    // Large enough that one small buffer would not hold it, and with a NUL inside, so that a read
    // which stops at a NUL or after its first block gives a different string.
    std::string big(300000, 'x');
    big[12345] = '\0';
    writeFile(dir.at({"big"}), big);
    auto& fs = io::systemFileSystem();
    EXPECT_EQ(fs.readAll(dir.at({"big"})).value(), big);
    EXPECT_EQ(fs.readAll(dir.path()).error().code, io::ErrorCode::IsDirectory);
    EXPECT_EQ(fs.readAll(dir.at({"missing"})).error().code, io::ErrorCode::NotFound);
    // A missing file in a folder that exists is NotFound; when the folder itself is missing the
    // code is PathNotFound.
    EXPECT_EQ(fs.readAll(dir.at({"nofolder", "x"})).error().code, io::ErrorCode::PathNotFound);
}

TEST(Save, ReplacesTheOldFileAndLeavesNoTemporaryFile) {
    TempDir dir;
    writeFile(dir.at({"SH600000.Dat"}), "old");
    auto& fs = io::systemFileSystem();
    ASSERT_TRUE(io::saveFileAtomically(fs, dir.at({"SH600000.Dat"}), "new contents"));
    EXPECT_EQ(readFile(dir.at({"SH600000.Dat"})), "new contents");
    // Covers two edges at once: there is no old file to replace, and the contents are empty. An
    // empty file must still appear.
    ASSERT_TRUE(io::saveFileAtomically(fs, dir.at({"new.Dat"}), ""));
    EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"SH600000.Dat", "new.Dat"}));
}

TEST(Save, AFailureAtAnyStepLeavesTheOldFileAsItWas) {
    struct Case {
        Op op;
        io::SaveStep step;
    };
    // Each row makes the first call of one operation fail and names the step the save has to
    // report for it, in the order a save goes through them.
    const Case cases[] = {{Op::OpenWrite, io::SaveStep::CreateTemporary},
                          {Op::Write, io::SaveStep::Write},
                          {Op::Flush, io::SaveStep::Flush},
                          {Op::Close, io::SaveStep::Close},
                          {Op::Rename, io::SaveStep::Replace}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string target = dir.at({"SH600000.Dat"});
        writeFile(target, "old bytes");
        FaultyFileSystem fs;
        fs.failNth(c.op, 1, io::ErrorCode::DiskFull);
        auto r = io::saveFileAtomically(fs, target, std::string(4096, 'n'));
        ASSERT_FALSE(r) << static_cast<int>(c.op);
        EXPECT_EQ(r.error().step, c.step);
        // The error carries the target's path, even where the failing call was made on the
        // temporary file.
        EXPECT_EQ(r.error().error.path, target);
        EXPECT_EQ(readFile(target), "old bytes");
        // Cleaning up is part of failing: whichever step fails, the temporary file must be gone as
        // well.
        EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"SH600000.Dat"}) << "temporary file left behind";
    }
}

TEST(Save, AFileHeldByAnotherProgramIsTriedAgainForAboutASecond) {
    // One try at once, then one more after each wait in the table.
    const int tries = 1 + static_cast<int>(std::size(io::kHeldOpenWaitsMs));
    struct Case {
        const char* what;
        io::ErrorCode code;
        bool everyTry;   // else only the first
        bool saved;
        // Renames expected in all, the first try included.
        int renames;
    };
    const Case cases[] = {
        {"let go after the first try", io::ErrorCode::HeldOpen, false, true, 2},
        {"held throughout", io::ErrorCode::HeldOpen, true, false, tries},
        {"no permission: not tried again", io::ErrorCode::AccessDenied, true, false, 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string target = dir.at({"SH600000.Dat"});
        writeFile(target, "old bytes");
        FaultyFileSystem fs;
        // failPath fails every rename whose path matches, so the file stays held; failNth fails
        // the first one alone, so the second try gets through.
        if (c.everyTry) fs.failPath(Op::Rename, "SH600000", c.code);
        else fs.failNth(Op::Rename, 1, c.code);
        const auto started = std::chrono::steady_clock::now();
        auto r = io::saveFileAtomically(fs, target, "new");
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(r.has_value(), c.saved) << c.what;
        EXPECT_EQ(fs.calls(Op::Rename), c.renames) << c.what;
        EXPECT_EQ(readFile(target), c.saved ? "new" : "old bytes") << c.what;
        EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"SH600000.Dat"}) << c.what;
        if (!c.saved) {
            EXPECT_EQ(r.error().step, io::SaveStep::Replace) << c.what;
            EXPECT_EQ(r.error().error.code, c.code) << c.what;
        }
        // Only a save that used up all its tries has sat through every wait, so only there must a
        // second have passed. The steady clock keeps a change of the system time out of the
        // measurement.
        if (c.renames == tries) {
            EXPECT_GE(took, std::chrono::milliseconds(1000)) << c.what;
        }
    }
}

TEST(Save, AMissingFolderFailsAtCreation) {
    TempDir dir;
    auto r = io::saveFileAtomically(io::systemFileSystem(), dir.at({"gone", "SH600000.Dat"}), "x");
    ASSERT_FALSE(r);
    // The save does not make the missing folder; it stops at its first step.
    EXPECT_EQ(r.error().step, io::SaveStep::CreateTemporary);
    EXPECT_EQ(r.error().error.code, io::ErrorCode::PathNotFound);
    EXPECT_EQ(io::errorNumber(r.error().error), 76);
}

TEST(SavePool, EachTicketGetsItsOwnResultAndTheEndWaitsForEverySave) {
    TempDir dir;
    FaultyFileSystem fs;
    // Spoils one of the eight saves, at its last step, so that one failure can be seen to stay
    // with its own ticket.
    fs.failPath(Op::Rename, "f3.Dat", io::ErrorCode::DiskFull);
    std::vector<io::SavePool::Ticket> tickets;
    {
        io::SavePool pool(fs, 3);
        EXPECT_EQ(pool.threads(), 3u);
        // Eight saves on three threads, so some must wait for their turn. Length and letter both
        // depend on i (f2 is 1002 times 'c'), so an image handed to the wrong ticket would show.
        for (int i = 0; i < 8; ++i)
            tickets.push_back(pool.start(dir.at({"f" + std::to_string(i) + ".Dat"}),
                                         std::string(1000 + i, 'a' + i)));
        // Collected last first: each result and image belongs to its own ticket.
        for (int i = 5; i >= 2; --i) {
            auto done = pool.collect(tickets[static_cast<std::size_t>(i)]);
            EXPECT_EQ(done.path, dir.at({"f" + std::to_string(i) + ".Dat"}));
            EXPECT_EQ(done.image, std::string(1000 + i, 'a' + i));
            EXPECT_EQ(done.result.has_value(), i != 3) << i;
            if (i == 3) {
                EXPECT_EQ(done.result.error().step, io::SaveStep::Replace);
            }
        }
        // Eight started less four collected. A save counts until it is collected, whether or not
        // it has already finished, so the number does not depend on timing.
        EXPECT_EQ(pool.outstanding(), 4u);
    }  // f0, f1, f6, f7 never collected: still written before the pool is gone
    for (int i = 0; i < 8; ++i) {
        if (i == 3) continue;
        EXPECT_EQ(readFile(dir.at({"f" + std::to_string(i) + ".Dat"})),
                  std::string(1000 + i, 'a' + i))
            << i;
    }
    // Eight files less f3, whose temporary must be gone too.
    EXPECT_EQ(listNames(dir.path()).size(), 7u) << "temporary file left behind";
    // At least two threads, even on a machine that reports a single processor.
    EXPECT_GE(io::SavePool::machineThreads(), 2u);
}

TEST(FileSeam, ReadAllAtMostRefusesALongerFileWithoutReadingIt) {
    TempDir dir;
    writeFile(dir.at({"f"}), std::string(100, 'x'));
    auto& real = io::systemFileSystem();
    FaultyFileSystem faulty;  // the seam's own way, through stat and readAll
    // The limit is inclusive: 100 bytes pass at 100 and are refused at 99. The cast gives both
    // pointers one type, which the braced list needs.
    for (io::FileSystem* fs : {&real, static_cast<io::FileSystem*>(&faulty)}) {
        EXPECT_EQ(fs->readAllAtMost(dir.at({"f"}), 100).value(), std::string(100, 'x'));
        EXPECT_EQ(fs->readAllAtMost(dir.at({"f"}), 99).error().code, io::ErrorCode::TooLarge);
        EXPECT_EQ(fs->readAllAtMost(dir.path(), 99).error().code, io::ErrorCode::IsDirectory);
        EXPECT_EQ(fs->readAllAtMost(dir.at({"missing"}), 99).error().code, io::ErrorCode::NotFound);
    }
    // One read each for the file within the limit, the folder and the missing path. The longer
    // file is turned away by its size from stat, before any of it is read.
    EXPECT_EQ(faulty.calls(Op::ReadAll), 3);  // not for the file over the limit
}

#ifndef _WIN32
// The rename puts the temporary file, with its own mode, in the target's place, so the old mode
// has to be carried over to it. 0444 also shows that a read-only file can be replaced: a rename
// needs write access to the folder, not to the file.
TEST(Save, AReplacedFileKeepsItsModeBits) {
    for (const auto mode : {std::filesystem::perms(0600), std::filesystem::perms(0640),
                            std::filesystem::perms(0444), std::filesystem::perms(0751)}) {
        TempDir dir;
        const std::string target = dir.at({"SH600000.Dat"});
        writeFile(target, "old");
        std::filesystem::permissions(fsPath(target), mode);
        ASSERT_TRUE(io::saveFileAtomically(io::systemFileSystem(), target, "new"));
        EXPECT_EQ(readFile(target), "new");
        EXPECT_EQ(std::filesystem::status(fsPath(target)).permissions(), mode)
            << static_cast<int>(mode);
    }
}
#endif

TEST(Temporaries, NamesCarryTheWriterAndOnlyOurExactFormIsRecognised) {
    const std::string temp = io::temporaryPath("/d/SH600000.Dat");
    const std::string prefix =
        "/d/SH600000.Dat.tdx2dzh-" + std::to_string(io::currentProcessId()) + "-";
    EXPECT_TRUE(temp.starts_with(prefix) && temp.ends_with(".tmp")) << temp;
    // substr(3) drops "/d/", as temporaryWriter takes a bare file name.
    EXPECT_EQ(io::temporaryWriter(temp.substr(3)), io::currentProcessId());
    // Asking twice for the same target gives two names, so two saves of one file in this process
    // do not share a temporary.
    EXPECT_NE(io::temporaryPath("/d/SH600000.Dat"), temp);

    struct Case {
        const char* name;
        // The process number in the name, or nothing when the name is not exactly of our form. The
        // sweep deletes by this answer, so a name in doubt must give nothing.
        std::optional<std::uint64_t> writer;
    };
    // The writer is a number other than 0, with no leading zero, that has to fit its type: the one
    // of 23 digits is refused, not wrapped round to some other process. The serial may be 0 and
    // may have 20 digits, but not 21. Letter case counts in both the infix and the ending.
    const Case cases[] = {
        {"SH600000.Dat.tdx2dzh-4242-17.tmp", 4242},
        {"题材.str.tdx2dzh-1-0.tmp", 1},
        {"a.tdx2dzh-1.tdx2dzh-77-3.tmp", 77},  // the last infix counts
        {"x.tdx2dzh-4294967295-12345678901234567890.tmp", 4294967295u},
        {".tdx2dzh-4242-17.tmp", std::nullopt},  // no name before it
        {"SH600000.Dat.tdx2dzh-04242-17.tmp", std::nullopt},
        {"SH600000.Dat.tdx2dzh-0-17.tmp", std::nullopt},
        {"SH600000.Dat.tdx2dzh-4242-.tmp", std::nullopt},
        {"SH600000.Dat.tdx2dzh--17.tmp", std::nullopt},
        {"SH600000.Dat.tdx2dzh-4242-17-1.tmp", std::nullopt},
        {"SH600000.Dat.tdx2dzh-42a-17.tmp", std::nullopt},
        {"SH600000.Dat.tdx2dzh-4242-17.TMP", std::nullopt},
        {"SH600000.Dat.tdx2dzh-4242-17.tmp.bak", std::nullopt},
        {"SH600000.Dat.tdx2dzh-4242 -17.tmp", std::nullopt},
        {"SH600000.Dat.TDX2DZH-4242-17.tmp", std::nullopt},
        {"SH600000.Dat.tdx2dzh-99999999999999999999999-1.tmp", std::nullopt},
        {"SH600000.Dat.tdx2dzh-1-123456789012345678901.tmp", std::nullopt},
        {"SH600000.Dat", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(io::temporaryWriter(c.name), c.writer) << c.name;
}

TEST(Temporaries, TheSweepRemovesOnlyOurFilesWhoseWriterIsGone) {
    TempDir dir;
    const std::string self = std::to_string(io::currentProcessId());
    // Each name fails one condition of the sweep. The two with writer 1001, which is not running,
    // are kept for their form alone: one ends in .TMP, the other has no serial.
    const std::vector<std::string> kept = {
        "SH600000.Dat",
        "SH600000.Dat.tdx2dzh-" + self + "-1.tmp",  // this process's own
        "SH600001.Dat.tdx2dzh-2001-1.tmp",          // its writer still runs
        "SH600002.Dat.tdx2dzh-1001-1.TMP",
        "SH600003.Dat.tdx2dzh-1001.tmp",
        "notes.tmp",
    };
    const std::vector<std::string> stale = {"SH600004.Dat.tdx2dzh-1001-1.tmp",
                                            "SH600004.Dat.tdx2dzh-1001-2.tmp",
                                            "题材.str.tdx2dzh-1002-9.tmp"};
    for (const auto& n : kept) writeFile(dir.at({n}), "x");
    for (const auto& n : stale) writeFile(dir.at({n}), "x");
    // Its name is of our form and its writer is gone, yet it must stay, since only files are
    // swept.
    std::filesystem::create_directories(
        fsPath(dir.at({"SH600005.Dat.tdx2dzh-1001-1.tmp"})));  // a folder
    // Records whom the sweep asks about, for the check on this process's own number below.
    std::vector<std::uint64_t> asked;
    const auto running = [&](std::uint64_t pid) {
        asked.push_back(pid);
        return pid == 2001;
    };
    const io::SweepResult r =
        io::removeStaleTemporaries(io::systemFileSystem(), dir.path(), running);
    EXPECT_EQ(r.removed, 3u);
    EXPECT_EQ(r.failed, 0u);
    std::vector<std::string> want = kept;
    want.push_back("SH600005.Dat.tdx2dzh-1001-1.tmp");
    // The folder joins the list out of order, and the names on disk are compared in sorted byte
    // order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listNames(dir.path()), want);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), io::currentProcessId()), 0);

    // A removal that fails is counted apart; a folder that cannot be listed is left alone.
    writeFile(dir.at({stale[0]}), "x");
    FaultyFileSystem fs;
    fs.failPath(Op::Remove, stale[0]);
    // The first sweep removed stale[0], so it was written again; now it is the only file left to
    // remove, and its removal fails.
    EXPECT_EQ(io::removeStaleTemporaries(fs, dir.path(), running).failed, 1u);
    EXPECT_EQ(io::removeStaleTemporaries(fs, dir.at({"missing"}), running).removed, 0u);
}

#ifdef __linux__
// Which processes count as a writer of ours: the system is asked, not guessed.
TEST(Temporaries, OnlyARunningProcessOfOursCountsAsAWriter) {
    // Each child writes one byte here once its name is set, and the parent waits for that byte.
    // Without it the parent could look before the child has its new name.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Forks a process that sleeps until it is killed and returns its number to the parent. With a
    // null name the child keeps the one it inherits from this program.
    const auto child = [&](const char* name) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (name) ::prctl(PR_SET_NAME, name);
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            ::pause();
            ::_exit(0);
        }
        char c;
        (void)!::read(ready[0], &c, 1);
        return pid;
    };
    const pid_t ours = child("tdx2dzh-cli");
    const pid_t other = child(nullptr);  // named as this test program
    EXPECT_TRUE(io::isOurProcessRunning(static_cast<std::uint64_t>(ours)));
    EXPECT_FALSE(io::isOurProcessRunning(static_cast<std::uint64_t>(other)));
    // The wait matters as much as the kill: a killed child that nobody has waited for still holds
    // its process number, and the check after the loop could find it.
    for (pid_t p : {ours, other}) {
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
    }
    EXPECT_FALSE(io::isOurProcessRunning(static_cast<std::uint64_t>(ours)));
    // Too large for a 32-bit process number: cut down to 32 bits it would become 0, so it has to
    // be refused before any such conversion.
    EXPECT_FALSE(io::isOurProcessRunning(std::uint64_t{1} << 40));
    // To kill(), 0 means the caller's own process group and not a process, so it must not count as
    // a running writer.
    EXPECT_FALSE(io::isOurProcessRunning(0));
    ::close(ready[0]);
    ::close(ready[1]);
}
#endif
