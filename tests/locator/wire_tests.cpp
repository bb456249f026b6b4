// The gatherer program's output: every text survives the trip; cut or foreign output is an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locator/wire.h"

using locator::WindowInfo;

namespace {

TEST(Wire, RoundTripKeepsEveryCharacter) {
    const std::vector<WindowInfo> windows{
        {0xFFFFFFFFFFFFFFFFull, true, "通达信\t|\\n\r\n", "Afx:\\0", std::string("c:\\a\0b", 6)},
        {0, false, "", "", ""},
        {0x10abc, true, "大智慧 365", "TdxW_MainFrame_Class", "d:\\dzh365\\dzh2.exe"},
    };
    std::string text = locator::wireHeader();
    for (const auto& w : windows) text += locator::wireLine(w);
    text += locator::wireEnd();
    const auto parsed = locator::parseWire(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_EQ(parsed->size(), windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        EXPECT_EQ((*parsed)[i].handle, windows[i].handle);
        EXPECT_EQ((*parsed)[i].visible, windows[i].visible);
        EXPECT_EQ((*parsed)[i].title, windows[i].title);
        EXPECT_EQ((*parsed)[i].className, windows[i].className);
        EXPECT_EQ((*parsed)[i].programFile, windows[i].programFile);
    }
    // Windows line ends are taken as well.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(locator::parseWire(crlf)->size(), windows.size());
}

TEST(Wire, IncompleteOrForeignOutputIsAnError) {
    const std::string header = locator::wireHeader(), end = locator::wireEnd();
    const std::string line = locator::wireLine({1, true, "t", "c", "p"});
    const std::vector<std::string> bad{
        "",
        "hello\n",
        header,                                    // cut before the end line
        header + line.substr(0, line.size() - 1),  // cut inside a line
        header + "1\t1\tt\tc\n" + end,             // a field missing
        header + "1\t1\tt\tc\tp\tx\n" + end,       // a field too many
        header + "zz\t1\tt\tc\tp\n" + end,         // handle not hex
        header + "1\t2\tt\tc\tp\n" + end,          // visible not 0/1
        header + "1\t1\tt\\x\tc\tp\n" + end,       // unknown escape
        header + "1\t1\tt\\\tc\tp\n" + end,        // escape at the end of a field
        header + end + line,                       // more after the end line
    };
    for (const auto& text : bad) EXPECT_FALSE(locator::parseWire(text).has_value()) << text;
    EXPECT_TRUE(locator::parseWire(header + end)->empty());
}

}  // namespace
