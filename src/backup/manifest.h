#pragma once
// The manifest of one run: UTF-8 text, one record per line, written line by line as the run
// goes. Each line ends with a check of its own text, so a damaged line is told from a good one;
// a last line without its line end was cut by a kill and is left out (the rename it announced
// never happened, because every line is written whole before its rename).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backup::manifest {

// A data set that a run writes into.
struct DataSetRef {
    std::string name;
    bool isString = false;
    bool operator==(const DataSetRef&) const = default;
};

struct Header {
    std::uint64_t sequence = 0;
    std::int64_t startedUnix = 0;
    bool isString = false;
    std::uint64_t writer = 0;  // the process id of the run
    std::string dataSet;
};

enum class EntryKind {
    Replaced,   // an existing file, its old bytes kept at backupRelative
    Created,    // a file that did not exist before the run
    Rewritten,  // a file this run had already replaced or created, written again
};

struct Entry {
    EntryKind kind = EntryKind::Replaced;
    std::string relative;        // below the Dazhihui folder, parts joined by "/"
    std::string backupRelative;  // below the run's folder (Replaced only)
    std::uint64_t size = 0;      // of what the run wrote
    std::uint64_t hash = 0;
};

struct End {
    std::size_t replaced = 0, created = 0;
};

struct Parsed {
    std::optional<Header> header;
    std::vector<Entry> entries;
    // The other data sets of a run that writes into several (a sync), each on a line "D" of its
    // own after the header; a manifest without such lines names one data set.
    std::vector<DataSetRef> moreDataSets;
    std::optional<End> end;
    std::size_t damagedLines = 0;  // complete lines that fail their check or make no sense
};

// The header line, followed by one line per data set of `more`.
[[nodiscard]] std::string headerLine(const Header& h, const std::vector<DataSetRef>& more = {});
[[nodiscard]] std::string entryLine(const Entry& e);
[[nodiscard]] std::string endLine(const End& e);
[[nodiscard]] Parsed parse(std::string_view text);

// A relative path from the manifest that may be used: parts joined by "/", none empty, "." or
// "..", none holding a separator, a drive colon or NUL. `belowSelfData`: it must also begin
// with USERDATA/SelfData (any letter case) and name something below it.
[[nodiscard]] bool isSafeRelative(std::string_view relative, bool belowSelfData);

// Whether a safe relative path below SelfData has exactly the shape of a file a run writes:
// USERDATA/SelfData/<data set>/<StockCode>.Dat, the data set a folder that dzh-list shows (its
// name not beginning with "."), or USERDATA/SelfData/<data set>.str. ".Dat" and ".str" in any
// letter case: a run writes a stock file under the spelling it finds on disk.
[[nodiscard]] bool isRunFile(std::string_view relative);
// The backup of such a file lies below the run's folder under its path below SelfData.
[[nodiscard]] std::string backupRelativeOf(std::string_view relative);

}  // namespace backup::manifest
