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

std::string tdxKeyToStockCode(std::string_view key) {
    // Two plain passes in this order: a key such as "01_..." must come out as the original did.
    return replaceAll(replaceAll(key, "1_", "SH"), "0_", "SZ");
}

}  // namespace codec
