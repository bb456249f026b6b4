#pragma once
// The backup folder as a whole: its run folders, what interrupted runs and undos leave there,
// and removing folders without ever following a link out of them.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup.h"
#include "io/file_system.h"

namespace backup::detail {

// Names "tdx2dzh-undo.txt" in the backup folder: the run whose undo has restored every file
// and whose folder is being removed. It stays until the folder is gone, so an undo killed
// during the clean-up is finished by the next one instead of undoing one run more.
inline constexpr std::string_view kUndoMarkerName = "tdx2dzh-undo.txt";

[[nodiscard]] std::string join(const std::string& dir, std::string_view name);
// "/"-joined parts to the platform's separator.
[[nodiscard]] std::string native(std::string_view relative);

// yyyyMMdd-HHmmss of the local time, then "-2", "-3" … for later runs of the same second.
[[nodiscard]] std::string stampName(std::chrono::system_clock::time_point when, int attempt);
[[nodiscard]] bool isStampName(std::string_view name);

struct Scan {
    std::vector<RunInfo> runs;           // newest first
    std::vector<std::string> emptyRuns;  // run folders without a manifest: killed before it began
    std::optional<std::string> undoMarked;  // the folder name in the undo marker
    std::uint64_t lastSequence = 0;
    std::vector<std::string> refused;  // run folders or manifests refused, each named
};

// Each run of ours is numbered one above the highest kept, from 1: a number beyond this is
// none of ours (a run a minute would take 8000 years to get there) but a crafted manifest.
inline constexpr std::uint64_t kMaxSequence = std::uint64_t{1} << 32;
// The newest run kept has the last number a run may have (only a crafted manifest can): no run
// can be numbered above it, so none begins. Names that run's manifest.
[[nodiscard]] io::Error sequencesUsedUp(const std::string& runFolder);

// Far deeper than a run folder of ours (data set folders, then their files): a tree deeper than
// this below a folder being removed is no backup of ours and is not walked further.
inline constexpr std::size_t kMaxTreeDepth = 32;
[[nodiscard]] bool isTooDeep(const io::Error& e);
// The line that names a folder left because of it.
[[nodiscard]] std::string tooDeepText(const io::Error& e);

// A failure that running again does not mend: a link, a pipe or device, a file over its
// limit, a name too long for the system, a tree too deep.
[[nodiscard]] bool isRefusal(const io::Error& e);
// Missing backup folder: error NotFound or PathNotFound.
[[nodiscard]] std::expected<Scan, io::Error> scan(io::FileSystem& fs, const std::string& root);

inline constexpr unsigned kRemovingThreads = 4;
// Called between the files a removal on the caller's thread takes away (a window serves its
// events there); empty: nothing is called.
using Pump = std::function<void()>;
// Removes a file, a link (never what it points to) or a folder with everything in it, walking
// the tree without recursion, at most kMaxTreeDepth deep.
[[nodiscard]] std::expected<void, io::Error> removeTree(io::FileSystem& fs, const std::string& path,
                                                        unsigned threads = 1, const Pump& pump = {});
// Its manifest first, so a run removed halfway is no run.
[[nodiscard]] std::expected<void, io::Error> removeRun(io::FileSystem& fs,
                                                       const std::string& folder, const Pump& pump = {});
// Removes the runs of `s` past the newest `keep`, the empty runs and a marked undo's folder.
[[nodiscard]] std::expected<void, io::Error> pruneScanned(io::FileSystem& fs,
                                                          const std::string& root, const Scan& s,
                                                          int keep);
// Ends the clean-up that the undo marker names (its manifest first). True when there was one.
// A tree too deep in the folder leaves the folder, no run any more, and the marker goes: the
// error tells it (isTooDeep).
[[nodiscard]] std::expected<bool, io::Error> finishMarkedUndo(io::FileSystem& fs,
                                                              const std::string& root,
                                                              const Scan& s, const Pump& pump = {});

}  // namespace backup::detail
