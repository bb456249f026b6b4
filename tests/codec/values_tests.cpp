#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "codec/values.h"

namespace {

using Bytes4 = std::array<unsigned char, 4>;

float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

std::string hex(const Bytes4& b) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
    return buf;
}

// Fast path and reference must agree, and the text must read back to itself: a record written
// from a text and read again must give the same text, or the merge would add it again. Only the
// four singles just above 1e28 cannot: their text 1e28 reads back as the single below it, whose
// seventh digit is a step finer (an exhaustive run over all singles found no others).
void expectConsistent(float f) {
    const std::string text = codec::FormatValueText(f);
    ASSERT_EQ(text, codec::FormatValueTextReference(f)) << std::hex << bitsOf(f);
    std::string appended = "x";
    codec::appendValueText(appended, f);
    ASSERT_EQ(appended, "x" + text);
    if (!(std::fabs(f) > 1e28f && std::fabs(f) < 1.0000005e28f)) {
        ASSERT_EQ(codec::FormatValueText(codec::ParseValueText(text)), text) << text;
    }
    // A new record is stored with the single of its text, found without the text.
    ASSERT_EQ(bitsOf(codec::SequenceValueOfText(f)), bitsOf(codec::ParseValueText(text))) << text;
}

}  // namespace

// ---- values ---------------------------------------------------------------------------------

TEST(Values, WorkedExamples) {
    const struct {
        Bytes4 stored;
        const char* text;
        Bytes4 back;
    } cases[] = {
        {{0x00, 0x18, 0x63, 0x46}, "14534.000", {0x00, 0x18, 0x63, 0x46}},
        {{0xCD, 0xCC, 0xCC, 0x3D}, "0.100", {0xCD, 0xCC, 0xCC, 0x3D}},
        {{0x19, 0x04, 0x9E, 0x3F}, "1.235", {0x7B, 0x14, 0x9E, 0x3F}},
        {{0x31, 0x08, 0x00, 0x40}, "2.001", {0x62, 0x10, 0x00, 0x40}},
        {{0xBE, 0xFF, 0xC7, 0x42}, "100.000", {0x00, 0x00, 0xC8, 0x42}},
        {{0xA3, 0x79, 0xEB, 0x4C}, "123456800.000", {0xA4, 0x79, 0xEB, 0x4C}},
        {{0x00, 0x00, 0x20, 0xC0}, "-2.500", {0x00, 0x00, 0x20, 0xC0}},
    };
    for (const auto& c : cases) {
        const float v = codec::DecodeSequenceValue(c.stored.data());
        EXPECT_EQ(codec::FormatValueText(v), c.text) << hex(c.stored);
        EXPECT_EQ(codec::FormatValueTextReference(v), c.text) << hex(c.stored);
        EXPECT_EQ(hex(codec::EncodeSequenceValue(c.text)), hex(c.back)) << c.text;
    }
}

TEST(Values, TextsOfChosenValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.1f, "0.100"},
        {2.00049996f, "2.001"},      // 2.0005 after seven digits, not 2.000 straight
        {-2.00049996f, "-2.001"},    // halves away from zero
        {0.99949998f, "1.000"},      // 0.9995000 after seven digits
        {0.0005f, "0.001"},
        {-0.0005f, "-0.001"},
        {0.0004999f, "0.000"},
        {0.0015f, "0.002"},
        {1e-6f, "0.000"},            // the single nearest to 0.000001
        {-1e-6f, "0.000"},           // rounds to zero: no sign
        {-0.0f, "0.000"},
        {0.0f, "0.000"},
        {fromBits(1), "0.000"},      // smallest subnormal
        {-0.0004f, "0.000"},
        {1.0f, "1.000"},
        {1000.0f, "1000.000"},
        {999.9995f, "1000.000"},
        {9999999.0f, "9999999.000"},
        {99999992.0f, "99999990.000"},
        {1e15f, "1000000000000000.000"},
        {3.4028235e38f, "340282300000000000000000000000000000000.000"},
        {-3.4028235e38f, "-340282300000000000000000000000000000000.000"},
        // Exact ties in the seventh digit go to the even digit.
        {1048576.5f, "1048576.000"},
        {1048577.5f, "1048578.000"},
        {10000005.0f, "10000000.000"},
        {10000015.0f, "10000020.000"},
        {16777215.0f, "16777220.000"},
        {1234.5625f, "1234.562"},    // 1234.562|5 -> 1234.562, then nothing to round
        {4321.4375f, "4321.438"},
        {-1234.5625f, "-1234.562"},
        {nan, "NaN"},
        {-nan, "NaN"},
        {inf, "Inf"},
        {-inf, "-Inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec::FormatValueText(c.value), c.text) << std::hex << bitsOf(c.value);
        EXPECT_EQ(codec::FormatValueTextReference(c.value), c.text) << std::hex << bitsOf(c.value);
    }
}

TEST(Values, FastPathMatchesReferenceOnRandomBitPatterns) {
    std::mt19937 rng(20190122);
    for (int i = 0; i < 2'000'000; ++i) expectConsistent(fromBits(static_cast<std::uint32_t>(rng())));
    // Bit patterns spread evenly over the magnitudes where real data lives (1e-4 .. 1e10).
    std::uniform_int_distribution<std::uint32_t> typical(bitsOf(1e-4f), bitsOf(1e10f));
    for (int i = 0; i < 2'000'000; ++i) {
        const std::uint32_t b = typical(rng) | (rng() & 0x80000000u);
        expectConsistent(fromBits(b));
    }
    // Prices with two or three decimals, as typed into the programs.
    std::uniform_int_distribution<int> price(-10'000'000, 10'000'000);
    for (int i = 0; i < 500'000; ++i) {
        expectConsistent(static_cast<float>(price(rng)) / 1000.0f);
        expectConsistent(static_cast<float>(price(rng)) / 100.0f);
    }
}

TEST(Values, FastPathMatchesReferenceNearTies) {
    // Singles nearest to a tie of either rounding step, and their neighbours: the cases where a
    // fast path that is off by one rounding error shows.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> digits(1'000'000, 9'999'999);
    for (int exponent = -4; exponent <= 20; ++exponent) {
        for (int k = 0; k < 4000; ++k) {
            const int n = digits(rng);
            // n.5 at the eighth digit, or n followed by 5 at the fourth decimal.
            for (const std::string& mantissa : {std::to_string(n) + "5", std::to_string(n)}) {
                const std::string text = mantissa + "e" + std::to_string(exponent - static_cast<int>(mantissa.size()) + 1);
                float f = 0;
                std::from_chars(text.data(), text.data() + text.size(), f);
                if (!std::isfinite(f)) continue;
                for (int step = -3; step <= 3; ++step) {
                    float g = f;
                    for (int s = 0; s < std::abs(step); ++s) g = std::nextafter(g, step > 0 ? INFINITY : 0.0f);
                    expectConsistent(g);
                    expectConsistent(-g);
                }
            }
        }
    }
    // Texts exactly halfway between two singles (spacing 4 above 2^25, 8 above 2^26): the
    // single is settled by ties to even, not by a double rounding.
    for (float v : {33554428.0f, 33554432.0f, 33554436.0f, 67108856.0f, 67108872.0f, -33554428.0f})
        expectConsistent(v);
    // Every integer single with an exact tie in the eighth digit, and around powers of ten.
    for (int v = 10'000'005; v < 16'777'216; v += 10) expectConsistent(static_cast<float>(v));
    for (int e = -45; e <= 38; ++e) {
        float p = 0;
        const std::string text = "1e" + std::to_string(e);
        std::from_chars(text.data(), text.data() + text.size(), p);
        float lo = p, hi = p;
        for (int s = 0; s < 8; ++s) {
            expectConsistent(lo);
            expectConsistent(hi);
            lo = std::nextafter(lo, 0.0f);
            hi = std::nextafter(hi, INFINITY);
        }
    }
}

TEST(Values, ParseValueText) {
    const struct {
        const char* text;
        std::uint32_t bits;
    } cases[] = {
        {"", 0x00000000},
        {"0.000", 0x00000000},
        {"-2.500", 0xC0200000},
        {"0.100", 0x3DCCCCCD},
        {"16777217", 0x4B800000},    // tie between 16777216 and 16777218: the even one
        {"16777219", 0x4B800002},    // tie between 16777218 and 16777220: the even one
        {"123456800.000", 0x4CEB79A4},
        {"340282356779733661637539395458142568448", 0x7F800000},  // past the largest single
        {"12abc", 0x41400000},       // the number at the start
        {"abc", 0x00000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bitsOf(codec::ParseValueText(c.text)), c.bits) << c.text;
    }
    EXPECT_TRUE(std::isnan(codec::ParseValueText("NaN")));
    EXPECT_EQ(codec::ParseValueText("Inf"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(codec::ParseValueText("-Inf"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(codec::FormatValueText(codec::ParseValueText("NaN")), "NaN");
    // The known exception to "a text reads back to itself".
    EXPECT_EQ(codec::FormatValueText(fromBits(0x6E013F3A)), "10000000000000000000000000000.000");
    EXPECT_EQ(codec::FormatValueText(codec::ParseValueText("10000000000000000000000000000.000")),
              "9999999000000000000000000000.000");
}

// ---- hexadecimal texts ----------------------------------------------------------------------

TEST(Hex, Hex2DecAndDecimalText) {
    const struct {
        const char* hex;
        double value;
        const char* decimal;
    } cases[] = {
        {"", 0, "0"},
        {"ff", 255, "255"},
        {"FF", 255, "255"},
        {"013413AA", 20190122, "20190122"},
        {"00000000", 0, "0"},
        {"FFFFFFFF", 4294967295.0, "4294967295"},
        {"1FFFFFFFFFFFFF", 9007199254740991.0, "9007199254740991"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec::Hex2Dec(c.hex), c.value) << c.hex;
        EXPECT_EQ(codec::HexToDecimalText(c.hex), c.decimal) << c.hex;
    }
    for (const char* bad : {"1G", " 1", "0x10", "-1"}) {
        EXPECT_FALSE(codec::Hex2Dec(bad).has_value()) << bad;
        EXPECT_FALSE(codec::HexToDecimalText(bad).has_value()) << bad;
    }
}

TEST(Hex, HexToAnsiText) {
    EXPECT_EQ(codec::HexToAnsiText("41 42"), "AB");
    EXPECT_EQ(codec::HexToAnsiText("C4E3BAC3"), "你好");
    EXPECT_EQ(codec::HexToAnsiText("B2E2 CAD4 00 00"), std::string("测试\0\0", 8));
    EXPECT_EQ(codec::HexToAnsiText("414200"), std::string("AB\0", 3));
    EXPECT_EQ(codec::HexToAnsiText("4142 0"), std::string("AB\0", 3));  // single digit at the end
    EXPECT_EQ(codec::HexToAnsiText("41C4"), "A\xEF\xBF\xBD");           // lead byte at the end
    EXPECT_EQ(codec::HexToAnsiText(""), "");
}

TEST(Hex, ByteToHexText) {
    const struct {
        int b;
        const char* text;
    } cases[] = {{0, "0"}, {1, "1"}, {10, "A"}, {15, "F"}, {16, "10"}, {0xAB, "AB"}, {255, "FF"}};
    for (const auto& c : cases) EXPECT_EQ(codec::ByteToHexText(static_cast<std::uint8_t>(c.b)), c.text);
}

// ---- dates and times ------------------------------------------------------------------------

TEST(Dates, CivilDaysRoundTripAndKnownDays) {
    EXPECT_EQ(codec::daysFromCivil({1970, 1, 1}), 0);
    EXPECT_EQ(codec::daysFromCivil({2019, 1, 22}), 17918);
    EXPECT_EQ(codec::daysFromCivil({1969, 12, 31}), -1);
    EXPECT_EQ(codec::daysFromCivil({2000, 3, 1}), 11017);
    EXPECT_EQ(codec::daysFromCivil({2106, 2, 7}), 49710);
    codec::CivilDate prev = codec::civilFromDays(-800'000);
    for (std::int64_t d = -800'000 + 1; d <= 3'000'000; ++d) {
        const codec::CivilDate c = codec::civilFromDays(d);
        ASSERT_EQ(codec::daysFromCivil(c), d);
        // Consecutive days: next day of the month, or the first of the next month or year.
        const bool next = (c.year == prev.year && c.month == prev.month && c.day == prev.day + 1) ||
                          (c.year == prev.year && c.month == prev.month + 1 && c.day == 1) ||
                          (c.year == prev.year + 1 && c.month == 1 && c.day == 1 && prev.month == 12);
        ASSERT_TRUE(next) << c.year << '-' << c.month << '-' << c.day;
        if (c.year >= 1 && c.year <= 9999) {
            ASSERT_TRUE(codec::isValidDate(c));
        }
        prev = c;
    }
}

TEST(Dates, Validity) {
    const struct {
        codec::CivilDate d;
        bool valid;
    } cases[] = {
        {{2019, 2, 28}, true},  {{2019, 2, 29}, false}, {{2020, 2, 29}, true}, {{1900, 2, 29}, false},
        {{2000, 2, 29}, true},  {{2019, 4, 31}, false}, {{2019, 12, 31}, true}, {{2019, 13, 1}, false},
        {{2019, 0, 1}, false},  {{2019, 1, 0}, false},  {{0, 1, 1}, false},     {{9999, 12, 31}, true},
        {{10000, 1, 1}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(codec::isValidDate(c.d), c.valid) << c.d.year << '-' << c.d.month << '-' << c.d.day;
}

TEST(Dates, FormatDateTextStyles) {
    const codec::DateTime dt{{2019, 1, 22}, 8, 5, 9};
    EXPECT_EQ(codec::FormatDateText(dt, 1), "2019-01-22 08:05:09");
    EXPECT_EQ(codec::FormatDateText(dt, 2), "2019-01-22");
    EXPECT_EQ(codec::FormatDateText(dt, 3), "08:05:09");
    EXPECT_EQ(codec::FormatDateText(dt, 4), "2019年01月22日");
    EXPECT_EQ(codec::FormatDateText(dt, 5), "20190122");
    EXPECT_EQ(codec::FormatDateText({{2019, 3, 5}, 0, 0, 0}, 2), "2019-03-05");
    for (int style : {0, 6, 9, -1}) EXPECT_EQ(codec::FormatDateText(dt, style), "") << style;
    EXPECT_EQ(codec::FormatDateText({{2019, 2, 30}, 0, 0, 0}, 2), "");
    EXPECT_EQ(codec::FormatDateText({{2019, 2, 3}, 24, 0, 0}, 2), "");
    EXPECT_EQ(codec::FormatDateText({{2019, 2, 3}, 23, 59, 60}, 1), "");
}

TEST(Dates, UnixSecondsAndBack) {
    const struct {
        std::int64_t seconds;
        int zone;
        const char* text;
    } cases[] = {
        {0, 0, "1970-01-01 00:00:00"},
        {0, 8, "1970-01-01 08:00:00"},
        {-1, 0, "1969-12-31 23:59:59"},
        {1548086400, 8, "2019-01-22 00:00:00"},
        {1548172799, 8, "2019-01-22 23:59:59"},
        {4294967295LL, 8, "2106-02-07 14:28:15"},
        {1548115200, -5, "2019-01-21 19:00:00"},
    };
    for (const auto& c : cases) {
        const codec::DateTime dt = codec::UnixSecondsToDate(c.seconds, c.zone);
        EXPECT_EQ(codec::FormatDateText(dt, 1), c.text) << c.seconds;
        EXPECT_EQ(codec::DateToUnixSeconds(dt, c.zone), c.seconds) << c.text;
    }
    // An unusable date-time stands for the current time.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t got = codec::DateToUnixSeconds({{2019, 2, 30}, 0, 0, 0}, 0);
    EXPECT_LE(std::llabs(got - now), 15 * 3600);  // local time is within 15 hours of UTC
}

TEST(Dates, SequenceTimes) {
    const struct {
        Bytes4 stored;
        const char* text;
        Bytes4 back;
    } cases[] = {
        {{0x00, 0x5D, 0x46, 0x5C}, "2019-01-22", {0x00, 0x5D, 0x46, 0x5C}},
        {{0x80, 0xEC, 0x45, 0x5C}, "2019-01-22", {0x00, 0x5D, 0x46, 0x5C}},
        {{0x00, 0x00, 0x00, 0x00}, "1970-01-01", {0x00, 0x00, 0x00, 0x00}},
        // Counts from 2^31 are read unsigned: dates after 2038, up to 2106.
        {{0x00, 0x00, 0x00, 0x80}, "2038-01-19", {0x80, 0xD2, 0xFF, 0x7F}},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "2106-02-07", {0x00, 0xA5, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec::DecodeSequenceTime(c.stored.data()), c.text) << hex(c.stored);
        const auto back = codec::EncodeSequenceTime(c.text);
        ASSERT_TRUE(back.has_value()) << c.text;
        EXPECT_EQ(hex(*back), hex(c.back)) << c.text;
    }
    // Every count of one UTC+8 day gives that day, the next count the next day.
    for (std::uint32_t s = 1548086400; s <= 1548172799; s += 97) {
        Bytes4 b{};
        codec::writeU32(b.data(), s);
        ASSERT_EQ(codec::DecodeSequenceTime(b.data()), "2019-01-22") << s;
    }
    for (std::uint32_t s : {1548172799u, 1548172800u}) {
        Bytes4 b{};
        codec::writeU32(b.data(), s);
        EXPECT_EQ(codec::DecodeSequenceTime(b.data()), s == 1548172800u ? "2019-01-23" : "2019-01-22");
    }
}

TEST(Dates, DateTextsThatCannotBeStored) {
    for (const char* bad : {"", "2019-1-22", "2019/01/22", "2019-02-29", "2019-13-01", "2019-01-22 ",
                            "20190122", "0000-01-01", "2019-01-2x", "+019-01-22", "1969-12-31",
                            "2106-02-08", "9999-12-31"}) {
        EXPECT_FALSE(codec::EncodeSequenceTime(bad).has_value()) << bad;
    }
    EXPECT_EQ(codec::parseDateText("2020-02-29"), (codec::CivilDate{2020, 2, 29}));
    EXPECT_FALSE(codec::parseDateText("2019-02-29").has_value());
    EXPECT_FALSE(codec::parseDateText("2019-01-22x").has_value());
    EXPECT_TRUE(codec::EncodeSequenceTime("2106-02-07").has_value());
}

TEST(Dates, AppendDateText) {
    std::string s = "SH600000\t";
    codec::appendDateText(s, {2019, 1, 2});
    EXPECT_EQ(s, "SH600000\t2019-01-02");
}
