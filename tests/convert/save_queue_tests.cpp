// How far a sequence run gets ahead of its saves: two queued for each saving thread, and for a
// window (whose pumps redraw it) more, while their images fit into a small budget; the log and
// the files the same whatever the depth.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "convert/job.h"
#include "convert/run.h"
#include "sample/sample.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Holds the run's first rename of a Dazhihui file (with one saving thread: the first stock's
// save) until the run has started `releaseAt` stocks, or `hold` has passed; with that save
// held, the run goes on only as far as its queue of saves lets it.
class HeldFirstSave final : public ForwardingFileSystem {
public:
    HeldFirstSave(int releaseAt, std::chrono::milliseconds hold) : m_releaseAt(releaseAt), m_hold(hold) {}
    std::expected<void, io::Error> rename(const std::string& from, const std::string& to) override {
        if (to.ends_with(".Dat") && !m_held.exchange(true)) {
            const auto until = std::chrono::steady_clock::now() + m_hold;
            while (started.load() < m_releaseAt && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            startedWhileHeld = started.load();
        }
        return m_inner.rename(from, to);
    }

    std::atomic<int> started{0};            // the stocks the run has started
    std::atomic<int> startedWhileHeld{-1};  // at the release

private:
    const int m_releaseAt;
    const std::chrono::milliseconds m_hold;
    std::atomic<bool> m_held{false};
};

class CountingEvents final : public convert::RunEvents {
public:
    explicit CountingEvents(std::atomic<int>& started) : m_started(started) {}
    void log(std::string_view line) override { lines.emplace_back(line); }
    void stockStarted(const std::string&, std::string_view) override { ++m_started; }
    std::vector<std::string> lines;

private:
    std::atomic<int>& m_started;
};

}  // namespace

TEST(SaveQueue, AWindowQueuesMoreSmallSavesThanTwoPerThreadAndNoMoreThanTheBudgetOfLargeOnes) {
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        int records;  // per stock: 120 make images of about 1 KB, 75000 of 240 KB (the sample's longest)
        bool pumpsRedraw;
        int releaseAt;
        milliseconds hold;
        int atLeast, atMost;  // stocks started while the first save was held
    };
    // With one saving thread: two saves queued, a window's up to sixteen (the stock after the
    // last one queued is started, and waits); 240 KB images fill the 1 MiB budget at five.
    const Case cases[] = {
        {"small images, a window", 120, true, 10, milliseconds(10000), 10, 17},
        {"small images, no window", 120, false, 100, milliseconds(300), 1, 3},
        {"large images, a window", 75000, true, 100, milliseconds(300), 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        sample::Options o;
        o.tdxFolder = dir.at({"tdx"});
        o.dzhFolder = dir.at({"dzh"});
        o.stocks = 24;
        o.records = c.records;
        o.existing = 100;
        o.extraSets = false;
        ASSERT_TRUE(sample::generate(o));
        auto job = convert::findJob(io::systemFileSystem(), o.tdxFolder, o.dzhFolder, sample::kSequenceNumber,
                                    sample::kDzhSequenceName);
        ASSERT_TRUE(job);
        HeldFirstSave fs(c.releaseAt, c.hold);
        CountingEvents events(fs.started);
        convert::RunOptions options;
        options.backupCount = 0;
        options.saveThreads = 1;
        options.pumpsRedraw = c.pumpsRedraw;
        const convert::RunResult r = convert::run(*job, options, events, fs);
        ASSERT_EQ(r.end, convert::RunResult::End::Completed);
        EXPECT_GE(fs.startedWhileHeld.load(), c.atLeast);
        EXPECT_LE(fs.startedWhileHeld.load(), c.atMost);
        // Whatever the depth, every stock is written and reported in stock order.
        std::vector<std::string> expected;
        for (const std::string& key : job->keys) expected.push_back(" 更新数据:" + key);
        expected.push_back(" 转换数据完成");
        EXPECT_EQ(events.lines, expected);
        ASSERT_EQ(r.stocks.size(), job->keys.size());
        for (const convert::StockOutcome& s : r.stocks) EXPECT_TRUE(s.written) << s.key;
    }
}
