/*
 * Turns the records of a run into checked text lines and reads them back. Going out, line()
 * escapes the fields of a record, joins them by tabs and adds a check. Coming in, parse() cuts the
 * text at line ends, fieldsOf() verifies and unescapes each line, and headerOf() or entryOf()
 * builds the typed record or rejects it. Both directions must agree on field order, escapes and
 * check, so a change to one needs the same change to the other. The path functions at the end
 * decide which relative paths are acceptable, and entryOf() applies isSafeRelative() to what it
 * reads.
 */
#include "backup/manifest.h"

#include <charconv>

#include "backup/backup.h"
#include "codec/text.h"
#include "dzh/dzh.h"
#include "io/paths.h"

namespace backup::manifest {

namespace {

constexpr std::string_view kMagic = "tdx2dzh-backup";
// headerOf() accepts only this exact text. After a change here older manifests read as having no
// header, and scan() puts such runs among the empty ones that pruning removes.
constexpr std::string_view kVersion = "1";

// TAB and line ends would split a field; "%" starts an escape.
std::string escape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            static const char* digits = "0123456789ABCDEF";
            // A tab becomes %09 and a percent sign %25, so a raw tab in a line can only be a
            // separator.
            out += '%';
            out += digits[static_cast<unsigned char>(c) >> 4];
            out += digits[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Gives -1 for anything but a hex digit. Lower-case letters are accepted too, although escape()
// writes upper-case ones.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        // Both digits must lie inside the field: with three characters, a percent sign at index 0
        // passes (2 < 3), one at index 1 does not.
        if (i + 2 >= field.size()) return std::nullopt;
        const int hi = hexDigit(field[i + 1]), lo = hexDigit(field[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Fills from the last place backwards, so the width is fixed and higher bits are dropped:
// hex(0x1f, 8) gives 0000001f.
std::string hex(std::uint64_t v, int digits) {
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        out[static_cast<std::size_t>(i)] = "0123456789abcdef"[v & 15];
    return out;
}

template <class T>
std::optional<T> number(std::string_view text, int base = 10) {
    T v{};
    if (text.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    // The whole field must be a number: from_chars stops at the first character it cannot use, so
    // "12x" is refused here, as is a value too large for T.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::string line(const std::vector<std::string>& fields) {
    std::string body;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) body += '\t';
        body += escape(fields[i]);
    }
    // The check covers the escaped text without the tab that follows it. Its low 32 bits are kept,
    // which is what eight hex digits hold. Existing manifests depend on contentHash() through
    // this, so a change to that hash makes their lines fail.
    const std::uint64_t check = contentHash(body) & 0xFFFFFFFFu;
    return body + "\t" + hex(check, 8) + "\n";
}

// The fields of a complete line whose check holds.
std::optional<std::vector<std::string>> fieldsOf(std::string_view text) {
    // The last tab is the one before the check, since tabs inside fields are escaped.
    const auto tab = text.rfind('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view body = text.substr(0, tab);
    const auto check = number<std::uint64_t>(text.substr(tab + 1), 16);
    if (!check || text.size() - tab - 1 != 8 || *check != (contentHash(body) & 0xFFFFFFFFu))
        return std::nullopt;
    std::vector<std::string> fields;
    // Splitting comes before unescaping; the other way round, a tab restored from %09 would cut
    // its field in two.
    for (std::string_view part : codec::split(body, '\t')) {
        auto field = unescape(part);
        if (!field) return std::nullopt;
        fields.push_back(std::move(*field));
    }
    return fields;
}

std::optional<Header> headerOf(const std::vector<std::string>& f) {
    // The fields stand in the order headerLine() writes them: magic, version, sequence, start,
    // kind, writer, data set.
    if (f.size() != 7 || f[0] != kMagic || f[1] != kVersion) return std::nullopt;
    const auto sequence = number<std::uint64_t>(f[2]);
    const auto started = number<std::int64_t>(f[3]);
    const auto writer = number<std::uint64_t>(f[5]);
    if (!sequence || !started || !writer || (f[4] != "序列" && f[4] != "字符串"))
        return std::nullopt;
    return Header{*sequence, *started, f[4] == "字符串", *writer, f[6]};
}

std::optional<Entry> entryOf(const std::vector<std::string>& f) {
    Entry e;
    // Index of the size, with the hash right after it. R carries a backup path in front of them,
    // which moves the size from 2 to 3.
    std::size_t at = 2;
    if (f.size() == 5 && f[0] == "R") {
        e.kind = EntryKind::Replaced;
        e.backupRelative = f[2];
        // This path counts from the run's folder, so it need not begin with USERDATA/SelfData as
        // e.relative must.
        if (!isSafeRelative(e.backupRelative, false)) return std::nullopt;
        at = 3;
    } else if (f.size() == 4 && (f[0] == "C" || f[0] == "W")) {
        e.kind = f[0] == "C" ? EntryKind::Created : EntryKind::Rewritten;
    } else {
        return std::nullopt;
    }
    e.relative = f[1];
    const auto size = number<std::uint64_t>(f[at]);
    const auto hash = number<std::uint64_t>(f[at + 1], 16);
    if (!isSafeRelative(e.relative, true) || !size || !hash) return std::nullopt;
    e.size = *size;
    e.hash = *hash;
    return e;
}

}  // namespace

std::string headerLine(const Header& h, const std::vector<DataSetRef>& more) {
    std::string text = line({std::string(kMagic), std::string(kVersion), std::to_string(h.sequence),
                             std::to_string(h.startedUnix), h.isString ? "字符串" : "序列",
                             std::to_string(h.writer), h.dataSet});
    // Each further data set has a line and a check of its own, so damage to one leaves the header
    // readable.
    for (const DataSetRef& d : more) text += line({"D", d.isString ? "字符串" : "序列", d.name});
    return text;
}

std::string entryLine(const Entry& e) {
    switch (e.kind) {
        case EntryKind::Replaced:
            return line(
                {"R", e.relative, e.backupRelative, std::to_string(e.size), hex(e.hash, 16)});
        case EntryKind::Created:
            return line({"C", e.relative, std::to_string(e.size), hex(e.hash, 16)});
        case EntryKind::Rewritten:
            return line({"W", e.relative, std::to_string(e.size), hex(e.hash, 16)});
    }
    return {};
}

std::string endLine(const End& e) {
    return line({"E", std::to_string(e.replaced), std::to_string(e.created)});
}

// Only a bad first line stops the reading. Later bad lines are counted and passed over, so the
// good entries around them still reach the caller.
Parsed parse(std::string_view text) {
    Parsed out;
    bool first = true;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        // A last line without its end was cut off while it was written.
        if (nl == std::string_view::npos) break;
        const std::string_view one = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        auto fields = fieldsOf(one);
        if (first) {
            first = false;
            if (fields) out.header = headerOf(*fields);
            if (!out.header) return out;
            continue;
        }
        if (!fields) {
            ++out.damagedLines;
            continue;
        }
        // Such a line counts only before the first entry. A later one falls through to entryOf(),
        // which rejects it, and is counted as damaged.
        if (fields->size() == 3 && (*fields)[0] == "D" && out.entries.empty() &&
            ((*fields)[1] == "序列" || (*fields)[1] == "字符串")) {
            out.moreDataSets.push_back({(*fields)[2], (*fields)[1] == "字符串"});
            continue;
        }
        if (!fields->empty() && (*fields)[0] == "E" && fields->size() == 3) {
            const auto replaced = number<std::size_t>((*fields)[1]);
            const auto created = number<std::size_t>((*fields)[2]);
            // With an unreadable count the line falls through and is counted as damaged; out.end
            // stays empty, so scan() takes the run for unfinished.
            if (replaced && created) {
                out.end = End{*replaced, *created};
                continue;
            }
        }
        if (auto entry = entryOf(*fields))
            out.entries.push_back(std::move(*entry));
        else
            ++out.damagedLines;
    }
    return out;
}

bool isSafeRelative(std::string_view relative, bool belowSelfData) {
    const auto parts = codec::split(relative, '/');
    for (std::string_view p : parts) {
        // The explicit length 3 makes the NUL part of the searched set; without it the literal
        // would end before the NUL.
        if (p.empty() || p == "." || p == ".." ||
            p.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
            return false;
    }
    if (!belowSelfData) return true;
    // Three parts at least, so the SelfData folder itself is refused.
    return parts.size() >= 3 && io::foldAscii(parts[0]) == io::foldAscii(dzh::kUserDataFolder) &&
           io::foldAscii(parts[1]) == io::foldAscii(dzh::kSelfDataFolder);
}

bool isRunFile(std::string_view relative) {
    if (!isSafeRelative(relative, true)) return false;
    const auto parts = codec::split(relative, '/');
    auto endsWith = [](std::string_view name, std::string_view ext) {
        // Only the name is folded, so `ext` must be passed in lower case.
        return name.size() >= ext.size() && io::foldAscii(name.substr(name.size() - ext.size())) == ext;
    };
    if (parts.size() == 3) return parts[2].size() > 4 && endsWith(parts[2], ".str");
    return parts.size() == 4 && !parts[2].starts_with('.') && endsWith(parts[3], ".dat");
}

// Drops the first two parts: USERDATA/SelfData/X/1.Dat gives X/1.Dat. With fewer than two slashes
// the result is empty.
std::string backupRelativeOf(std::string_view relative) {
    const auto second = relative.find('/', relative.find('/') + 1);
    return second == std::string_view::npos ? std::string() : std::string(relative.substr(second + 1));
}

}  // namespace backup::manifest
