#include "io/temporaries.h"

#include <atomic>
#include <charconv>
#include <chrono>

namespace io {

namespace {
constexpr std::string_view kInfix = ".tdx2dzh-";
constexpr std::string_view kSuffix = ".tmp";

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

std::string temporaryPath(const std::string& path) {
    // Started from the clock, so that a process that gets the id of one killed earlier does not
    // run into the names it left behind.
    static std::atomic<std::uint64_t> counter{
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) %
        1000000000u};
    static const std::string pid = std::to_string(currentProcessId());
    // Same folder as the target, so the final rename never crosses file systems.
    return path + std::string(kInfix) + pid + "-" + std::to_string(counter++) +
           std::string(kSuffix);
}

std::optional<std::uint64_t> temporaryWriter(std::string_view name) {
    if (!name.ends_with(kSuffix)) return std::nullopt;
    name.remove_suffix(kSuffix.size());
    const std::size_t infix = name.rfind(kInfix);
    if (infix == std::string_view::npos || infix == 0) return std::nullopt;
    const std::string_view numbers = name.substr(infix + kInfix.size());
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pid = numbers.substr(0, dash), n = numbers.substr(dash + 1);
    if (!allDigits(pid) || !allDigits(n) || pid[0] == '0' || n.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
    if (ec != std::errc() || end != pid.data() + pid.size()) return std::nullopt;
    return value;
}

SweepResult removeStaleTemporaries(FileSystem& fs, const std::string& dir,
                                   const std::function<bool(std::uint64_t)>& writerRunning) {
    SweepResult result;
    auto entries = fs.list(dir);
    if (!entries) return result;
    const std::uint64_t self = currentProcessId();
    for (const DirEntry& e : *entries) {
        // A link named like ours is none of ours: left alone as every link below the folder.
        if (e.isDirectory || e.isLink) continue;
        const auto pid = temporaryWriter(e.name);
        if (!pid || *pid == self || writerRunning(*pid)) continue;
        std::string path = dir;
        if (!path.empty() && !path.ends_with(separator())) path += separator();
        path += e.name;
        if (fs.remove(path))
            ++result.removed;
        else
            ++result.failed;
    }
    return result;
}

}  // namespace io
