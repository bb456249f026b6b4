#pragma once
// One sync: every pair of a plan converted as `convert` converts it, into one backup, passing
// over the stocks whose files are as the state remembers them.
#include <functional>
#include <string>
#include <vector>

#include "convert/engine.h"
#include "sync/plan.h"
#include "sync/stamp.h"

namespace syncplan {

struct SyncOptions {
    std::string tdxFolder, dzhFolder;
    std::vector<Pair> pairs;
    bool dryRun = false;
    int backupCount = backup::kDefaultKeep;  // 0: no backup
    unsigned saveThreads = 0;
    bool useState = true;  // false: read everything (the state is still written)
    std::int64_t (*clock)() = nowNs;  // the time of each look at a file (a test's clock)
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
    // 0 all ran; 1 a pair failed or the sync was stopped; 3 files not written; 4 a pair skipped.
    [[nodiscard]] int exitStatus() const;
};

// The host's view of the engine that runs the pairs (for its progress bar), and of the pair.
struct SyncHooks {
    std::function<void(const convert::Engine&)> onEngine;
    std::function<void(std::size_t index, const Pair&)> onPair;  // before each pair runs
};

// Runs the plan. Log lines go to `host` with the pair before them (" [3=主力净额] 更新数据:…"),
// then one summary line per pair.
SyncResult runSync(convert::Host& host, const SyncOptions& options, io::FileSystem& fs = io::systemFileSystem(),
                   const SyncHooks& hooks = {});

// The summary line of a pair, without its time (begins with a blank).
[[nodiscard]] std::string summaryLine(const PairSummary& s);

}  // namespace syncplan
