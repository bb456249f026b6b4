#include "codec/values.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "codec/gbk.h"

// No locale-dependent call in this file: value and date texts must read the same on every
// system, whatever the user's regional settings.

namespace codec {
namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Writes v in decimal ending just before `end`; returns the first character written.
char* writeDigitsBackward(char* end, std::uint64_t v) {
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

void appendTwoDigits(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

void appendInt(std::string& out, std::int64_t v) {
    char buf[24];
    char* end = buf + sizeof buf;
    const bool negative = v < 0;
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
    char* p = writeDigitsBackward(end, magnitude);
    if (negative) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
}

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool isValidTime(const DateTime& dt) {
    return dt.hour >= 0 && dt.hour < 24 && dt.minute >= 0 && dt.minute < 60 && dt.second >= 0 && dt.second < 60;
}

DateTime currentLocalDateTime() { return localDateTime(std::chrono::system_clock::now()); }

}  // namespace

DateTime localDateTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return DateTime{{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace {

// ---- value texts ----------------------------------------------------------------------------

constexpr std::string_view kNaNText = "NaN";
constexpr std::string_view kInfText = "Inf";
constexpr std::string_view kNegInfText = "-Inf";
constexpr std::string_view kZeroText = "0.000";

// Room for the longest value text: "-", 39 integer digits, "." and 3 decimals.
using ValueTextBuffer = std::array<char, 48>;

std::string_view copyInto(ValueTextBuffer& buf, std::string_view text) {
    std::memcpy(buf.data(), text.data(), text.size());
    return {buf.data(), text.size()};
}

// The text of q thousandths (the value q / 1000) with its sign, written backwards into buf.
std::string_view thousandthsText(ValueTextBuffer& buf, bool negative, std::uint64_t q) {
    if (q == 0) return kZeroText;
    char* const end = buf.data() + buf.size();
    const auto frac = static_cast<unsigned>(q % 1000);
    char* p = end;
    *--p = static_cast<char>('0' + frac % 10);
    *--p = static_cast<char>('0' + frac / 10 % 10);
    *--p = static_cast<char>('0' + frac / 100);
    *--p = '.';
    p = writeDigitsBackward(p, q / 1000);
    if (negative) *--p = '-';
    return {p, static_cast<std::size_t>(end - p)};
}

// The reference: the exact decimal expansion of the value rounded to seven significant digits by
// the library (ties to even), then rounded to three decimals on the digit string.
std::string_view referenceText(ValueTextBuffer& buf, float value) {
    if (std::isnan(value)) return kNaNText;
    if (std::isinf(value)) return value < 0 ? kNegInfText : kInfText;
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, static_cast<double>(value), std::chars_format::scientific, 6);
    const std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
    const bool negative = s.front() == '-';
    const std::size_t first = negative ? 1 : 0;
    // "d.dddddde+XX": seven digits, then the decimal exponent of the first one.
    std::string digits;
    digits.push_back(s[first]);
    digits.append(s.substr(first + 2, 6));
    const std::size_t ePos = s.find('e');
    int exponent = 0;
    std::from_chars(s.data() + ePos + (s[ePos + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);

    const int intDigits = exponent + 1;  // digits before the decimal point
    std::string intPart, fracPart;
    if (intDigits <= 0) {
        intPart = "0";
        fracPart = std::string(static_cast<std::size_t>(-intDigits), '0') + digits;
    } else if (intDigits >= 7) {
        intPart = digits + std::string(static_cast<std::size_t>(intDigits - 7), '0');
    } else {
        intPart = digits.substr(0, static_cast<std::size_t>(intDigits));
        fracPart = digits.substr(static_cast<std::size_t>(intDigits));
    }
    if (fracPart.size() < 4) fracPart.resize(4, '0');
    const bool roundUp = fracPart[3] >= '5';  // halves away from zero
    fracPart.resize(3);
    std::string all = intPart + fracPart;
    if (roundUp) {
        std::size_t i = all.size();
        while (i > 0 && all[i - 1] == '9') all[--i] = '0';
        if (i == 0) all.insert(all.begin(), '1');
        else ++all[i - 1];
    }
    const std::size_t nonZero = all.find_first_not_of('0');
    if (nonZero == std::string::npos) return kZeroText;
    std::string whole = all.substr(0, all.size() - 3);
    const std::size_t lead = whole.find_first_not_of('0');
    whole = lead == std::string::npos ? "0" : whole.substr(lead);
    return copyInto(buf, (negative ? "-" : "") + whole + "." + all.substr(all.size() - 3));
}

// Below kFastLow a value's text is "0.000" whatever the rounding; from kFastHigh on the fast
// path hands over to the reference (the scaled values would no longer be exact enough).
constexpr double kFastLow = 1e-4;
constexpr double kFastHigh = 1e15;
constexpr int kLowestExponent = -4;  // decimal exponent of kFastLow
constexpr int kHighestExponent = 14;

// 10^k for k = -4..15: exact from 10^0 on, the nearest double below.
constexpr double kPow10[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1,  1e2,  1e3,  1e4,  1e5,
                             1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr double pow10(int k) { return kPow10[k - kLowestExponent]; }
constexpr std::uint64_t kThousandthsScale[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL,
                                               1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL,
                                               10000000000ULL, 100000000000ULL};

// The fast way to the same text: scale by an exact power of ten in double (one rounding of a
// 24-bit by 53-bit product, an error below 1e-8 on the 7-digit integer part), round to the
// 7-digit integer, then to thousandths in integers. Whenever the scaled value is too near a
// rounding tie, or the decimal exponent is uncertain, the reference decides.
// digits7 / D rounded, halves away from zero.
template <std::uint32_t D>
std::uint64_t thousandthsOf(std::uint32_t digits7) {
    return digits7 / D + ((digits7 % D) * 2 >= D ? 1 : 0);
}

// The thousandths of the value text (0 for "0.000"), or nullopt where the reference must decide.
std::optional<std::uint64_t> fastThousandths(float value) {
    const double a = std::fabs(static_cast<double>(value));
    if (!(a < kFastHigh)) return std::nullopt;  // also NaN and infinities
    if (a < kFastLow) return 0;
    // Decimal exponent E with 10^E <= a < 10^(E+1): estimated from the binary exponent, then
    // checked against the powers.
    const int e2 = static_cast<int>((std::bit_cast<std::uint32_t>(value) >> 23) & 0xFF) - 127;
    int exponent = std::clamp((e2 * 1233) >> 12, kLowestExponent, kHighestExponent);
    while (exponent > kLowestExponent && a < pow10(exponent)) --exponent;
    while (a >= pow10(exponent + 1)) ++exponent;
    if (exponent < 0) {
        // 10^-k is no double: a value within a hair of it could land on the wrong side.
        const double lo = pow10(exponent), hi = pow10(exponent + 1);
        if (a - lo < lo * 1e-12 || hi - a < hi * 1e-12) return std::nullopt;
    }
    const int shift = 6 - exponent;  // decimals of the 7-digit form, -8..10
    const double scaled = shift >= 0 ? a * pow10(shift) : a / pow10(-shift);
    const auto whole = static_cast<std::uint32_t>(scaled);
    const double frac = scaled - static_cast<double>(whole);
    if (std::fabs(frac - 0.5) < 1e-6) return std::nullopt;
    const std::uint32_t digits7 = whole + (frac > 0.5 ? 1 : 0);
    switch (shift) {   // constant divisors: multiplications, not divisions
        case 4: return thousandthsOf<10>(digits7);
        case 5: return thousandthsOf<100>(digits7);
        case 6: return thousandthsOf<1000>(digits7);
        case 7: return thousandthsOf<10000>(digits7);
        case 8: return thousandthsOf<100000>(digits7);
        case 9: return thousandthsOf<1000000>(digits7);
        case 10: return thousandthsOf<10000000>(digits7);
        default: return digits7 * kThousandthsScale[3 - shift];
    }
}

// The fast way to the same text: scale by an exact power of ten in double (one rounding of a
// 24-bit by 53-bit product, an error below 1e-8 on the 7-digit integer part), round to the
// 7-digit integer, then to thousandths in integers. Whenever the scaled value is too near a
// rounding tie, or the decimal exponent is uncertain, the reference decides.
std::string_view valueText(ValueTextBuffer& buf, float value) {
    if (const auto q = fastThousandths(value)) return thousandthsText(buf, value < 0, *q);
    return referenceText(buf, value);
}

}  // namespace

// ---- hexadecimal texts ----------------------------------------------------------------------

std::optional<double> Hex2Dec(std::string_view hex) {
    for (char c : hex)
        if (hexDigitValue(c) < 0) return std::nullopt;
    // From the last digit to the first, as a double: exact up to 13 digits.
    double sum = 0, weight = 1;
    for (std::size_t i = hex.size(); i > 0; --i) {
        sum += hexDigitValue(hex[i - 1]) * weight;
        weight *= 16;
    }
    return sum;
}

std::optional<std::string> HexToDecimalText(std::string_view hex) {
    const auto v = Hex2Dec(hex);
    if (!v) return std::nullopt;
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, *v, std::chars_format::fixed, 0);
    if (res.ec != std::errc()) return std::nullopt;  // a number past the double range: no digits
    return std::string(buf, res.ptr);
}

std::string HexToAnsiText(std::string_view hex) {
    std::string digits;
    digits.reserve(hex.size());
    for (char c : hex)
        if (c != ' ') digits.push_back(c);
    // Two digits per byte; a single digit left at the end is a byte of its own. A pair that is no
    // hex number reads as 0, as the number routine answers for bad digits.
    std::string bytes;
    bytes.reserve(digits.size() / 2 + 1);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const auto v = Hex2Dec(std::string_view(digits).substr(i, 2));
        bytes.push_back(static_cast<char>(static_cast<unsigned>(v.value_or(0))));
    }
    // A byte from 0x80 takes the next one with it as one GBK character; decodeGbk pairs them the
    // same way, and a lead byte left at the end becomes U+FFFD.
    return decodeGbk(bytes).text;
}

std::string ByteToHexText(std::uint8_t b) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    if (b >= 16) s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 0xF]);
    return s;
}

// ---- values ---------------------------------------------------------------------------------

float DecodeSequenceValue(const unsigned char* bytes4) { return std::bit_cast<float>(readU32(bytes4)); }

std::string FormatValueText(float value) {
    ValueTextBuffer buf;
    return std::string(valueText(buf, value));
}

void appendValueText(std::string& out, float value) {
    ValueTextBuffer buf;
    out.append(valueText(buf, value));
}

std::string FormatValueTextReference(float value) {
    ValueTextBuffer buf;
    return std::string(referenceText(buf, value));
}

float ParseValueText(std::string_view text) {
    if (text == kNaNText) return std::numeric_limits<float>::quiet_NaN();
    if (text == kInfText) return std::numeric_limits<float>::infinity();
    if (text == kNegInfText) return -std::numeric_limits<float>::infinity();
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // The number at the start of the text; anything after it is ignored, no number gives 0.
    float v = 0;
    const auto res = std::from_chars(first, last, v, std::chars_format::fixed);
    if (res.ec == std::errc()) return v;
    if (res.ec != std::errc::result_out_of_range) return 0;
    // Out of single range: the nearest single is the infinity or a zero of that sign.
    double d = 0;
    const auto resD = std::from_chars(first, last, d, std::chars_format::fixed);
    const bool negative = *first == '-';
    if (resD.ec == std::errc()) return static_cast<float>(d);
    const char* p = first + (negative ? 1 : 0);
    bool large = false;
    for (; p < last && *p >= '0' && *p <= '9'; ++p)
        if (*p != '0') large = true;
    const float magnitude = large ? std::numeric_limits<float>::infinity() : 0.0f;
    return negative ? -magnitude : magnitude;
}

std::array<unsigned char, 4> EncodeSequenceValue(std::string_view valueText) {
    std::array<unsigned char, 4> out{};
    writeU32(out.data(), std::bit_cast<std::uint32_t>(ParseValueText(valueText)));
    return out;
}

float SequenceValueOfText(float value) {
    // Most values are already the single nearest to their own three decimals: then, from 0.001
    // to 10000, where a single is finer than half a thousandth, that is also their text, and
    // the value stays as it is.
    const float a = std::fabs(value);
    if (a >= 0.001f && a < 10000.0f) {
        constexpr double kRound = 0x1p52;   // adding and taking it away rounds to an integer
        const double thousandths = (static_cast<double>(a) * 1000.0 + kRound) - kRound;
        const double d = thousandths / 1000.0;
        constexpr std::uint64_t kBelowSingle = (std::uint64_t{1} << 29) - 1, kHalf = std::uint64_t{1} << 28;
        if (static_cast<float>(d) == a && (std::bit_cast<std::uint64_t>(d) & kBelowSingle) != kHalf) return value;
    }
    // q / 1000 is rounded once to double; that double rounds to the same single as q / 1000
    // itself unless it sits exactly halfway between two singles, which the parser then settles.
    if (const auto q = fastThousandths(value); q && *q < 1'000'000'000'000'000ULL) {
        if (*q == 0) return 0.0f;
        // From 0.001 up, d is in the singles' normal range, where it is halfway between two of
        // them exactly when its 29 bits below a single's precision are 1 followed by zeros.
        const double d = static_cast<double>(*q) / 1000.0;
        constexpr std::uint64_t kBelowSingle = (std::uint64_t{1} << 29) - 1, kHalf = std::uint64_t{1} << 28;
        if ((std::bit_cast<std::uint64_t>(d) & kBelowSingle) != kHalf) {
            const float f = static_cast<float>(d);
            return value < 0 ? -f : f;
        }
    }
    return ParseValueText(FormatValueText(value));
}

// ---- dates and times ------------------------------------------------------------------------

// The well-known proleptic Gregorian day count (eras of 400 years, March-based years).
std::int64_t daysFromCivil(CivilDate d) {
    const std::int64_t y = static_cast<std::int64_t>(d.year) - (d.month <= 2 ? 1 : 0);
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (d.month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civilFromDays(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const auto year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

bool isValidDate(CivilDate d) {
    // Years of four digits at most: the date texts have room for no more.
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    const int inMonth = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    return d.day <= inMonth;
}

DateTime UnixSecondsToDate(std::int64_t seconds, int zoneHours) {
    const std::int64_t local = seconds + static_cast<std::int64_t>(zoneHours) * 3600;
    const std::int64_t days = floorDiv(local, 86400);
    const auto inDay = static_cast<int>(local - days * 86400);
    return DateTime{civilFromDays(days), inDay / 3600, inDay / 60 % 60, inDay % 60};
}

std::int64_t DateToUnixSeconds(const DateTime& dt, int zoneHours) {
    // An unusable date-time stands for "now", as the helpers never fail.
    const DateTime use = isValidDate(dt.date) && isValidTime(dt) ? dt : currentLocalDateTime();
    return daysFromCivil(use.date) * 86400 + use.hour * 3600 + use.minute * 60 + use.second -
           static_cast<std::int64_t>(zoneHours) * 3600;
}

void appendDateText(std::string& out, CivilDate d) {
    appendInt(out, d.year);
    out.push_back('-');
    appendTwoDigits(out, d.month);
    out.push_back('-');
    appendTwoDigits(out, d.day);
}

std::string FormatDateText(const DateTime& dt, int style) {
    if (!isValidDate(dt.date) || !isValidTime(dt)) return {};
    std::string s;
    auto time = [&] {
        appendTwoDigits(s, dt.hour);
        s.push_back(':');
        appendTwoDigits(s, dt.minute);
        s.push_back(':');
        appendTwoDigits(s, dt.second);
    };
    switch (style) {
    case 1:
        appendDateText(s, dt.date);
        s.push_back(' ');
        time();
        break;
    case 2: appendDateText(s, dt.date); break;
    case 3: time(); break;
    case 4:
        appendInt(s, dt.date.year);
        s += "年";
        appendTwoDigits(s, dt.date.month);
        s += "月";
        appendTwoDigits(s, dt.date.day);
        s += "日";
        break;
    case 5:
        appendInt(s, dt.date.year);
        appendTwoDigits(s, dt.date.month);
        appendTwoDigits(s, dt.date.day);
        break;
    default: break;
    }
    return s;
}

std::string DecodeSequenceTime(const unsigned char* bytes4) {
    // Unsigned: counts from 2^31 are dates after 2038, not before 1970.
    return FormatDateText(UnixSecondsToDate(readU32(bytes4), kChinaZoneHours), 2);
}

std::optional<CivilDate> parseDateText(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    auto number = [&](std::size_t pos, std::size_t len) -> int {
        int v = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    const CivilDate d{number(0, 4), number(5, 2), number(8, 2)};
    if (!isValidDate(d)) return std::nullopt;
    return d;
}

std::optional<std::array<unsigned char, 4>> EncodeSequenceTime(std::string_view dateText) {
    const auto d = parseDateText(dateText);
    if (!d) return std::nullopt;
    // 08:00 at UTC+8 is 00:00 UTC of the date.
    const std::int64_t count = DateToUnixSeconds(DateTime{*d, kChinaZoneHours, 0, 0}, kChinaZoneHours);
    // Before 1970 or after 2106-02-07 the count does not fit the field; wrapping it would store
    // another date.
    if (count < 0 || count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    std::array<unsigned char, 4> out{};
    writeU32(out.data(), static_cast<std::uint32_t>(count));
    return out;
}

}  // namespace codec
