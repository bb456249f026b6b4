#include <gtest/gtest.h>

#include "io/paths.h"
#include "io/save.h"
#include "io/save_pool.h"
#include "test_support.h"

using namespace testing_support;
using Op = FaultyFileSystem::Op;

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
    EXPECT_EQ(r.resolve(dir.path(), {"nothere", "signals"}), dir.at({"nothere", "signals"}));
    // The exact spelling wins when both exist.
    writeFile(dir.at({"t0002", "SIGNALS", "datacfg.dat"}), "y");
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
    for (int i = 0; i < 50; ++i) (void)r.resolveChild(d, "SZ" + std::to_string(i) + ".Dat");
    EXPECT_EQ(fs.calls(Op::List), 1);
    EXPECT_EQ(r.resolveChild(d, "SH600000.Dat"), dir.at({"d", "sh600000.dat"}));
    writeFile(dir.at({"d", "sz000001.dat"}), "");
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
    EXPECT_FALSE(io::FileExists(fs, dir.at({"f", "below-a-file"})));
}

TEST(FileSeam, ReadAllReadsWholeFilesAndReportsFolders) {
    TempDir dir;
    std::string big(300000, 'x');
    big[12345] = '\0';
    writeFile(dir.at({"big"}), big);
    auto& fs = io::systemFileSystem();
    EXPECT_EQ(fs.readAll(dir.at({"big"})).value(), big);
    EXPECT_EQ(fs.readAll(dir.path()).error().code, io::ErrorCode::IsDirectory);
    EXPECT_EQ(fs.readAll(dir.at({"missing"})).error().code, io::ErrorCode::NotFound);
    EXPECT_EQ(fs.readAll(dir.at({"nofolder", "x"})).error().code, io::ErrorCode::PathNotFound);
}

TEST(Save, ReplacesTheOldFileAndLeavesNoTemporaryFile) {
    TempDir dir;
    writeFile(dir.at({"SH600000.Dat"}), "old");
    auto& fs = io::systemFileSystem();
    ASSERT_TRUE(io::saveFileAtomically(fs, dir.at({"SH600000.Dat"}), "new contents"));
    EXPECT_EQ(readFile(dir.at({"SH600000.Dat"})), "new contents");
    ASSERT_TRUE(io::saveFileAtomically(fs, dir.at({"new.Dat"}), ""));
    EXPECT_EQ(listNames(dir.path()), (std::vector<std::string>{"SH600000.Dat", "new.Dat"}));
}

TEST(Save, AFailureAtAnyStepLeavesTheOldFileAsItWas) {
    struct Case {
        Op op;
        io::SaveStep step;
    };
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
        EXPECT_EQ(r.error().error.path, target);
        EXPECT_EQ(readFile(target), "old bytes");
        EXPECT_EQ(listNames(dir.path()), std::vector<std::string>{"SH600000.Dat"}) << "temporary file left behind";
    }
}

TEST(Save, AMissingFolderFailsAtCreation) {
    TempDir dir;
    auto r = io::saveFileAtomically(io::systemFileSystem(), dir.at({"gone", "SH600000.Dat"}), "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, io::SaveStep::CreateTemporary);
    EXPECT_EQ(r.error().error.code, io::ErrorCode::PathNotFound);
    EXPECT_EQ(io::errorNumber(r.error().error), 76);
}

TEST(SavePool, EachTicketGetsItsOwnResultAndTheEndWaitsForEverySave) {
    TempDir dir;
    FaultyFileSystem fs;
    fs.failPath(Op::Rename, "f3.Dat", io::ErrorCode::DiskFull);
    std::vector<io::SavePool::Ticket> tickets;
    {
        io::SavePool pool(fs, 3);
        EXPECT_EQ(pool.threads(), 3u);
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
        EXPECT_EQ(pool.outstanding(), 4u);
    }  // f0, f1, f6, f7 never collected: still written before the pool is gone
    for (int i = 0; i < 8; ++i) {
        if (i == 3) continue;
        EXPECT_EQ(readFile(dir.at({"f" + std::to_string(i) + ".Dat"})),
                  std::string(1000 + i, 'a' + i))
            << i;
    }
    EXPECT_EQ(listNames(dir.path()).size(), 7u) << "temporary file left behind";
    EXPECT_GE(io::SavePool::machineThreads(), 2u);
}
