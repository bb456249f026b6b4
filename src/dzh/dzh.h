#pragma once
// Dazhihui's SelfData store: the catalogue of data sets, the per-stock sequence files with their
// merge and write, and the string files of 256-byte records.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_system.h"
#include "io/paths.h"
#include "tdx/tdx.h"

namespace dzh {

inline constexpr std::size_t kSequenceRecordSize = 8;
inline constexpr std::size_t kStringRecordSize = 256;
inline constexpr std::size_t kStringCodeBytes = 12;
inline constexpr std::size_t kStringTextBytes = 244;

// Where Dazhihui keeps its custom data below its folder: USERDATA/SelfData (letter case as the
// folder lists it is matched by the resolver), and the same as a backup's manifest names it.
inline constexpr std::string_view kUserDataFolder = "USERDATA";
inline constexpr std::string_view kSelfDataFolder = "SelfData";
inline constexpr std::string_view kSelfDataRelative = "USERDATA/SelfData";
static_assert(kSelfDataRelative.size() == kUserDataFolder.size() + 1 + kSelfDataFolder.size() &&
              kSelfDataRelative.starts_with(kUserDataFolder) && kSelfDataRelative.ends_with(kSelfDataFolder) &&
              kSelfDataRelative[kUserDataFolder.size()] == '/');

// ---- catalogue ------------------------------------------------------------------------------
struct DataSet {
    std::string name;
    bool isString = false;    // flag "0"; sequence data sets have the flag "1"
    [[nodiscard]] std::string flag() const { return isString ? "0" : "1"; }
};
// folder/USERDATA/SelfData, case matched.
[[nodiscard]] std::string selfDataFolder(io::PathResolver& r, std::string_view folder);
// String data sets ("*.str" files) first, then sequence data sets (folders not starting with
// "."), each group in listing order. A missing SelfData gives an error.
[[nodiscard]] std::expected<std::vector<DataSet>, io::Error> listDataSets(io::FileSystem& fs,
                                                                          const std::string& selfData);
// The "*.dat" files of a sequence data set (case ignored) in listing order.
[[nodiscard]] std::expected<std::vector<tdx::StockFile>, io::Error> listStockFiles(io::FileSystem& fs,
                                                                                   const std::string& dir);

// ---- sequence records -----------------------------------------------------------------------
// One item of the Dazhihui record list. Its texts (date text, value text) are derived: the date
// is the calendar day at UTC+8, the value text that of FormatValueText.
struct DzhSequenceItem {
    std::int32_t day = 0;      // days since 1970-01-01
    float value = 0;
    std::int32_t stored = -1;  // index of the record in the file it was read from; -1 for new items
};

// The record list of one stock: the records read from its file (decoded when looked at, so a
// stock with nothing new costs no decoding), then the records the merge added. Index j counts
// from the bottom of the list: the file's records in stored order, then the added ones; the top
// of the list (display index 0) is the last of them, since reader and merge both insert on top.
struct DzhSequenceList {
    std::string code;                      // StockCode
    std::string fileBytes;                 // the file as read: stored records are written back from it
    std::size_t wholeRecords = 0;          // records of fileBytes; what follows is a trailing piece
    std::vector<DzhSequenceItem> added;    // in the order they were added

    [[nodiscard]] std::size_t size() const { return wholeRecords + added.size(); }
    [[nodiscard]] DzhSequenceItem item(std::size_t j) const {
        return j < wholeRecords ? storedItem(j) : added[j - wholeRecords];
    }
    [[nodiscard]] DzhSequenceItem at(std::size_t displayIndex) const { return item(size() - 1 - displayIndex); }
    [[nodiscard]] DzhSequenceItem storedItem(std::size_t j) const;
    [[nodiscard]] std::string_view trailing() const {
        return std::string_view(fileBytes).substr(wholeRecords * kSequenceRecordSize);
    }
};

[[nodiscard]] std::string sequenceFilePath(io::PathResolver& r, std::string_view folder,
                                           std::string_view dataName, std::string_view code);
[[nodiscard]] DzhSequenceList parseSequenceFile(std::string_view code, std::string bytes);
[[nodiscard]] std::string dateText(const DzhSequenceItem& item);
[[nodiscard]] std::string valueText(const DzhSequenceItem& item);
// DzhSequenceItem text: code, TAB, date text, TAB, value text.
[[nodiscard]] std::string itemText(std::string_view code, const DzhSequenceItem& item);

// Adds to `list` every Tongdaxin record of `key` that it does not hold yet (same day, same value
// text), walking the Tongdaxin list from its top (the last record of the file); returns the
// number added. Records with a date that is no valid calendar day after 1979-01-01 are skipped.
// Matches are found through an index by day, with the same result as comparing every pair.
[[nodiscard]] std::size_t MergeNewTdxRecords(tdx::RecordView tdxFileOrder, DzhSequenceList& list);
[[nodiscard]] inline std::size_t MergeNewTdxRecords(const std::vector<tdx::TdxRecord>& tdxFileOrder, DzhSequenceList& list) {
    return MergeNewTdxRecords(tdx::RecordView(tdxFileOrder), list);
}
// The record text: date text "," value text for each item from the top, joined by "|".
[[nodiscard]] std::string BuildDzhRecordText(const DzhSequenceList& list);
// The new file image in list order: items read from the file keep their stored bytes, new ones
// are encoded from their date and value texts. The trailing piece, if any, stays at the end.
// `pump` runs after each record when there are two or more.
[[nodiscard]] std::string BuildDzhSequenceImage(const DzhSequenceList& list, void (*pump)(void*) = nullptr,
                                                void* pumpContext = nullptr);
// The length of that image, known without building it.
[[nodiscard]] std::uint64_t sequenceImageSize(const DzhSequenceList& list);
// The image the record text alone describes (every record through its texts).
[[nodiscard]] std::string BuildDzhSequenceImageFromText(std::string_view recordText);

// ---- string data ----------------------------------------------------------------------------
struct DzhStringEntry {
    std::string code;
    std::string text;
    // Index of the record in the file it was read from, while unchanged; -1 for merged entries.
    std::int64_t stored = -1;
    [[nodiscard]] std::string entryText() const { return code + "\t" + text; }
};

[[nodiscard]] std::string stringFilePath(io::PathResolver& r, std::string_view folder,
                                         std::string_view dataName);
struct StringFile {
    std::string bytes;  // the file as read: unchanged entries are written back from it
    std::vector<DzhStringEntry> entries;  // file order
    bool validGbk = true;
};
[[nodiscard]] StringFile parseStringFile(std::string bytes);

// The entry list with the merge of one Tongdaxin item (code, text): the first entry whose
// first eight characters equal the code gets the new text, otherwise a new entry goes on top.
// Entry 0 is the top: the added entries, the last one first, then the file's in file order.
class StringEntryList {
public:
    StringEntryList() = default;
    explicit StringEntryList(StringFile file);
    StringEntryList(const StringEntryList&) = delete;
    StringEntryList& operator=(const StringEntryList&) = delete;
    StringEntryList(StringEntryList&&) = default;
    StringEntryList& operator=(StringEntryList&&) = default;
    // True when an existing entry got the text, false when a new entry went on top.
    bool merge(const std::string& code, const std::string& text);
    [[nodiscard]] std::size_t size() const { return m_read.size() + m_added.size(); }
    [[nodiscard]] const DzhStringEntry& operator[](std::size_t i) const {
        return i < m_added.size() ? m_added[m_added.size() - 1 - i] : m_read[i - m_added.size()];
    }
    // The bytes the entries were read from; an unchanged entry's record is found by its index.
    [[nodiscard]] std::string_view fileBytes() const { return m_fileBytes; }

private:
    // The first eight characters of an entry, kept for the earliest entry that has them, in an
    // open-addressing table: no allocation per entry. A prefix of up to eight bytes (the usual
    // ASCII code) lies in its slot, a longer one in m_longKeys.
    struct Slot {
        std::uint64_t head = 0;        // the prefix's first eight bytes, zero padded
        std::size_t longKeyAt = 0;     // where a longer prefix lies in m_longKeys
        std::size_t entry = kNoEntry;  // index into m_read, or m_read.size() + index into m_added
        std::uint32_t keyLength = 0;
        std::uint32_t hash = 0;
    };
    static constexpr std::size_t kNoEntry = SIZE_MAX;
    [[nodiscard]] DzhStringEntry& entryAt(std::size_t entry) {
        return entry < m_read.size() ? m_read[entry] : m_added[entry - m_read.size()];
    }
    [[nodiscard]] Slot& slotFor(std::string_view key, std::uint64_t head, std::uint32_t hash);
    // Puts `entry` under `key`; an entry already there stays unless `replace`.
    void index(std::size_t entry, std::string_view key, bool replace);
    void growIndex(std::size_t keys);

    std::string m_fileBytes;
    std::vector<DzhStringEntry> m_read;   // file order; never grows after reading
    std::vector<DzhStringEntry> m_added;  // in the order they were added
    std::vector<Slot> m_slots;  // a power of two, at most three quarters used
    std::size_t m_usedSlots = 0;
    std::string m_longKeys;
};

struct StringImage {
    std::string bytes;                    // 256 bytes per entry
    std::vector<std::size_t> cutEntries;  // entries whose code or text was cut to fit its field
};
[[nodiscard]] StringImage buildStringImage(const StringEntryList& list);
// The length of that image, known without building it.
[[nodiscard]] std::uint64_t stringImageSize(const StringEntryList& list);

}  // namespace dzh
