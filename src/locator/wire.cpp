/*
 * Turns window records into tab-separated text and reads them back. A writer joins wireHeader, one
 * wireLine per window and wireEnd, in that order, and parseWire accepts no other order. Escaping
 * happens per text, before the tabs and the newline are added, so the reader can split on raw
 * newlines and tabs first and unescape each field afterwards. Nothing is kept between calls.
 */
#include "locator/wire.h"

#include <charconv>

namespace locator {
namespace {

constexpr std::string_view kHeader = "tdx2dzh-wingather 1";
constexpr std::string_view kEnd = "end";

void escapeInto(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                out += c;
        }
    }
}

// Reverses escapeInto. A backslash at the very end or before an unknown letter fails the field,
// leaving out partly filled.
bool unescape(std::string_view field, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // Steps onto the character after the backslash, which the loop then skips, so an escaped
        // backslash followed by "t" stays a backslash and a "t".
        if (++i == field.size()) return false;
        switch (field[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case '0':
                out += '\0';
                break;
            default:
                return false;
        }
    }
    return true;
}

// On false, w may be half filled; parseWire drops it and gives up on the whole text.
bool parseLine(std::string_view line, WindowInfo& w) {
    std::string_view fields[5];
    for (int i = 0; i < 5; ++i) {
        const auto tab = line.find('\t');
        if (i < 4) {
            if (tab == std::string_view::npos) return false;
            fields[i] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        } else {
            // The fifth field takes the rest of the line, so one more tab means too many fields.
            if (tab != std::string_view::npos) return false;
            fields[i] = line;
        }
    }
    const auto& h = fields[0];
    if (h.empty()) return false;
    const auto [end, ec] = std::from_chars(h.data(), h.data() + h.size(), w.handle, 16);
    // from_chars stops without error at the first character that is no hex digit: "1g" would pass
    // as 1 if the end were not compared.
    if (ec != std::errc{} || end != h.data() + h.size()) return false;
    if (fields[1] != "0" && fields[1] != "1") return false;
    w.visible = fields[1] == "1";
    return unescape(fields[2], w.title) && unescape(fields[3], w.className) &&
           unescape(fields[4], w.programFile);
}

}  // namespace

std::string wireHeader() { return std::string(kHeader) + "\n"; }
std::string wireEnd() { return std::string(kEnd) + "\n"; }

std::string wireLine(const WindowInfo& w) {
    // A 64-bit value needs at most 16 hex digits. to_chars adds no terminator, hence the string
    // built from both pointers.
    char hex[20];
    const auto [end, ec] = std::to_chars(hex, hex + sizeof hex, w.handle, 16);
    (void)ec;
    std::string out(hex, end);
    out += w.visible ? "\t1\t" : "\t0\t";
    escapeInto(out, w.title);
    out += '\t';
    escapeInto(out, w.className);
    out += '\t';
    escapeInto(out, w.programFile);
    out += '\n';
    return out;
}

std::expected<std::vector<WindowInfo>, std::string> parseWire(std::string_view text) {
    std::vector<WindowInfo> windows;
    bool header = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        if (nl == std::string_view::npos) break;  // an unfinished last line: output was cut
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        ++lineNumber;
        // Drops the CR of a CR LF line end; a CR inside a title is escaped and cannot be hit here.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!header) {
            if (line != kHeader) return std::unexpected("不是 tdx2dzh-wingather 的输出");
            header = true;
            continue;
        }
        // A window line holds four tabs, so it can never be taken for the end line.
        if (line == kEnd) {
            if (!text.empty()) return std::unexpected("输出在结束行之后还有内容");
            return windows;
        }
        WindowInfo w;
        if (!parseLine(line, w))
            return std::unexpected("第 " + std::to_string(lineNumber) + " 行格式错误");
        windows.push_back(std::move(w));
    }
    // Reached when the text runs out before a newline-terminated end line.
    return std::unexpected(header ? "输出不完整" : "不是 tdx2dzh-wingather 的输出");
}

}  // namespace locator
