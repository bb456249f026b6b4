#pragma once
// The string conversion: the texts of one Tongdaxin data number merged into a Dazhihui string
// data set's file, and the reading and writing the window's own string handlers share with it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/job.h"

namespace convert {

using LogLine = std::function<void(std::string_view)>;

// The lines of data number `numberText` in extern_user.txt (file order), and those passed over.
struct TdxStrings {
    std::vector<tdx::TdxStringItem> inFileOrder;
    std::size_t skippedEmptyText = 0, skippedFewFields = 0;
};
// A missing file has no lines; nullopt when it exists and cannot be read (its line logged).
[[nodiscard]] std::optional<TdxStrings> readTdxStrings(io::FileSystem& fs, const std::string& tdxFolder,
                                                       std::string_view numberText, const LogLine& log);
// A data set's string file; nullopt when it cannot be read (its line logged): then nothing may
// be written back over it.
[[nodiscard]] std::optional<dzh::StringEntryList> readDzhStrings(io::FileSystem& fs, const std::string& dzhFolder,
                                                                 std::string_view dataName, const LogLine& log);
// What selecting an item of the Tongdaxin list (its text) takes from it: the stock code, its
// first eight characters; the text, the second field, with ",third" when there is a third.
// No text (nullopt) for an item of one field: the selection leaves Text31 as it was.
struct ItemFields {
    std::string key;
    std::optional<std::string> text;
};
[[nodiscard]] ItemFields itemFields(std::string_view itemText);
// The stock code and text an item gives, as selecting it in the Tongdaxin list does.
[[nodiscard]] std::pair<std::string, std::string> keyAndText(const tdx::TdxStringItem& item);

struct StringWrite {
    bool ok = false;       // written, or nothing to write
    bool written = false;  // the file was replaced
};
// Saves the merged list over the data set's file (the old bytes kept in `backup` first when
// given); `rewriteUnchanged` false leaves a file alone whose new image is its bytes as read.
[[nodiscard]] StringWrite writeStringFile(io::FileSystem& fs, const std::string& path, const dzh::StringEntryList& list,
                                          backup::RunBackup* backup, bool rewriteUnchanged, const LogLine& log);

// The run itself: both files read afresh, every item merged, the file written once. `backup`
// keeps what it replaces (null: none). Called by run().
[[nodiscard]] RunResult runStrings(const Job& job, const RunOptions& options, RunEvents& events, io::FileSystem& fs,
                                   backup::RunBackup* backup);

}  // namespace convert
