#pragma once
// Character-level helpers on UTF-8 text. Rules such as "the first eight characters of an item"
// count characters, not bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace codec {

// The first n characters (code points) of UTF-8 text; all of it when it is shorter.
[[nodiscard]] std::string_view firstChars(std::string_view utf8, std::size_t n);
// Number of code points.
[[nodiscard]] std::size_t charCount(std::string_view utf8);
// Every occurrence of `from` replaced by `to`, left to right, case-sensitive.
[[nodiscard]] std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
// Splits at every occurrence of sep (a single byte: TAB, '|'); n separators give n + 1 parts.
[[nodiscard]] std::vector<std::string_view> split(std::string_view text, char sep);
// Splits text lines at every LF; the CRs just before an LF belong to the line end, so CR LF,
// CR CR LF and a lone LF each end one line. n line ends give n + 1 pieces, the last one as it
// stands (a CR elsewhere stays in its piece).
[[nodiscard]] std::vector<std::string_view> splitLines(std::string_view text);

// The Dazhihui form of a Tongdaxin key: every "1_" replaced by "SH", then every "0_" by "SZ".
[[nodiscard]] std::string tdxKeyToStockCode(std::string_view key);

}  // namespace codec
