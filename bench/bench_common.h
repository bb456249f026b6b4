#pragma once
// What the benchmarks share: a host that logs nothing, the clock, peak memory, whole-file reads.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/engine.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class QuietHost final : public convert::Host {
public:
    std::size_t lines = 0;
    void appendLog(std::string_view) override { ++lines; }
    void pumpEvents() override {}
    void waitMilliseconds(int) override {}
    bool stopRequested() override { return false; }
    void showMessage(std::string_view m) override {
        std::fprintf(stderr, "message: %.*s\n", static_cast<int>(m.size()), m.data());
    }
};

inline double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The peak of resident memory since the last reset (Linux keeps it per process as VmHWM).
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline long peakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6) / 1024;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

inline std::vector<fs::path> filesUnder(const fs::path& root) {
    std::vector<fs::path> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

// Plain whole-file reads: open, one read, close.
inline std::uint64_t readAllFiles(const std::vector<fs::path>& files) {
    std::uint64_t total = 0;
    std::string buf;
    for (const auto& p : files) {
        std::FILE* f = std::fopen(p.c_str(), "rb");
        if (!f) continue;
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        buf.resize(static_cast<std::size_t>(n));
        total += std::fread(buf.data(), 1, buf.size(), f);
        std::fclose(f);
    }
    return total;
}

}  // namespace bench
