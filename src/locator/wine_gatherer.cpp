/*
 * Lists the windows of programs running under Wine by starting a helper program there and parsing
 * what it prints. gather() settles the wine program, the helper and the prefix before it starts
 * anything, and each failure returns an empty list with a message for the user. hostFolder() later
 * maps an item's Windows folder to a Unix path within the same prefix. The two search functions
 * report "not found" as an empty string.
 */
#include "locator/wine_gatherer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "locator/process.h"
#include "locator/wine_path.h"
#include "locator/wire.h"

namespace locator {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGathererName = "tdx2dzh-wingather.exe";

bool isExecutableFile(const fs::path& p) {
    // With an error_code, a missing or unreadable path yields false instead of an exception.
    std::error_code ec;
    return fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
}

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

std::string findGathererProgram() {
    std::error_code ec;
    // The link names the running executable itself, so the search does not depend on the working
    // folder or on argv[0].
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / kGathererName;
        if (isFile(beside)) return beside.string();
    }
#ifdef TDX2DZH_WINGATHER_INSTALL_PATH
    if (isFile(TDX2DZH_WINGATHER_INSTALL_PATH)) return TDX2DZH_WINGATHER_INSTALL_PATH;
#endif
#ifdef TDX2DZH_WINGATHER_BUILD_PATH
    if (isFile(TDX2DZH_WINGATHER_BUILD_PATH)) return TDX2DZH_WINGATHER_BUILD_PATH;
#endif
    return {};
}

std::string findWineProgram() {
    const char* path = std::getenv("PATH");
    const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    // The name is the outer loop, so a `wine` late in PATH still wins over a `wine64` in an
    // earlier folder.
    for (const char* name : {"wine", "wine64"}) {
        std::size_t start = 0;
        while (start <= dirs.size()) {
            // Without a further colon, find gives npos and min turns it into the end of the text.
            // For "/a:/b" the pieces are [0,2) and [3,5); start then becomes 6, beyond the size of
            // 5, and the loop ends.
            const std::size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::string dir = dirs.substr(start, end - start);
            start = end + 1;
            if (dir.empty() || dir[0] != '/') continue;  // never the working folder
            const fs::path candidate = fs::path(dir) / name;
            if (isExecutableFile(candidate)) return candidate.string();
        }
    }
    if (isExecutableFile("/usr/lib/wine/wine64")) return "/usr/lib/wine/wine64";
    return {};
}

WineGatherer::WineGatherer(WineOptions options) : m_options(std::move(options)) {
    // Filled in once here so that gather() and hostFolder() work on the same prefix.
    if (m_options.prefix.empty()) m_options.prefix = defaultWinePrefix();
}

GatherResult WineGatherer::gather() {
    const std::string wine = m_options.wine.empty() ? findWineProgram() : m_options.wine;
    if (wine.empty()) return {{}, "未安装 wine，无法列出 Wine 中正在运行的程序"};
    const std::string gatherer =
        m_options.gatherer.empty() ? findGathererProgram() : m_options.gatherer;
    if (gatherer.empty())
        return {{}, std::string("找不到 ") + kGathererName + "，无法列出 Wine 中正在运行的程序"};
    // Starting wine on a prefix that does not exist would create one; nothing can run there.
    std::error_code ec;
    if (!fs::is_directory(fs::path(m_options.prefix) / "dosdevices", ec))
        return {{}, "Wine 前缀 " + m_options.prefix + " 不存在，其中没有正在运行的程序"};

    std::vector<std::string> env{"WINEPREFIX=" + m_options.prefix};
    // A WINEDEBUG value that the user has set is kept; the default silences Wine's debug messages.
    if (const char* d = std::getenv("WINEDEBUG"); !d || !*d) env.emplace_back("WINEDEBUG=-all");
    env.insert(env.end(), m_options.environment.begin(), m_options.environment.end());
    const ProcessResult run = runProgram({wine, gatherer}, env, m_options.timeout);
    if (!run.started) return {{}, "无法启动 " + wine + ": " + run.error};
    // Checked before parsing, so the partial output of a killed run is never taken for a full
    // list.
    if (run.timedOut) return {{}, std::string("wine 运行 ") + kGathererName + " 超时"};
    // Success depends on whether the output parses; the exit code merely goes into the message.
    auto windows = parseWire(run.output);
    if (!windows) {
        return {{},
                std::string("wine 运行 ") + kGathererName + " 失败 (退出码 " +
                    std::to_string(run.exitCode) + "): " + windows.error()};
    }
    return {std::move(*windows), {}};
}

std::string WineGatherer::hostFolder(const RunningProgramItem& item) const {
    // The gathered path keeps its letter case; the item's folder is lower-cased and would not
    // name a folder on a case-sensitive file system.
    const std::string_view folder = folderOfWindowsPath(item.programFile);
    // An empty result, here or from a failed conversion, makes locateRunning drop the item.
    if (folder.empty()) return {};
    return wineToUnixPath(folder, m_options.prefix).value_or(std::string{});
}

}  // namespace locator
