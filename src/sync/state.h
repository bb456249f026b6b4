#pragma once
// The sync's memory of what both files of every stock were when it last found the stock in
// step, per pair, in <Dazhihui folder>/tdx2dzh-backup/tdx2dzh-sync-state.txt (outside SelfData,
// so Dazhihui never takes it for a data set). It is a cache only: a missing, damaged or foreign
// file (another version, other folders) gives an empty state and a run that reads everything;
// it only ever tells what may be passed over. It is replaced whole through the atomic save, so
// a killed run leaves the one before it. It keeps the pairs of the plan it was loaded for only,
// and it is read and written as every file below the Dazhihui folder: through no link.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/file_system.h"
#include "sync/plan.h"
#include "sync/stamp.h"

namespace syncplan {

inline constexpr std::string_view kStateFileName = "tdx2dzh-sync-state.txt";
// What one pair's part of the state file can take: a line per stock (its key and two stamps of
// five numbers, 250 bytes at most in practice) for far more stocks than a market has.
inline constexpr std::uint64_t kStateBytesPerPair = std::uint64_t{50000} * 256;

// A folder as the state compares it: without separators at its end (which name the same folder).
[[nodiscard]] std::string stateFolderText(std::string_view folder);

struct StockRecord {
    FileStamp tdx, dzh;
    bool operator==(const StockRecord&) const = default;
};

// Per stock key (TdxFileCode); a string pair has one record under the empty key.
using PairState = std::unordered_map<std::string, StockRecord>;

// Why the state file was not used.
struct StateUnused {
    enum class Reason {
        Missing,     // no file (the first sync)
        TooLarge,    // larger than the plan's pairs can need: not this program's
        Unreadable,  // the read failed (`error` says how)
        Damaged,     // cut short, changed, of another version or for other folders
    };
    Reason reason = Reason::Damaged;
    io::Error error;  // the read's, for Missing, TooLarge and Unreadable
};

// The words the sync's log line gives for it.
[[nodiscard]] std::string stateUnusedText(const StateUnused& e);

class SyncState {
public:
    SyncState() = default;
    SyncState(std::string_view tdxFolder, std::string_view dzhFolder)
        : m_tdxFolder(stateFolderText(tdxFolder)), m_dzhFolder(stateFolderText(dzhFolder)) {}

    // <Dazhihui folder>/tdx2dzh-backup/tdx2dzh-sync-state.txt
    [[nodiscard]] static std::string filePath(std::string_view dzhFolder);

    // The state of the plan's pairs for these two folders, or why the file is not used (the
    // sync then starts from an empty state). A file larger than the plan's pairs can need is
    // not read.
    [[nodiscard]] static std::expected<SyncState, StateUnused> load(io::FileSystem& fs, const std::string& tdxFolder,
                                                                    const std::string& dzhFolder,
                                                                    const std::vector<Pair>& plan);
    // The same, an empty state where the file is not used and `why` (when given) its text, empty
    // when it was used: the form the sync's run still calls.
    [[nodiscard]] static SyncState load(io::FileSystem& fs, const std::string& tdxFolder,
                                        const std::string& dzhFolder, const std::vector<Pair>& plan,
                                        std::string* why);
    [[nodiscard]] std::expected<void, io::Error> save(io::FileSystem& fs);

    [[nodiscard]] std::string text() const;
    // nullopt when the text is damaged, of another version or for other folders. With `keep`,
    // the pairs whose "NUMBER=NAME" it does not hold are left out.
    [[nodiscard]] static std::optional<SyncState> parse(std::string_view text, std::string_view tdxFolder,
                                                        std::string_view dzhFolder,
                                                        const std::unordered_set<std::string>* keep = nullptr);

    // A pair's key: "NUMBER=NAME" and its kind.
    [[nodiscard]] static std::string pairKey(unsigned number, std::string_view name, bool isString);
    [[nodiscard]] const PairState* find(const std::string& pairKey) const;
    void put(const std::string& pairKey, PairState state);
    void drop(const std::string& pairKey) { m_changed |= m_pairs.erase(pairKey) > 0; }
    // Whether put or drop changed anything since it was loaded or saved.
    [[nodiscard]] bool changed() const { return m_changed; }
    [[nodiscard]] std::size_t pairCount() const { return m_pairs.size(); }

private:
    std::string m_tdxFolder, m_dzhFolder;
    std::map<std::string, PairState> m_pairs;
    bool m_changed = false;
};

}  // namespace syncplan
