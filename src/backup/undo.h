#pragma once
// Undo of the newest conversion run, from its backup (backup.h): every file the run replaced is
// put back and every file it created removed, unless it changed since; then the backup goes.
// An undo writes into the installation as a run does, so it is built above the folder's run
// lock (sync/lock.h) and takes that lock itself.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup.h"
#include "io/file_system.h"
#include "sync/lock.h"

namespace backup {

struct UndoOptions {
    bool force = false;   // restore and remove also files that changed since the run
    std::string runName;  // the run to undo; empty: the newest
    // Look only: the result tells what an undo would do now (restored and removed count the
    // files it would put back and remove, changed the files changed since the run), and
    // nothing on disk is changed, also no clean-up.
    bool preview = false;
    // How long the undo waits while another run holds the Dazhihui folder's run lock, which it
    // takes itself before it looks at the backups (the look takes none and makes nothing).
    int lockWaitMs = 0;
};

struct UndoResult {
    enum class End {
        Done,             // the run is undone and its backup removed
        FinishedEarlier,  // an undo killed after its last restore: its clean-up is finished now
        NothingToUndo,
        NotNewest,  // runName names an older run than the newest
        NoSuchRun,
        Damaged,       // the manifest has damaged lines (undo with force skips them)
        StillRunning,  // the newest run has not ended and its program still runs (force: undo it)
        ChangedLeft,   // files changed since the run were left alone; the backup is kept
        Refused,       // something was refused (see `refused`); running again does not change it
        Failed,        // a file call failed; running undo again finishes the job
        BackupRefused,  // the backup folder itself (see `refused`): nothing looked at or changed
        // Another run held the Dazhihui folder's lock past lockWaitMs, or it could not be made
        // (events.lockRefused said which): nothing looked at or changed.
        Busy,
    };
    // Why an item was left alone whatever the options.
    enum class Refusal {
        Link,         // a link or reparse point
        NotRegular,   // a pipe, a device, a socket
        TooLarge,     // over its limit
        NameTooLong,  // longer than the system takes
        Folder,       // a folder where the run wrote a file
        FolderGone,   // the folder the file was in no longer exists
        NotRunFile,   // a manifest line naming no file of the shape a run writes
        TooDeep,      // folders nested far deeper than a backup's
    };
    End end = End::Done;
    RunInfo run;                        // the run undone (or refused)
    std::string newest;                 // NotNewest: the name of the newest run
    std::size_t restored = 0;           // replaced files put back
    std::size_t removed = 0;            // created files removed
    std::size_t unchanged = 0;          // files that were already as before the run
    std::vector<std::string> changed;   // left alone (or, with force, restored or removed anyway)
    std::vector<std::string> problems;  // what failed, each with its path
    // Left alone whatever the options: a link or reparse point, a pipe or device, a file over
    // the limit, a name too long for the system, a folder in a file's place, a manifest line of
    // no file a run writes; each line names it. The backup is kept.
    std::vector<std::string> refused;
    std::vector<Refusal> refusedKinds;  // one for each line of `refused`
    // Items of the backup folder passed over as no run of ours (a run folder that is a link, a
    // manifest that is a pipe): named, and they decide nothing.
    std::vector<std::string> passedOver;
    std::size_t damagedLines = 0;
};

// What the refused items are, each kind once, joined by "、" ("是链接、名称过长").
[[nodiscard]] std::string refusedText(const UndoResult& result);

// What an undo tells its front end as it goes, on the caller's thread, and how the front end
// stays alive meanwhile: the folder's lock as a run reports it, the files done so far, pumps.
class UndoEvents : public syncplan::RunLockEvents {
public:
    // The undo holds the folder's lock and begins (never for the look).
    virtual void started() {}
    // Replaced files put back plus created files removed so far, in the data sets (not the
    // undo's own steps in the backup folder).
    virtual void filesDone(std::size_t done) { (void)done; }
    // Where a window handles its pending messages: between any two files, so often that a
    // front end rate-limits it.
    virtual void pump() {}
};

// Undoes the newest run (options.runName: only that one), or only looks (options.preview).
// An undo first takes the Dazhihui folder's run lock (waiting up to options.lockWaitMs), as
// every writer there does: End::Busy when it cannot. It never stops half way: a front end that
// goes away lets it end first.
[[nodiscard]] UndoResult undoNewest(io::FileSystem& fs, std::string_view dzhFolder, const UndoOptions& options,
                                    UndoEvents& events);
[[nodiscard]] UndoResult undoNewest(io::FileSystem& fs, std::string_view dzhFolder,
                                    const UndoOptions& options = {});

}  // namespace backup
