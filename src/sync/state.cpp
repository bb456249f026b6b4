/*
 * Keeps a text file of the two stamps recorded for each stock of a pair, and reads it back. text()
 * writes a header line, a P line per pair followed by its S lines, and an E line with a line count
 * and a hash; parse() checks that last line before it takes the others apart. load() reads the
 * file under a size limit and hands its bytes to parse() with the plan's pairs as a filter, and
 * save() writes text() through the atomic save. put, drop and a filtered parse can set m_changed;
 * a successful save clears it.
 */
#include "sync/state.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "backup/backup.h"
#include "codec/text.h"
#include "io/beneath.h"
#include "io/paths.h"
#include "io/save.h"

namespace syncplan {

namespace {

constexpr std::string_view kMagic = "tdx2dzh-sync-state";
// parse compares this exactly, so a change to the line layout needs a new value here to keep older
// files from being misread.
constexpr std::string_view kVersion = "1";
// Beyond what any plan can need (kMaxPlanPairs of kStateBytesPerPair), whatever the plan.
constexpr std::uint64_t kMaxStateBytes = std::uint64_t{256} << 20;

// The explicit length 4 brings the NUL into the set; taken as a plain literal, the text would end
// before it.
bool plainField(std::string_view s) { return s.find_first_of(std::string_view("\t\n\r\0", 4)) == std::string_view::npos; }

// Writes "-" for a missing file, else five numbers parted by spaces. stampOf reads them back by
// position, so the order here and there must stay the same.
void appendStamp(std::string& out, const FileStamp& s) {
    if (!s.exists) {
        out += '-';
        return;
    }
    out += std::to_string(s.size);
    out += ' ';
    out += std::to_string(s.modifiedNs);
    out += ' ';
    out += std::to_string(s.changedNs);
    out += ' ';
    out += std::to_string(s.device);
    out += ' ';
    out += std::to_string(s.file);
}

// The whole text must be one number that fits T: an empty text, "12x" or a value out of range all
// fail.
template <class T>
bool number(std::string_view text, T& v, int base = 10) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// The text up to the next `sep` (or the end), taken off the front of `rest`; `more` tells
// whether a separator followed. A state of 10000 stocks in several pairs is read by every sync,
// so its lines are taken apart in place.
std::string_view nextField(std::string_view& rest, char sep, bool& more) {
    const std::size_t at = rest.find(sep);
    const std::string_view field = rest.substr(0, at);
    more = at != std::string_view::npos;
    rest.remove_prefix(more ? at + 1 : rest.size());
    return field;
}

std::optional<FileStamp> stampOf(std::string_view text) {
    if (text == "-") return FileStamp{};
    FileStamp s;
    s.exists = true;
    bool more = true;
    const auto next = [&] { return more ? nextField(text, ' ', more) : std::string_view(); };
    // A text with too few numbers fails because next() then gives an empty field; one with a sixth
    // number, or a space at its end, fails because `more` is still true after the fifth.
    if (!number(next(), s.size) || !number(next(), s.modifiedNs) || !number(next(), s.changedNs) ||
        !number(next(), s.device) || !number(next(), s.file) || more)
        return std::nullopt;
    return s;
}

// Fills the digits from the right and keeps the leading zeros, so 255 gives "00000000000000ff";
// parse accepts a hash of exactly 16 characters.
std::string hex16(std::uint64_t v) {
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = "0123456789abcdef"[v & 15];
    return out;
}

}  // namespace

std::string stateFolderText(std::string_view folder) {
#ifdef _WIN32
    constexpr std::string_view kSeparators = "\\/";
#else
    constexpr std::string_view kSeparators = "/";
#endif
    // A root ("/", "C:\\") keeps its separator: without it, it names another folder.
    while (folder.size() > 1 && kSeparators.find(folder.back()) != std::string_view::npos &&
           !(folder.size() == 3 && folder[1] == ':'))
        folder.remove_suffix(1);
    return std::string(folder);
}

std::string SyncState::filePath(std::string_view dzhFolder) {
    return io::joinPath(backup::backupRoot(dzhFolder), {kStateFileName});
}

// The tab inside the key makes text()'s P line three fields long, and parse joins the last two
// again to get the same key.
std::string SyncState::pairKey(unsigned number, std::string_view name, bool isString) {
    return std::to_string(number) + "=" + std::string(name) + (isString ? "\t字符串" : "\t序列");
}

// Putting a state equal to the one held leaves m_changed alone, so a run that found nothing new
// does not call for a save.
void SyncState::put(const std::string& pairKey, PairState state) {
    auto it = m_pairs.find(pairKey);
    if (it != m_pairs.end() && it->second == state) return;
    m_pairs[pairKey] = std::move(state);
    m_changed = true;
}

// The pointer leads into m_pairs. Putting other pairs leaves it valid, as map nodes do not move;
// dropping this pair does not.
const PairState* SyncState::find(const std::string& pairKey) const {
    auto it = m_pairs.find(pairKey);
    return it == m_pairs.end() ? nullptr : &it->second;
}

std::string SyncState::text() const {
    std::string out;
    out += kMagic;
    out += '\t';
    out += kVersion;
    out += '\t' + m_tdxFolder + '\t' + m_dzhFolder + '\n';
    std::size_t lines = 1;
    for (const auto& [key, stocks] : m_pairs) {
        out += "P\t" + key + '\n';
        ++lines;
        // In key order, so that the same state gives the same file.
        std::vector<const std::pair<const std::string, StockRecord>*> sorted;
        sorted.reserve(stocks.size());
        for (const auto& entry : stocks) sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (const auto* entry : sorted) {
            // A tab or line break in a key would break up its line, so the stock is left out, and
            // it is skipped before it is counted so that the total still matches.
            if (!plainField(entry->first)) continue;
            out += "S\t";
            out += entry->first;
            out += '\t';
            appendStamp(out, entry->second.tdx);
            out += '\t';
            appendStamp(out, entry->second.dzh);
            out += '\n';
            ++lines;
        }
    }
    // The right side is built before anything is appended, so the hash covers just the lines above
    // this one. One pair with two stocks gives a count of 4: the header, the P line and two S
    // lines.
    out += "E\t" + std::to_string(lines) + '\t' + hex16(backup::contentHash(out)) + '\n';
    return out;
}

std::optional<SyncState> SyncState::parse(std::string_view text, std::string_view tdxFolder,
                                          std::string_view dzhFolder, const std::unordered_set<std::string>* keep) {
    // The last line holds the count of lines before it and the hash of all of them: a file cut
    // short or changed anywhere is not used.
    if (text.size() < 2 || text.back() != '\n') return std::nullopt;
    // The search starts just before the final line break and so finds the one that ends the line
    // before last. In "ab\nE\n" it starts at 3 and finds 2, which makes "ab\n" the body and "E"
    // the last line.
    const std::size_t lastStart = text.rfind('\n', text.size() - 2);
    if (lastStart == std::string_view::npos) return std::nullopt;
    const std::string_view body = text.substr(0, lastStart + 1);
    const auto end = codec::split(text.substr(lastStart + 1, text.size() - lastStart - 2), '\t');
    std::size_t count = 0;
    std::uint64_t hash = 0;
    if (end.size() != 3 || end[0] != "E" || !number(end[1], count) || end[2].size() != 16 ||
        !number(end[2], hash, 16) || hash != backup::contentHash(body))
        return std::nullopt;

    SyncState state(tdxFolder, dzhFolder);
    PairState* current = nullptr;
    bool inPair = false;  // a P line came (current is null for a pair left out)
    std::size_t lines = 0;
    std::string_view rest = body;
    while (!rest.empty()) {
        // The body always ends with a line break, so one is found each time round; without it, nl
        // + 1 would wrap to 0 and the loop would not advance.
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
        if (lines > 0 && line.starts_with("S\t")) {
            // A stock: S, key, and the two stamps.
            if (!inPair) return std::nullopt;
            std::string_view fields = line.substr(2);
            bool more = true;
            const std::string_view key = nextField(fields, '\t', more);
            const std::string_view tdxText = more ? nextField(fields, '\t', more) : std::string_view();
            const std::string_view dzhText = more ? nextField(fields, '\t', more) : std::string_view();
            if (more) return std::nullopt;
            auto tdx = stampOf(tdxText);
            auto dzh = stampOf(dzhText);
            // The stamps of a left-out pair are checked as well, so a malformed line refuses the
            // whole file whichever pair it belongs to.
            if (!tdx || !dzh) return std::nullopt;
            if (current) current->emplace(std::string(key), StockRecord{*tdx, *dzh});
            ++lines;
            continue;
        }
        const auto f = codec::split(line, '\t');
        if (lines++ == 0) {
            // The constructor has trimmed both folders just as it did for the state that was
            // written, so a separator at the end of a folder's name makes no difference here.
            if (f.size() != 4 || f[0] != kMagic || f[1] != kVersion || f[2] != state.m_tdxFolder ||
                f[3] != state.m_dzhFolder)
                return std::nullopt;
            continue;
        }
        if (f.size() == 3 && f[0] == "P") {
            inPair = true;
            // A pair no plan names any more is not kept, so it is not written back either.
            current = keep && !keep->contains(std::string(f[1]))
                          ? nullptr
                          : &state.m_pairs[std::string(f[1]) + "\t" + std::string(f[2])];
            // The file holds more than this state does, so changed() has to report it for the pair
            // to disappear at the next save.
            if (!current) state.m_changed = true;
            continue;
        }
        return std::nullopt;
    }
    if (lines != count) return std::nullopt;
    return state;
}

std::string stateUnusedText(const StateUnused& e) {
    switch (e.reason) {
        case StateUnused::Reason::Missing: return "不存在";
        case StateUnused::Reason::TooLarge: return "大于这个同步计划所需, 不是本程序的";
        case StateUnused::Reason::Unreadable: return io::errorText(e.error);
        case StateUnused::Reason::Damaged: break;
    }
    return "损坏, 或属于别的版本或别的目录";
}

std::expected<SyncState, StateUnused> SyncState::load(io::FileSystem& fs, const std::string& tdxFolder,
                                                      const std::string& dzhFolder, const std::vector<Pair>& plan) {
    std::unordered_set<std::string> keep;
    for (const Pair& p : plan) keep.insert(p.text());
    // The limit grows with the number of distinct pairs, plus one part that leaves room for the
    // first and last lines even with an empty plan. Two pairs give 3 * 12,800,000 = 38,400,000
    // bytes; from 20 pairs on, kMaxStateBytes is the smaller figure.
    const std::uint64_t limit = std::min(kMaxStateBytes, (keep.size() + 1) * kStateBytesPerPair);
    std::expected<std::string, io::Error> bytes;
    {
        io::ConfinedFileSystem confined(fs, backup::installationAnchors(fs, dzhFolder));
        bytes = confined.readAllAtMost(filePath(stateFolderText(dzhFolder)), limit);
    }
    if (!bytes) {
        // A missing folder on the way counts as a missing file: save() makes the backup folder, so
        // before the first save it need not be there.
        const io::ErrorCode c = bytes.error().code;
        using enum StateUnused::Reason;
        return std::unexpected(StateUnused{c == io::ErrorCode::NotFound || c == io::ErrorCode::PathNotFound ? Missing
                                           : c == io::ErrorCode::TooLarge                                 ? TooLarge
                                                                                                          : Unreadable,
                                           bytes.error()});
    }
    auto parsed = parse(*bytes, tdxFolder, dzhFolder, &keep);
    if (!parsed) return std::unexpected(StateUnused{StateUnused::Reason::Damaged, {}});
    return std::move(*parsed);
}

SyncState SyncState::load(io::FileSystem& fs, const std::string& tdxFolder, const std::string& dzhFolder,
                          const std::vector<Pair>& plan, std::string* why) {
    auto loaded = load(fs, tdxFolder, dzhFolder, plan);
    if (why) *why = loaded ? std::string() : stateUnusedText(loaded.error());
    // The empty state still carries both folders, so a later save() goes to the right place and
    // writes a header that parse accepts for them.
    return loaded ? std::move(*loaded) : SyncState(tdxFolder, dzhFolder);
}

std::expected<void, io::Error> SyncState::save(io::FileSystem& given) {
    // The folder names go into the header unescaped, where a tab or line break would change its
    // four fields and parse would refuse the file.
    if (!plainField(m_tdxFolder) || !plainField(m_dzhFolder))
        return std::unexpected(io::Error{io::ErrorCode::Other, 0, filePath(m_dzhFolder), "a folder name holds a line break"});
    io::ConfinedFileSystem fs(given, backup::installationAnchors(given, m_dzhFolder));
    const std::string root = backup::backupRoot(m_dzhFolder);
    // A folder that is already there is the usual case after the first save, so that error counts
    // as success.
    if (auto made = fs.makeDirectory(root); !made && made.error().code != io::ErrorCode::AlreadyExists)
        return std::unexpected(made.error());
    if (auto saved = io::saveFileAtomically(fs, filePath(m_dzhFolder), text()); !saved)
        return std::unexpected(saved.error().error);
    // Cleared only once the file is in place: after a failed save, changed() still reports what
    // has not been written.
    m_changed = false;
    return {};
}

}  // namespace syncplan
