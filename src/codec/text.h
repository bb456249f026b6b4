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

// A name from outside (a folder, a data set, a stock file, a path) as it may be put into a line
// for a terminal, a log or a message: it can neither break the line, move the cursor, nor
// reorder what is shown around it. C0 controls (TAB and line ends too) and DEL become \xNN, as
// does each byte that is not part of well-formed UTF-8; the C1 controls, the line and paragraph
// separators U+2028/U+2029 and the bidirectional marks, embeddings, overrides and isolates
// (U+061C, U+200E/F, U+202A-202E, U+2066-2069) become \u{XXXX}. Everything else, the backslash
// of a Windows path included, stays as it is, so an ordinary name comes out unchanged.
[[nodiscard]] std::string printable(std::string_view name);
// The same for a whole line of ours that holds names (a log line): its TABs, which separate the
// fields of our own error lines, are kept.
[[nodiscard]] std::string printableLine(std::string_view line);
// Without the blanks (spaces, TABs) at either end, as names typed on a command line are taken.
[[nodiscard]] std::string_view trimBlanks(std::string_view text);

// The Dazhihui form of a Tongdaxin key: every "1_" replaced by "SH", then every "0_" by "SZ".
[[nodiscard]] std::string tdxKeyToStockCode(std::string_view key);

}  // namespace codec
