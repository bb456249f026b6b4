#include "settings/ini.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "codec/gbk.h"
#include "io/beneath.h"
#include "io/paths.h"

namespace settings {

namespace {

// The blanks that the profile reader trims. All are below 0x40, so none is ever the second byte
// of a GBK character and byte-wise trimming is safe. (U+3000, the ideographic space, is kept.)
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }
bool isQuote(char c) { return c == '"' || c == '\''; }
bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool isTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Length of the character unit at i. In GBK a lead byte takes a following trail byte with it
// (which may be "]" or a letter); in UTF-8 every byte of a longer character is 0x80 or above,
// so byte by byte is safe.
std::size_t unitAt(std::string_view s, std::size_t i, bool gbk) {
    return gbk && i + 1 < s.size() && isLead(static_cast<unsigned char>(s[i])) &&
                   isTrail(static_cast<unsigned char>(s[i + 1]))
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
bool sameName(std::string_view a, std::string_view b, bool gbk) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size();) {
        const std::size_t n = unitAt(a, i, gbk);
        if (n == 2) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
        } else if (foldByte(a[i]) != foldByte(b[i])) {
            return false;
        }
        i += n;
    }
    return true;
}

// The name as sameName sees it: two names are the same exactly when these are equal.
std::string foldedName(std::string_view s, bool gbk) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t n = unitAt(s, i, gbk);
        if (n != 2) out[i] = foldByte(out[i]);
        i += n;
    }
    return out;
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

Line parseLine(std::string_view file, std::size_t start, std::size_t contentEnd, std::size_t end, bool gbk) {
    Line line{start, contentEnd, end, Line::Kind::Blank, {}, {}};
    const std::string_view text = trim(file.substr(start, contentEnd - start));
    if (text.empty()) return line;
    if (text.front() == '[') {
        // "]" may be the second byte of a GBK character, so the search walks characters.
        for (std::size_t i = 1; i < text.size(); i += unitAt(text, i, gbk)) {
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

std::vector<Line> parseLines(std::string_view file, bool gbk) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t brk = file.find_first_of("\r\n", start);
        std::size_t contentEnd = brk == std::string_view::npos ? file.size() : brk;
        std::size_t end = contentEnd;
        if (end < file.size()) {
            end += file[end] == '\r' && end + 1 < file.size() && file[end + 1] == '\n' ? 2 : 1;
        }
        lines.push_back(parseLine(file, start, contentEnd, end, gbk));
        start = end;
    }
    return lines;
}

// Index of the first header naming the section, or lines.size().
std::size_t findSection(const std::vector<Line>& lines, std::string_view section, bool gbk) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Line::Kind::Section && sameName(lines[i].name, section, gbk)) return i;
    return lines.size();
}

bool hasLineBreak(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// A file that is no 8-bit text: a UTF-16 byte-order mark or NUL bytes (UTF-16 without a mark).
// Splicing lines into it would damage it.
bool unsupportedImage(std::string_view bytes) {
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.find('\0') != std::string_view::npos;
}

}  // namespace

std::optional<std::string> findProfileValue(std::string_view file, std::string_view section, std::string_view key,
                                            IniEncoding encoding) {
    const bool gbk = encoding == IniEncoding::Gbk;
    const std::vector<Line> lines = parseLines(file, gbk);
    for (std::size_t i = findSection(lines, section, gbk) + 1; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Kind::Section) break;
        if (lines[i].kind == Line::Kind::Key && sameName(lines[i].name, key, gbk)) return std::string(lines[i].value);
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
                             std::string_view value, IniEncoding encoding) {
    const bool gbk = encoding == IniEncoding::Gbk;
    const std::vector<Line> lines = parseLines(file, gbk);
    const std::string valueText = profileValueText(value);
    std::string out;
    out.reserve(file.size() + section.size() + key.size() + valueText.size() + 8);

    const std::size_t s = findSection(lines, section, gbk);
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
        if (sameName(line.name, key, gbk)) {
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
                                                                       std::string_view section,
                                                                       IniEncoding encoding) {
    // The first line of each key wins, keys compared as sameName compares them; a set of the
    // folded names keeps a long section linear.
    const bool gbk = encoding == IniEncoding::Gbk;
    std::vector<std::pair<std::string, std::string>> out;
    std::unordered_set<std::string> seen;
    for (auto& entry : profileSectionLines(file, section, encoding))
        if (seen.insert(foldedName(entry.first, gbk)).second) out.push_back(std::move(entry));
    return out;
}

std::vector<std::pair<std::string, std::string>> profileSectionLines(std::string_view file,
                                                                    std::string_view section,
                                                                    IniEncoding encoding) {
    const bool gbk = encoding == IniEncoding::Gbk;
    const std::vector<Line> lines = parseLines(file, gbk);
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = findSection(lines, section, gbk) + 1; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Kind::Section) break;
        if (lines[i].kind == Line::Kind::Key) out.emplace_back(std::string(lines[i].name), std::string(lines[i].value));
    }
    return out;
}

std::string withoutProfileKey(std::string_view file, std::string_view section, std::string_view key,
                              IniEncoding encoding) {
    const bool gbk = encoding == IniEncoding::Gbk;
    const std::vector<Line> lines = parseLines(file, gbk);
    for (std::size_t i = findSection(lines, section, gbk) + 1; i < lines.size(); ++i) {
        if (lines[i].kind == Line::Kind::Section) break;
        if (lines[i].kind == Line::Kind::Key && sameName(lines[i].name, key, gbk))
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

bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t more = 0;
        unsigned char lo = 0x80, hi = 0xBF;   // the second byte's range: no overlong form, no surrogate
        if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if (c == 0xE0) more = 2, lo = 0xA0;
        else if (c == 0xED) more = 2, hi = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) more = 2;
        else if (c == 0xF0) more = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) more = 3;
        else if (c == 0xF4) more = 3, hi = 0x8F;
        else return false;
        if (s.size() - i <= more) return false;
        const auto second = static_cast<unsigned char>(s[i + 1]);
        if (second < lo || second > hi) return false;
        for (std::size_t k = 2; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The 1-based number of the first line that `valid` refuses.
template <class Valid>
std::size_t firstBadLine(std::string_view text, Valid valid) {
    std::size_t number = 1;
    for (std::size_t start = 0; start <= text.size(); ++number) {
        std::size_t brk = text.find_first_of("\r\n", start);
        const std::size_t end = brk == std::string_view::npos ? text.size() : brk;
        if (!valid(text.substr(start, end - start))) return number;
        if (brk == std::string_view::npos) break;
        start = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
    }
    return number;
}

bool isGbk(std::string_view s) { return codec::decodeGbk(s).allValid; }

// The file's encoding, or the line that fits neither (IniProblem::BadEncoding).
std::expected<IniEncoding, std::size_t> encodingOf(std::string_view text, bool marked) {
    if (marked) {
        if (isUtf8(text)) return IniEncoding::Utf8Bom;
        return std::unexpected(firstBadLine(text, isUtf8));
    }
    // Only ASCII: nothing tells; written to as the profile functions would, in GBK.
    if (isAscii(text)) return IniEncoding::Gbk;
    // The GBK text of Chinese characters is practically never well-formed UTF-8.
    if (isUtf8(text)) return IniEncoding::Utf8;
    if (isGbk(text)) return IniEncoding::Gbk;
    return std::unexpected(firstBadLine(text, [](std::string_view line) { return isGbk(line) || isUtf8(line); }));
}

// The settings file reached through no link: its folder is the anchor of the file system this
// gives (io/beneath.h), so the file itself is opened as a link of its own (O_NOFOLLOW, or as a reparse
// point), a link is refused (IsLink) and a replace acts on the link's own name. A name without
// a folder is taken in the current one.
class Confined {
public:
    Confined(io::FileSystem& fs, const std::string& file)
        : m_path(placed(file)), m_fs(fs, {io::parentFolder(m_path)}) {}
    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] io::FileSystem& fs() { return m_fs; }

private:
    static std::string placed(const std::string& file) {
        for (char c : file)
            if (io::isSeparator(c)) return file;
        return "." + std::string(io::separator()) + file;
    }
    std::string m_path;
    io::ConfinedFileSystem m_fs;
};

std::expected<IniImage, IniError> readConfined(io::FileSystem& fs, const std::string& file) {
    IniImage image;
    auto bytes = fs.readAllAtMost(file, kMaxIniFileSize);
    if (!bytes) {
        const io::ErrorCode code = bytes.error().code;
        if (code == io::ErrorCode::NotFound || code == io::ErrorCode::PathNotFound) return image;
        if (code == io::ErrorCode::TooLarge) return std::unexpected(IniError{IniProblem::UnsupportedFile, bytes.error()});
        // A file that exists but cannot be read is not replaced: its other entries would be lost.
        return std::unexpected(IniError{IniProblem::ReadFailed, bytes.error()});
    }
    image.existed = true;
    if (unsupportedImage(*bytes)) return std::unexpected(IniError{IniProblem::UnsupportedFile, {}});
    const bool marked = std::string_view(*bytes).starts_with(kUtf8Mark);
    if (marked) bytes->erase(0, kUtf8Mark.size());
    const auto encoding = encodingOf(*bytes, marked);
    if (!encoding) {
        IniError e{IniProblem::BadEncoding, {}};
        e.line = encoding.error();
        return std::unexpected(e);
    }
    image.text = std::move(*bytes);
    image.encoding = *encoding;
    return image;
}

// Names and values (UTF-8) as the file's own bytes; nullopt when the file's encoding cannot hold them.
std::optional<std::string> inFileEncoding(std::string_view utf8, IniEncoding encoding) {
    if (encoding != IniEncoding::Gbk) {
        if (!isUtf8(utf8)) return std::nullopt;
        return std::string(utf8);
    }
    codec::GbkEncodeResult gbk = codec::encodeGbk(utf8);
    if (!gbk.allEncoded) return std::nullopt;
    return std::move(gbk.bytes);
}

std::string valueText(std::string_view stored, IniEncoding encoding) {
    if (encoding != IniEncoding::Gbk) return std::string(stored);
    return codec::gbkToUtf8(codec::cutGbkAtCharBoundary(stored, kIniValueBufferSize - 1));
}

std::expected<void, IniError> saveImage(io::FileSystem& fs, const std::string& file, const IniImage& old,
                                        const std::string& text) {
    if (old.existed && text == old.text) return {};
    const std::string bytes = old.encoding == IniEncoding::Utf8Bom ? std::string(kUtf8Mark) + text : text;
    if (auto saved = io::saveFileAtomically(fs, file, bytes); !saved)
        return std::unexpected(IniError{IniProblem::SaveFailed, saved.error().error, saved.error().step});
    return {};
}

// Section, key and value in the file's encoding, checked as checkIniText checks them (a UTF-8
// file holds any character).
struct EncodedEntry {
    std::string section, key, value;
};
std::expected<EncodedEntry, IniError> encodedEntry(std::string_view section, std::string_view key,
                                                   std::string_view value, IniEncoding encoding) {
    if (auto problem = checkIniText(section, key, value); problem && *problem != IniProblem::NotGbk)
        return std::unexpected(IniError{*problem, {}});
    auto s = inFileEncoding(section, encoding), k = inFileEncoding(key, encoding), v = inFileEncoding(value, encoding);
    if (!s || !k || !v) return std::unexpected(IniError{IniProblem::NotGbk, {}});
    return EncodedEntry{std::move(*s), std::move(*k), std::move(*v)};
}

}  // namespace

std::expected<IniImage, IniError> readIniImage(io::FileSystem& fs, const std::string& file) {
    Confined confined(fs, file);
    return readConfined(confined.fs(), confined.path());
}

std::optional<IniError> settingsFileProblem(io::FileSystem& fs, const std::string& file) {
    auto image = readIniImage(fs, file);
    if (image) return std::nullopt;
    return image.error();
}

std::string iniFileProblemText(const IniError& e, const std::string& file) {
    const std::string where = io::printableName(file);
    const std::string defaults = "，未读取也不替换，本次使用默认设置: " + where;
    switch (e.problem) {
        case IniProblem::ReadFailed:
            if (e.error.code == io::ErrorCode::IsLink) return "设置文件是链接(符号链接、联接或重解析点)，不跟随" + defaults;
            if (e.error.code == io::ErrorCode::NotRegular)
                return "设置文件不是普通文件(管道、设备或套接字)" + defaults;
            if (e.error.code == io::ErrorCode::IsDirectory) return "设置文件的位置是文件夹" + defaults;
            return "无法读取设置文件(" + io::errorText(e.error) + ")" + defaults;
        case IniProblem::UnsupportedFile:
            return "设置文件不是GBK或UTF-8文本(UTF-16、含NUL字节或超过16MB)" + defaults;
        case IniProblem::BadEncoding:
            return "设置文件第" + std::to_string(e.line) + "行既不是GBK编码也不是UTF-8编码" + defaults;
        default: return "设置文件无法保存: " + where;
    }
}

std::string ReadIniValue(io::FileSystem& fs, const std::string& file, std::string_view section, std::string_view key) {
    auto image = readIniImage(fs, file);
    if (!image || !image->existed) return {};
    const auto s = inFileEncoding(section, image->encoding), k = inFileEncoding(key, image->encoding);
    if (!s || !k) return {};
    const std::optional<std::string> value = findProfileValue(image->text, *s, *k, image->encoding);
    if (!value) return {};
    return valueText(*value, image->encoding);
}

std::expected<void, IniError> writeIniValue(io::FileSystem& fs, const std::string& file, std::string_view section,
                                            std::string_view key, std::string_view value) {
    if (auto problem = checkIniText(section, key, value); problem && *problem != IniProblem::NotGbk)
        return std::unexpected(IniError{*problem, {}});
    Confined confined(fs, file);
    auto old = readConfined(confined.fs(), confined.path());
    if (!old) return std::unexpected(old.error());
    auto entry = encodedEntry(section, key, value, old->encoding);
    if (!entry) return std::unexpected(entry.error());
    return saveImage(confined.fs(), confined.path(), *old,
                     withProfileValue(old->text, entry->section, entry->key, entry->value, old->encoding));
}

std::expected<void, IniError> removeIniValue(io::FileSystem& fs, const std::string& file, std::string_view section,
                                             std::string_view key) {
    if (auto problem = checkIniText(section, key, ""); problem && *problem != IniProblem::NotGbk)
        return std::unexpected(IniError{*problem, {}});
    Confined confined(fs, file);
    auto old = readConfined(confined.fs(), confined.path());
    if (!old) return std::unexpected(old.error());
    if (!old->existed) return {};
    auto entry = encodedEntry(section, key, "", old->encoding);
    if (!entry) return {};   // a name the file cannot spell is not in it
    return saveImage(confined.fs(), confined.path(), *old, withoutProfileKey(old->text, entry->section, entry->key, old->encoding));
}

namespace {
// A section's lines in UTF-8: each key once (as the profile reader gives them, values cut as its
// buffer cuts them), or every key line with its value whole.
std::vector<std::pair<std::string, std::string>> readSection(io::FileSystem& fs, const std::string& file,
                                                             std::string_view section, bool everyLine) {
    auto image = readIniImage(fs, file);
    if (!image || !image->existed) return {};
    const auto s = inFileEncoding(section, image->encoding);
    if (!s) return {};
    const bool gbk = image->encoding == IniEncoding::Gbk;
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [key, value] : everyLine ? profileSectionLines(image->text, *s, image->encoding)
                                        : profileSectionEntries(image->text, *s, image->encoding))
        out.emplace_back(gbk ? codec::gbkToUtf8(key) : key,
                         everyLine ? (gbk ? codec::gbkToUtf8(value) : value) : valueText(value, image->encoding));
    return out;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> ReadIniSection(io::FileSystem& fs, const std::string& file,
                                                                std::string_view section) {
    return readSection(fs, file, section, /*everyLine=*/false);
}

std::vector<std::pair<std::string, std::string>> ReadIniSectionLines(io::FileSystem& fs, const std::string& file,
                                                                    std::string_view section) {
    // Values whole: a plan line must never run as a shorter one.
    return readSection(fs, file, section, /*everyLine=*/true);
}

}  // namespace settings
