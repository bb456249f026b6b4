#include "convert/sequence_run.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>

#include "codec/text.h"
#include "convert/run_parts.h"
#include "convert/stock_step.h"
#include "io/save_pool.h"
#include "io/task_pool.h"

namespace convert {

namespace {

void pumpEvents(void* events) { static_cast<RunEvents*>(events)->pump(); }

// The numbered steps of the sequence write, which its error line reports.
int writeStepOf(io::SaveStep step, bool replacing) {
    switch (step) {
        case io::SaveStep::CreateTemporary: return 12;
        case io::SaveStep::Write: return 13;
        case io::SaveStep::Flush:
        case io::SaveStep::Close: return 14;
        case io::SaveStep::KeepOld: return 11;
        case io::SaveStep::Replace: return replacing ? 10 : 14;
    }
    return 14;
}

}  // namespace

class SequenceRun {
public:
    // The run works on its own copy of the job, whatever a window shows meanwhile.
    SequenceRun(const Job& job, const RunOptions& options, RunEvents& events, io::FileSystem& fs,
                backup::RunBackup* backup, RunResult& result)
        : m_events(events), m_fs(fs), m_options(options), m_result(result), m_resolver(fs),
          m_keys(job.keys), m_backup(options.dryRun ? nullptr : backup) {
        m_tdxDir = tdx::sequenceFolder(m_resolver, job.tdxFolder, job.number);
        m_dzhDir = m_resolver.resolve(job.dzhFolder, {dzh::kUserDataFolder, dzh::kSelfDataFolder, job.dataName});
        m_dzhFolder = job.dzhFolder;
    }

    RunResult run();

private:
    struct Report {
        std::string line;  // a stock without a save: its line, ready at once
        std::optional<io::SavePool::Ticket> ticket;
        std::size_t outcome = 0;  // in result.stocks
        std::string key, path;
        std::size_t bytes = 0;  // its image
        bool replacing = false;
        std::size_t trailingBytes = 0;
    };
    struct Batch {
        std::vector<StockStep> steps;
        std::size_t taken = 0;
        io::TaskPool::Ticket ticket = 0;
        bool unread = false;  // every stock passed over: no task
    };

    void reportSave(const Report& r, io::SavePool::Done done);
    void settle(std::size_t limit);
    [[nodiscard]] bool mustCollect(std::size_t limit) const;
    void reportLine(std::string line);
    RunResult finish(RunResult::End end);
    void skipTooLarge(int i, const std::string& key, std::string_view side, const io::Error& err);
    void skipRefused(int i, const std::string& key, std::string_view side, const io::Error& err);
    // A file too large, a link or a pipe in a stock's place: that stock is skipped, the run goes on.
    bool skippedForItsFile(int i, const std::string& key, std::string_view side, const io::Error& err);
    void readAhead();
    void lookAhead(StockGate& gate);
    StockGate::FirstLook firstLook();
    void lookThroughGate(StockGate& gate, StockStep& s);
    void listFolders();
    StockStep nextStep();
    // One stock: false ends the run (finish has been called).
    bool step(int i, std::optional<RunResult::End>& end);

    RunEvents& m_events;
    io::FileSystem& m_fs;
    const RunOptions& m_options;
    RunResult& m_result;
    io::PathResolver m_resolver;
    std::string m_tdxDir, m_dzhDir, m_dzhFolder;
    const std::vector<std::string>& m_keys;
    backup::RunBackup* m_backup = nullptr;
    std::optional<io::SavePool> m_pool;
    std::size_t m_minSaves = 0, m_maxSaves = 0;
    std::deque<Report> m_reports;
    std::size_t m_saves = 0;  // reports with a save not yet collected
    std::size_t m_savingBytes = 0;  // their images
    std::deque<std::unique_ptr<Batch>> m_ahead;
    struct LookStretch {
        std::vector<StockGate::FirstLook> looks;
        io::TaskPool::Ticket ticket = 0;
        std::size_t taken = 0;
        bool waited = false;
    };
    std::deque<std::unique_ptr<LookStretch>> m_looksAhead;  // a sync's first looks, in stock order
    std::size_t m_nextLook = 0;
    std::optional<io::TaskPool> m_readers;  // reset before m_ahead and m_looksAhead go
    std::size_t m_maxBatches = 0, m_nextAhead = 0;
    // Files this run has saved or is saving: what was read and merged of them ahead may be old.
    std::unordered_set<std::string> m_savedPaths;
    bool m_swept = false;  // the stale temporary files removed
    bool m_listed = false;  // both folders listed for the resolver
};

void SequenceRun::reportSave(const Report& r, io::SavePool::Done done) {
    StockOutcome& outcome = m_result.stocks[r.outcome];
    if (done.result) {
        outcome.written = true;
        if (m_backup) m_backup->done(r.path);
        m_resolver.remember(parentOf(r.path), fileName(r.path));
        if (r.trailingBytes > 0)
            m_events.log(" " + fileName(r.path) + " 末尾有" + std::to_string(r.trailingBytes) +
                               "字节不足一条记录，已原样保留在文件末尾");
        m_events.log(" 更新数据:" + r.key);
    } else {
        outcome.writeFailed = true;
        const io::SaveError& err = done.result.error();
        if (err.error.code == io::ErrorCode::HeldOpen)
            m_events.log(heldOpenLine(r.path, r.key + " 的数据"));
        else
            m_events.log(" 错误行:\t" + std::to_string(writeStepOf(err.step, r.replacing)) +
                               " 错误号:\t" + std::to_string(io::errorNumber(err.error)) + " 详细:\t" +
                               io::errorText(err.error));
        m_events.wait(10);
    }
    m_events.imageSaved(done.image);
}

// Queued saves keep the saving threads at work while this thread is away (a window's pump that
// redraws it takes a few milliseconds, in which small files' saves empty a short queue of
// two per thread): beyond m_minSaves, as many as fit into a small budget of image bytes.
constexpr std::size_t kSavingBytes = std::size_t{1} << 20;

bool SequenceRun::mustCollect(std::size_t limit) const {
    return m_saves > limit || (m_saves > m_minSaves && m_savingBytes > kSavingBytes);
}

// Reports from the front as far as they are ready, waiting for saves while more than `limit`
// are under way (or their images are over the budget); settle(0) reports everything.
void SequenceRun::settle(std::size_t limit) {
    while (!m_reports.empty()) {
        Report& r = m_reports.front();
        if (r.ticket) {
            if (!mustCollect(limit) && !m_pool->done(*r.ticket)) return;
            reportSave(r, m_pool->collect(*r.ticket));
            --m_saves;
            m_savingBytes -= r.bytes;
        } else if (!r.line.empty()) {
            m_events.log(r.line);
        }
        m_reports.pop_front();
    }
}

void SequenceRun::reportLine(std::string line) {
    Report r;
    r.line = std::move(line);
    m_reports.push_back(std::move(r));
    settle(m_maxSaves);
}

RunResult SequenceRun::finish(RunResult::End end) {
    settle(0);
    m_events.running(false);
    m_result.end = end;
    return m_result;
}

// A file too large to read is not written either: the stock counts as not written.
void SequenceRun::skipTooLarge(int i, const std::string& key, std::string_view side, const io::Error& err) {
    m_result.stocks.push_back(StockOutcome{key, codec::tdxKeyToStockCode(key), 0, false, true, true});
    reportLine(" " + key + " 的" + std::string(side) + "数据文件大于" + std::string(kMaxSequenceFileText) +
               "，不是正常的数据文件，已跳过，未写入: " + err.path);
    m_events.progress(i);
    m_events.pump();
}

// A link, a pipe or a device in a stock's place is that stock's alone: not written.
void SequenceRun::skipRefused(int i, const std::string& key, std::string_view side, const io::Error& err) {
    m_result.stocks.push_back(StockOutcome{key, codec::tdxKeyToStockCode(key), 0, false, true});
    reportLine(" " + key + " 的" + std::string(side) + "数据文件已跳过，未写入: " + io::errorText(err));
    m_events.progress(i);
    m_events.pump();
}

bool SequenceRun::skippedForItsFile(int i, const std::string& key, std::string_view side, const io::Error& err) {
    if (err.code == io::ErrorCode::TooLarge)
        skipTooLarge(i, key, side, err);
    else if (isRefused(err))
        skipRefused(i, key, side, err);
    else
        return false;
    return true;
}

// Both files of the next stocks are read and merged, and their new images built, on threads of
// their own meanwhile, four stocks to a task (handing over each stock alone costs more than its
// work), each thread one task ahead: some twenty stocks' lists and images held at a time, which
// keeps the memory of a run small whatever the size of the files. They work on lists of their
// own, which become the window's lists only in step(). This thread stays free to pump events.
void SequenceRun::readAhead() {
    constexpr std::size_t kBatch = 4;
    constexpr std::size_t kMaxLooksAhead = 256;  // stocks a batch holds, passed over ones too
    const bool buildImage = !m_options.dryRun;
    // The gate's answer for a stock is taken here (its first look made ahead, see lookAhead): a
    // stock passed over takes no place in a batch.
    StockGate* gate = m_options.gate;
    while (m_nextAhead < m_keys.size() && m_ahead.size() < m_maxBatches) {
        auto b = std::make_unique<Batch>();
        std::size_t toRead = 0;
        for (; m_nextAhead < m_keys.size() && toRead < kBatch && b->steps.size() < kMaxLooksAhead; ++m_nextAhead) {
            const std::string& key = m_keys[m_nextAhead];
            StockStep& s = b->steps.emplace_back();
            s.index = m_nextAhead;
            s.key = key;
            s.code = codec::tdxKeyToStockCode(key);
            if (gate) {
                lookThroughGate(*gate, s);
            } else {
                s.tdxPath = m_resolver.resolveChild(m_tdxDir, key + ".dat");
                s.dzhPath = m_resolver.resolveChild(m_dzhDir, s.code + ".Dat");
            }
            toRead += !s.passedOver;
        }
        Batch* p = b.get();
        io::FileSystem& fs = m_fs;
        if (toRead > 0)
            b->ticket = m_readers->start([p, &fs, buildImage] {
                for (StockStep& s : p->steps) readStock(fs, s, buildImage);
            });
        else
            b->unread = true;
        m_ahead.push_back(std::move(b));
    }
}

// The gate's first looks at the next stocks' files, on the reading threads, a stretch of stocks
// to a task and a few stretches under way at once: a look is mostly the system's, and the run's
// thread only takes the answers, in stock order.
void SequenceRun::lookAhead(StockGate& gate) {
    constexpr std::size_t kStretch = 128;
    const std::size_t maxStretches = std::size_t{m_readers->threads()} + 1;
    while (m_nextLook < m_keys.size() && m_looksAhead.size() < maxStretches) {
        auto stretch = std::make_unique<LookStretch>();
        const std::size_t end = std::min(m_keys.size(), m_nextLook + kStretch);
        stretch->looks.reserve(end - m_nextLook);
        for (; m_nextLook < end; ++m_nextLook) {
            const std::string& key = m_keys[m_nextLook];
            StockGate::FirstLook& look = stretch->looks.emplace_back();
            look.index = m_nextLook;
            look.tdxPath = m_tdxDir + std::string(io::separator()) + key + ".dat";
            look.dzhPath = m_dzhDir + std::string(io::separator()) + codec::tdxKeyToStockCode(key) + ".Dat";
        }
        LookStretch* p = stretch.get();
        stretch->ticket = m_readers->start([p, &gate] { gate.passOverAsSpelled(p->looks); });
        m_looksAhead.push_back(std::move(stretch));
    }
}

StockGate::FirstLook SequenceRun::firstLook() {
    lookAhead(*m_options.gate);
    LookStretch& stretch = *m_looksAhead.front();
    if (!stretch.waited) {
        m_readers->wait(stretch.ticket);
        stretch.waited = true;
    }
    StockGate::FirstLook look = std::move(stretch.looks[stretch.taken++]);
    if (stretch.taken == stretch.looks.size()) m_looksAhead.pop_front();
    return look;
}

// A file that exists under the exact name is what matching in any letter case would find too,
// so the gate first looks at the names as spelled: a stock whose two files exist there as
// remembered passes without the folders being listed. Only a stock that does not pass has its
// files matched against the listings (made then, once) and is looked at again at its real
// names (a file missing in every letter case may then pass as missing).
void SequenceRun::lookThroughGate(StockGate& gate, StockStep& s) {
    StockGate::FirstLook look = firstLook();
    s.tdxPath = std::move(look.tdxPath);
    s.dzhPath = std::move(look.dzhPath);
    s.passedOver = s.spelledAsIs = look.passed;
    if (!s.passedOver) {
        const std::string tdxName = s.key + ".dat", dzhName = s.code + ".Dat";
        listFolders();
        s.tdxPath = m_resolver.resolveChild(m_tdxDir, tdxName);
        s.dzhPath = m_resolver.resolveChild(m_dzhDir, dzhName);
        s.passedOver = gate.passOver(s.index, s.tdxPath, s.dzhPath, /*asSpelled=*/false);
    }
    s.seenByGate = !s.passedOver;
}

// Each stock file is then found in these listings, without a look-up of its own.
void SequenceRun::listFolders() {
    if (m_listed) return;
    m_listed = true;
    m_resolver.preload(m_tdxDir);
    m_resolver.preload(m_dzhDir);
}

StockStep SequenceRun::nextStep() {
    readAhead();
    Batch& b = *m_ahead.front();
    if (b.taken == 0 && !b.unread) m_readers->wait(b.ticket);
    StockStep s = std::move(b.steps[b.taken++]);
    if (b.taken == b.steps.size()) m_ahead.pop_front();
    return s;
}

bool SequenceRun::step(int i, std::optional<RunResult::End>& end) {
    const int n = static_cast<int>(m_keys.size());
    const std::string& key = m_keys[static_cast<std::size_t>(i)];
    m_events.stockStarted(key, "更新:" + key + " (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")");

    StockStep s = nextStep();
    const std::string& code = s.code;
    // A stock passed over at its exact names: its Dazhihui file exists under that name.
    const std::string dzhPath = s.spelledAsIs ? s.dzhPath : m_resolver.resolveChild(m_dzhDir, code + ".Dat");
    // Two keys of one code (file names that differ in letter case only) read what the first
    // one wrote.
    for (const Report& r : m_reports)
        if (r.ticket && r.path == dzhPath) {
            settle(0);
            break;
        }
    const bool stale = dzhPath != s.dzhPath || m_savedPaths.contains(dzhPath);
    if (s.passedOver && !stale) {
        StockOutcome outcome{key, code, 0, false, false};
        outcome.passedOver = true;
        m_result.stocks.push_back(std::move(outcome));
        m_events.progress(i);
        m_events.pump();
        return true;
    }
    if (s.passedOver) {
        s.passedOver = false;
        s.tdx = readTdxSequence(m_fs, s.tdxPath, key);
    }
    if (!s.tdx && skippedForItsFile(i, key, "通达信", s.tdx.error())) return true;
    if (!s.tdx) {
        settle(0);
        m_events.log(" 读取通达信数据失败，转换中止: " + io::errorText(s.tdx.error()));
        end = RunResult::End::Failed;
        return false;
    }
    if (stale) {
        s.dzhPath = dzhPath;
        rereadDzh(m_fs, s);
    }
    if (!s.dzh && skippedForItsFile(i, key, "大智慧", s.dzh.error())) return true;
    if (!s.dzh) {
        settle(0);
        // An existing file that cannot be read is never written over.
        m_events.log(" 读取大智慧数据失败，转换中止: " + io::errorText(s.dzh.error()));
        m_events.stockShown(*s.tdx, nullptr);
        end = RunResult::End::Failed;
        return false;
    }
    StockOutcome outcome{key, code, *s.added, false, false};
    if (outcome.added == 0) {
        if (s.seenByGate) m_options.gate->inStep(s.index);
        reportLine(" " + code + " 数据无更新");
    } else if (const std::uint64_t size = dzh::sequenceImageSize(*s.dzh); size > kMaxSequenceFileBytes) {
        // Every later run would refuse to read it: the file stays as it is, and a dry run says
        // so as the run would.
        outcome.writeFailed = outcome.tooLarge = true;
        reportLine(" " + key + " 合并后的大智慧数据文件将有" + std::to_string(size) + "字节，大于" +
                   std::string(kMaxSequenceFileText) + "，以后无法读取，未写入，原文件保持原样: " +
                   io::printableName(dzhPath));
    } else if (m_options.dryRun) {
        reportLine(" 将更新数据:" + key + " 新增" + std::to_string(outcome.added) + "条(未写入)");
    } else {
        // The image is built from the run's own copy of the lists: handlers that run while it
        // pumps may replace what the window shows, never what is being written.
        std::string image =
            s.image ? std::move(*s.image) : dzh::BuildDzhSequenceImage(*s.dzh, &pumpEvents, &m_events);
        m_events.pump();
        // A run told which stocks to pass over (a sync) removes the temporary files a killed run
        // left only once it writes here: a sync that writes nothing need not list the folder
        // once more.
        if (!m_swept) {
            m_swept = true;
            for (std::string& line : sweepStaleTemporaries(m_fs, m_dzhDir)) reportLine(std::move(line));
        }
        settle(m_maxSaves - 1);
        Report r;
        m_savedPaths.insert(dzhPath);
        r.bytes = image.size();
        r.ticket = m_pool->start(dzhPath, std::move(image));
        r.outcome = m_result.stocks.size();
        r.key = key;
        r.path = dzhPath;
        r.replacing = s.replacing;
        r.trailingBytes = s.dzh->trailing().size();
        m_savingBytes += r.bytes;
        m_reports.push_back(std::move(r));
        ++m_saves;
    }
    m_events.stockShown(*s.tdx, &*s.dzh);
    m_result.stocks.push_back(std::move(outcome));
    settle(m_maxSaves);
    m_events.progress(i);
    m_events.pump();
    return true;
}

RunResult SequenceRun::run() {
    if (refusedFolder(m_fs, m_dzhFolder, {m_tdxDir, m_dzhDir}, m_options, m_events)) {
        m_result.end = RunResult::End::Failed;
        return m_result;
    }
    m_events.running(true);
    const int n = static_cast<int>(m_keys.size());
    m_events.progressStart(n);

    // A sync lists them only once a stock is not passed over at its names as spelled.
    if (!m_options.gate) listFolders();
    // Before the first pump, as the window's timers expect: listing the folder takes a while
    // where each entry costs a call of its own (Windows, Wine).
    if (!m_options.dryRun && !m_options.gate) {
        m_swept = true;
        removeStaleTemporariesLogged(m_events, m_fs, m_dzhDir);
    }
    m_swept |= m_options.dryRun;
    if (m_options.gate) m_options.gate->begin(m_keys);
    // The saves of several stocks are under way at once while the next stocks are read and
    // merged. What a stock reports waits until every stock before it has reported, so the log
    // keeps the stock order whichever save ends first. A file whose old bytes cannot be kept
    // is not replaced: its stock gets an error line.
    io::SavePool::BeforeReplace keepOld;
    if (m_backup)
        keepOld = [b = m_backup](const std::string& path, std::string_view image) { return b->keepOld(path, image); };
    if (!m_options.dryRun) m_pool.emplace(m_fs, m_options.saveThreads, std::move(keepOld));
    // Enough queued that no saving thread waits for work, and few images held at a time: two
    // for each saving thread; for a window, up to sixteen while their images fit into
    // kSavingBytes.
    m_minSaves = m_pool ? 2 * std::size_t{m_pool->threads()} : 0;
    m_maxSaves = m_options.pumpsRedraw ? 8 * m_minSaves : m_minSaves;
    m_readers.emplace(io::SavePool::machineThreads());
    m_maxBatches = std::size_t{m_readers->threads()} + 1;

    for (int i = 0; i < n; ++i) {
        if (m_events.stop()) return finish(RunResult::End::Stopped);
        std::optional<RunResult::End> end;
        if (!step(i, end)) return finish(*end);
    }
    settle(0);
    m_events.progressDone();
    if (const std::size_t failed = m_result.notWritten(); failed > 0)
        m_events.log(" 有" + std::to_string(failed) +
                           "只股票的数据未写入，原文件保持原样（原因见上面各行），下次转换时会再试");
    m_events.log(" 转换数据完成");
    return finish(RunResult::End::Completed);
}

RunResult runSequence(const Job& job, const RunOptions& options, RunEvents& events, io::FileSystem& fs,
                      backup::RunBackup* backup) {
    RunResult result;
    SequenceRun run(job, options, events, fs, backup, result);
    return run.run();
}

}  // namespace convert
