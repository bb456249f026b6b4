#pragma once
// GBK (code page 936) at the edge of the outside programs' files. Inside the program all text is
// UTF-8; these two functions are the only way between the two.
#include <string>
#include <string_view>

namespace codec {

struct GbkDecodeResult {
    std::string text;       // UTF-8
    bool allValid = true;   // false when some bytes were no valid GBK (each became U+FFFD)
};

// Decodes GBK bytes to UTF-8. Invalid or truncated sequences become U+FFFD, one per bad byte,
// so a broken name still shows and the rest of the text survives. ASCII is copied unchanged.
[[nodiscard]] GbkDecodeResult decodeGbk(std::string_view bytes);
[[nodiscard]] inline std::string gbkToUtf8(std::string_view bytes) { return decodeGbk(bytes).text; }
// The same decoding into `text` (replacing what it held); false when some bytes were no valid GBK.
[[nodiscard]] bool decodeGbkInto(std::string_view bytes, std::string& text);

struct GbkEncodeResult {
    std::string bytes;      // GBK
    bool allEncoded = true; // false when some character has no GBK form (each became '?')
};

// Encodes UTF-8 text to GBK. A character without a GBK form (or broken UTF-8) becomes '?'.
[[nodiscard]] GbkEncodeResult encodeGbk(std::string_view utf8);
[[nodiscard]] inline std::string utf8ToGbk(std::string_view utf8) { return encodeGbk(utf8).bytes; }
// The same encoding written to `out`, which has room for utf8.size() bytes (no character takes
// more bytes in GBK than in UTF-8); returns the number of bytes written.
[[nodiscard]] std::size_t encodeGbkInto(std::string_view utf8, char* out, bool& allEncoded);

// The longest prefix of GBK bytes that is at most maxBytes long and does not end inside a
// two-byte character (a lead byte 0x81..0xFE takes the next byte with it).
[[nodiscard]] std::string_view cutGbkAtCharBoundary(std::string_view gbk, std::size_t maxBytes);

}  // namespace codec
