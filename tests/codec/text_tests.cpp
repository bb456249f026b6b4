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

// Whatever a crafted name holds, what is shown of it is one line that moves no cursor and
// reorders nothing, and an ordinary name comes out as it is.
TEST(Text, PrintableEscapesWhatCouldBreakOrDisguiseALine) {
    const struct {
        std::string name, shown, line;  // printable, printableLine
    } cases[] = {
        // Ordinary names: unchanged, the backslashes of a Windows path too.
        {"日线指标", "日线指标", "日线指标"},
        {"C:\\大智慧\\USERDATA\\SelfData\\SH600000.Dat", "C:\\大智慧\\USERDATA\\SelfData\\SH600000.Dat",
         "C:\\大智慧\\USERDATA\\SelfData\\SH600000.Dat"},
        {"a😀b ~", "a😀b ~", "a😀b ~"},
        {"", "", ""},
        // C0 controls and DEL; TAB kept only in a line of ours.
        {"题材\t字符串", "题材\\x09字符串", "题材\t字符串"},
        {"X\n已撤销\r", "X\\x0A已撤销\\x0D", "X\\x0A已撤销\\x0D"},
        {"\x1B[3A", "\\x1B[3A", "\\x1B[3A"},
        {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        {"\x7F", "\\x7F", "\\x7F"},
        // C1 controls (NEL, CSI), the line and paragraph separators, the bidirectional marks.
        {"a\u0085b\u009B", "a\\u{0085}b\\u{009B}", "a\\u{0085}b\\u{009B}"},
        {"a\u2028b\u2029", "a\\u{2028}b\\u{2029}", "a\\u{2028}b\\u{2029}"},
        {"\u202Atxt.exe\u202E", "\\u{202A}txt.exe\\u{202E}", "\\u{202A}txt.exe\\u{202E}"},
        {"\u2066\u2069\u200E\u200F\u061C", "\\u{2066}\\u{2069}\\u{200E}\\u{200F}\\u{061C}",
         "\\u{2066}\\u{2069}\\u{200E}\\u{200F}\\u{061C}"},
        // Their neighbours stay: U+00A0, U+2027, U+202F, U+2065, U+206A, U+200D.
        {"\u00A0\u2027\u202F\u2065\u206A\u200D", "\u00A0\u2027\u202F\u2065\u206A\u200D",
         "\u00A0\u2027\u202F\u2065\u206A\u200D"},
        // Bytes that are no UTF-8: GBK, stray, overlong, surrogate, beyond U+10FFFF, cut short.
        {"\xC8\xD5\xCF\xDF", "\\xC8\\xD5\\xCF\\xDF", "\\xC8\\xD5\\xCF\\xDF"},
        {"a\x80\xBF", "a\\x80\\xBF", "a\\x80\\xBF"},
        {"\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80\xF5", "\\xF4\\x90\\x80\\x80\\xF5", "\\xF4\\x90\\x80\\x80\\xF5"},
        {"测\xE8\xAF", "测\\xE8\\xAF", "测\\xE8\\xAF"},
        // A C1 control spelled as two bytes that are no UTF-8 of it is escaped byte by byte.
        {"\xC2\x1B", "\\xC2\\x1B", "\\xC2\\x1B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec::printable(c.name), c.shown) << c.shown;
        EXPECT_EQ(codec::printableLine(c.name), c.line) << c.shown;
        // What is shown is shown as it is the next time: escaping twice changes nothing.
        EXPECT_EQ(codec::printable(c.shown), c.shown) << c.shown;
    }
}

TEST(Text, TrimBlanksTakesSpacesAndTabsAtTheEndsOnly) {
    EXPECT_EQ(codec::trimBlanks("  日线 指标\t "), "日线 指标");
    EXPECT_EQ(codec::trimBlanks(" \t "), "");
    EXPECT_EQ(codec::trimBlanks("\u3000题材"), "\u3000题材");  // the ideographic space is part of the name
}
