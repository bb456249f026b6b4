#include "settings/ini.h"

#include <algorithm>
#include <vector>

#include "codec/gbk.h"

namespace settings {

namespace {

// The blanks that the profile reader trims. All are below 0x40, so none is ever the second byte
// of a GBK character and byte-wise trimming is safe. (U+3000, the ideographic space, is kept.)
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }
bool isQuote(char c) { return c == '"' || c == '\''; }
bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool isTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Length of the GBK unit at i: a lead byte takes a following trail byte with it.
std::size_t unitAt(std::string_view s, std::size_t i) {
    return i + 1 < s.size() && isLead(static_cast<unsigned char>(s[i])) && isTrail(static_cast<unsigned char>(s[i + 1]))
               ? 2
               : 1;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view unquote(std::string_view s) {
    if (s.size() >= 2 && isQuote(s.front()) && s.back() == s.front()) return s.substr(1, s.size() - 2);
    return s;
}

char foldByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names compare with ASCII letters folded, but only in one-byte characters: the second byte of
// a GBK character may be a letter, and folding it would make two different characters equal.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size();) {
        const std::size_t n = unitAt(a, i);
        if (n == 2) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
        } else if (foldByte(a[i]) != foldByte(b[i])) {
            return false;
        }
        i += n;
    }
    return true;
}

struct Line {
    enum class Kind { Blank, Section, Key };
    std::size_t start = 0;       // first byte of the line
    std::size_t contentEnd = 0;  // before its line break
    std::size_t end = 0;         // after its line break
    Kind kind = Kind::Blank;
    std::string_view name;       // trimmed section or key name
    std::string_view value;      // keys: trimmed, unquoted; empty for a bare key
};

Line parseLine(std::string_view file, std::size_t start, std::size_t contentEnd, std::size_t end) {
    Line line{start, contentEnd, end, Line::Kind::Blank, {}, {}};
    const std::string_view text = trim(file.substr(start, contentEnd - start));
    if (text.empty()) return line;
    if (text.front() == '[') {
        // "]" may be the second byte of a GBK character, so the search walks characters.
        for (std::size_t i = 1; i < text.size(); i += unitAt(text, i)) {
            if (text[i] == ']') {
                line.kind = Line::Kind::Section;
                line.name = trim(text.substr(1, i - 1));
                return line;
            }
        }
        // No closing bracket: not a section, read as a bare key like any other line.
    }
    line.kind = Line::Kind::Key;
    const std::size_t eq = text.find('=');   // below 0x40: never inside a character
    if (eq == std::string_view::npos) {
        line.name = text;
    } else {
        line.name = trim(text.substr(0, eq));
        line.value = unquote(trim(text.substr(eq + 1)));
    }
    return line;
}

std::vector<Line> parseLines(std::string_view file) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t brk = file.find_first_of("\r\n", start);
        std::size_t contentEnd = brk == std::string_view::npos ? file.size() : brk;
        std::size_t end = contentEnd;
        if (end < file.size()) {
            end += file[end] == '\r' && end + 1 < file.size() && file[end + 1] == '\n' ? 2 : 1;
        }
        lines.push_back(parseLine(file, start, contentEnd, end));
        start = end;
    }
    return lines;
}

// Index of the first header naming the section, or lines.size().
std::size_t findSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Line::Kind::Section && sameName(lines[i].name, section)) return i;
    return lines.size();
}

bool hasLineBreak(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// A file that is not plain ANSI text: a Unicode byte-order mark or NUL bytes (UTF-16 without a
// mark). Splicing GBK lines into it would damage it.
bool unsupportedImage(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
           bytes.find('\0') != std::string_view::npos;
}

}  // namespace

std::optional<std::string> findProfileValue(std::string_view file, std::string_view section, std::string_view key) {
    const std::vector<Line> lines = parseLines(file);
    for (std::size_t i = findSection(lines, section) + 1; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Kind::Section) break;
        if (lines[i].kind == Line::Kind::Key && sameName(lines[i].name, key)) return std::string(lines[i].value);
    }
    return std::nullopt;
}

std::string profileValueText(std::string_view value) {
    const bool needsQuotes = !value.empty() && (isBlank(value.front()) || isBlank(value.back()) ||
                                                (value.size() >= 2 && isQuote(value.front()) && isQuote(value.back())));
    if (!needsQuotes) return std::string(value);
    std::string text;
    text.reserve(value.size() + 2);
    text += '"';
    text += value;
    text += '"';
    return text;
}

std::string withProfileValue(std::string_view file, std::string_view section, std::string_view key,
                             std::string_view value) {
    const std::vector<Line> lines = parseLines(file);
    const std::string valueText = profileValueText(value);
    std::string out;
    out.reserve(file.size() + section.size() + key.size() + valueText.size() + 8);

    const std::size_t s = findSection(lines, section);
    if (s == lines.size()) {
        out += file;
        if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += "\r\n";
        out += '[';
        out += section;
        out += "]\r\n";
        out += key;
        out += '=';
        out += valueText;
        out += "\r\n";
        return out;
    }

    std::size_t last = s;   // the section's last line that is not blank
    for (std::size_t i = s + 1; i < lines.size() && lines[i].kind != Line::Kind::Section; ++i) {
        const Line& line = lines[i];
        if (line.kind == Line::Kind::Blank) continue;
        if (sameName(line.name, key)) {
            // The key keeps the spelling it has in the file, as the profile functions do.
            out += file.substr(0, line.start);
            out += line.name;
            out += '=';
            out += valueText;
            out += file.substr(line.contentEnd);
            return out;
        }
        last = i;
    }
    const Line& after = lines[last];
    out += file.substr(0, after.end);
    if (after.end == after.contentEnd) out += "\r\n";   // the file ended without a line break
    out += key;
    out += '=';
    out += valueText;
    out += "\r\n";
    out += file.substr(after.end);
    return out;
}

std::vector<std::pair<std::string, std::string>> profileSectionEntries(std::string_view file,
                                                                       std::string_view section) {
    const std::vector<Line> lines = parseLines(file);
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = findSection(lines, section) + 1; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Kind::Section) break;
        if (lines[i].kind != Line::Kind::Key) continue;
        const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& kv) { return sameName(kv.first, lines[i].name); });
        if (!seen) out.emplace_back(std::string(lines[i].name), std::string(lines[i].value));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> profileSectionLines(std::string_view file,
                                                                    std::string_view section) {
    const std::vector<Line> lines = parseLines(file);
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = findSection(lines, section) + 1; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Kind::Section) break;
        if (lines[i].kind == Line::Kind::Key) out.emplace_back(std::string(lines[i].name), std::string(lines[i].value));
    }
    return out;
}

std::string withoutProfileKey(std::string_view file, std::string_view section, std::string_view key) {
    const std::vector<Line> lines = parseLines(file);
    for (std::size_t i = findSection(lines, section) + 1; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Kind::Section) break;
        if (lines[i].kind == Line::Kind::Key && sameName(lines[i].name, key))
            return std::string(file.substr(0, lines[i].start)) + std::string(file.substr(lines[i].end));
    }
    return std::string(file);
}

std::optional<IniProblem> checkIniText(std::string_view section, std::string_view key, std::string_view value) {
    if (section.empty() || trim(section).size() != section.size() || hasLineBreak(section) ||
        section.find(']') != std::string_view::npos)
        return IniProblem::BadSection;
    if (key.empty() || trim(key).size() != key.size() || hasLineBreak(key) || key.find('=') != std::string_view::npos ||
        key.front() == '[')
        return IniProblem::BadKey;
    // A value with a line break would put its second line into the file as a key or a section of
    // its own. No escape would read back unchanged through the profile functions, so it is
    // refused and the file keeps the value it had.
    if (hasLineBreak(value)) return IniProblem::LineBreak;
    if (!codec::encodeGbk(section).allEncoded || !codec::encodeGbk(key).allEncoded ||
        !codec::encodeGbk(value).allEncoded)
        return IniProblem::NotGbk;
    return std::nullopt;
}

std::string ReadIniValue(io::FileSystem& fs, const std::string& file, std::string_view section, std::string_view key) {
    const codec::GbkEncodeResult sectionGbk = codec::encodeGbk(section);
    const codec::GbkEncodeResult keyGbk = codec::encodeGbk(key);
    if (!sectionGbk.allEncoded || !keyGbk.allEncoded) return {};
    const auto st = fs.stat(file);
    if (!st || st->isDirectory || st->size > kMaxIniFileSize) return {};
    const auto bytes = fs.readAllAtMost(file, kMaxIniFileSize);
    if (!bytes || unsupportedImage(*bytes)) return {};
    const std::optional<std::string> value = findProfileValue(*bytes, sectionGbk.bytes, keyGbk.bytes);
    if (!value) return {};
    return codec::gbkToUtf8(codec::cutGbkAtCharBoundary(*value, kIniValueBufferSize - 1));
}

namespace {

// The file's bytes before a change (empty when it is missing), or why it must be left alone.
std::expected<std::pair<std::string, bool>, IniError> readForChange(io::FileSystem& fs, const std::string& file) {
    std::string old;
    bool existed = false;
    if (auto st = fs.stat(file)) {
        if (st->isDirectory)
            return std::unexpected(IniError{IniProblem::ReadFailed, io::Error{io::ErrorCode::IsDirectory, 0, file, {}}});
        if (st->size > kMaxIniFileSize) return std::unexpected(IniError{IniProblem::UnsupportedFile, {}});
        auto bytes = fs.readAllAtMost(file, kMaxIniFileSize);
        // A file that exists but cannot be read is not replaced: its other entries would be lost.
        if (!bytes) return std::unexpected(IniError{IniProblem::ReadFailed, bytes.error()});
        if (unsupportedImage(*bytes)) return std::unexpected(IniError{IniProblem::UnsupportedFile, {}});
        old = std::move(*bytes);
        existed = true;
    } else if (st.error().code != io::ErrorCode::NotFound && st.error().code != io::ErrorCode::PathNotFound) {
        return std::unexpected(IniError{IniProblem::ReadFailed, st.error()});
    }

    return std::pair{std::move(old), existed};
}

std::expected<void, IniError> saveChanged(io::FileSystem& fs, const std::string& file, const std::string& image) {
    if (auto saved = io::saveFileAtomically(fs, file, image); !saved)
        return std::unexpected(IniError{IniProblem::SaveFailed, saved.error().error, saved.error().step});
    return {};
}

}  // namespace

std::expected<void, IniError> writeIniValue(io::FileSystem& fs, const std::string& file, std::string_view section,
                                            std::string_view key, std::string_view value) {
    if (auto problem = checkIniText(section, key, value)) return std::unexpected(IniError{*problem, {}});
    auto read = readForChange(fs, file);
    if (!read) return std::unexpected(read.error());
    const auto& [old, existed] = *read;
    std::string image = withProfileValue(old, codec::utf8ToGbk(section), codec::utf8ToGbk(key), codec::utf8ToGbk(value));
    if (existed && image == old) return {};
    return saveChanged(fs, file, image);
}

std::expected<void, IniError> removeIniValue(io::FileSystem& fs, const std::string& file, std::string_view section,
                                             std::string_view key) {
    if (auto problem = checkIniText(section, key, "")) return std::unexpected(IniError{*problem, {}});
    auto read = readForChange(fs, file);
    if (!read) return std::unexpected(read.error());
    const auto& [old, existed] = *read;
    if (!existed) return {};
    std::string image = withoutProfileKey(old, codec::utf8ToGbk(section), codec::utf8ToGbk(key));
    if (image == old) return {};
    return saveChanged(fs, file, image);
}

std::vector<std::pair<std::string, std::string>> ReadIniSection(io::FileSystem& fs, const std::string& file,
                                                                std::string_view section) {
    const codec::GbkEncodeResult sectionGbk = codec::encodeGbk(section);
    if (!sectionGbk.allEncoded) return {};
    const auto st = fs.stat(file);
    if (!st || st->isDirectory || st->size > kMaxIniFileSize) return {};
    const auto bytes = fs.readAll(file);
    if (!bytes || unsupportedImage(*bytes)) return {};
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [key, value] : profileSectionEntries(*bytes, sectionGbk.bytes))
        out.emplace_back(codec::gbkToUtf8(key),
                         codec::gbkToUtf8(codec::cutGbkAtCharBoundary(value, kIniValueBufferSize - 1)));
    return out;
}

std::vector<std::pair<std::string, std::string>> ReadIniSectionLines(io::FileSystem& fs, const std::string& file,
                                                                    std::string_view section) {
    const codec::GbkEncodeResult sectionGbk = codec::encodeGbk(section);
    if (!sectionGbk.allEncoded) return {};
    const auto bytes = fs.readAllAtMost(file, kMaxIniFileSize);
    if (!bytes || unsupportedImage(*bytes)) return {};
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [key, value] : profileSectionLines(*bytes, sectionGbk.bytes))
        out.emplace_back(codec::gbkToUtf8(key), codec::gbkToUtf8(value));
    return out;
}

}  // namespace settings
