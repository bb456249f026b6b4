/*
 * Records what arrives through convert::Host in plain members and lets a test steer the run
 * through stop and onPump.
 */
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "convert/engine.h"

// A host that remembers what the engine reported.
class TestHost : public convert::Host {
public:
    std::vector<std::string> log;        // oldest first
    std::vector<std::string> messages;
    std::vector<std::string> progressTexts;
    int pumps = 0;
    int waits = 0;
    bool stop = false;
    std::function<void()> onPump;        // runs inside a pump, as a user's click would
    // Not owned; while it is null, changed() records nothing.
    const convert::Engine* engine = nullptr;

    void appendLog(std::string_view m) override { log.emplace_back(m); }
    void pumpEvents() override {
        ++pumps;
        if (onPump) onPump();
    }
    // Counts the call without sleeping, so a wait costs a test no time.
    void waitMilliseconds(int) override { ++waits; }
    bool stopRequested() override { return stop; }
    void showMessage(std::string_view text) override { messages.emplace_back(text); }
    // A text is kept only while the engine runs and only if it differs from the last one kept, so
    // repeated notices of one text leave one entry.
    void changed(unsigned c) override {
        if (engine && (c & convert::Progress1) && engine->running()) {
            const auto& p = engine->progress1();
            if (progressTexts.empty() || progressTexts.back() != p.text) progressTexts.push_back(p.text);
        }
    }
};
