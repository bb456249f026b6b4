#include "codec/text.h"

#include <cstdint>
#include <cstring>

namespace codec {
namespace {

// A byte that starts a character: anything but a UTF-8 continuation byte. Broken UTF-8 thus
// counts each stray lead byte as one character and never splits a well-formed one.
constexpr bool startsChar(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string_view firstChars(std::string_view utf8, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (startsChar(utf8[i])) {
            if (seen == n) return utf8.substr(0, i);
            ++seen;
        }
    }
    return utf8;
}

std::size_t charCount(std::string_view utf8) {
    std::size_t count = utf8.size(), i = 0;
    // Eight bytes at a time, less the continuation bytes (top bits 10) among them.
    for (; i + 8 <= utf8.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, utf8.data() + i, 8);
        const std::uint64_t continuation = word & ~(word << 1) & 0x8080808080808080u;
        count -= static_cast<std::size_t>(((continuation >> 7) * 0x0101010101010101u) >> 56);
    }
    for (; i < utf8.size(); ++i) count -= startsChar(utf8[i]) ? 0 : 1;
    return count;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(sep, pos);
        if (hit == std::string_view::npos) break;
        parts.push_back(text.substr(pos, hit - pos));
        pos = hit + 1;
    }
    parts.push_back(text.substr(pos));
    return parts;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find('\n', pos);
        if (hit == std::string_view::npos) break;
        std::size_t end = hit;
        while (end > pos && text[end - 1] == '\r') --end;
        parts.push_back(text.substr(pos, end - pos));
        pos = hit + 1;
    }
    parts.push_back(text.substr(pos));
    return parts;
}

namespace {

// The length of the well-formed UTF-8 character at text[i] and its code point; 0 when the
// bytes there are no such character (a stray or overlong byte, a surrogate, beyond U+10FFFF).
std::size_t utf8At(std::string_view text, std::size_t i, char32_t& cp) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char b = at(0);
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0Fu;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07u;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char c = at(k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    return n;
}

constexpr bool invisibleControl(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F || cp == 0x061C;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string escaped(std::string_view text, bool keepTabs) {
    std::string out;
    out.reserve(text.size());
    const auto byteEscape = [&out](unsigned char b) {
        out += "\\x";
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b >= 0x20 && b < 0x7F) || (b == '\t' && keepTabs)) {
            out += text[i++];
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = b < 0x80 ? 0 : utf8At(text, i, cp);
        if (n == 0) {
            byteEscape(b);
            ++i;
            continue;
        }
        if (invisibleControl(cp)) {
            out += "\\u{";  // all of them below U+10000: four hex digits, as in U+0085
            for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(cp >> shift) & 15u];
            out += '}';
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

}  // namespace

std::string printable(std::string_view name) { return escaped(name, false); }

std::string printableLine(std::string_view line) { return escaped(line, true); }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string tdxKeyToStockCode(std::string_view key) {
    // Two plain passes in this order: a key such as "01_..." must come out as the original did.
    return replaceAll(replaceAll(key, "1_", "SH"), "0_", "SZ");
}

}  // namespace codec
