#pragma once
// What the commands that run a conversion share: the terminal host and the Ctrl+C flag.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "backup/undo.h"
#include "convert/host.h"
#include "convert/job.h"
#include "convert/log_time.h"

namespace cli {

// Set by Ctrl+C (and, for sync, by the end of the console or the session), and when the reader
// of stdout went away (a `| head`): the run then ends between two stocks, as on Ctrl+C.
inline std::atomic<bool> g_interrupted{false};
inline std::atomic<bool> g_outputGone{false};

[[nodiscard]] bool stderrIsTerminal();
[[nodiscard]] bool stdoutIsTerminal();
// A whole number of seconds from 0 to max, as options take it.
[[nodiscard]] std::optional<int> parseSeconds(const std::string& text, int max = 86400);
// Writes to stdout; once its reader has gone (EPIPE) nothing more is printed, and the run is
// asked to stop. A program must not die of SIGPIPE in the middle of a run: main ignores it.
void out(const std::string& s);
void flushOut();
// Every line the program prints goes through these (platform/console.h: characters on a console).
void err(const std::string& s);
// What goes before a log line on stdout: the time of day on a terminal, as the window shows
// it; date and time in a file or a pipe (a log kept across days by cron or systemd).
[[nodiscard]] std::string logStamp();

// How much a run prints: Quiet only warnings, errors and the summary lines; Verbose also the
// reading of both sides before the run.
enum class Verbosity { Quiet, Normal, Verbose };
// A run's routine lines (a stock updated or unchanged, the end of the run, where the backup
// went): the ones -q leaves out. A sync's line is judged without its pair.
[[nodiscard]] bool isRoutineLine(std::string_view message);

// The terminal host: the run's log lines on stdout, messages and progress on stderr. A run's
// events come to it as RunEvents; an engine's (the reading of both sides that -v shows) as its
// Host; an undo's (who holds the folder, as for a run) as UndoEvents.
class TerminalHost final : public convert::Host, public convert::RunEvents, public backup::UndoEvents {
public:
    explicit TerminalHost(bool progress, Verbosity verbosity = Verbosity::Normal)
        : m_progress(progress && verbosity != Verbosity::Quiet), m_verbosity(verbosity) {}
    void setLogging(bool on) { m_logging = on; }
    [[nodiscard]] Verbosity verbosity() const { return m_verbosity; }
    // The status of a run that could not take the folder's lock: 5 another run held it, 1 it
    // could not be made.
    [[nodiscard]] int lockStatus() const { return m_lockStatus; }

    void appendLog(std::string_view message) override {
        if (!m_logging) return;
        if (m_verbosity == Verbosity::Quiet && isRoutineLine(message)) return;
        clearProgress();
        out(logStamp() + oneLine(message) + "\n");
        flushOut();
    }
    // A log line stays one line that moves no cursor: a line break, an escape sequence or a
    // bidirectional override in a crafted file name is shown as \x0A, \x1B, \u{202E}, never
    // acted on (the TABs of the error lines are kept).
    static std::string oneLine(std::string_view message);
    void pumpEvents() override {}
    void waitMilliseconds(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool stopRequested() override { return g_interrupted.load() || g_outputGone.load(); }
    void showMessage(std::string_view text) override {
        clearProgress();
        err(std::string(text) + "\n");
    }

    // ---- a run's events ------------------------------------------------------------------
    void log(std::string_view line) override { appendLog(line); }
    void running(bool on) override { m_running = on; }
    void progressStart(int count) override {
        m_bar.max = count;
        m_bar.value = 0;
        draw();
    }
    void stockStarted(const std::string&, std::string_view text) override {
        m_bar.text = std::string(text);
        draw();
    }
    void progress(int position) override {
        m_bar.value = position;
        draw();
    }
    void progressDone() override { draw(); }
    // Who holds the folder: a line on stdout, as the run's lines; a lock file that cannot be made
    // is an error.
    void lockRefused(const syncplan::RunLock::Attempt& attempt, const std::string& dzhFolder, int waitMs) override;
    void wait(int ms) override { waitMilliseconds(ms); }
    bool stop() override { return stopRequested(); }

    void clearProgress() {
        if (!m_drawn) return;
        err("\r" + std::string(70, ' ') + "\r");
        m_drawn = false;
    }

private:
    void draw() {
        if (!m_progress || !m_running) return;
        auto now = std::chrono::steady_clock::now();
        if (now - m_lastDraw < std::chrono::milliseconds(100)) return;
        m_lastDraw = now;
        const int width = 30;
        const int filled = m_bar.max > 0 ? static_cast<int>(static_cast<long long>(m_bar.value) * width / m_bar.max) : 0;
        std::string bar = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(width - filled), ' ') + "] " + oneLine(m_bar.text) + "   ";
        err(bar);
        m_drawn = true;
    }

    bool m_progress;
    Verbosity m_verbosity;
    bool m_logging = false;
    bool m_drawn = false;
    bool m_running = false;
    int m_lockStatus = 0;
    convert::ProgressState m_bar;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

}  // namespace cli
