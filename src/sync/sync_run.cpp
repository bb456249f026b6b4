#include "sync/sync_run.h"

#include <algorithm>
#include <map>
#include <memory>

#include "convert/run.h"
#include "sync/gate.h"
#include "sync/held_file.h"
#include "sync/stamp.h"
#include "sync/state.h"
#include "dzh/dzh.h"
#include "io/paths.h"
#include "tdx/tdx.h"

namespace syncplan {

namespace {

// A pair's run as the sync reports it: each log line with the pair it belongs to; the rest for
// whoever follows the run (a progress bar), and the host's events.
class PairEvents final : public convert::RunEvents {
public:
    PairEvents(convert::Host& host, convert::RunEvents* observer) : m_host(host), m_observer(observer) {}
    void setPair(std::string prefix) { m_prefix = std::move(prefix); }
    void log(std::string_view message) override {
        std::string line = " [" + m_prefix + "]";
        line += message;
        m_host.appendLog(line);
    }
    void running(bool on) override { forward([&](convert::RunEvents& o) { o.running(on); }); }
    void progressStart(int count) override { forward([&](convert::RunEvents& o) { o.progressStart(count); }); }
    void stockStarted(const std::string& key, std::string_view text) override {
        forward([&](convert::RunEvents& o) { o.stockStarted(key, text); });
    }
    void progress(int position) override { forward([&](convert::RunEvents& o) { o.progress(position); }); }
    void progressDone() override { forward([](convert::RunEvents& o) { o.progressDone(); }); }
    void stockShown(convert::TdxSequenceList& tdx, dzh::DzhSequenceList* dzh) override {
        forward([&](convert::RunEvents& o) { o.stockShown(tdx, dzh); });
    }
    void pump() override { m_host.pumpEvents(); }
    void wait(int ms) override { m_host.waitMilliseconds(ms); }
    bool stop() override { return m_host.stopRequested(); }

private:
    template <class F>
    void forward(F&& f) {
        if (m_observer) f(*m_observer);
    }
    convert::Host& m_host;
    convert::RunEvents* m_observer;
    std::string m_prefix;
};

// A run whose lines are not shown (the trial of a group of string pairs).
class QuietEvents final : public convert::RunEvents {
public:
    explicit QuietEvents(convert::Host& host) : m_host(host) {}
    void log(std::string_view) override {}
    void pump() override { m_host.pumpEvents(); }
    void wait(int ms) override { m_host.waitMilliseconds(ms); }
    bool stop() override { return m_host.stopRequested(); }

private:
    convert::Host& m_host;
};

// The sync's own lock: its lines through the host, or told to whoever shows who holds it.
class LockEvents final : public convert::RunEvents {
public:
    LockEvents(convert::Host& host, convert::RunEvents* shown) : m_host(host), m_shown(shown) {}
    void log(std::string_view line) override { m_host.appendLog(line); }
    void lockWaiting(int waitMs) override {
        if (m_shown) m_shown->lockWaiting(waitMs);
        else m_host.appendLog(convert::lockWaitingLine(waitMs));
    }
    void lockRefused(const RunLock::Attempt& attempt, const std::string& dzhFolder, int waitMs) override {
        busy = attempt.outcome == RunLock::Outcome::Busy;
        if (m_shown) m_shown->lockRefused(attempt, dzhFolder, waitMs);
        else convert::RunEvents::lockRefused(attempt, dzhFolder, waitMs);
    }
    void wait(int ms) override { m_host.waitMilliseconds(ms); }
    bool busy = false;

private:
    convert::Host& m_host;
    convert::RunEvents* m_shown;
};

struct Planned {
    PairSummary summary;
    std::optional<convert::Job> job;
};

// Each pair's job, or why it cannot run (decided where `convert` and the window decide it);
// `dataSets` gets the data sets of the pairs that run, for the one backup they share.
std::vector<Planned> planPairs(const SyncOptions& options, io::FileSystem& fs,
                               std::vector<std::pair<std::string, bool>>& dataSets) {
    std::vector<Planned> planned;
    for (const Pair& pair : options.pairs) {
        Planned p;
        p.summary.pair = pair;
        auto job = convert::findJob(fs, options.tdxFolder, options.dzhFolder, pair.number, pair.name);
        if (job) {
            p.summary.isString = job->isString;
            dataSets.emplace_back(pair.name, p.summary.isString);
            p.job = std::move(*job);
        } else {
            p.summary.isString = job.error().isString;
            p.summary.end = PairSummary::End::Skipped;
            p.summary.skipReason = convert::skipReason(job.error());
        }
        planned.push_back(std::move(p));
    }
    return planned;
}

// String pairs into one data set (3=题材 and 4=题材): each writes its texts over the other's for
// a stock in both, so run one by one they rewrite the file at every sync though together they
// change nothing. Such a group is first run on the file held in memory; only when the chain ends
// elsewhere than where the file is does it run on the file, as before. Each pair's group (empty:
// none).
std::vector<std::vector<std::size_t>> stringGroups(const std::vector<Planned>& planned) {
    std::vector<std::vector<std::size_t>> groupOf(planned.size());
    std::map<std::string, std::vector<std::size_t>> byDataSet;
    for (std::size_t i = 0; i < planned.size(); ++i)
        if (planned[i].summary.end != PairSummary::End::Skipped && planned[i].summary.isString)
            byDataSet[planned[i].job->dataName].push_back(i);
    for (const auto& [dataSet, members] : byDataSet)
        if (members.size() > 1)
            for (std::size_t i : members) groupOf[i] = members;
    return groupOf;
}

// A sequence pair's totals from its run's stocks.
void countStocks(PairSummary& s, const convert::RunResult& r, bool dryRun) {
    for (const convert::StockOutcome& o : r.stocks) {
        ++s.stocks;
        if (o.passedOver) ++s.passedOver;
        // A dry run writes nothing: its totals are what the stocks would get.
        else if (o.written || (dryRun && o.added > 0)) ++s.updated, s.recordsAdded += o.added;
        else if (o.added == 0 && !o.writeFailed && !o.tooLarge) ++s.unchanged;
    }
    s.notWritten = r.notWritten();
}

// Runs the pairs of `group` one after another on the string file held in memory, quietly and
// keeping no backup: true when every run completed and the chain left the image as the file is
// (each pair's result in `trial`). The file itself is never touched.
bool tryGroup(QuietEvents& quiet, HeldFileSystem& held, const std::vector<Planned>& planned,
              const std::vector<std::size_t>& group, const std::string& path, const SyncOptions& options,
              std::vector<convert::RunResult>& trial) {
    if (!held.hold(path, convert::kMaxStringFileBytes)) return false;
    bool completed = true;
    for (std::size_t j : group) {
        convert::RunOptions run;
        run.saveThreads = options.saveThreads;
        run.backupCount = 0;
        run.rewriteUnchangedStrings = false;
        run.lockHeld = true;
        trial[j] = convert::run(*planned[j].job, run, quiet, held);
        completed &= trial[j].end == convert::RunResult::End::Completed && trial[j].notWritten() == 0;
    }
    const bool inStep = completed && held.image() == held.original();
    held.release();
    return inStep;
}

}  // namespace

int SyncResult::exitStatus() const {
    if (lockStatus != 0) return lockStatus;
    bool failed = stopped, notWritten = false, skipped = false;
    for (const PairSummary& p : pairs) {
        failed |= p.end == PairSummary::End::Failed || p.end == PairSummary::End::Stopped;
        notWritten |= p.notWritten > 0;
        skipped |= p.end == PairSummary::End::Skipped;
    }
    return failed ? 1 : notWritten ? 3 : skipped ? 4 : 0;
}

std::string summaryLine(const PairSummary& s) {
    switch (s.end) {
        case PairSummary::End::Skipped: return " 已跳过: " + s.skipReason;
        case PairSummary::End::NotRun: return " 未运行 (同步已中止)";
        default: break;
    }
    std::string line = s.end == PairSummary::End::Done ? (s.dryRun ? " 试同步完成 (未写入任何文件): " : " 同步完成: ")
                       : s.end == PairSummary::End::Stopped ? " 同步中止: " : " 同步失败: ";
    if (s.isString) {
        if (s.stringPassedOver) return line + "两边文件未变, 未读取";
        line += "字符串数据新增" + std::to_string(s.entriesAdded) + "条, 覆盖" + std::to_string(s.entriesReplaced) + "条";
        if (s.dryRun) return line;
        line += s.stringFileWritten ? ", 已写入" : s.notWritten ? ", 未能写入" : ", 与文件相同, 未写入";
        return line;
    }
    return line + "股票" + std::to_string(s.stocks) + "只, 更新" + std::to_string(s.updated) + "只, 新增记录" +
           std::to_string(s.recordsAdded) + "条, 无更新" + std::to_string(s.unchanged) + "只, 未变跳过" +
           std::to_string(s.passedOver) + "只, 未写入" + std::to_string(s.notWritten) + "只";
}

namespace {

// One sync: its pairs one after another under the folder's lock, sharing one backup and the
// state file, which is saved after each pair.
class SyncRun {
public:
    SyncRun(convert::Host& host, const SyncOptions& options, io::FileSystem& given, const SyncHooks& hooks)
        : m_host(host),
          m_options(options),
          m_hooks(hooks),
          // Every file of the sync (its state, its look at the pairs, the trial of the string
          // pairs) is reached through no link below the installations' fixed folders, as its
          // runs' are.
          m_fs(convert::confine(given, options.tdxFolder, options.dzhFolder)),
          m_pairEvents(host, hooks.observer),
          m_quiet(host),
          m_held(m_fs) {}

    SyncResult go() {
        std::string why;
        // Loaded also when it is not used (--full), so that the pairs this run leaves out keep theirs.
        m_state = SyncState::load(m_fs, m_options.tdxFolder, m_options.dzhFolder, m_options.pairs, &why);
        if (!why.empty() && m_options.useState)
            m_host.appendLog(" 同步状态文件未用 (" + why + "), 这次读取全部文件");

        // Which pairs run, and the data sets of the one backup they share.
        std::vector<std::pair<std::string, bool>> dataSets;
        m_planned = planPairs(m_options, m_fs, dataSets);
        m_groupOf = stringGroups(m_planned);
        m_groupLook.resize(m_planned.size());
        m_trial.resize(m_planned.size());
        if (!m_options.dryRun && m_options.backupCount > 0 && !dataSets.empty())
            m_kept = std::make_unique<backup::RunBackup>(m_fs, m_options.dzhFolder, dataSets, m_options.backupCount);

        SyncResult result;
        for (std::size_t i = 0; i < m_planned.size(); ++i) {
            PairSummary& s = m_planned[i].summary;
            m_pairEvents.setPair(s.pair.text());
            if (s.end == PairSummary::End::Skipped) {
                m_pairEvents.log(summaryLine(s));
                continue;
            }
            if (m_host.stopRequested()) {
                result.stopped = true;
                break;
            }
            if (m_hooks.onPair) m_hooks.onPair(i, s.pair);
            if (runPair(i) == PairSummary::End::Stopped) {
                result.stopped = true;
                break;
            }
        }
        if (m_kept) {
            result.backupFolder = m_kept->finish();
            if (!result.backupFolder.empty()) m_host.appendLog(" 原文件已备份到: " + result.backupFolder);
        }
        for (Planned& p : m_planned) result.pairs.push_back(std::move(p.summary));
        return result;
    }

private:
    enum class Verdict { Run, PassOver, InStep };
    struct GroupLook {
        Verdict verdict = Verdict::Run;
        std::optional<FileStamp> tdx, dzh;
        std::int64_t lookedNs = 0;
    };
    // A string pair's two files, and how they were when looked at before it ran.
    struct Stamps {
        std::string tdxPath, dzhPath;
        std::optional<FileStamp> tdx, dzh;
        std::int64_t lookedNs = 0;
    };

    // After every pair, so that a sync killed in a later pair keeps what this one found.
    void saveState() {
        if (!m_options.dryRun && m_state.changed())
            if (auto saved = m_state.save(m_fs); !saved)
                m_host.appendLog(" 无法保存同步状态文件 (下次同步将读取全部文件): " + io::errorText(saved.error()));
    }

    // The pair at i, run or passed over; its summary line logged. Its end.
    PairSummary::End runPair(std::size_t i) {
        Planned& p = m_planned[i];
        PairSummary& s = p.summary;
        const std::string key = SyncState::pairKey(s.pair.number, s.pair.name, s.isString);
        convert::RunOptions run;
        run.lockHeld = true;
        run.dryRun = m_options.dryRun;
        run.saveThreads = m_options.saveThreads;
        run.backupCount = m_options.backupCount;
        run.sharedBackup = m_kept.get();
        run.rewriteUnchangedStrings = false;
        std::optional<PairGate> gate;
        Stamps stamps;
        io::PathResolver resolver(m_fs);
        stamps.tdxPath = tdx::stringFilePath(resolver, m_options.tdxFolder);
        stamps.dzhPath = dzh::stringFilePath(resolver, m_options.dzhFolder, s.pair.name);
        stamps.lookedNs = m_options.clock();
        if (s.isString) {
            if (settledWithoutRun(i, key, stamps)) return s.end;
        } else {
            gate.emplace(m_options.useState ? m_state.find(key) : nullptr, m_options.clock);
            run.gate = &*gate;
            // The stocks as the folder holds them now, after the pairs before this one.
            p.job->keys = convert::stockKeys(m_fs, m_options.tdxFolder, s.pair.number);
        }

        const convert::RunResult r = convert::run(*p.job, run, m_pairEvents, m_held);
        s.dryRun = m_options.dryRun;
        using End = convert::RunResult::End;
        s.end = r.end == End::Completed ? PairSummary::End::Done
                : r.end == End::Stopped ? PairSummary::End::Stopped
                                        : PairSummary::End::Failed;
        if (s.isString) {
            s.entriesAdded = r.stringEntriesAdded;
            s.entriesReplaced = r.stringEntriesReplaced;
            s.stringFileWritten = r.stringFileWritten;
            // In step when the run found nothing to write: the stamps taken before it vouch.
            s.notWritten = r.notWritten();
            if (s.end == PairSummary::End::Done && !r.stringFileWritten && r.notWritten() == 0 && !m_options.dryRun &&
                stamps.tdx && stamps.dzh && vouches(*stamps.tdx, stamps.lookedNs) && vouches(*stamps.dzh, stamps.lookedNs))
                m_state.put(key, PairState{{"", StockRecord{*stamps.tdx, *stamps.dzh}}});
            else
                m_state.drop(key);
        } else {
            countStocks(s, r, m_options.dryRun);
            m_state.put(key, gate->result());
        }
        saveState();
        m_pairEvents.log(summaryLine(s));
        return s.end;
    }

    // A string pair whose two files are as when it was last found in step is passed over; one
    // of a group whose trial on the held file changes nothing is in step. Either is done here,
    // true; else the pair runs, with `stamps` as its files were looked at here.
    bool settledWithoutRun(std::size_t i, const std::string& key, Stamps& stamps) {
        PairSummary& s = m_planned[i].summary;
        const auto passes = [&](std::size_t j, const std::optional<FileStamp>& t, const std::optional<FileStamp>& d) {
            const PairState* remembered =
                m_options.useState ? m_state.find(SyncState::pairKey(m_planned[j].summary.pair.number,
                                                                     m_planned[j].summary.pair.name, true))
                                   : nullptr;
            return remembered && remembered->contains("") && mayPassOver(remembered->at(""), t, d);
        };
        stamps.tdx = stampFile(stamps.tdxPath);
        stamps.dzh = stampFile(stamps.dzhPath);
        const std::vector<std::size_t>& group = m_groupOf[i];
        if (!group.empty() && group.front() == i) {
            // The group as one: passed over when every pair of it may be, else tried.
            GroupLook look{Verdict::Run, stamps.tdx, stamps.dzh, stamps.lookedNs};
            if (std::all_of(group.begin(), group.end(), [&](std::size_t j) { return passes(j, stamps.tdx, stamps.dzh); }))
                look.verdict = Verdict::PassOver;
            else if (!m_options.dryRun && tryGroup(m_quiet, m_held, m_planned, group, stamps.dzhPath, m_options, m_trial))
                look.verdict = Verdict::InStep;
            for (std::size_t j : group) m_groupLook[j] = look;
        }
        const GroupLook& look = m_groupLook[i];
        if (group.empty() ? passes(i, stamps.tdx, stamps.dzh) : look.verdict == Verdict::PassOver) {
            s.end = PairSummary::End::Done;
            s.stringPassedOver = true;
            m_pairEvents.log(summaryLine(s));
            return true;
        }
        if (!group.empty() && look.verdict == Verdict::InStep) {
            // What the pair's run on the held file found; the file is left as it is.
            s.end = PairSummary::End::Done;
            s.entriesAdded = m_trial[i].stringEntriesAdded;
            s.entriesReplaced = m_trial[i].stringEntriesReplaced;
            if (look.tdx && look.dzh && vouches(*look.tdx, look.lookedNs) && vouches(*look.dzh, look.lookedNs))
                m_state.put(key, PairState{{"", StockRecord{*look.tdx, *look.dzh}}});
            else
                m_state.drop(key);
            saveState();
            m_pairEvents.log(summaryLine(s));
            return true;
        }
        return false;
    }

    convert::Host& m_host;
    const SyncOptions& m_options;
    const SyncHooks& m_hooks;
    io::ConfinedFileSystem m_fs;
    PairEvents m_pairEvents;
    QuietEvents m_quiet;
    // Passes every call on, but for the trial of a string data set's pairs.
    HeldFileSystem m_held;
    SyncState m_state;
    std::vector<Planned> m_planned;
    std::vector<std::vector<std::size_t>> m_groupOf;
    std::vector<GroupLook> m_groupLook;
    std::vector<convert::RunResult> m_trial;
    std::unique_ptr<backup::RunBackup> m_kept;
};

}  // namespace

SyncResult runSync(convert::Host& host, const SyncOptions& options, io::FileSystem& fs, const SyncHooks& hooks) {
    // One run at a time in the folder, for the whole sync: its pairs run under it.
    std::unique_ptr<RunLock> lock;
    if (options.takeLock) {
        LockEvents lockEvents(host, hooks.lockEvents);
        convert::RunOptions run;
        run.dryRun = options.dryRun;
        run.lockWaitMs = options.lockWaitMs;
        lock = convert::takeRunLock(options.dzhFolder, run, lockEvents);
        if (!lock) {
            SyncResult busy;
            busy.lockStatus = lockEvents.busy ? 5 : 1;
            return busy;
        }
    }
    return SyncRun(host, options, fs, hooks).go();
}

}  // namespace syncplan
