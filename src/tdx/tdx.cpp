#include "tdx/tdx.h"

#include <algorithm>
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
    if (!io::FileExists(fs, path)) {
        io::Error e{io::ErrorCode::NotFound, 0, path, {}};
        return std::unexpected(DefinitionsFailure{DefinitionsError::Missing, e});
    }
    auto bytes = fs.readAll(path);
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

StringFile parseStringFile(std::string_view text, std::string_view numberText) {
    StringFile out;
    // Most writers of this file end lines with LF alone, some with CR CR LF; Tongdaxin reads
    // them all line by line.
    if (text.find('\n') == std::string_view::npos) return out;
    // A whole market's file holds tens of thousands of lines: each is cut where it is read,
    // and only the first five fields are looked at.
    std::size_t pos = 0;
    for (bool last = false; !last;) {
        std::size_t hit = text.find('\n', pos), end = hit;
        if (hit == std::string_view::npos) {
            last = true;
            end = hit = text.size();
        }
        // CRs before an LF belong to the line end; at the end of the text they stay.
        if (!last)
            while (end > pos && text[end - 1] == '\r') --end;
        const std::string_view line = text.substr(pos, end - pos);
        pos = hit + 1;
        std::string_view f[5];
        std::size_t fields = 0;
        for (std::size_t at = 0; fields < 5;) {
            const std::size_t bar = line.find('|', at);
            f[fields++] =
                line.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at);
            if (bar == std::string_view::npos) break;
            at = bar + 1;
        }
        if (fields < 3 || f[2] != numberText) continue;
        if (fields < 5) {
            ++out.skippedFewFields;
            continue;
        }
        if (f[3].empty()) {
            ++out.skippedEmptyText;
            continue;
        }
        TdxStringItem item;
        item.code.reserve(2 + f[1].size());
        item.code = marketIsShenzhen(f[0]) ? "SZ" : "SH";
        item.code += f[1];
        item.text = f[3];
        item.extra = f[4];
        out.inFileOrder.push_back(std::move(item));
    }
    return out;
}

}  // namespace tdx
