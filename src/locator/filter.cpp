/*
 * Reduces a list of top-level windows to the entries a user can pick. Each window runs through a
 * chain of exclusion tests on its title, class and program path, and must finally carry the class
 * prefix of the target. The lower-casing that these tests rely on decodes UTF-8 one sequence at a
 * time, maps the code point and encodes it again. Nothing here calls the system; the one piece of
 * shared state is a table of lower-cased class words, built once.
 */
#include "locator/filter.h"

#include <algorithm>
#include <array>

namespace locator {
namespace {

// Programs that would otherwise pass: order-trading plug-ins, news and browser windows of the
// two programs themselves, and common tools whose windows use the same class words.
constexpr std::array<std::string_view, 5> kTitleWords{"下单插件", "刷新行情", "资讯", "浏览器",
                                                      "任务管理器"};
// These may be in mixed case because findAllApps lower-cases them before searching for them
// anywhere in the lower-cased class name.
constexpr std::array<std::string_view, 4> kClassWords{"ThunderRT6Main", "ThunderRT6FormDC",
                                                      "OpusApp", "CabinetWClass"};
// Compared as they stand with the end of a lower-cased path, so a new entry must be lower case and
// use backslashes. A leading backslash, as in "\notepad.exe", pins the whole file name; without
// one, a longer name with the same ending matches too.
constexpr std::array<std::string_view, 12> kProgramEndings{
    "kelsm.exe",          "iexplore.exe",  "360wangpan.exe",         "kxetray.exe",
    "merchandise.exe",    "\\notepad.exe", "vb98\\vb6.exe",          "windows\\explorer.exe",
    "liebao\\liebao.exe", "bin\\qq.exe",   "aliwangwang\\aliim.exe", "360safe\\360safe.exe"};

// Length of the UTF-8 sequence that starts with b, or 0 for a byte that cannot start one.
std::size_t sequenceLength(unsigned char b) {
    if (b < 0x80) return 1;
    // 0xC0 and 0xC1 could start nothing but overlong forms, and bytes above 0xF4 would lead past
    // U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The well-formed sequence at s[i], or 0.
std::size_t validSequence(std::string_view s, std::size_t i) {
    const std::size_t n = sequenceLength(static_cast<unsigned char>(s[i]));
    // This bound must come before the loop, which reads up to s[i + n - 1]; a sequence cut off by
    // the end of the text counts as broken.
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if (!isContinuation(static_cast<unsigned char>(s[i + k]))) return 0;
    return n;
}

// Needs n from validSequence, since it checks neither bounds nor bytes. For D0 90 it gives (0x10
// << 6) | 0x10 = 0x410; lowerOf turns that into 0x430, which encode writes as D0 B0.
char32_t decode(std::string_view s, std::size_t i, std::size_t n) {
    const auto b = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
    };
    switch (n) {
        case 1:
            return b(0);
        case 2:
            return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                   (b(3) & 0x3F);
    }
}

void encode(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t lowerOf(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    // 0xD7 is the multiplication sign, which has no lower case; 0x3A2 in the Greek range below is
    // unassigned.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;     // Latin-1
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
    // This Cyrillic row has its small letters 0x50 further on, so 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width Latin
    return c;
}

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

}  // namespace

std::string_view classPrefix(Target target) {
    return target == Target::Dazhihui ? "Afx:" : "TdxW_MainFrame_Class";
}

std::string_view cutAtNul(std::string_view text) {
    const auto nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

std::string toLower(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = validSequence(utf8, i);
        if (n == 0) {
            out += utf8[i++];
            continue;
        }
        encode(out, lowerOf(decode(utf8, i, n)));
        i += n;
    }
    return out;
}

std::string_view firstCharacters(std::string_view utf8, std::size_t n) {
    std::size_t i = 0;
    // Advancing by whole sequences keeps the cut from splitting a character; a text shorter than n
    // characters comes back whole.
    for (std::size_t count = 0; count < n && i < utf8.size(); ++count) {
        const std::size_t len = validSequence(utf8, i);
        i += len == 0 ? 1 : len;  // a broken byte counts as one character
    }
    return utf8.substr(0, i);
}

std::string_view folderOfWindowsPath(std::string_view path) {
    const auto slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::vector<RunningProgramItem> findAllApps(std::span<const WindowInfo> windows, Target target,
                                            std::uint64_t ownWindow) {
    static const std::array<std::string, kClassWords.size()> lowerClassWords = [] {
        std::array<std::string, kClassWords.size()> words;
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = toLower(kClassWords[i]);
        return words;
    }();
    const std::string_view prefix = classPrefix(target);

    std::vector<RunningProgramItem> items;
    for (const WindowInfo& w : windows) {
        // The tests in their order; the first that fails skips the window.
        if ((ownWindow != 0 && w.handle == ownWindow) || !w.visible) continue;  // TaskWindow
        const std::string_view title = cutAtNul(w.title);
        if (title.empty()) continue;
        if (std::ranges::any_of(kTitleWords, [&](auto word) { return contains(title, word); }))
            continue;
        const std::string_view className = cutAtNul(w.className);
        const std::string lowerClass = toLower(className);
        // The excluded words are matched without regard to case, whereas the prefix test further
        // down uses className as gathered.
        if (std::ranges::any_of(lowerClassWords,
                                [&](const auto& word) { return contains(lowerClass, word); }))
            continue;
        const std::string lowerPath = toLower(w.programFile);
        // This view points into lowerPath, which therefore has to live until the item is built.
        const std::string_view path = cutAtNul(lowerPath);
        if (path.empty() || path[0] < 'a' || path[0] > 'z') continue;  // a path on a drive
        if (std::ranges::any_of(kProgramEndings,
                                [&](auto ending) { return path.ends_with(ending); }))
            continue;
        if (!className.starts_with(prefix)) continue;

        RunningProgramItem item;
        item.text = std::string(firstCharacters(title, 10)) + "|" + std::string(path);
        // Keeps the gathered letter case, which a gatherer needs to find the folder on a
        // case-sensitive file system; the folder below comes from the lower-cased path.
        item.programFile = std::string(cutAtNul(w.programFile));
        item.folder = std::string(folderOfWindowsPath(path));
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace locator
