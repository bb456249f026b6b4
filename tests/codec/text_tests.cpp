#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/text.h"

TEST(Text, FirstCharsAndCountCountCodePoints) {
    const struct {
        std::string text;
        std::size_t n;
        std::string first;
        std::size_t count;
    } cases[] = {
        {"SH600000\t2019", 8, "SH600000", 13},
        {"测试数据一二三四五", 8, "测试数据一二三四", 9},
        {"a测😀b", 3, "a测😀", 4},
        {"abc", 8, "abc", 3},
        {"abc", 0, "", 3},
        {"", 3, "", 0},
        // Stray continuation bytes count for nothing, stray lead bytes for one each.
        {"x\x80\xBF测试\xC0\xFF"
         "abcdefgh",
         3, "x\x80\xBF测试", 13},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec::firstChars(c.text, c.n), c.first) << c.text;
        EXPECT_EQ(codec::charCount(c.text), c.count) << c.text;
    }
}

TEST(Text, ReplaceAllIsPlainLeftToRightAndCaseSensitive) {
    EXPECT_EQ(codec::replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(codec::replaceAll("a.b.c", ".", ""), "abc");
    EXPECT_EQ(codec::replaceAll("Ab ab", "ab", "x"), "Ab x");
    EXPECT_EQ(codec::replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(codec::replaceAll("x", "x", "xx"), "xx");  // no rescanning of the replacement
}

TEST(Text, SplitKeepsEmptyParts) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(codec::split("a\tb\tc", '\t'), (V{"a", "b", "c"}));
    EXPECT_EQ(codec::split("|a||", '|'), (V{"", "a", "", ""}));
    EXPECT_EQ(codec::split("", '|'), (V{""}));
}

TEST(Text, SplitLinesAtLfWithTheCrsBeforeIt) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(codec::splitLines("a\r\nb\r\n"), (V{"a", "b", ""}));
    EXPECT_EQ(codec::splitLines("a\nb\r\r\nc"), (V{"a", "b", "c"}));           // LF, CR CR LF
    EXPECT_EQ(codec::splitLines("a\rb\r\n\r\n\nd\r"), (V{"a\rb", "", "", "d\r"}));  // a CR inside or at the end stays
    EXPECT_EQ(codec::splitLines("\r\n"), (V{"", ""}));
    EXPECT_EQ(codec::splitLines("a\rb"), (V{"a\rb"}));
    EXPECT_EQ(codec::splitLines(""), (V{""}));
}

TEST(Text, TdxKeyToStockCode) {
    const struct {
        const char* key;
        const char* code;
    } cases[] = {
        {"1_600000", "SH600000"},
        {"0_000001", "SZ000001"},
        {"1_600000\t0_000001", "SH600000\tSZ000001"},  // every occurrence
        {"01_600000", "0SH600000"},  // "1_" first, so this is no Shenzhen key
        {"0_1_", "SZSH"},
        {"2_000001", "2_000001"},
        {"1-600000", "1-600000"},
    };
    for (const auto& c : cases) EXPECT_EQ(codec::tdxKeyToStockCode(c.key), c.code) << c.key;
}
