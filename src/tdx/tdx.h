#pragma once
// Tongdaxin's custom data: the data definitions (T0002/signals/datacfg.dat), the per-stock
// sequence files (signals_user_N/*.dat) and the string file (extern_user.txt).
#include <bit>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "codec/values.h"
#include "io/file_system.h"
#include "io/paths.h"

namespace tdx {

inline constexpr std::size_t kDefinitionSize = 60;
// datacfg.dat is not read beyond this (some 280000 definitions; real ones hold a few dozen).
inline constexpr std::uint64_t kMaxDefinitionsBytes = std::uint64_t{16} << 20;
inline constexpr std::size_t kSequenceRecordSize = 8;

struct TdxDataDefinition {
    std::uint16_t number = 0;
    std::string kindText;     // byte 4 as upper-case hex without padding: "0" = string data
    std::string name;         // UTF-8
    [[nodiscard]] bool isString() const { return kindText == "0"; }
};

struct DefinitionsFile {
    std::vector<TdxDataDefinition> inFileOrder;
    std::size_t trailingBytes = 0;   // a piece shorter than one definition at the end, ignored
    bool namesValidGbk = true;
};

enum class DefinitionsError { Missing, Unreadable };
struct DefinitionsFailure {
    DefinitionsError kind;
    io::Error error;
};

[[nodiscard]] std::string definitionsPath(io::PathResolver& r, std::string_view folder);
[[nodiscard]] std::expected<DefinitionsFile, DefinitionsFailure> readDefinitions(io::PathResolver& r,
                                                                                 std::string_view folder);
// Decodes a definitions image (whole records only).
[[nodiscard]] DefinitionsFile parseDefinitions(std::string_view bytes);

// ---- sequence data --------------------------------------------------------------------------
struct TdxRecord {
    std::uint32_t date = 0;   // decimal digits read yyyymmdd
    float value = 0;
};

// The folder of data number n: folder/T0002/signals/signals_user_<n>.
[[nodiscard]] std::string sequenceFolder(io::PathResolver& r, std::string_view folder, unsigned number);
[[nodiscard]] std::string sequenceFolderPath(std::string_view folder, unsigned number);  // as spelled

struct StockFile {
    std::string name;          // as listed, e.g. 1_600000.dat
    std::uint64_t size = 0;
};
// The "*.dat" files of a sequence data set in listing order (ascending, case folded).
[[nodiscard]] std::expected<std::vector<StockFile>, io::Error> listSequenceFiles(io::FileSystem& fs,
                                                                                 const std::string& dir);
// The names alone, in the same order, without looking at each file (a run that shows no list).
[[nodiscard]] std::expected<std::vector<std::string>, io::Error> listSequenceFileNames(io::FileSystem& fs,
                                                                                     const std::string& dir);
// The stock-list item of a file: name less its last four characters, " 共", count, "条".
[[nodiscard]] std::string stockListItem(std::string_view fileName, std::uint64_t size);

// The records of a sequence file image, read where they lie (no copy of a whole market); a
// piece shorter than a record at the end is no record.
class RecordView {
public:
    RecordView() = default;
    explicit RecordView(std::string_view image)
        : m_bytes(reinterpret_cast<const unsigned char*>(image.data())), m_count(image.size() / kSequenceRecordSize) {}
    // Records in memory have the file's layout on the little-endian machines we build for.
    explicit RecordView(const std::vector<TdxRecord>& records)
        : m_bytes(reinterpret_cast<const unsigned char*>(records.data())), m_count(records.size()) {
        static_assert(std::endian::native == std::endian::little && sizeof(TdxRecord) == kSequenceRecordSize);
    }
    [[nodiscard]] std::size_t size() const { return m_count; }
    [[nodiscard]] bool empty() const { return m_count == 0; }
    [[nodiscard]] std::uint32_t date(std::size_t i) const { return codec::readU32(m_bytes + i * kSequenceRecordSize); }
    [[nodiscard]] std::uint32_t valueBits(std::size_t i) const { return codec::readU32(m_bytes + i * kSequenceRecordSize + 4); }
    [[nodiscard]] float value(std::size_t i) const { return std::bit_cast<float>(valueBits(i)); }
    [[nodiscard]] TdxRecord operator[](std::size_t i) const { return {date(i), value(i)}; }

private:
    const unsigned char* m_bytes = nullptr;
    std::size_t m_count = 0;
};


// Date text of a record: its date number's decimal digits, no padding.
[[nodiscard]] std::string dateDigits(std::uint32_t date);
// TdxSequenceItem: key, TAB, date digits, TAB, value text.
[[nodiscard]] std::string sequenceItemText(std::string_view key, const TdxRecord& r);

// ---- string data ----------------------------------------------------------------------------
struct TdxStringItem {
    std::string code;     // "SZ"/"SH" + field 2
    std::string text;     // field 4
    std::string extra;    // field 5
    [[nodiscard]] std::string itemText() const { return code + "\t" + text + "\t" + extra; }
};

[[nodiscard]] std::string stringFilePath(io::PathResolver& r, std::string_view folder);
// The lines of data number `numberText` (compared as text) in file order. A line ends at LF,
// with any CRs just before it; a text without any LF holds no line.
struct StringFile {
    std::vector<TdxStringItem> inFileOrder;
    bool validGbk = true;
    // Lines of that number that were passed over, so a dry run can say why nothing arrives.
    std::size_t skippedEmptyText = 0;
    std::size_t skippedFewFields = 0;   // three or four fields, the third being the number
};
[[nodiscard]] StringFile parseStringFile(std::string_view utf8Text, std::string_view numberText);
// Numeric value of the market field: leading blanks skipped, digits read as far as they go.
[[nodiscard]] bool marketIsShenzhen(std::string_view field);

}  // namespace tdx
