#include <gtest/gtest.h>

#include <string>

#include "codec/gbk.h"

namespace {

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

struct GbkPair {
    const char* utf8;
    std::string gbk;
};

}  // namespace

TEST(Gbk, ChineseTextRoundTrips) {
    const GbkPair cases[] = {
        {"测试", bytes({0xB2, 0xE2, 0xCA, 0xD4})},
        {"你好", bytes({0xC4, 0xE3, 0xBA, 0xC3})},
        {"利好", bytes({0xC0, 0xFB, 0xBA, 0xC3})},
        {"SH600000 利好", "SH600000 " + bytes({0xC0, 0xFB, 0xBA, 0xC3})},
        {"A测B", "A" + bytes({0xB2, 0xE2}) + "B"},
        // ASCII runs of more than eight bytes between characters.
        {"利SH600000|0|12|好x", bytes({0xC0, 0xFB}) + "SH600000|0|12|" + bytes({0xBA, 0xC3}) + "x"},
        {"，。", bytes({0xA3, 0xAC, 0xA1, 0xA3})},  // full-width punctuation
        {"€", bytes({0x80})},                       // single byte in code page 936
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        const auto enc = codec::encodeGbk(c.utf8);
        EXPECT_EQ(enc.bytes, c.gbk);
        EXPECT_TRUE(enc.allEncoded);
        const auto dec = codec::decodeGbk(c.gbk);
        EXPECT_EQ(dec.text, c.utf8);
        EXPECT_TRUE(dec.allValid);
    }
    EXPECT_EQ(codec::gbkToUtf8(bytes({0xB2, 0xE2, 0xCA, 0xD4})), "测试");
    EXPECT_EQ(codec::utf8ToGbk("你好"), bytes({0xC4, 0xE3, 0xBA, 0xC3}));
}

TEST(Gbk, NulAndControlBytesPassThrough) {
    const std::string raw("A\0\r\n\x7F", 5);
    EXPECT_EQ(codec::decodeGbk(raw).text, raw);
    EXPECT_EQ(codec::encodeGbk(raw).bytes, raw);
}

TEST(Gbk, EveryPairIsACharacterThatRoundTrips) {
    // As in code page 936 on Windows, every lead/trail pair is one character (the user-defined
    // areas and free places are private-use characters), and it encodes back to the same two
    // bytes: a file read and written back keeps its bytes.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string pair = bytes({lead, trail});
            const auto dec = codec::decodeGbk(pair);
            ASSERT_TRUE(dec.allValid) << std::hex << lead << ' ' << trail;
            const auto enc = codec::encodeGbk(dec.text);
            ASSERT_TRUE(enc.allEncoded) << std::hex << lead << ' ' << trail;
            ASSERT_EQ(enc.bytes, pair) << std::hex << lead << ' ' << trail;
        }
    }
}

TEST(Gbk, PrivateUsePlacesAsOnWindows) {
    const struct {
        std::string gbk;
        const char* utf8;
    } cases[] = {
        {bytes({0xAA, 0xA1}), "\uE000"},  // first user-defined area
        {bytes({0xAF, 0xFE}), "\uE233"},
        {bytes({0xF8, 0xA1}), "\uE234"},  // second
        {bytes({0xFE, 0xFE}), "\uE4C5"},
        {bytes({0xA1, 0x40}), "\uE4C6"},  // third, with trail bytes below 0xA1
        {bytes({0xA1, 0x80}), "\uE505"},
        {bytes({0xA7, 0xA0}), "\uE765"},
        {bytes({0xA2, 0xAB}), "\uE766"},  // free places in the standard rows, in code order
        {bytes({0xD7, 0xFA}), "\uE810"},
        {bytes({0xFE, 0x50}), "\uE815"},
        {bytes({0xFE, 0xA0}), "\uE864"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec::decodeGbk(c.gbk).text, c.utf8);
        EXPECT_EQ(codec::encodeGbk(c.utf8).bytes, c.gbk);
    }
}

TEST(Gbk, InvalidBytesBecomeOneReplacementEachAndResync) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {bytes({0xB2}), fffd},                     // truncated at the end
        {"ab" + bytes({0xB2}), "ab" + fffd},       // truncated after ASCII
        {bytes({0xB2, 0x30}) + "1", fffd + "01"},  // trail byte out of range: digit kept
        {bytes({0xB2, 0x7F}), fffd + "\x7F"},      // 0x7F is never a trail byte
        {bytes({0xFF}) + "x", fffd + "x"},         // 0xFF is never a lead byte
        {bytes({0xB2, 0xB2, 0xE2}), "膊" + fffd},  // B2B2 is 膊, then a lone lead byte
        {bytes({0xFF, 0xC4, 0xE3}), fffd + "你"},  // resync on the next lead byte
        {bytes({0xC4, 0xE3, 0xFF, 0xBA, 0xC3}), "你" + fffd + "好"},
        {bytes({0xC4, 0xE3}) + "abcdefgh" + bytes({0xB2}), "你abcdefgh" + fffd},
    };
    for (const auto& c : cases) {
        const auto dec = codec::decodeGbk(c.in);
        EXPECT_FALSE(dec.allValid);
        EXPECT_EQ(dec.text, c.out);
    }
}

TEST(Gbk, CharactersWithoutGbkFormBecomeQuestionMarks) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a😀b", "a?b"},                                       // outside the BMP
        {"한", "?"},                                            // Hangul syllable: no GBK form
        {"\xC3\x28", "?("},                                     // broken UTF-8: one per bad byte
        {"\xE6\xB5", "??"},                                     // truncated UTF-8
        {"\xC0\xAF", "??"},                                     // overlong '/'
        {"\xED\xA0\x80", "???"},                                // UTF-8 of a surrogate
        {"测\xFF试", bytes({0xB2, 0xE2}) + "?" + bytes({0xCA, 0xD4})},
    };
    for (const auto& c : cases) {
        const auto enc = codec::encodeGbk(c.in);
        EXPECT_FALSE(enc.allEncoded) << c.in;
        EXPECT_EQ(enc.bytes, c.out) << c.in;
    }
    // A literal question mark is an ordinary character.
    EXPECT_TRUE(codec::encodeGbk("?").allEncoded);
}

TEST(Gbk, CutNeverSplitsATwoByteCharacter) {
    const std::string s = "A" + bytes({0xB2, 0xE2, 0xCA, 0xD4}) + "B";  // A测试B
    const struct {
        std::size_t max;
        std::size_t expect;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 5}, {6, 6}, {100, 6}};
    for (const auto& c : cases) EXPECT_EQ(codec::cutGbkAtCharBoundary(s, c.max).size(), c.expect) << c.max;

    // A trail byte in the lead range (B2B2) is still a trail byte: only a forward walk knows.
    const std::string pairs = bytes({0xB2, 0xB2, 0xB2, 0xB2, 0xB2});
    EXPECT_EQ(codec::cutGbkAtCharBoundary(pairs, 3).size(), 2u);
    EXPECT_EQ(codec::cutGbkAtCharBoundary(pairs, 4).size(), 4u);
    // A trail byte in the ASCII range: B241 is one character.
    EXPECT_EQ(codec::cutGbkAtCharBoundary(bytes({0xB2, 0x41, 0x41}), 1).size(), 0u);
    EXPECT_EQ(codec::cutGbkAtCharBoundary(bytes({0xB2, 0x41, 0x41}), 2).size(), 2u);
}
