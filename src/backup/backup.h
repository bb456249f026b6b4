#pragma once
// The way back from a conversion. Before a run replaces a Dazhihui file, the old file gets a
// second name (a hard link; a copy where the disk has none) in the run's backup folder
// <Dazhihui folder>/tdx2dzh-backup/<yyyyMMdd-HHmmss>/, and the run's manifest there names the
// file, its backup and the size and hash of what the run wrote, before the rename that makes
// the new file the user's. A run killed at any point therefore leaves a manifest that names
// everything it may have done; undo compares each file with what the run wrote and with its
// backup, so it restores exactly what was done and can itself be run again after a kill.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "io/beneath.h"
#include "io/file_system.h"

namespace backup {

inline constexpr std::string_view kBackupFolderName = "tdx2dzh-backup";
inline constexpr std::string_view kManifestName = "tdx2dzh-manifest.txt";
inline constexpr int kDefaultKeep = 5;

// Limits of what is read whole from the backup folder and the data sets, far above any real
// file: a manifest line is about 150 bytes a file, a stock file at most kMaxSequenceFileBytes,
// a string file a few megabytes. Anything larger is refused by name, never read.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxKeptFileBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxUndoMarkerBytes = 4096;

// The folders below which nothing of an installation is followed through a link: the Dazhihui
// folder itself (for tdx2dzh-backup and all in it) and its USERDATA/SelfData (for the data
// sets). Those two may be links themselves; USERDATA, between them, only as the way to SelfData.
[[nodiscard]] std::vector<std::string> installationAnchors(io::FileSystem& fs,
                                                           std::string_view dzhFolder);

// A fast 64-bit hash of a file's bytes: tells whether a file is still what a run wrote.
[[nodiscard]] std::uint64_t contentHash(std::string_view bytes);

// <Dazhihui folder>/tdx2dzh-backup
[[nodiscard]] std::string backupRoot(std::string_view dzhFolder);

// One kept run, as --list shows it.
struct RunInfo {
    std::string name;              // the folder name, yyyyMMdd-HHmmss or yyyyMMdd-HHmmss-n
    std::string folder;            // its full path
    std::uint64_t sequence = 0;    // runs are ordered by this, not by the clock
    std::int64_t startedUnix = 0;  // UTC seconds
    std::string dataSet;
    bool isString = false;
    // Every data set the run wrote into, dataSet first (a sync writes into several).
    std::vector<std::pair<std::string, bool>> dataSets;  // name, isString
    std::size_t replaced = 0;  // files replaced (their old bytes kept)
    std::size_t created = 0;   // files the run created
    bool finished = false;     // the run reached its end; false: it was killed or failed
    bool running = false;      // not finished, and the program that makes it still runs
};

// The data sets of a run, joined by "、", printable on one line: their names ("日线指标、题材"),
// their kinds ("序列、字符串") or both ("日线指标 (序列)、题材 (字符串)").
enum class DataSetsText { Names, Kinds, NamesAndKinds };
[[nodiscard]] std::string dataSetsText(const RunInfo& run, DataSetsText how);

// The kept runs, newest first. A missing backup folder gives none. `refused`, when given,
// gets a line for each run folder or manifest that was refused (a link, a pipe, too large).
[[nodiscard]] std::expected<std::vector<RunInfo>, io::Error> listRuns(
    io::FileSystem& fs, std::string_view dzhFolder, std::vector<std::string>* refused = nullptr);

// The backup of one conversion run. keepOld may be called from several saving threads at once.
class RunBackup {
public:
    // Nothing is touched until the first file is kept: a run that replaces nothing leaves the
    // backups as they are. Then the oldest runs are removed so that, with this one, `keep` runs
    // are kept (keep >= 1), and the run's folder (named after `started`) and manifest are made.
    RunBackup(io::FileSystem& fs, std::string dzhFolder, std::string dataSet, bool isString,
              int keep,
              std::chrono::system_clock::time_point started = std::chrono::system_clock::now());
    // One backup for several data sets (the pairs of a sync), so that one undo takes them all
    // back; `dataSets` holds at least one (name, isString).
    RunBackup(io::FileSystem& fs, std::string dzhFolder,
              std::vector<std::pair<std::string, bool>> dataSets, int keep,
              std::chrono::system_clock::time_point started = std::chrono::system_clock::now());
    ~RunBackup();
    RunBackup(const RunBackup&) = delete;
    RunBackup& operator=(const RunBackup&) = delete;

    // Just before `path` (a file below <Dazhihui folder>/USERDATA/SelfData) is replaced by, or
    // created with, `image`: keeps the old file when there is one and records it in the
    // manifest. On an error nothing is recorded and the file must not be replaced.
    [[nodiscard]] std::expected<void, io::Error> keepOld(const std::string& path,
                                                         std::string_view image);
    // The replace that followed keepOld(path) succeeded.
    void done(const std::string& path);
    // Ends the manifest. The folder when the run replaced or created a file; otherwise no
    // folder is left and the empty text returned.
    [[nodiscard]] std::string finish();

    [[nodiscard]] const std::string& folder() const { return m_folder; }

private:
    std::expected<void, io::Error> begin();
    void waitForPruning();
    std::expected<void, io::Error> makeParents(const std::string& relative);

    // Every file call once begun goes through the installation's no-link rule.
    [[nodiscard]] io::FileSystem& fs() { return *m_confined; }

    io::FileSystem& m_given;
    std::string m_dzhFolder, m_dataSet;
    bool m_isString;
    std::vector<std::pair<std::string, bool>> m_moreDataSets;
    int m_keep;
    std::chrono::system_clock::time_point m_started;
    std::string m_folder;
    std::mutex m_mutex;
    enum class State { NotBegun, Open, Ended } m_state = State::NotBegun;
    std::optional<io::Error> m_failed;  // the backup could not begin or lost its manifest
    std::unique_ptr<io::WriteFile> m_manifest;
    // Removes the runs beyond the count while this one goes on: freeing the blocks of files
    // that only an old backup still holds costs about as much as a run's writes.
    std::thread m_pruning;
    std::unordered_map<std::string, bool> m_kept;  // path -> replaced (true) or created (false)
    std::set<std::string> m_madeFolders;           // below the run's folder
    std::set<std::string> m_counted;               // paths whose replace succeeded
    std::size_t m_replaced = 0, m_created = 0;
    std::optional<io::ConfinedFileSystem> m_confined;  // from the first kept file on
};

// Removes the oldest runs so that `keep` are left, and what interrupted runs and undos left.
[[nodiscard]] std::expected<void, io::Error> pruneRuns(io::FileSystem& fs,
                                                       std::string_view dzhFolder, int keep);

// Undo of the newest run: backup/undo.h.

}  // namespace backup
