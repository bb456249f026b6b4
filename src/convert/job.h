#pragma once
// What a conversion is given and what it tells: the job (which data set of which installation
// goes where), the events it reports while it runs, its options and its result. Every front end
// (the window, `convert`, `sync`) finds its job with findJob and is told by the same events.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup.h"
#include "dzh/dzh.h"
#include "io/beneath.h"
#include "io/file_system.h"
#include "sync/lock.h"
#include "tdx/tdx.h"

namespace convert {

// A sequence file larger than this is no real one (with a record per trading day it would
// span 8000 years) and is not read: so a damaged or hostile file cannot stall a run, which
// goes on with the next stock and writes nothing for this one.
inline constexpr std::uint64_t kMaxSequenceFileBytes = std::uint64_t{16} << 20;
inline constexpr std::string_view kMaxSequenceFileText = "16 MiB";
// The same for the string files read whole (extern_user.txt, a data set's .str): a whole
// market's take a few megabytes.
inline constexpr std::uint64_t kMaxStringFileBytes = std::uint64_t{64} << 20;
inline constexpr std::string_view kMaxStringFileText = "64 MiB";

// One conversion: the Tongdaxin data set `number` into the Dazhihui data set `dataName`.
struct Job {
    std::string tdxFolder, dzhFolder;
    unsigned number = 0;
    bool isString = false;
    std::string tdxName;   // the Tongdaxin data set's name
    std::string dataName;  // the Dazhihui data set
    // Sequence jobs: the stocks (TdxFileCode) in run order, as the Tongdaxin list shows them.
    std::vector<std::string> keys;
};

// Why a pair cannot run. Each front end words it its own way (checkFailureText, skipReason).
struct JobProblem {
    enum class Kind {
        DefinitionsMissing,     // no T0002/signals/datacfg.dat
        DefinitionsUnreadable,  // it exists but cannot be read (`error`)
        NoTdxDataSets,          // read, but it defines nothing
        NoNumber,               // no Tongdaxin data set of that number
        NoDzhDataSets,          // no Dazhihui data set at all
        NoDzhName,              // none of that name
        KindDiffers,            // of that name, but of the other kind
    };
    Kind kind = Kind::NoNumber;
    io::Error error;           // DefinitionsUnreadable
    unsigned number = 0;
    std::string name;
    bool isString = false;     // the Tongdaxin data set's kind (KindDiffers)
};

// Reads both installations' lists (nothing is followed through a link below their fixed
// folders) and finds the pair: the first Tongdaxin data set of that number in the window's list
// order, the Dazhihui data set of that name (of the same kind when the name exists as both).
// A sequence job's stock keys are listed from its folder (none when it cannot be listed: the
// run says why).
[[nodiscard]] std::expected<Job, JobProblem> findJob(io::FileSystem& fs, const std::string& tdxFolder,
                                                     const std::string& dzhFolder, unsigned number,
                                                     std::string_view name);
// The stock keys of a sequence data set's folder, in the window's list order.
[[nodiscard]] std::vector<std::string> stockKeys(io::FileSystem& fs, const std::string& tdxFolder, unsigned number);
// `convert`'s line on stderr (without the line break); a sync's reason for passing a pair over.
[[nodiscard]] std::string checkFailureText(const JobProblem& problem);
[[nodiscard]] std::string skipReason(const JobProblem& problem);

// `fs` as the installations may be reached: below their fixed folders (the Dazhihui folder with
// its USERDATA/SelfData, the Tongdaxin folder's T0002/signals) nothing is followed through a link.
[[nodiscard]] io::ConfinedFileSystem confine(io::FileSystem& fs, const std::string& tdxFolder,
                                             const std::string& dzhFolder);

// The sequence records of one Tongdaxin stock (the window's List2 for sequence data).
struct TdxSequenceList {
    std::string key;         // TdxFileCode
    std::string fileBytes;   // the file as read: its records, shown last record first
    [[nodiscard]] tdx::RecordView records() const { return tdx::RecordView(fileBytes); }
};

struct StockOutcome {
    std::string key;             // TdxFileCode
    std::string code;            // StockCode
    std::size_t added = 0;       // records added (0: 数据无更新)
    bool written = false;        // the file was replaced
    bool writeFailed = false;
    bool tooLarge = false;  // a file of the stock is over kMaxSequenceFileBytes: skipped
    bool passedOver = false;  // the run's gate found both files as when last in step: unread
};

// What a sync tells a sequence run about its stocks: a stock whose two files are exactly as
// when the pair was last found in step is passed over without opening either. It only ever
// decides what may be passed over, never what is written.
class StockGate {
public:
    virtual ~StockGate() = default;
    // The run's stocks (TdxFileCode), in run order, before any other call.
    virtual void begin(const std::vector<std::string>& keys) = 0;
    // On the run's thread, at most twice per stock (its index in keys) before its files are
    // read, a few stocks ahead of the run: true passes it over. A run's first look at a stock is
    // passOverAsSpelled, this only the second one of a stock that did not pass it. `asSpelled`: the paths are the
    // names as the run spells them, not yet matched against the folders' listings in any letter
    // case; a file missing there may exist in another case, so only two existing files may pass.
    // A second call for the same stock (with the matched paths) replaces the first.
    virtual bool passOver(std::size_t index, const std::string& tdxPath, const std::string& dzhPath,
                          bool asSpelled) = 0;
    // The first look at a stock (the paths as spelled), asked of the run's reading threads for
    // a stretch of stocks at once, ahead of the run: as passOver(index, tdxPath, dzhPath, true)
    // for each, `passed` its answer. Calls for distinct stocks may run at the same time; the
    // run waits for a call to end before it uses its answers or calls anything else for them.
    struct FirstLook {
        std::size_t index = 0;
        std::string tdxPath, dzhPath;
        bool passed = false;
    };
    virtual void passOverAsSpelled(std::vector<FirstLook>& looks) = 0;
    // On the run's thread: the stock was read and the Tongdaxin file adds nothing, its files
    // read as passOver saw them.
    virtual void inStep(std::size_t index) = 0;
};

struct RunOptions {
    bool dryRun = false;         // merge and report, write nothing
    unsigned saveThreads = 0;    // saves under way at once; 0: as many as suit the machine
    // The front end's pumps redraw a window, a few milliseconds each: the run queues more saves
    // (while their images fit into a small budget), so that the saving threads stay at work
    // meanwhile. Off, a stop leaves fewer stocks queued.
    bool pumpsRedraw = false;
    // Runs whose replaced files are kept (the run's own included); 0: no backup.
    int backupCount = backup::kDefaultKeep;
    // A backup shared by several runs (the pairs of a sync): used instead of one of the run's
    // own, and left open when the run ends.
    backup::RunBackup* sharedBackup = nullptr;
    StockGate* gate = nullptr;  // sequence runs: which stocks may be passed over
    // String runs: false leaves the string file alone when its new image is its bytes as read.
    bool rewriteUnchangedStrings = true;
    // The Dazhihui folder's run lock (sync/lock.h), which the run takes: how long it waits
    // while another run holds it. `lockHeld`: the caller holds it for a longer run of its own
    // (the pairs of a sync), which no other run can take meanwhile.
    int lockWaitMs = 0;
    bool lockHeld = false;
};

struct RunResult {
    // Busy: another run held the Dazhihui folder's lock (or it could not be made): nothing read.
    enum class End { Completed, CheckFailed, Stopped, Failed, AlreadyRunning, Busy };
    End end = End::Completed;
    bool sequence = true;
    std::vector<StockOutcome> stocks;    // sequence runs: one per stock handled
    std::size_t stringEntriesAdded = 0;  // string runs: new stocks
    std::size_t stringEntriesReplaced = 0;
    // String runs: lines of the data number passed over (empty text; three or four fields).
    std::size_t stringLinesSkippedEmptyText = 0;
    std::size_t stringLinesSkippedFewFields = 0;
    bool stringFileWritten = false;  // string runs: the string file was replaced
    bool stringFileNotWritten = false;   // string runs: the file could not be replaced
    // What the run's end reports as not written: the stocks whose file could not be written
    // (held open by another program, read-only, a write error), or the string file.
    [[nodiscard]] std::size_t notWritten() const;
};

// What a run tells its front end as it goes, on the run's thread. Only log is needed; a window
// mirrors the rest into its lists and its progress bar, a terminal draws its bar.
class RunEvents {
public:
    virtual ~RunEvents() = default;
    // One operation-log line; it begins with a blank. The front end puts the time before it.
    virtual void log(std::string_view line) = 0;
    // The run went under way (its checks passed) or ended.
    virtual void running(bool on) { (void)on; }
    // A sequence run's progress: shown for `count` stocks; the stock under way (its TdxFileCode
    // and the bar's text); `position` stocks done; put away when every stock went through.
    virtual void progressStart(int count) { (void)count; }
    virtual void stockStarted(const std::string& key, std::string_view text) { (void)key, (void)text; }
    virtual void progress(int position) { (void)position; }
    virtual void progressDone() {}
    // A stock's lists as read and merged, for a front end that shows them (dzh null: it could
    // not be read); the image a stock's save wrote or tried to write.
    virtual void stockShown(TdxSequenceList& tdx, dzh::DzhSequenceList* dzh) { (void)tdx, (void)dzh; }
    virtual void imageSaved(std::string& image) { (void)image; }
    // A string run's lists as it read them (dzh: as merged; null when it could not be read), and
    // the last item it merged.
    virtual void tdxStringsShown(std::vector<tdx::TdxStringItem>&& items) { (void)items; }
    virtual void dzhStringsShown(dzh::StringEntryList* list) { (void)list; }
    virtual void currentString(const std::string& key, const std::string& text) { (void)key, (void)text; }
    // Another run holds the Dazhihui folder: the run waits up to waitMs for it (a window says so);
    // then it gave up, or the lock could not be made. The default logs why.
    virtual void lockWaiting(int waitMs) { (void)waitMs; }
    virtual void lockRefused(const syncplan::RunLock::Attempt& attempt, const std::string& dzhFolder, int waitMs);
    // Where a window handles its pending messages; called often, a front end rate-limits it.
    virtual void pump() {}
    // About ms milliseconds during which the front end keeps handling its events.
    virtual void wait(int ms) { (void)ms; }
    // A stop was asked for (the window closes, Ctrl+C): the run ends before the next stock.
    virtual bool stop() { return false; }
};

}  // namespace convert
