#pragma once
// One sync: every pair of a plan converted as `convert` converts it, into one backup, passing
// over the stocks whose files are as the state remembers them.
#include <functional>
#include <string>
#include <vector>

#include "convert/host.h"
#include "convert/job.h"
#include "sync/lock.h"
#include "sync/plan.h"
#include "sync/stamp.h"

namespace convert {
class Engine;
class Host;
}  // namespace convert

namespace syncplan {

struct SyncOptions {
    std::string tdxFolder, dzhFolder;
    std::vector<Pair> pairs;
    bool dryRun = false;
    int backupCount = backup::kDefaultKeep;  // 0: no backup
    unsigned saveThreads = 0;
    bool useState = true;  // false: read everything (the state is still written)
    std::int64_t (*clock)() = nowNs;  // the time of each look at a file (a test's clock)
    // The sync takes the Dazhihui folder's run lock for all its pairs, waiting up to lockWaitMs
    // (a dry run only for one that writes). false: the caller holds it.
    bool takeLock = false;
    int lockWaitMs = 0;
};

struct PairSummary {
    Pair pair;
    bool isString = false;
    enum class End { Done, Skipped, Failed, Stopped, NotRun } end = End::NotRun;
    std::string skipReason;
    // Sequence pairs.
    std::size_t stocks = 0, updated = 0, recordsAdded = 0, unchanged = 0, passedOver = 0, notWritten = 0;
    // String pairs.
    std::size_t entriesAdded = 0, entriesReplaced = 0;
    bool stringFileWritten = false, stringPassedOver = false;
    bool dryRun = false;  // the totals are what the pair would get
};

struct SyncResult {
    std::vector<PairSummary> pairs;
    std::string backupFolder;  // when the sync replaced or created a file
    bool stopped = false;      // Ctrl+C or a close request
    int lockStatus = 0;        // the lock was held by another run (5) or could not be made (1): nothing ran
    // 0 all ran; 1 a pair failed or the sync was stopped; 3 files not written; 4 a pair skipped.
    [[nodiscard]] int exitStatus() const;
};

// Who follows the pairs' runs besides the host's log: `observer` is told each pair's run's events
// but its log lines (a terminal's or the window's progress bar). `lockEvents` is told of the wait for the sync's lock and who
// held it when the sync could not take it (none: the host's log says so).
struct SyncHooks {
    convert::RunEvents* observer = nullptr;
    std::function<void(std::size_t index, const Pair&)> onPair;  // before each pair runs
    convert::RunEvents* lockEvents = nullptr;
};

// Runs the plan. Log lines go to `host` with the pair before them (" [3=主力净额] 更新数据:…"),
// then one summary line per pair.
SyncResult runSync(convert::Host& host, const SyncOptions& options, io::FileSystem& fs = io::systemFileSystem(),
                   const SyncHooks& hooks = {});

// The summary line of a pair, without its time (begins with a blank).
[[nodiscard]] std::string summaryLine(const PairSummary& s);

}  // namespace syncplan
