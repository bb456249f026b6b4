#include "codec/gbk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

// Both directions go through two tables built once from the platform's code page 936 converter
// (iconv on POSIX, the Win32 code page functions on Windows). The tables make decoding a lookup on
// the hot path and let the fix-ups below make both platforms give the same bytes and texts.

namespace codec {
namespace {

constexpr unsigned kLeadFirst = 0x81, kLeadLast = 0xFE;
constexpr unsigned kTrailFirst = 0x40, kTrailLast = 0xFE;
constexpr unsigned kTrailCount = kTrailLast - kTrailFirst + 1;
constexpr std::size_t kPairCount = (kLeadLast - kLeadFirst + 1) * kTrailCount;
constexpr char32_t kReplacement = 0xFFFD;

constexpr bool isLead(unsigned b) { return b >= kLeadFirst && b <= kLeadLast; }
constexpr bool isTrail(unsigned b) { return b >= kTrailFirst && b <= kTrailLast && b != 0x7F; }
constexpr std::size_t pairIndex(unsigned lead, unsigned trail) {
    return (lead - kLeadFirst) * kTrailCount + (trail - kTrailFirst);
}

// UTF-8 of one code point; returns the number of bytes written (1..4).
int putUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Strict UTF-8 reader: returns the code point and its length, or length 0 for a broken sequence
// (overlong forms, surrogates and values past U+10FFFF count as broken).
struct Utf8Char {
    char32_t c = 0;
    std::size_t length = 0;
};
Utf8Char readUtf8(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b0 < 0x80) return {b0, 1};
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        c = b0 & 0x07;
        min = 0x10000;
    } else
        return {};
    if (i + len > s.size()) return {};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {};
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return {c, len};
}

struct Tables {
    // Decoding: the BMP character of each lead/trail pair, 0 when the pair is no character.
    std::array<char16_t, kPairCount> pairs{};
    // Encoding: for each BMP character from U+0080, its code page 936 form: a value below 0x100 is
    // one byte, otherwise lead << 8 | trail; 0 when it has none.
    std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, 0);
    // The single byte 0x80 (the euro sign in code page 936).
    char16_t byte80 = 0;
};

#ifdef _WIN32

char32_t platformDecode(const char* bytes, int n) {
    wchar_t w[4];
    const int got = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, n, w, 4);
    if (got != 1) return 0;
    return static_cast<char16_t>(w[0]);
}

// 0 when the character has no form (no best fit: a near-looking character would silently change
// the user's text).
std::uint16_t platformEncode(char32_t c) {
    const wchar_t w = static_cast<wchar_t>(c);
    char out[4];
    BOOL usedDefault = FALSE;
    const int got =
        WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &w, 1, out, 4, nullptr, &usedDefault);
    if (usedDefault || got < 1 || got > 2) return 0;
    if (got == 1) return static_cast<unsigned char>(out[0]);
    return static_cast<std::uint16_t>((static_cast<unsigned char>(out[0]) << 8) |
                                      static_cast<unsigned char>(out[1]));
}

#else

class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Converts the whole input; the number of output bytes, or -1 when any of it failed.
    int convert(const char* in, std::size_t n, char* out, std::size_t room) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in);
        char* outPtr = out;
        std::size_t inLeft = n, outLeft = room;
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0)
            return -1;
        // Flush any shift state (none in this code page, but the call is the documented end).
        if (iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
            return -1;
        return static_cast<int>(outPtr - out);
    }

private:
    iconv_t m_cd;
};

Iconv& decoder() {
    static Iconv cd("UTF-8", "CP936");
    return cd;
}
Iconv& encoder() {
    static Iconv cd("CP936", "UTF-8");
    return cd;
}

char32_t platformDecode(const char* bytes, int n) {
    if (!decoder().ok()) return 0;
    char out[8];
    const int got = decoder().convert(bytes, static_cast<std::size_t>(n), out, sizeof out);
    if (got <= 0) return 0;
    const Utf8Char u = readUtf8(std::string_view(out, static_cast<std::size_t>(got)), 0);
    if (u.length != static_cast<std::size_t>(got) || u.c > 0xFFFF) return 0;
    return u.c;
}

std::uint16_t platformEncode(char32_t c) {
    if (!encoder().ok()) return 0;
    char in[4];
    const int n = putUtf8(in, c);
    char out[8];
    const int got = encoder().convert(in, static_cast<std::size_t>(n), out, sizeof out);
    if (got < 1 || got > 2) return 0;
    if (got == 1) return static_cast<unsigned char>(out[0]);
    return static_cast<std::uint16_t>((static_cast<unsigned char>(out[0]) << 8) |
                                      static_cast<unsigned char>(out[1]));
}

#endif

#ifndef _WIN32
// glibc's CP936 leaves 2149 pairs undefined that code page 936 on Windows maps to private-use
// characters: the three user-defined areas, by rule, and 255 other free places, in code order.
// Files written on Windows may hold them (user-made characters); without these a read and
// write on Linux would turn them into '?'. With them every lead/trail pair is a character on
// both platforms, as on Windows.
struct TrailRange {
    unsigned char lead, first, last;
};
constexpr TrailRange kWindowsPrivateUsePlaces[] = {
    {0xA2, 0xAB, 0xB0}, {0xA2, 0xE3, 0xE4}, {0xA2, 0xEF, 0xF0}, {0xA2, 0xFD, 0xFE},
    {0xA4, 0xF4, 0xFE}, {0xA5, 0xF7, 0xFE}, {0xA6, 0xB9, 0xC0}, {0xA6, 0xD9, 0xDF},
    {0xA6, 0xEC, 0xED}, {0xA6, 0xF3, 0xF3}, {0xA6, 0xF6, 0xFE}, {0xA7, 0xC2, 0xD0},
    {0xA7, 0xF2, 0xFE}, {0xA8, 0x96, 0xA0}, {0xA8, 0xBC, 0xBC}, {0xA8, 0xBF, 0xBF},
    {0xA8, 0xC1, 0xC4}, {0xA8, 0xEA, 0xFE}, {0xA9, 0x58, 0x58}, {0xA9, 0x5B, 0x5B},
    {0xA9, 0x5D, 0x5F}, {0xA9, 0x89, 0x95}, {0xA9, 0x97, 0xA3}, {0xA9, 0xF0, 0xFE},
    {0xD7, 0xFA, 0xFE}, {0xFE, 0x50, 0x7E}, {0xFE, 0x80, 0xA0},
};
constexpr char16_t kFirstFreePlaceChar = 0xE766;  // follows the user-defined areas
constexpr char16_t kLastFreePlaceChar = 0xE864;

constexpr unsigned freePlaceCount() {
    unsigned n = 0;
    for (const auto& r : kWindowsPrivateUsePlaces) n += r.last - r.first + 1u;
    return n;
}
static_assert(freePlaceCount() == kLastFreePlaceChar - kFirstFreePlaceChar + 1u);

// The private-use character of a pair in a user-defined area (AAA1-AFFE, F8A1-FEFE, A140-A7A0),
// or 0.
char16_t userDefinedAreaChar(unsigned lead, unsigned trail) {
    if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1)
        return static_cast<char16_t>(0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1));
    if (lead >= 0xF8 && trail >= 0xA1)
        return static_cast<char16_t>(0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1));
    if (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0)
        return static_cast<char16_t>(0xE4C6 + (lead - 0xA1) * 96 + (trail - 0x40) -
                                     (trail > 0x7F ? 1 : 0));
    return 0;
}

void addWindowsPrivateUse(Tables& t) {
    for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
        for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
            if (!isTrail(trail)) continue;
            if (const char16_t c = userDefinedAreaChar(lead, trail))
                t.pairs[pairIndex(lead, trail)] = c;
        }
    }
    char16_t next = kFirstFreePlaceChar;
    for (const auto& r : kWindowsPrivateUsePlaces)
        for (unsigned trail = r.first; trail <= r.last; ++trail)
            t.pairs[pairIndex(r.lead, trail)] = next++;
}
#endif

std::unique_ptr<Tables> buildTables() {
    auto t = std::make_unique<Tables>();
    for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
        for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
            if (!isTrail(trail)) continue;
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            const char32_t c = platformDecode(pair, 2);
            // An ASCII result would let a lead byte swallow a real character; not a pair then.
            if (c >= 0x80) t->pairs[pairIndex(lead, trail)] = static_cast<char16_t>(c);
        }
    }
#ifndef _WIN32
    addWindowsPrivateUse(*t);
#endif
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::uint16_t code = platformEncode(c);
        // Only forms that decode back to the same character: the file must read as it was written.
        if (code >= 0x100) {
            const unsigned lead = code >> 8, trail = code & 0xFF;
            if (isLead(lead) && isTrail(trail) && t->pairs[pairIndex(lead, trail)] == c)
                t->encode[c] = code;
        }
    }
    // Characters the platform's encoder does not know but the decode table has (the private-use
    // places above): their pair is their form.
    for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
        for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
            const char16_t c = isTrail(trail) ? t->pairs[pairIndex(lead, trail)] : 0;
            if (c != 0 && t->encode[c] == 0)
                t->encode[c] = static_cast<std::uint16_t>(lead << 8 | trail);
        }
    }
    // Code page 936 on Windows has the euro sign as the single byte 0x80 (MB_ERR_INVALID_CHARS
    // aside, the tables above hold pairs only); older glibc CP936 leaves the byte undefined.
    t->byte80 = 0x20AC;
    t->encode[0x20AC] = 0x80;
    return t;
}

const Tables& tables() {
    static const std::unique_ptr<Tables> t = buildTables();
    return *t;
}

}  // namespace

GbkDecodeResult decodeGbk(std::string_view bytes) {
    GbkDecodeResult r;
    r.allValid = decodeGbkInto(bytes, r.text);
    return r;
}

bool decodeGbkInto(std::string_view bytes, std::string& text) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // Most fields are ASCII stock codes: copy those without touching the tables.
    while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    if (i == n) {
        text.assign(bytes);
        return true;
    }
    const Tables& t = tables();
    bool allValid = true;
    // Written in place: no byte gives more than three (a pair at most three, a bad byte its
    // replacement character). A field's text goes through a buffer on the stack, so that the
    // string holds no more than its text.
    const auto decode = [&](char* const first) {
        std::memcpy(first, bytes.data(), i);
        char* out = first + i;
        while (i < n) {
            // The short ASCII runs between characters (the separators of a line) are copied
            // as they are found.
            for (std::uint64_t word; i + 8 <= n; i += 8, out += 8) {
                std::memcpy(&word, bytes.data() + i, 8);
                if (word & 0x8080808080808080u) break;
                std::memcpy(out, &word, 8);
            }
            while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80) *out++ = bytes[i++];
            if (i == n) break;
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x80 && t.byte80 != 0) {
                out += putUtf8(out, t.byte80);
                ++i;
                continue;
            }
            if (isLead(b) && i + 1 < n) {
                const auto trail = static_cast<unsigned char>(bytes[i + 1]);
                if (isTrail(trail)) {
                    const char16_t c = t.pairs[pairIndex(b, trail)];
                    if (c != 0) {
                        out += putUtf8(out, c);
                        i += 2;
                        continue;
                    }
                }
            }
            // One replacement per bad byte; the next byte starts afresh, so an ASCII byte after
            // a broken lead byte survives.
            out += putUtf8(out, kReplacement);
            allValid = false;
            ++i;
        }
        return static_cast<std::size_t>(out - first);
    };
    char small[1024];
    const std::size_t most = i + 3 * (n - i);
    if (most <= sizeof small) {
        const std::size_t length = decode(small);
        text.assign(small, length);
    } else {
        text.resize_and_overwrite(most, [&](char* first, std::size_t) { return decode(first); });
    }
    return allValid;
}

GbkEncodeResult encodeGbk(std::string_view utf8) {
    GbkEncodeResult r;
    r.bytes.resize(utf8.size());
    r.bytes.resize(encodeGbkInto(utf8, r.bytes.data(), r.allEncoded));
    return r;
}

std::size_t encodeGbkInto(std::string_view utf8, char* const first, bool& allEncoded) {
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
    // Most texts are ASCII stock codes: copied without touching the tables.
    std::copy_n(utf8.data(), i, first);
    if (i == n) return n;
    const Tables& t = tables();
    // Written in place: no character gives more bytes than its UTF-8 form has.
    char* out = first + i;
    while (i < n) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            *out++ = static_cast<char>(b);
            ++i;
            continue;
        }
        const Utf8Char u = readUtf8(utf8, i);
        if (u.length == 0) {
            *out++ = '?';
            allEncoded = false;
            ++i;
            continue;
        }
        i += u.length;
        const std::uint16_t code = u.c < 0x10000 ? t.encode[u.c] : 0;
        if (code == 0) {
            *out++ = '?';
            allEncoded = false;
        } else if (code < 0x100) {
            *out++ = static_cast<char>(code);
        } else {
            *out++ = static_cast<char>(code >> 8);
            *out++ = static_cast<char>(code & 0xFF);
        }
    }
    return static_cast<std::size_t>(out - first);
}

std::string_view cutGbkAtCharBoundary(std::string_view gbk, std::size_t maxBytes) {
    if (gbk.size() <= maxBytes) return gbk;
    // Walk from the start: only a forward walk knows whether a byte is a lead or a trail byte.
    std::size_t i = 0;
    while (i < maxBytes) {
        const std::size_t len = isLead(static_cast<unsigned char>(gbk[i])) ? 2 : 1;
        if (i + len > maxBytes) break;
        i += len;
    }
    return gbk.substr(0, i);
}

}  // namespace codec
