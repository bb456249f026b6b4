#pragma once
// One stock of a sequence run: both of its files read and merged, and the new image built when
// something is new. The run's loop calls it on its reading threads; what the loop then does
// with the result (save it, log that nothing is new, stop) follows from the result alone.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "convert/job.h"

namespace convert {

struct StockStep {
    std::size_t index = 0;  // in the run's stock list
    std::string key;        // TdxFileCode
    std::string code;       // its Dazhihui stock code
    std::string tdxPath, dzhPath;
    std::expected<TdxSequenceList, io::Error> tdx;
    std::expected<dzh::DzhSequenceList, io::Error> dzh;
    bool replacing = false;            // the Dazhihui file exists
    bool passedOver = false;           // the gate found both files as when last in step: unread
    bool seenByGate = false;           // the gate looked at both files just before they were read
    bool spelledAsIs = false;          // passed over at the paths as spelled: both exist there
    std::optional<std::size_t> added;  // merged: records the Tongdaxin file adds
    std::optional<std::string> image;  // of the merged list, when it has new records
};

// A sequence file. A missing file (or a folder in its place) is no file; any other failure, a
// file over kMaxSequenceFileBytes too, is an error. A file that exists but cannot be examined
// is never taken for missing, so it is never written over.
[[nodiscard]] std::expected<std::optional<std::string>, io::Error> readSequenceFileIfAny(
    io::FileSystem& fs, const std::string& path);
// ReadTdxSequenceFile: a missing file gives an empty list; a file that cannot be read fails.
[[nodiscard]] std::expected<TdxSequenceList, io::Error> readTdxSequence(io::FileSystem& fs,
                                                                        const std::string& path,
                                                                        std::string_view key);
[[nodiscard]] std::expected<dzh::DzhSequenceList, io::Error> readDzhSequence(
    io::FileSystem& fs, const std::string& path, std::string_view code, bool* existed = nullptr);

// Reads the stock's two files (unless a gate passed it over), merges, and builds the new image
// when `buildImage` and a record is new. Thread-safe for different steps.
void readStock(io::FileSystem& fs, StockStep& step, bool buildImage);
// The Dazhihui side read and merged again (the run has written that file since).
void rereadDzh(io::FileSystem& fs, StockStep& step);

}  // namespace convert
