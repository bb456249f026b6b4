#include "tdx/tdx.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "codec/gbk.h"
#include "codec/text.h"
#include "codec/values.h"

namespace tdx {

std::string definitionsPath(io::PathResolver& r, std::string_view folder) {
    return r.resolve(folder, {"T0002", "signals", "datacfg.dat"});
}

DefinitionsFile parseDefinitions(std::string_view bytes) {
    DefinitionsFile out;
    const std::size_t count = bytes.size() / kDefinitionSize;
    out.trailingBytes = bytes.size() % kDefinitionSize;
    out.inFileOrder.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto* rec =
            reinterpret_cast<const unsigned char*>(bytes.data() + k * kDefinitionSize);
        TdxDataDefinition d;
        d.number = codec::readU16(rec);
        d.kindText = codec::ByteToHexText(rec[4]);
        const char* name = reinterpret_cast<const char*>(rec + 8);
        const void* nul = std::memchr(name, 0, 52);
        std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : 52;
        auto decoded = codec::decodeGbk(std::string_view(name, len));
        d.name = std::move(decoded.text);
        out.namesValidGbk = out.namesValidGbk && decoded.allValid;
        out.inFileOrder.push_back(std::move(d));
    }
    return out;
}

std::expected<DefinitionsFile, DefinitionsFailure> readDefinitions(io::PathResolver& r,
                                                                   std::string_view folder) {
    const std::string path = definitionsPath(r, folder);
    io::FileSystem& fs = r.fileSystem();
    // A link or a pipe in its place is named, never taken for a missing file; nor is a path
    // longer than the system takes.
    if (auto st = fs.stat(path);
        !st && (st.error().code == io::ErrorCode::IsLink || st.error().code == io::ErrorCode::NameTooLong))
        return std::unexpected(DefinitionsFailure{DefinitionsError::Unreadable, st.error()});
    if (!io::FileExists(fs, path)) {
        io::Error e{io::ErrorCode::NotFound, 0, path, {}};
        return std::unexpected(DefinitionsFailure{DefinitionsError::Missing, e});
    }
    auto bytes = fs.readAllAtMost(path, kMaxDefinitionsBytes);
    if (!bytes)
        return std::unexpected(DefinitionsFailure{DefinitionsError::Unreadable, bytes.error()});
    return parseDefinitions(*bytes);
}

std::string sequenceFolderPath(std::string_view folder, unsigned number) {
    return io::joinPath(folder, {"T0002", "signals", "signals_user_" + std::to_string(number)});
}

std::string sequenceFolder(io::PathResolver& r, std::string_view folder, unsigned number) {
    return r.resolve(folder, {"T0002", "signals", "signals_user_" + std::to_string(number)});
}

namespace {
bool endsWithDatIgnoringCase(std::string_view name) {
    if (name.size() < 4) return false;
    return io::foldAscii(name.substr(name.size() - 4)) == ".dat";
}
}  // namespace

std::expected<std::vector<StockFile>, io::Error> listSequenceFiles(io::FileSystem& fs,
                                                                   const std::string& dir) {
    auto entries = fs.list(dir);
    if (!entries) return std::unexpected(entries.error());
    io::sortListing(*entries);
    std::vector<StockFile> out;
    out.reserve(entries->size());
    for (auto& e : *entries)
        if (!e.isDirectory && endsWithDatIgnoringCase(e.name))
            out.push_back({std::move(e.name), e.size});
    return out;
}

std::expected<std::vector<std::string>, io::Error> listSequenceFileNames(io::FileSystem& fs,
                                                                      const std::string& dir) {
    auto names = fs.listNames(dir);
    if (!names) return std::unexpected(names.error());
    std::erase_if(*names, [](const std::string& n) { return !endsWithDatIgnoringCase(n); });
    std::sort(names->begin(), names->end(), io::listingLess);
    return names;
}

std::string stockListItem(std::string_view fileName, std::uint64_t size) {
    // "less its last four characters": characters, so a Chinese name is cut correctly.
    const std::size_t chars = codec::charCount(fileName);
    std::string item(codec::firstChars(fileName, chars >= 4 ? chars - 4 : 0));
    item += " 共";
    item += std::to_string(size / 8);
    item += "条";
    return item;
}

std::string dateDigits(std::uint32_t date) { return std::to_string(date); }

std::string sequenceItemText(std::string_view key, const TdxRecord& r) {
    std::string s;
    s.reserve(key.size() + 24);
    s += key;
    s += '\t';
    s += dateDigits(r.date);
    s += '\t';
    codec::appendValueText(s, r.value);
    return s;
}

std::string stringFilePath(io::PathResolver& r, std::string_view folder) {
    return r.resolve(folder, {"T0002", "signals", "extern_user.txt"});
}

bool marketIsShenzhen(std::string_view field) {
    // The usual field: one digit.
    if (field.size() == 1 && field[0] >= '0' && field[0] <= '9') return field[0] == '0';
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    field.remove_prefix(i);
    // A sign and digits as far as they go; nothing readable counts as 0.
    double value = 0;
    const char* first = field.data();
    const char* last = field.data() + field.size();
    if (first != last && *first == '+') ++first;
    // The usual field is a digit or two: zero exactly when every digit is, unless a fraction
    // follows or the digits are too many to be read as a plain number.
    const char* digits = first;
    while (digits != last && *digits >= '0' && *digits <= '9') ++digits;
    if (digits != first && digits - first <= 15 && (digits == last || *digits != '.'))
        return std::all_of(first, digits, [](char c) { return c == '0'; });
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (ec != std::errc()) return true;
    (void)ptr;
    return value == 0;
}

namespace {
// The bytes of `word` that equal the byte of `pattern` (repeated), each as its top bit; exact,
// as no carry runs from one byte into the next.
std::uint64_t bytesEqual(std::uint64_t word, std::uint64_t pattern) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t x = word ^ pattern;
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}
}  // namespace

StringFile parseStringFile(std::string_view text, std::string_view numberText) {
    static_assert(std::endian::native == std::endian::little);
    StringFile out;
    // Most writers of this file end lines with LF alone, some with CR CR LF; Tongdaxin reads
    // them all line by line.
    if (text.find('\n') == std::string_view::npos) return out;
    constexpr std::uint64_t kLfs = 0x0A0A0A0A0A0A0A0Au, kBars = 0x7C7C7C7C7C7C7C7Cu;
    // Room for every line at once: the items are moved no more while the list grows.
    std::size_t lines = 1, at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        // One top bit per LF: the sum of the bytes, gathered in the top byte.
        lines +=
            static_cast<std::size_t>(((bytesEqual(word, kLfs) >> 7) * 0x0101010101010101u) >> 56);
    }
    lines += static_cast<std::size_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), '\n'));
    out.inFileOrder.reserve(lines);
    // A whole market's file holds tens of thousands of lines: the line ends and field
    // separators are found eight bytes at a time, and only the first five fields are looked at.
    std::size_t lineStart = 0, barCount = 0;
    std::size_t bars[5];
    const auto endLine = [&](std::size_t at, bool last) {
        // CRs before an LF belong to the line end; at the end of the text they stay.
        std::size_t lineEnd = at;
        if (!last)
            while (lineEnd > lineStart && text[lineEnd - 1] == '\r') --lineEnd;
        const std::size_t fields = std::min<std::size_t>(barCount + 1, 5);
        std::string_view f[5];
        for (std::size_t k = 0; k < fields; ++k) {
            const std::size_t first = k == 0 ? lineStart : bars[k - 1] + 1;
            f[k] =
                std::string_view(text.data() + first, (k < barCount ? bars[k] : lineEnd) - first);
        }
        const auto field = [&](std::size_t k) { return f[k]; };
        lineStart = at + 1;
        barCount = 0;
        if (fields < 3 || !sameText(field(2), numberText)) return;
        if (fields < 5) {
            ++out.skippedFewFields;
            return;
        }
        const std::string_view text4 = field(3);
        if (text4.empty()) {
            ++out.skippedEmptyText;
            return;
        }
        const std::string_view code = field(1);
        TdxStringItem& item = out.inFileOrder.emplace_back();
        item.code.resize(2 + code.size());
        item.code[0] = 'S';
        item.code[1] = marketIsShenzhen(field(0)) ? 'Z' : 'H';
        code.copy(item.code.data() + 2, code.size());
        item.text = text4;
        item.extra = field(4);
    };
    const auto separator = [&](std::size_t at) {
        if (text[at] == '\n')
            endLine(at, false);
        else if (barCount < 5)
            bars[barCount++] = at;
    };
    for (at = 0; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        for (std::uint64_t hits = bytesEqual(word, kLfs) | bytesEqual(word, kBars); hits != 0;
             hits &= hits - 1)
            separator(at + static_cast<std::size_t>(std::countr_zero(hits)) / 8);
    }
    for (; at < text.size(); ++at)
        if (text[at] == '\n' || text[at] == '|') separator(at);
    endLine(text.size(), true);
    if (out.inFileOrder.size() < out.inFileOrder.capacity() / 2) out.inFileOrder.shrink_to_fit();
    return out;
}

}  // namespace tdx
