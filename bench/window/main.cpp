// tdx2dzh-bench-window [--stocks N] [--records M] [--repeat R] [--refresh-ms T] [--check]
//
// Makes R rounds (3) of two identical installations with the sample generator (10000 stocks x
// 6000 records by default, a whole market, where the command line takes about a second). On
// one of each round the conversion runs as `tdx2dzh-cli convert` runs it (the job found by
// convert::findJob and run by convert::run); on the other the window starts, loads both sides
// and converts on a click of 开始转, timed up to the click's return (the lists read again after
// the run included). The two run in turns, which of them first alternating, the disk synced
// before each. Prints each round, then the medians: the time from the window's creation to the
// loaded stock lists (the 100 ms start-up timer included), both conversion times and the median
// of the rounds' own ratios (target <= 1.10), the same for the run alone (up to the moment the
// window hides its progress bar) and what reading the lists again took; then where the
// window's thread spent its time: its processor time against the command line's thread, the
// passes of its event loop and what the events in them cost (drawing, the rest). With --check
// the exit status is 1 when the ratio is above 1.10. --refresh-ms sets the least time between
// two event pumps of the window (to see what the refresh costs).
#include <QApplication>
#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/Form1.h"
#include "app/QuietMasks.h"
#include "codec/gbk.h"
#include "convert/job.h"
#include "convert/run.h"
#include "io/file_system.h"
#include "sample/sample.h"

namespace {

namespace fs = std::filesystem;

// What the window's event loop did while it was counted: its passes, and the time of the
// events it handled (those sent from inside another event are in that one's time).
struct EventTimes {
    int passes = 0;
    int paints = 0;            // paint events, nested ones too
    double drawMs = 0;         // update requests and paints
    double otherMs = 0;        // timers, posted calls, layout requests, input, ...
    // When the run's progress bar first went away, from the start of counting: the run's end
    // (the window hides it as the engine returns), before the lists are read again (which
    // shows it once more).
    double barHiddenMs = 0;
};

class TimingApplication final : public QApplication {
public:
    TimingApplication(int& argc, char** argv) : QApplication(argc, argv) {
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] {
            if (m_counting) ++m_times.passes;
        });
    }
    void startCounting() {
        m_times = {};
        m_counting = true;
        m_clock.start();
    }
    EventTimes stopCounting() {
        m_counting = false;
        return m_times;
    }
    bool notify(QObject* receiver, QEvent* event) override {
        if (!m_counting) return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint) ++m_times.paints;
        if (type == QEvent::Hide && m_times.barHiddenMs == 0 && receiver->objectName() == QLatin1String("ProgressBar1"))
            m_times.barHiddenMs = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
        if (m_depth > 0) {
            ++m_depth;
            const bool done = QApplication::notify(receiver, event);
            --m_depth;
            return done;
        }
        QElapsedTimer t;
        t.start();
        ++m_depth;
        const bool done = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        (type == QEvent::UpdateRequest || type == QEvent::Paint ? m_times.drawMs : m_times.otherMs) += ms;
        return done;
    }

private:
    bool m_counting = false;
    int m_depth = 0;
    QElapsedTimer m_clock;
    EventTimes m_times;
};

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

class FixedSettings final : public app::SettingsStore {
public:
    FixedSettings(std::string tdx, std::string dzh) {
        m_values[std::string(app::kTdxFolderKey)] = std::move(tdx);
        m_values[std::string(app::kDzhFolderKey)] = std::move(dzh);
    }
    std::string readValue(std::string_view key) override {
        auto it = m_values.find(std::string(key));
        return it == m_values.end() ? std::string() : it->second;
    }
    bool writeValue(std::string_view, std::string_view) override { return true; }
    std::string filePath() const override { return "memory"; }

private:
    std::map<std::string, std::string> m_values;
};

struct Installation {
    std::string tdx, dzh;
};

// The sample, with the sequence data set as the first data name of both sides, so that the
// window loads both stock lists at start-up.
Installation makeInstallation(const QString& root, int stocks, int records) {
    Installation inst{(root + QStringLiteral("/tdx")).toStdString(), (root + QStringLiteral("/dzh")).toStdString()};
    sample::Options o;
    o.tdxFolder = inst.tdx;
    o.dzhFolder = inst.dzh;
    o.stocks = stocks;
    o.records = records;
    o.existing = std::min(200, records * 4 / 5);
    o.extraSets = false;
    if (auto r = sample::generate(o); !r) {
        std::fprintf(stderr, "sample: %s\n", r.error().c_str());
        std::exit(2);
    }
    std::string def(60, '\0');
    def[0] = static_cast<char>(sample::kSequenceNumber);
    def[4] = 1;
    const std::string name = codec::utf8ToGbk(sample::kDzhSequenceName);
    std::memcpy(def.data() + 8, name.data(), name.size());
    std::ofstream(pathOf(inst.tdx) / "T0002" / "signals" / "datacfg.dat", std::ios::binary | std::ios::trunc) << def;
    fs::remove(pathOf(inst.dzh) / "USERDATA" / "SelfData" / pathOf(std::string(sample::kDzhStringName) + ".str"));
    return inst;
}

// The files just generated (or written by the other run) are written back before a timed part
// starts, so neither conversion pays for the other's dirty pages.
void settle() { ::sync(); }

// The command line's path: the job found and run as `tdx2dzh-cli convert` finds and runs it,
// through convert::run, with events that keep nothing but a count of the lines (the terminal's
// stamped lines and bar cost it a little more than that).
class QuietEvents final : public convert::RunEvents {
public:
    void log(std::string_view) override { ++lines; }
    std::size_t lines = 0;
};

// The calling thread's processor time, in milliseconds.
double threadProcessorMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct RunFigures {
    double ms = 0;           // on the clock
    double threadMs = 0;     // the processor time of the run's (the window's) thread
    EventTimes events;       // the window: what its event loop did meanwhile
};

RunFigures commandLineRun(const Installation& inst) {
    auto job = convert::findJob(io::systemFileSystem(), inst.tdx, inst.dzh, sample::kSequenceNumber,
                                sample::kDzhSequenceName);
    if (!job) {
        std::fprintf(stderr, "command line: %s\n", convert::checkFailureText(job.error()).c_str());
        std::exit(2);
    }
    QuietEvents events;
    convert::RunOptions options;
    settle();
    RunFigures f;
    const double cpu = threadProcessorMs();
    QElapsedTimer t;
    t.start();
    const convert::RunResult r = convert::run(*job, options, events);
    f.ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    f.threadMs = threadProcessorMs() - cpu;
    if (r.end != convert::RunResult::End::Completed)
        std::fprintf(stderr, "command-line run did not complete\n");
    return f;
}

struct WindowFigures {
    double startToLoaded = 0;
    RunFigures conversion;
};

WindowFigures windowRun(TimingApplication& app, const Installation& inst, std::size_t stocks, int refreshMs) {
    WindowFigures f;
    settle();
    QElapsedTimer t;
    t.start();
    app::Form1Options o;
    o.appFolder = QDir::tempPath();
    o.settings = std::make_unique<FixedSettings>(inst.tdx, inst.dzh);
    o.messageBox = [](QWidget*, const QString&, const QString& text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    if (refreshMs >= 0)
        o.refreshIntervalMs = refreshMs;
    app::Form1 form(std::move(o));
    form.show();
    while (!form.firstReadDone())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    f.startToLoaded = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (form.engine().list4Count() != stocks)
        std::fprintf(stderr, "window listed %zu stocks, not %zu\n", form.engine().list4Count(), stocks);
    QCoreApplication::processEvents();
    settle();
    app.startCounting();
    const double cpu = threadProcessorMs();
    t.restart();
    form.controls().Command4->click();
    f.conversion.ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    f.conversion.threadMs = threadProcessorMs() - cpu;
    f.conversion.events = app.stopCounting();
    if (form.lastRunEnd() != convert::RunResult::End::Completed)
        std::fprintf(stderr, "window run did not complete\n");
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    app::hideWindowMaskWarnings();
    TimingApplication app(argc, argv);
    int stocks = 10000, records = 6000, repeat = 3;
    int refreshMs = -1;   // the window's own
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (a == "--stocks") stocks = std::max(1, next());
        else if (a == "--records") records = std::max(1, next());
        else if (a == "--repeat") repeat = std::max(1, next());
        else if (a == "--refresh-ms") refreshMs = next();
        else if (a == "--check") check = true;
        else {
            std::fprintf(stderr, "usage: tdx2dzh-bench-window [--stocks N] [--records M] [--repeat R] [--refresh-ms T] [--check]\n");
            return 2;
        }
    }

    QTemporaryDir work;
    std::vector<double> cli, window, loaded, ratios, runRatios, cliThread, windowThread, passes, paints, drawMs,
        otherMs, afterMs;
    for (int r = 0; r < repeat; ++r) {
        const QString cliRoot = work.filePath(QStringLiteral("cli%1").arg(r));
        const QString winRoot = work.filePath(QStringLiteral("win%1").arg(r));
        const Installation a = makeInstallation(cliRoot, stocks, records);
        const Installation b = makeInstallation(winRoot, stocks, records);
        // Which of the two goes first alternates, so that neither always meets a warmer cache.
        RunFigures c;
        WindowFigures w;
        const bool windowFirst = r % 2 == 1;
        if (windowFirst) {
            w = windowRun(app, b, static_cast<std::size_t>(stocks), refreshMs);
            c = commandLineRun(a);
        } else {
            c = commandLineRun(a);
            w = windowRun(app, b, static_cast<std::size_t>(stocks), refreshMs);
        }
        cli.push_back(c.ms);
        cliThread.push_back(c.threadMs);
        window.push_back(w.conversion.ms);
        windowThread.push_back(w.conversion.threadMs);
        loaded.push_back(w.startToLoaded);
        ratios.push_back(w.conversion.ms / c.ms);
        const EventTimes& e = w.conversion.events;
        const double run = e.barHiddenMs > 0 ? e.barHiddenMs : w.conversion.ms;
        runRatios.push_back(run / c.ms);
        afterMs.push_back(w.conversion.ms - run);
        passes.push_back(e.passes);
        paints.push_back(e.paints);
        drawMs.push_back(e.drawMs);
        otherMs.push_back(e.otherMs);
        std::printf("round %d (%s first): window %.0f ms (the run %.0f, the lists read again %.0f), command line "
                    "%.0f ms, ratio %.2f (the run alone %.2f); threads' processor time %.0f / %.0f ms; %d event-loop "
                    "passes, %d paints, drawing %.0f ms, other events %.0f ms\n",
                    r + 1, windowFirst ? "window" : "command line", w.conversion.ms, run, afterMs.back(), c.ms,
                    ratios.back(), runRatios.back(), w.conversion.threadMs, c.threadMs, e.passes, e.paints, e.drawMs,
                    e.otherMs);
        std::fflush(stdout);
        // Two whole markets a round: gone before the next is made.
        QDir(cliRoot).removeRecursively();
        QDir(winRoot).removeRecursively();
    }
    // Each round ran back to back, so its own ratio is steadier than a ratio of medians when
    // the machine is busy with other work.
    const double ratio = median(ratios);
    std::printf("window: start to loaded %d-stock list: %.0f ms (100 ms start-up timer included)\n", stocks,
                median(loaded));
    std::printf(
        "window: conversion of %d stocks x %d records: %.0f ms; command line %.0f ms (medians); "
        "ratio %.2f (median of %d rounds; target <= 1.10: %s); the run alone %.2f, the lists read again after "
        "it %.0f ms\n",
        stocks, records, median(window), median(cli), ratio, repeat, ratio <= 1.1 ? "met" : "NOT MET",
        median(runRatios), median(afterMs));
    std::printf("window: its thread's processor time %.0f ms against the command line's %.0f ms; %.0f event-loop "
                "passes, %.0f paints, drawing %.0f ms, other events %.0f ms (medians)\n",
                median(windowThread), median(cliThread), median(passes), median(paints), median(drawMs),
                median(otherMs));
    return check && ratio > 1.1 ? 1 : 0;
}
