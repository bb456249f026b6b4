#pragma once
// The byte, number and time codecs that the readers and the writer share. The merge compares
// records as texts, so these text rules decide which records count as equal: keep them exact.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace codec {

// ---- little-endian fields -------------------------------------------------------------------
[[nodiscard]] inline std::uint16_t readU16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
[[nodiscard]] inline std::uint32_t readU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void writeU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// ---- hexadecimal texts ----------------------------------------------------------------------
// Hex2Dec: the value of a text of hex digits (either case); the empty text is 0. nullopt when a
// character is no hex digit: the caller shows "输入数字不是有效的十六进制数字" and uses 0.
[[nodiscard]] std::optional<double> Hex2Dec(std::string_view hex);
inline constexpr std::string_view kInvalidHexMessage = "输入数字不是有效的十六进制数字";
// The number of Hex2Dec as plain decimal digits ("0" for zero); nullopt on a bad digit.
[[nodiscard]] std::optional<std::string> HexToDecimalText(std::string_view hex);
// Hex text of GBK bytes (blanks allowed) to UTF-8 text; NUL characters stay in the result.
[[nodiscard]] std::string HexToAnsiText(std::string_view hex);
// Upper-case hex without leading zeros ("0", "A", "FF"): the kind text of a Tongdaxin definition.
[[nodiscard]] std::string ByteToHexText(std::uint8_t b);

// ---- values ---------------------------------------------------------------------------------
[[nodiscard]] float DecodeSequenceValue(const unsigned char* bytes4);
// Value text "0.000": the value rounded to seven significant digits (ties to even), then to three
// decimals (halves away from zero). Both sides use it, so equal stored values give equal texts.
// A value that rounds to zero is written "0.000" without a sign; NaN gives "NaN", infinities
// "Inf" and "-Inf".
[[nodiscard]] std::string FormatValueText(float value);
// Appends the value text to out (no allocation when out has room); the hot path of the readers.
void appendValueText(std::string& out, float value);
// Same text as FormatValueText, through the exact decimal conversion only (the reference the
// fast path is checked against).
[[nodiscard]] std::string FormatValueTextReference(float value);
// The single nearest to the decimal value text (ties to even), as 4 little-endian bytes. The
// empty text gives 0; "NaN", "Inf", "-Inf" give those values.
[[nodiscard]] std::array<unsigned char, 4> EncodeSequenceValue(std::string_view valueText);
[[nodiscard]] float ParseValueText(std::string_view valueText);
// The value a new record is stored with: ParseValueText(FormatValueText(value)), without the
// texts for all but rare values.
[[nodiscard]] float SequenceValueOfText(float value);

// ---- dates and times ------------------------------------------------------------------------
struct CivilDate {
    int year = 1970;
    int month = 1;
    int day = 1;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};
struct DateTime {
    CivilDate date;
    int hour = 0, minute = 0, second = 0;
};
inline constexpr int kChinaZoneHours = 8;

// The local date and time of a moment.
[[nodiscard]] DateTime localDateTime(std::chrono::system_clock::time_point when);

[[nodiscard]] std::int64_t daysFromCivil(CivilDate d);   // days since 1970-01-01
[[nodiscard]] CivilDate civilFromDays(std::int64_t days);
[[nodiscard]] bool isValidDate(CivilDate d);

// 1970-01-01 00:00:00 + seconds + zone hours.
[[nodiscard]] DateTime UnixSecondsToDate(std::int64_t seconds, int zoneHours);
// Whole seconds from 1970-01-01 00:00:00 to (dateTime - zone hours); negative before 1970.
[[nodiscard]] std::int64_t DateToUnixSeconds(const DateTime& dt, int zoneHours);
// Styles 1..5 (see the table in the docs); the empty text for an invalid date or style.
[[nodiscard]] std::string FormatDateText(const DateTime& dt, int style);

// Stored Dazhihui time (unsigned seconds, little-endian) to the date text at UTC+8.
[[nodiscard]] std::string DecodeSequenceTime(const unsigned char* bytes4);
void appendDateText(std::string& out, CivilDate d);   // "yyyy-mm-dd"
// Date text "yyyy-mm-dd" to the stored time of 00:00 UTC of that date. nullopt when the text is
// no valid date or the date does not fit the unsigned 32-bit field (after 2106-02-07).
[[nodiscard]] std::optional<std::array<unsigned char, 4>> EncodeSequenceTime(std::string_view dateText);
[[nodiscard]] std::optional<CivilDate> parseDateText(std::string_view dateText);

}  // namespace codec
