// The plan in the settings file: read as a user writes it by hand, changed without touching
// any other line.
#include <gtest/gtest.h>

#include "codec/gbk.h"
#include "settings/settings.h"
#include "sync/plan.h"
#include "test_support.h"

using namespace testing_support;
using syncplan::Pair;

namespace {

TEST(SyncPlan, LinesAsAUserWritesThem) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> lines;
        std::vector<Pair> pairs;
        std::size_t bad;
    };
    const Case cases[] = {
        {"one pair", {{"3", "主力净额"}}, {{3, "主力净额"}}, 0},
        {"two names of one number, blanks around them", {{"5", " 主力流入 | 主力流入备份 "}},
         {{5, "主力流入"}, {5, "主力流入备份"}}, 0},
        {"in the order of the lines", {{"12", "题材"}, {"3", "主力净额"}}, {{12, "题材"}, {3, "主力净额"}}, 0},
        {"a name holding =", {{"7", "a=b"}}, {{7, "a=b"}}, 0},
        {"the same pair twice", {{"3", "甲|甲"}}, {{3, "甲"}}, 0},
        {"no number", {{"主力", "主力净额"}}, {}, 1},
        {"a number too large", {{"65536", "x"}}, {}, 1},
        {"a negative number", {{"-1", "x"}}, {}, 1},
        {"no name", {{"3", ""}}, {}, 1},
        {"only separators", {{"3", "||"}}, {}, 1},
    };
    for (const Case& c : cases) {
        const syncplan::Plan plan = syncplan::planFromEntries(c.lines);
        EXPECT_EQ(plan.pairs, c.pairs) << c.what;
        EXPECT_EQ(plan.badLines.size(), c.bad) << c.what;
    }
    EXPECT_EQ(syncplan::parsePair("3=主力净额"), (Pair{3, "主力净额"}));
    EXPECT_EQ(syncplan::parsePair(" 03 = 主力 "), (Pair{3, "主力"}));
    for (const char* bad : {"3", "=x", "x=y", "3=", "3=a|b", "99999=x"})
        EXPECT_FALSE(syncplan::parsePair(bad)) << bad;
}

TEST(SyncPlan, AddingAndRemovingKeepsEveryOtherLineOfTheSettingsFile) {
    TempDir dir;
    const std::string path = dir.at({"setup.ini"});
    // As the window and a user left it: the window's section, a comment, CR LF lines, GBK.
    const std::string before = codec::utf8ToGbk(
        "[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=C:\\new_tdx\r\n大智慧目录=D:\\dzh\r\n"
        "; 我的同步计划\r\n[同步计划]\r\n3=主力净额\r\n");
    writeFile(path, before);
    io::FileSystem& fs = io::systemFileSystem();

    ASSERT_TRUE(syncplan::addPair(fs, path, {5, "主力流入"}));
    ASSERT_TRUE(syncplan::addPair(fs, path, {3, "主力净额2"}));
    ASSERT_TRUE(syncplan::addPair(fs, path, {3, "主力净额"}));  // already there
    EXPECT_EQ(syncplan::readPlan(fs, path).pairs,
              (std::vector<Pair>{{3, "主力净额"}, {3, "主力净额2"}, {5, "主力流入"}}));
    // The window stores a folder: the plan stays.
    ASSERT_TRUE(settings::writeIniValue(fs, path, settings::kAppTitle, settings::kTdxFolderKey, "E:\\tdx"));
    EXPECT_EQ(syncplan::readPlan(fs, path).pairs.size(), 3u);

    ASSERT_TRUE(syncplan::removePair(fs, path, {5, "主力流入"}));
    ASSERT_TRUE(syncplan::removePair(fs, path, {3, "主力净额2"}));
    ASSERT_TRUE(syncplan::removePair(fs, path, {9, "没有"}));
    EXPECT_EQ(syncplan::readPlan(fs, path).pairs, (std::vector<Pair>{{3, "主力净额"}}));
    ASSERT_TRUE(settings::writeIniValue(fs, path, settings::kAppTitle, settings::kTdxFolderKey, "C:\\new_tdx"));
    EXPECT_EQ(readFile(path), before);

    // A plan in a file that is not there yet: the file is made with the section alone.
    const std::string fresh = dir.at({"fresh.ini"});
    ASSERT_TRUE(syncplan::addPair(fs, fresh, {1, "日线"}));
    EXPECT_EQ(readFile(fresh), codec::utf8ToGbk("[同步计划]\r\n1=日线\r\n"));
}

}  // namespace
