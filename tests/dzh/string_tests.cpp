#include <gtest/gtest.h>

#include "codec/gbk.h"
#include "dzh/dzh.h"
#include "test_support.h"

using namespace testing_support;

namespace {
std::string record(const std::string& codeBytes, const std::string& textBytes) {
    std::string r(256, '\0');
    r.replace(0, codeBytes.size(), codeBytes);
    r.replace(12, textBytes.size(), textBytes);
    return r;
}
std::vector<std::string> entries(const dzh::StringEntryList& l) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < l.size(); ++i) out.push_back(l[i].entryText());
    return out;
}
}  // namespace

TEST(DzhStrings, RecordsReadInFileOrderAndAShortLastPieceIsARecord) {
    std::string three = record("SH600000", codec::utf8ToGbk("利好")) + record("SZ000001", "abc") + record("SH600001", "");
    auto f = dzh::parseStringFile(three);
    ASSERT_EQ(f.entries.size(), 3u);
    EXPECT_EQ(f.entries[0].entryText(), "SH600000\t利好");
    EXPECT_EQ(f.entries[1].entryText(), "SZ000001\tabc");
    EXPECT_EQ(f.entries[2].entryText(), "SH600001\t");
    auto g = dzh::parseStringFile(three.substr(0, 512) + record("SZ000002", "xy").substr(0, 20));
    ASSERT_EQ(g.entries.size(), 3u);
    EXPECT_EQ(g.entries[2].entryText(), "SZ000002\txy");
    EXPECT_TRUE(dzh::parseStringFile("").entries.empty());
    // NUL bytes anywhere in a field are removed.
    EXPECT_EQ(dzh::parseStringFile(record(bytes({'S', 'H', 0, '6'}), bytes({'a', 0, 'b'}))).entries[0].entryText(), "SH6\tab");
    // A lead byte just before the padding is a broken character, as it is before any NUL; text
    // that fills its field to the last byte is kept whole.
    auto broken = dzh::parseStringFile(record("SH600000", bytes({'a', 0xB0})));
    EXPECT_EQ(broken.entries[0].entryText(), "SH600000\ta\xEF\xBF\xBD");
    EXPECT_FALSE(broken.validGbk);
    const std::string full(244, 'x');
    EXPECT_EQ(dzh::parseStringFile(record("SH600000", full)).entries[0].text, full);
    // Fields of every length up to a few words, ending at every place in a word.
    for (std::size_t n = 1; n <= 40; ++n) {
        const std::string text(n, 'y'),
            code = std::string("SH600000XYZW").substr(0, std::min<std::size_t>(n, 12));
        const auto e = dzh::parseStringFile(record(code, text + '\0' + "z")).entries[0];
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.text, text + "z");
    }
}

TEST(DzhStrings, MergeReplacesTheFirstMatchOrPutsANewStockOnTop) {
    dzh::StringEntryList l(dzh::parseStringFile(
        record("SH600000", "old1") + record("SZ000001", "x") + record("SH600000", "old2")));
    EXPECT_TRUE(l.merge("SH600000", "A,1"));
    EXPECT_FALSE(l.merge("SH600009", "N,0"));
    EXPECT_FALSE(l.merge("sh600000", "lower,0"));   // case differs: another stock
    EXPECT_EQ(entries(l), (std::vector<std::string>{"sh600000\tlower,0", "SH600009\tN,0", "SH600000\tA,1", "SZ000001\tx",
                                                    "SH600000\told2"}));
    EXPECT_TRUE(l.merge("SH600009", "N2,0"));
    EXPECT_EQ(entries(l)[1], "SH600009\tN2,0");
}

TEST(DzhStrings, OnlyEightCharacterCodesCanMatch) {
    // An entry's first eight characters hold its TAB when its code is shorter.
    dzh::StringEntryList l(
        dzh::parseStringFile(record("SH60000", "abcdef") + record("SH6000001", "long")));
    EXPECT_FALSE(l.merge("SH60000", "n"));
    EXPECT_TRUE(l.merge("SH600000", "m"));   // first eight characters of "SH6000001\tlong"
    EXPECT_EQ(entries(l), (std::vector<std::string>{"SH60000\tn", "SH60000\tabcdef", "SH600000\tm"}));
    // Prefixes longer than eight bytes: a short code's TAB and Chinese text, a code partly in
    // Chinese.
    const std::string code = "平安AB银行XY";
    dzh::StringEntryList m(dzh::parseStringFile(record("SH6", codec::utf8ToGbk("利好消息多")) +
                                                record(codec::utf8ToGbk(code), "x")));
    EXPECT_TRUE(m.merge("SH6\t利好消息", "t"));
    EXPECT_TRUE(m.merge(code, "y"));
    EXPECT_FALSE(m.merge("平安AB银行X", "z"));
    EXPECT_EQ(entries(m),
              (std::vector<std::string>{"平安AB银行X\tz", "SH6\t利好消息\tt", code + "\ty"}));
}

TEST(DzhStrings, WrittenRecordsHoldCodeAndTextPaddedWithNul) {
    dzh::StringEntryList l;
    l.merge("SH600000", "first");
    l.merge("SZ000001", "abc");
    auto image = dzh::buildStringImage(l);
    ASSERT_EQ(image.bytes.size(), 512u);
    EXPECT_EQ(image.bytes.substr(0, 256), record("SZ000001", "abc"));
    EXPECT_EQ(image.bytes.substr(256), record("SH600000", "first"));
    EXPECT_TRUE(image.cutEntries.empty());
}

TEST(DzhStrings, ManyEntriesAreWrittenInFull) {
    dzh::StringEntryList l;
    for (int i = 0; i < 250; ++i) l.merge("SH" + std::to_string(600000 + i), "t" + std::to_string(i));
    auto image = dzh::buildStringImage(l);
    EXPECT_EQ(image.bytes.size(), 250u * 256u);
    EXPECT_EQ(image.bytes.substr(0, 8), "SH600249");
    EXPECT_EQ(image.bytes.substr(249 * 256, 8), "SH600000");
    // Every one is found again once the list has grown to hold them.
    for (int i = 0; i < 250; ++i)
        EXPECT_TRUE(l.merge("SH" + std::to_string(600000 + i), "u" + std::to_string(i))) << i;
    ASSERT_EQ(l.size(), 250u);
    EXPECT_EQ(l[0].entryText(), "SH600249\tu249");
    EXPECT_EQ(l[249].entryText(), "SH600000\tu0");
}

TEST(DzhStrings, LongValuesAreCutAtACharacterBoundaryWithinTheirField) {
    std::string chinese;
    for (int i = 0; i < 130; ++i) chinese += "股";
    dzh::StringEntryList l;
    l.merge("SH600000", "a" + chinese);          // 1 + 260 bytes
    l.merge("代码很长的股票", "x");               // 14 bytes of code
    auto image = dzh::buildStringImage(l);
    ASSERT_EQ(image.bytes.size(), 512u);
    EXPECT_EQ(image.cutEntries.size(), 2u);
    const std::string code = image.bytes.substr(0, 12);
    EXPECT_EQ(code, codec::utf8ToGbk("代码很长的股") );
    const std::string text = image.bytes.substr(256 + 12, 244);
    std::string expected = "a" + codec::utf8ToGbk(chinese).substr(0, 242);
    expected.resize(244, '\0');
    EXPECT_EQ(text, expected);
    EXPECT_EQ(image.bytes.substr(256, 8), "SH600000");
}

TEST(DzhStrings, UnchangedEntriesKeepTheirStoredBytes) {
    // Bytes that are no GBK, and a NUL inside the code field, survive a rewrite untouched,
    // wherever new entries on top move them; a short last piece comes back as a whole record.
    const std::string odd = record(bytes({'S', 'H', '6', 0, '0'}), bytes({0xFF, 0xFE, 'x', 0x81}));
    const std::string shortLast = record("SH600002", bytes({'k', 0xB0, 0xA1})).substr(0, 15);
    const std::string oddText = record("SH600003", bytes({0x80, 'y', 0, 'z'}));
    dzh::StringEntryList l(
        dzh::parseStringFile(odd + record("SZ000001", "old") + oddText + shortLast));
    EXPECT_TRUE(l.merge("SZ000001", "new"));
    EXPECT_FALSE(l.merge("SZ000009", "top"));
    EXPECT_FALSE(l.merge("SZ000008", "topmost"));
    auto image = dzh::buildStringImage(l);
    ASSERT_EQ(image.bytes.size(), 6u * 256u);
    // The size a run checks against its read limit before it builds anything.
    EXPECT_EQ(dzh::stringImageSize(l), image.bytes.size());
    EXPECT_EQ(image.bytes.substr(0, 256), record("SZ000008", "topmost"));
    EXPECT_EQ(image.bytes.substr(256, 256), record("SZ000009", "top"));
    EXPECT_EQ(image.bytes.substr(512, 256), odd);
    EXPECT_EQ(image.bytes.substr(768, 256), record("SZ000001", "new"));
    EXPECT_EQ(image.bytes.substr(1024, 256), oddText);
    std::string padded = shortLast;
    padded.resize(256, '\0');
    EXPECT_EQ(image.bytes.substr(1280), padded);
    EXPECT_EQ(l[5].entryText(), "SH600002\tk啊");
}
