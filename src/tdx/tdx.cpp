#include "tdx/tdx.h"

#include <charconv>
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
        const auto* rec = reinterpret_cast<const unsigned char*>(bytes.data() + k * kDefinitionSize);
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

std::expected<DefinitionsFile, DefinitionsFailure> readDefinitions(io::PathResolver& r, std::string_view folder) {
    const std::string path = definitionsPath(r, folder);
    io::FileSystem& fs = r.fileSystem();
    if (!io::FileExists(fs, path)) {
        io::Error e{io::ErrorCode::NotFound, 0, path, {}};
        return std::unexpected(DefinitionsFailure{DefinitionsError::Missing, e});
    }
    auto bytes = fs.readAll(path);
    if (!bytes) return std::unexpected(DefinitionsFailure{DefinitionsError::Unreadable, bytes.error()});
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

std::expected<std::vector<StockFile>, io::Error> listSequenceFiles(io::FileSystem& fs, const std::string& dir) {
    auto entries = fs.list(dir);
    if (!entries) return std::unexpected(entries.error());
    io::sortListing(*entries);
    std::vector<StockFile> out;
    out.reserve(entries->size());
    for (auto& e : *entries)
        if (!e.isDirectory && endsWithDatIgnoringCase(e.name)) out.push_back({std::move(e.name), e.size});
    return out;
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
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    field.remove_prefix(i);
    // A sign and digits as far as they go; nothing readable counts as 0.
    double value = 0;
    const char* first = field.data();
    const char* last = field.data() + field.size();
    if (first != last && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (ec != std::errc()) return true;
    (void)ptr;
    return value == 0;
}

StringFile parseStringFile(std::string_view text, std::string_view numberText) {
    StringFile out;
    // Most writers of this file end lines with LF alone, some with CR CR LF; Tongdaxin reads
    // them all line by line.
    if (text.find('\n') == std::string_view::npos) return out;
    for (std::string_view line : codec::splitLines(text)) {
        auto f = codec::split(line, '|');
        if (f.size() < 3 || f[2] != numberText) continue;
        if (f.size() < 5) {
            ++out.skippedFewFields;
            continue;
        }
        if (f[3].empty()) {
            ++out.skippedEmptyText;
            continue;
        }
        TdxStringItem item;
        item.code = (marketIsShenzhen(f[0]) ? "SZ" : "SH") + std::string(f[1]);
        item.text = std::string(f[3]);
        item.extra = std::string(f[4]);
        out.inFileOrder.push_back(std::move(item));
    }
    return out;
}

}  // namespace tdx
