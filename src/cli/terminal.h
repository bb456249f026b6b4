#pragma once
// What the commands that run a conversion share: the terminal host and the Ctrl+C flag.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "convert/engine.h"
#include "convert/log_time.h"

namespace cli {

// Set by Ctrl+C (and, for sync, by the end of the console or the session).
inline std::atomic<bool> g_interrupted{false};

[[nodiscard]] bool stderrIsTerminal();
// A whole number of seconds from 0 to max, as options take it.
[[nodiscard]] std::optional<int> parseSeconds(const std::string& text, int max = 86400);
// Every line the program prints goes through these (platform/console.h: characters on a console).
void out(const std::string& s);
void err(const std::string& s);

// The terminal host: the run's log lines on stdout, messages and progress on stderr.
class TerminalHost final : public convert::Host {
public:
    explicit TerminalHost(bool progress) : m_progress(progress) {}
    void attach(const convert::Engine* engine) { m_engine = engine; }
    void setLogging(bool on) { m_logging = on; }

    void appendLog(std::string_view message) override {
        if (!m_logging) return;
        clearProgress();
        out(convert::logTimeText() + oneLine(message) + "\n");
        std::fflush(stdout);
    }
    // A log line stays one line: a line break in a crafted file name is shown as \x0A, never as
    // a line of its own (the TABs of the error lines are kept).
    static std::string oneLine(std::string_view message) {
        std::string line;
        line.reserve(message.size());
        for (char c : message) {
            if (c == '\n') line += "\\x0A";
            else if (c == '\r') line += "\\x0D";
            else line += c;
        }
        return line;
    }
    void pumpEvents() override {}
    void waitMilliseconds(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool stopRequested() override { return g_interrupted.load(); }
    void showMessage(std::string_view text) override {
        clearProgress();
        err(std::string(text) + "\n");
    }
    void changed(unsigned changes) override {
        if (!m_progress || !m_engine || !(changes & convert::Progress1) || !m_engine->running()) return;
        auto now = std::chrono::steady_clock::now();
        if (now - m_lastDraw < std::chrono::milliseconds(100)) return;
        m_lastDraw = now;
        const convert::ProgressState& p = m_engine->progress1();
        const int width = 30;
        const int filled = p.max > 0 ? static_cast<int>(static_cast<long long>(p.value) * width / p.max) : 0;
        std::string bar = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(width - filled), ' ') + "] " + p.text + "   ";
        err(bar);
        m_drawn = true;
    }
    void clearProgress() {
        if (!m_drawn) return;
        err("\r" + std::string(70, ' ') + "\r");
        m_drawn = false;
    }

private:
    bool m_progress;
    bool m_logging = false;
    bool m_drawn = false;
    const convert::Engine* m_engine = nullptr;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

}  // namespace cli
