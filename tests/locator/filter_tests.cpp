// The running-program filter: each exclusion, the order of the tests, the item form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locator/filter.h"

using locator::findAllApps;
using locator::Target;
using locator::WindowInfo;

namespace {

// Feeds findAllApps hand-built windows and checks which come back, in what order and with which
// text and folder. This baseline window passes every test for Target::Tongdaxin, so a test changes
// one field, or passes another title or path, and knows that change decided the result. No real
// windows are involved: the filter sees only the handle, visibility, title, class name and program
// file given here. The last test checks the string helpers on their own, including NUL bytes and
// broken UTF-8.
WindowInfo tdx(std::string title = "通达信金融终端",
               std::string program = "D:\\New Tdx\\TdxW.exe") {
    return {0x100, true, std::move(title), "TdxW_MainFrame_Class", std::move(program)};
}

// Reduces the items to their texts, in list order, so one EXPECT_EQ checks content, count and
// order together.
std::vector<std::string> texts(const std::vector<locator::RunningProgramItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.text);
    return out;
}

struct DropCase {
    const char* why;
    WindowInfo window;
};

TEST(Filter, EachExclusionDropsAnOtherwiseListedWindow) {
    const WindowInfo good = tdx();
    // The unchanged window has to be listed first; otherwise the empty results below would prove
    // nothing.
    ASSERT_EQ(findAllApps(std::vector{good}, Target::Tongdaxin).size(), 1u);
    // Works on a copy of good, so no change carries over into the next case.
    auto with = [&](auto change) {
        WindowInfo w = good;
        change(w);
        return w;
    };
    // Class words are appended, which leaves the TdxW_MainFrame_Class prefix intact, so only the
    // word can drop the window. Strings with a NUL are built with an explicit length, because the
    // plain constructor would stop at the NUL and give an empty string, repeating the empty-title
    // and no-program cases.
    const std::vector<DropCase> cases{
        {"invisible", with([](WindowInfo& w) { w.visible = false; })},
        {"empty title", with([](WindowInfo& w) { w.title.clear(); })},
        {"title only a NUL", with([](WindowInfo& w) { w.title = std::string("\0abc", 4); })},
        {"title word 下单插件", with([](WindowInfo& w) { w.title = "通达信下单插件"; })},
        {"title word 刷新行情", with([](WindowInfo& w) { w.title = "刷新行情中"; })},
        {"title word 资讯", with([](WindowInfo& w) { w.title = "通达信 资讯"; })},
        {"title word 浏览器", with([](WindowInfo& w) { w.title = "内置浏览器"; })},
        {"title word 任务管理器", with([](WindowInfo& w) { w.title = "任务管理器"; })},
        {"class word, other case", with([](WindowInfo& w) { w.className += "thunderrt6main"; })},
        {"class word ThunderRT6FormDC",
         with([](WindowInfo& w) { w.className += "ThunderRT6FormDC"; })},
        {"class word, upper case", with([](WindowInfo& w) { w.className += "OPUSAPP"; })},
        {"class word cabinetwclass", with([](WindowInfo& w) { w.className += " CabinetwClass"; })},
        {"no program file", with([](WindowInfo& w) { w.programFile.clear(); })},
        {"network path", with([](WindowInfo& w) { w.programFile = "\\\\server\\tdx\\TdxW.exe"; })},
        {"path starts with a digit",
         with([](WindowInfo& w) { w.programFile = "1:\\tdx\\TdxW.exe"; })},
        {"path starts with a NUL",
         with([](WindowInfo& w) { w.programFile = std::string("\0c:\\a.exe", 9); })},
        {"wrong prefix case", with([](WindowInfo& w) { w.className = "tdxw_mainframe_class"; })},
        {"prefix not at the start",
         with([](WindowInfo& w) { w.className = "X TdxW_MainFrame_Class"; })},
        {"own window", with([](WindowInfo& w) { w.handle = 0x4242; })},
    };
    // The own handle 0x4242 is passed for every case, but the baseline has 0x100, so only the "own
    // window" case can be dropped for it.
    for (const auto& c : cases)
        EXPECT_TRUE(findAllApps(std::vector{c.window}, Target::Tongdaxin, 0x4242).empty()) << c.why;
}

TEST(Filter, EveryProgramEndingIsDroppedInAnyLetterCase) {
    // Title and class stay acceptable here, so only the path can drop these windows. The folder
    // part matters: ...\qq\Bin\QQ.exe is dropped, while d:\qq.exe below is kept.
    const char* paths[] = {
        "C:\\kingsoft\\KELSM.EXE",          "c:\\program files\\internet explorer\\iexplore.exe",
        "d:\\360\\360WangPan.exe",          "c:\\k\\kxetray.exe",
        "c:\\x\\Merchandise.exe",           "C:\\Windows\\NOTEPAD.EXE",
        "c:\\Program Files\\VB98\\VB6.EXE", "C:\\WINDOWS\\Explorer.EXE",
        "d:\\liebao\\liebao.exe",           "d:\\tencent\\qq\\Bin\\QQ.exe",
        "d:\\AliWangWang\\AliIM.exe",       "c:\\program files\\360\\360Safe\\360safe.exe",
    };
    for (const char* p : paths)
        EXPECT_TRUE(findAllApps(std::vector{tdx("tdx", p)}, Target::Tongdaxin).empty()) << p;
    // Endings with a folder part need that folder; a name merely ending alike is kept.
    for (const char* p : {"d:\\tools\\mynotepad.exe", "d:\\qq.exe", "d:\\tools\\explorer.exe"})
        EXPECT_EQ(findAllApps(std::vector{tdx("tdx", p)}, Target::Tongdaxin).size(), 1u) << p;
}

TEST(Filter, TitleWordsAreExactClassWordsIgnoreCase) {
    // A title word is compared as it is; only class words and paths are lower-cased.
    WindowInfo w = tdx("通达信");
    // The word counts anywhere in the class name: lower-cased, this contains "opusapp" even with
    // text on both sides.
    w.className = "TdxW_MainFrame_Class_OpusApp_Not";
    EXPECT_TRUE(findAllApps(std::vector{w}, Target::Tongdaxin).empty());
    // The underscore inside Opus_App breaks the word, so the same prefix is listed again.
    w.className = "TdxW_MainFrame_Class_Opus_App";
    EXPECT_EQ(findAllApps(std::vector{w}, Target::Tongdaxin).size(), 1u);
}

TEST(Filter, TargetsTakeTheirOwnClassPrefix) {
    // One list serves both targets. Window 3 fails on the case of its prefix, and window 4 has the
    // right Afx: prefix but is dropped for the class word OpusApp.
    const std::vector<WindowInfo> windows{
        {1, true, "大智慧", "Afx:00400000:b:00010003:00000006:00000000", "d:\\dzh365\\dzh2.exe"},
        {2, true, "通达信", "TdxW_MainFrame_Class", "d:\\tdx\\tdxw.exe"},
        {3, true, "其它", "afx:lower", "d:\\other\\a.exe"},
        {4, true, "Word", "Afx:OpusApp", "d:\\office\\winword.exe"},
    };
    EXPECT_EQ(texts(findAllApps(windows, Target::Dazhihui)),
              (std::vector<std::string>{"大智慧|d:\\dzh365\\dzh2.exe"}));
    EXPECT_EQ(texts(findAllApps(windows, Target::Tongdaxin)),
              (std::vector<std::string>{"通达信|d:\\tdx\\tdxw.exe"}));
}

TEST(Filter, ItemsKeepTheStackingOrder) {
    // Neither the titles nor the paths (c, a, b) are in sorted order, so sorting by either would
    // show. All three share handle 0x100, so merging by handle would show as well.
    const std::vector<WindowInfo> windows{tdx("三", "c:\\c\\3.exe"), tdx("一", "c:\\a\\1.exe"),
                                          tdx("二", "c:\\b\\2.exe")};
    EXPECT_EQ(texts(findAllApps(windows, Target::Tongdaxin)),
              (std::vector<std::string>{"三|c:\\c\\3.exe", "一|c:\\a\\1.exe", "二|c:\\b\\2.exe"}));
}

TEST(Filter, ItemTextAndFolder) {
    struct Case {
        std::string title, program, text, folder;
    };
    // The title is cut to ten characters, not bytes: in "证券分析系统 - 行情" the tenth is 行, so 情 is
    // lost. The folder is the lower-cased path without its last separator, which leaves just "c:"
    // for a program in the drive's root.
    const std::vector<Case> cases{
        {"证券分析系统 - 行情", "d:\\tools\\app\\main.exe",
         "证券分析系统 - 行|d:\\tools\\app\\main.exe", "d:\\tools\\app"},
        // A "|" in the title shows as it is and cannot move the folder.
        {"A|B\\C|D", "D:\\Tdx\\TdxW.exe", "A|B\\C|D|d:\\tdx\\tdxw.exe", "d:\\tdx"},
        {"短", "C:\\TDXW.EXE", "短|c:\\tdxw.exe", "c:"},
        {std::string("行情\0隐藏部分", 4 + 12), "d:\\a\\b.exe", "行情|d:\\a\\b.exe", "d:\\a"},
        {"0123456789ABC", "d:\\Ä\\Ｘ.exe", "0123456789|d:\\ä\\ｘ.exe", "d:\\ä"},
        {"通达信", std::string("d:\\tdx\\tdxw.exe\0junk", 20), "通达信|d:\\tdx\\tdxw.exe",
         "d:\\tdx"},
    };
    for (const auto& c : cases) {
        const auto items = findAllApps(std::vector{tdx(c.title, c.program)}, Target::Tongdaxin);
        // Has to be an ASSERT, since items[0] is read next.
        ASSERT_EQ(items.size(), 1u) << c.text;
        EXPECT_EQ(items[0].text, c.text);
        EXPECT_EQ(items[0].folder, c.folder) << c.text;
        // programFile keeps its letter case and is only cut at the NUL; text and folder are the
        // lower-cased forms.
        EXPECT_EQ(items[0].programFile, std::string(locator::cutAtNul(c.program)));
    }
}

TEST(Filter, Helpers) {
    EXPECT_EQ(locator::cutAtNul(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(locator::cutAtNul("abc"), "abc");
    // × lies between À and Þ in Unicode but has no lower case; adding the usual 0x20 to that whole
    // range would turn it into ÷.
    EXPECT_EQ(locator::toLower("ABC Ĳ ÀÞ×ΑΩЁЯ ＡＺ 大"), "abc Ĳ àþ×αωёя ａｚ 大");
    // The literal is split because a hex escape takes every hex digit after it: "\xffB" would read
    // as one escape.
    EXPECT_EQ(locator::toLower("A\xff"
                               "B\xe5"),
              "a\xff"
              "b\xe5");  // broken bytes kept
    EXPECT_EQ(locator::firstCharacters("一二三", 2), "一二");
    EXPECT_EQ(locator::firstCharacters("ab", 10), "ab");
    // Each of these takes four bytes in UTF-8 and two units in UTF-16, yet counts as one
    // character.
    EXPECT_EQ(locator::firstCharacters("😀😀x", 2), "😀😀");
    EXPECT_EQ(locator::firstCharacters("\xe4\xb8", 1), "\xe4");  // a cut sequence: one byte each
}

}  // namespace
