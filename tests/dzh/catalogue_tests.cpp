/*
 * Checks how the data sets under a SelfData folder are listed, on real files in a temporary
 * folder, and how that folder is found from its root.
 */
#include <gtest/gtest.h>

#include "dzh/dzh.h"
#include "test_support.h"

using namespace testing_support;

TEST(Catalogue, StringSetsFirstThenFoldersAndANameMayExistAsBoth) {
    TempDir dir;
    const std::string selfData = dir.at({"USERDATA", "SelfData"});
    writeFile(selfData + "/A.str", "");
    writeFile(selfData + "/题材.STR", "");
    writeFile(selfData + "/notes.txt", "");
    writeFile(selfData + "/B/SH600000.Dat", "");
    writeFile(selfData + "/A/x.dat", "");
    writeFile(selfData + "/.hidden/x.dat", "");
    auto sets = dzh::listDataSets(io::systemFileSystem(), selfData);
    ASSERT_TRUE(sets);
    std::vector<std::string> got;
    for (auto& s : *sets) got.push_back(s.name + ":" + s.flag());
    // Flag 0 marks a .str file, in either case of the extension, and 1 a folder; notes.txt and
    // .hidden give no entry.
    EXPECT_EQ(got, (std::vector<std::string>{"A:0", "题材:0", "A:1", "B:1"}));
}

TEST(Catalogue, AMissingSelfDataIsAnError) {
    TempDir dir;
    io::PathResolver r(io::systemFileSystem());
    EXPECT_FALSE(dzh::listDataSets(io::systemFileSystem(), dzh::selfDataFolder(r, dir.path())));
}

TEST(Catalogue, FixedPartsAreFoundInAnyCase) {
    // Where the file system ignores case, the lower-case folders would open without the resolver's
    // help and the test would prove nothing.
    if (!io::systemFileSystem().caseSensitive()) GTEST_SKIP();
    TempDir dir;
    writeFile(dir.at({"userdata", "selfdata", "X.str"}), "");
    io::PathResolver r(io::systemFileSystem());
    auto sets = dzh::listDataSets(io::systemFileSystem(), dzh::selfDataFolder(r, dir.path()));
    ASSERT_TRUE(sets);
    EXPECT_EQ(sets->size(), 1u);
}
