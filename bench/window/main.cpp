// tdx2dzh-bench-window [--stocks N] [--records M] [--repeat R] [--refresh-ms T] [--check]
//
// Makes R pairs of identical installations with the sample generator. On one of each pair the
// conversion runs the way the command line runs it (the engine with a host that pumps nothing);
// on the other the window starts on it, loads both sides and converts on a click of 开始转.
// Prints the medians: the time from the window's creation to the loaded stock lists (the
// 100 ms start-up timer included), both conversion times and their ratio. With --check the exit
// status is 1 when the window takes more than 1.1 times the command line's time. --refresh-ms
// sets the least time between two refreshes of the window (to see what the refresh costs).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/Form1.h"
#include "app/QuietMasks.h"
#include "codec/gbk.h"
#include "sample/sample.h"

namespace {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

class QuietHost final : public convert::Host {
public:
    void appendLog(std::string_view message) override { m_lines += message.size(); }
    void pumpEvents() override {}
    void waitMilliseconds(int) override {}
    bool stopRequested() override { return false; }
    void showMessage(std::string_view text) override { std::fprintf(stderr, "message: %.*s\n", int(text.size()), text.data()); }

private:
    std::size_t m_lines = 0;
};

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

double commandLineRun(const Installation& inst) {
    QuietHost host;
    convert::Engine engine(host);
    engine.setTdxFolder(inst.tdx);
    engine.setDzhFolder(inst.dzh);
    engine.readTdxDefinitions(false);
    engine.selectTdxDataName(engine.findTdxDataSet(sample::kSequenceNumber));
    engine.refreshDzhCatalogue(false);
    engine.selectDzhDataName(engine.findDzhDataSet(sample::kDzhSequenceName, false));
    settle();
    QElapsedTimer t;
    t.start();
    const convert::RunResult r = engine.runConversion();
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (r.end != convert::RunResult::End::Completed)
        std::fprintf(stderr, "command-line run did not complete\n");
    return ms;
}

struct WindowFigures {
    double startToLoaded = 0;
    double conversion = 0;
};

WindowFigures windowRun(const Installation& inst, std::size_t stocks, int refreshMs) {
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
    t.restart();
    form.controls().Command4->click();
    f.conversion = static_cast<double>(t.nsecsElapsed()) / 1e6;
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
    QApplication app(argc, argv);
    int stocks = 5000, records = 250, repeat = 3;
    int refreshMs = -1;   // the window's own
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (a == "--stocks") stocks = next();
        else if (a == "--records") records = next();
        else if (a == "--repeat") repeat = std::max(1, next());
        else if (a == "--refresh-ms") refreshMs = next();
        else if (a == "--check") check = true;
        else {
            std::fprintf(stderr, "usage: tdx2dzh-bench-window [--stocks N] [--records M] [--repeat R] [--refresh-ms T] [--check]\n");
            return 2;
        }
    }

    QTemporaryDir work;
    std::vector<double> cli, window, loaded, ratios;
    for (int r = 0; r < repeat; ++r) {
        const Installation a = makeInstallation(work.filePath(QStringLiteral("cli%1").arg(r)), stocks, records);
        const Installation b = makeInstallation(work.filePath(QStringLiteral("win%1").arg(r)), stocks, records);
        // Which of the two goes first alternates, so that neither always meets a warmer cache.
        WindowFigures w;
        if (r % 2 == 0) {
            cli.push_back(commandLineRun(a));
            w = windowRun(b, static_cast<std::size_t>(stocks), refreshMs);
        } else {
            w = windowRun(b, static_cast<std::size_t>(stocks), refreshMs);
            cli.push_back(commandLineRun(a));
        }
        window.push_back(w.conversion);
        loaded.push_back(w.startToLoaded);
        ratios.push_back(w.conversion / cli.back());
    }
    const double c = median(cli), w = median(window), l = median(loaded);
    // Each pair ran back to back, so its own ratio is steadier than a ratio of medians when
    // the machine is busy with other work.
    const double ratio = median(ratios);
    std::printf("window: start to loaded %d-stock list: %.0f ms (100 ms start-up timer included)\n", stocks, l);
    std::printf(
        "window: conversion of %d stocks x %d records: %.0f ms; command line %.0f ms (medians); "
        "ratio %.2f (median of %d pairs; target <= 1.10: %s)\n",
        stocks, records, w, c, ratio, repeat, ratio <= 1.1 ? "met" : "NOT MET");
    return check && ratio > 1.1 ? 1 : 0;
}
