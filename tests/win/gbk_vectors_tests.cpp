// One table of code page 936 for both builds: the Windows build converts through the Win32 code
// page functions, the Linux build through iconv, and both must give these bytes and texts, so a
// file written on one reads the same on the other.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/gbk.h"

namespace {

// Builds one, two or three bytes by the size of c: U+4E2D gives E4 B8 AD. There is no four-byte
// branch, so c must stay at or below U+FFFF.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Two hex digits make one byte; an odd digit at the end is dropped, and std::stoul throws on a
// pair that doesn't start as a number.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string toHex(const std::string& bytes) {
    std::string out;
    char b[3];
    // The byte must be unsigned here: as a negative char, 0x81 would widen to FFFFFF81 and be cut
    // to "FF" by the three-char buffer.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

// Returns the rest of each line whose first word is kind. A file that can't be opened gives an
// empty list, so each test checks the count before relying on its loop.
std::vector<std::string> tableLines(const char* kind) {
    std::ifstream in(TDX2DZH_TEST_DATA "/gbk/cp936_vectors.txt", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(std::string(kind) + " ")) lines.push_back(line.substr(std::string(kind).size() + 1));
    return lines;
}

TEST(Cp936Table, EveryPairDecodesAndEncodesAsInTheTable) {
    const auto lines = tableLines("pairs");
    // One line for each lead byte from 81 to FE, 126 in all.
    ASSERT_EQ(lines.size(), 0xFEu - 0x81u + 1) << "table missing: " TDX2DZH_TEST_DATA "/gbk/cp936_vectors.txt";
    int wrong = 0;
    for (const auto& line : lines) {
        std::istringstream fields(line);
        std::string leadText;
        fields >> leadText;
        const auto lead = static_cast<unsigned char>(std::stoul(leadText, nullptr, 16));
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            // 7F has no column in the table, so it is skipped before a field is read; otherwise
            // every later code would be matched with the wrong trail byte.
            if (trail == 0x7F) continue;
            std::string codeText;
            ASSERT_TRUE(fields >> codeText) << leadText;
            const auto code = static_cast<char32_t>(std::stoul(codeText, nullptr, 16));
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            const codec::GbkDecodeResult decoded = codec::decodeGbk(pair);
            // Code 0 marks a pair that must be refused. Any other code must decode to that
            // character and encode back to the very same pair.
            const bool ok = code == 0 ? !decoded.allValid
                                      : decoded.allValid && decoded.text == utf8(code) &&
                                            codec::encodeGbk(utf8(code)).bytes == pair;
            // Counts every mismatch but prints only the first 20.
            if (!ok && ++wrong <= 20)
                ADD_FAILURE() << "pair " << toHex(pair) << ": table U+" << codeText << ", decoded "
                              << toHex(decoded.text) << ", encoded back " << toHex(codec::encodeGbk(decoded.text).bytes);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Cp936Table, BrokenSequencesAreRejectedTheSameWay) {
    const auto lines = tableLines("decode");
    ASSERT_GT(lines.size(), 256u);
    for (const auto& line : lines) {
        std::istringstream fields(line);
        std::string bytes, text;
        int valid = 0;
        fields >> bytes >> text >> valid;
        const codec::GbkDecodeResult decoded = codec::decodeGbk(fromHex(bytes));
        // The text is compared even when the input is invalid, so what stands in for broken bytes
        // is fixed too.
        EXPECT_EQ(toHex(decoded.text), text) << bytes;
        EXPECT_EQ(decoded.allValid, valid == 1) << bytes;
    }
}

TEST(Cp936Table, CharactersWithoutAFormBecomeQuestionMarks) {
    const auto lines = tableLines("noform");
    ASSERT_FALSE(lines.empty());
    // Indexed by code point; the ranges below include both ends and must not pass FFFF.
    std::vector<bool> none(0x10000, false);
    for (const auto& line : lines) {
        std::istringstream fields(line);
        std::string first, last;
        fields >> first >> last;
        for (unsigned long c = std::stoul(first, nullptr, 16); c <= std::stoul(last, nullptr, 16); ++c) none[c] = true;
    }
    int wrong = 0;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const codec::GbkEncodeResult encoded = codec::encodeGbk(utf8(c));
        // The flag tells a replacement "?" from a real one. A character with a form must come back
        // unchanged, so a lookalike substitute fails.
        const bool ok = none[c] ? (!encoded.allEncoded && encoded.bytes == "?")
                                : (encoded.allEncoded && codec::decodeGbk(encoded.bytes).text == utf8(c));
        if (!ok && ++wrong <= 20)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned long>(c) << ": table "
                          << (none[c] ? "no form" : "a form") << ", encoded " << toHex(encoded.bytes);
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
