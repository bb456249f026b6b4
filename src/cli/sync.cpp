// tdx2dzh-cli sync: every pair of the plan, in one run, and the watch that repeats it.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/terminal.h"
#include "codec/text.h"
#include "io/paths.h"
#include "settings/settings.h"
#include "sync/lock.h"
#include "sync/plan.h"
#include "sync/sync_run.h"
#include "sync/watch.h"
#include "tdx/tdx.h"

namespace cli {

namespace {

// Converts the pairs of a sync plan in one run and, with --watch, repeats the run after changes.
// The command line becomes a SyncCommand; syncOptions completes it from the settings file and
// makes the SyncOptions, which syncOnce runs either once or from the loop of watchAndSync.
// parseSync and syncOptions return an exit status in place of their value when the command ends
// early, having already told the user. A stop is passed through g_interrupted, and g_watch lets
// the handlers wake a watch that is waiting.
constexpr const char* kSyncHelp =
    "用法: tdx2dzh-cli sync [--tdx TDX_FOLDER --dzh DZH_FOLDER] [--pair NUMBER=NAME ...] [--dry-run]\n"
    "                       [--sync] [--no-backup] [--full] [--wait SECONDS]\n"
    "                       [--watch [--settle SECONDS] [--poll SECONDS]] [-q | -v]\n"
    "按同步计划把每一对 (通达信数据号=大智慧数据名) 转换一次, 每一对与 convert 相同。\n"
    "目录和计划取自设置文件 (与窗口相同: 程序旁的, 或用户配置目录中的) 的 通达信目录、大智慧目录\n"
    "和 [同步计划] 一节 (每行 数据号=数据名, 多个数据名用 | 分开); --tdx/--dzh 代替设置文件的目录,\n"
    "--pair 代替设置文件的计划 (可给多次)。\n"
    "两边文件都与上次同步时完全一样的股票不再读取 (记在 DZH_FOLDER/tdx2dzh-backup/tdx2dzh-sync-state.txt)。\n"
    "整个同步只做一次备份, tdx2dzh-cli undo 一次全部撤销。\n"
    "标准输出: 每行前注明所属的一对 ([3=主力净额] ...), 每对最后一行为其小结; 行首为时间\n"
    "(输出到文件或管道时为日期和时间)。\n"
    "  --dry-run   不写任何文件, 只报告将增加多少条记录。\n"
    "  --sync      每个文件先确实写到磁盘上, 再替换旧文件。\n"
    "  --no-backup 不备份被替换的文件。\n"
    "  --full      不用同步状态, 读取全部文件。\n"
    "  --wait S    另一个转换正在使用这个大智慧目录时最多等 S 秒 (默认 20), 然后放弃。\n"
    "  --watch     不退出: 通达信的文件改动后 (一批改动停下 --settle 秒后, 默认 3) 再同步一次;\n"
    "              用系统的改动通知, 不能用时每 5 秒查看一次文件; --poll S 不用通知, 每 S 秒查看一次\n"
    "              (收不到通知的网络共享)。Ctrl+C 或关闭窗口结束, 在两只股票之间停下, 不会停在写文件的中间。\n"
    "  -q, --quiet   只输出警告、错误和每对的小结, 不显示进度条。\n"
    "  -v, --verbose 另外在每对开始时输出一行。\n"
    "退出码: 0 同步完成; 1 出错、数据不存在或被中断; 2 用法错误; 3 有股票 (或字符串文件) 未能写入;\n"
    "        4 计划中有一对被跳过 (数据号或数据名不存在, 或类型不同); 5 另一个转换正在使用这个大智慧目录\n"
    "        (等待后放弃, 未写入任何文件)。同时出现时 1 优先于 5, 5 优先于 3, 3 优先于 4。\n";

// Seconds with up to three decimals ("2", "2.0", "0.5"), in milliseconds; more than 0, at most a day.
std::optional<int> parseMilliseconds(const std::string& text) {
    // "2.5" splits into "2" and "5"; the fraction is padded to "500", and 2 * 1000 + 500 gives
    // 2500. "0.05" is padded to "050", which stoi reads in base ten as 50. Without a dot the whole
    // text counts as seconds.
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // Refuses "2.", "2.1234" and "2.x". After the padding stoi gets exactly three digits, so it
    // has no reason to throw.
    if (fraction.size() > 3 || (dot != std::string::npos && fraction.empty()) ||
        fraction.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto seconds = parseSeconds(whole);
    if (!seconds) return std::nullopt;
    fraction.resize(3, '0');
    const int ms = *seconds * 1000 + std::stoi(fraction);
    if (ms <= 0 || ms > 86400 * 1000) return std::nullopt;
    return ms;
}

// "3" for 3000, "2.5" for 2500.
std::string secondsText(int ms) {
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 == 0) return text;
    // Adding 1000 and dropping the leading 1 keeps the zeros in front: for 2050 the rest is 50,
    // then "1050", "050", and the result is "2.05". The rest is not 0 here, so the loop below
    // meets another digit before the text is empty.
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    return text + "." + fraction;
}

int usage(const std::string& message) { return usageError("sync", message); }

// The watch under way, woken by a stop so that its wait, which sleeps in the system, ends now.
std::atomic<syncplan::ChangeWatch*> g_watch{nullptr};

// Runs inside the handlers, so the pointer is loaded once and tested; it is null while no watch is
// under way.
void wakeWatch() {
    if (syncplan::ChangeWatch* w = g_watch.load()) w->wake();
}

#ifdef _WIN32
// Set at the end of sync, so that the console handler need not wait out its full time.
std::atomic<bool> g_done{false};
// Ctrl+C asks for a stop; closing the console, logging off and shutting down too, and then the
// program gets a few seconds (the system's limit) to end between two stocks.
BOOL WINAPI onConsoleEvent(DWORD type) {
    // The flag is set before the wake, so a watch that wakes finds the stop already asked for.
    g_interrupted.store(true);
    wakeWatch();
    // Windows ends the process once the handler returns from these three events. It therefore
    // holds on for up to 45 * 100 ms, 4.5 seconds, or until the sync is done.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        for (int i = 0; i < 45 && !g_done.load(); ++i) Sleep(100);
    // TRUE marks the event as handled; otherwise the default handler would end the process on
    // Ctrl+C.
    return TRUE;
}
#else
extern "C" void onStopSignal(int) {
    g_interrupted.store(true);
    wakeWatch();
}
#endif

void catchStops() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    // Termination and a hangup of the terminal get the same handler as Ctrl+C, so they also ask
    // for a stop instead of ending the process at once.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGHUP, onStopSignal);
#endif
}

// One sync, which takes the folder's lock for all its pairs: its exit status.
int syncOnce(TerminalHost& host, syncplan::SyncOptions options, int waitSeconds) {
    // The options are taken by value, so these two settings stay out of the caller's copy, which
    // the watch passes again in its next round.
    options.takeLock = true;
    options.lockWaitMs = waitSeconds * 1000;
    host.setLogging(true);
    syncplan::SyncHooks hooks;
    // The same host takes the events of the run and those of the lock, so both end up in one
    // place.
    hooks.observer = &host;
    hooks.lockEvents = &host;
    if (host.verbosity() == Verbosity::Verbose)
        hooks.onPair = [&host](std::size_t, const syncplan::Pair& p) {
            host.appendLog(" [" + std::to_string(p.number) + "=" + p.name + "] 开始同步");
        };
    const syncplan::SyncResult r = syncplan::runSync(host, options, io::systemFileSystem(), hooks);
    host.setLogging(false);
    // A status from the lock goes out before the other results are looked at. watchAndSync depends
    // on this to recognise 5.
    if (r.lockStatus != 0) return r.lockStatus;
    host.clearProgress();
    // Puts the lines of the run out before the message on stderr.
    std::fflush(stdout);
    if (r.stopped) err(g_outputGone.load() ? "标准输出已关闭, 同步在两只股票之间停止\n" : "同步已中止\n");
    return r.exitStatus();
}

// What the command line of `sync` asks for.
struct SyncCommand {
    std::optional<std::string> tdxFolder, dzhFolder;
    std::vector<syncplan::Pair> pairs;
    Verbosity verbosity = Verbosity::Normal;
    bool dryRun = false, backups = true, full = false, watch = false, forcePoll = false;
    // The wait is kept in seconds and converted in syncOnce; the other two are in milliseconds
    // from the start, as their options accept fractions.
    int waitSeconds = syncplan::kDefaultLockWaitSeconds, settleMs = 3000, pollMs = 5000;
};

// The command, or the exit status of --help or of a usage error (already told).
std::expected<SyncCommand, int> parseSync(const std::vector<std::string>& given) {
    auto split = splitArguments(given, {"--dry-run", "--sync", "--no-backup", "--full", "--watch", "-q", "--quiet", "-v", "--verbose"},
                                {"--tdx", "--dzh", "--pair", "--wait", "--settle", "--poll"});
    if (!split) return std::unexpected(usage(split.error()));
    if (split->help) return out(kSyncHelp), std::unexpected(0);
    if (!split->operands.empty()) return std::unexpected(usage("多余的参数 " + split->operands[0]));
    const std::vector<std::string>& args = split->options;
    SyncCommand c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--dry-run") {
            c.dryRun = true;
        } else if (a == "--sync") {
            io::setSyncOnSave(true);
        } else if (a == "--no-backup") {
            c.backups = false;
        } else if (a == "--full") {
            c.full = true;
        } else if (a == "--watch") {
            c.watch = true;
        } else if (a == "-q" || a == "--quiet") {
            c.verbosity = Verbosity::Quiet;
        } else if (a == "-v" || a == "--verbose") {
            c.verbosity = Verbosity::Verbose;
        } else if (a == "--tdx" || a == "--dzh" || a == "--pair" || a == "--wait" || a == "--settle" || a == "--poll") {
            // splitArguments has already refused an option without its value; this test keeps the
            // index in range by itself.
            if (i + 1 >= args.size()) return std::unexpected(usage(a + " 需要一个值"));
            const std::string& v = args[++i];
            if (a == "--tdx") {
                c.tdxFolder = v;
            } else if (a == "--dzh") {
                c.dzhFolder = v;
            } else if (a == "--pair") {
                auto p = syncplan::parsePair(v);
                if (!p) return std::unexpected(usage("--pair 需要 数据号=数据名 (数据号 0 到 65535): " + codec::printable(v)));
                c.pairs.push_back(*p);
            } else if (a == "--wait") {
                auto n = parseSeconds(v);
                if (!n) return std::unexpected(usage(a + " 需要秒数: " + codec::printable(v)));
                c.waitSeconds = *n;
            } else {
                auto ms = parseMilliseconds(v);
                if (!ms) return std::unexpected(usage(a + " 需要秒数: " + codec::printable(v)));
                (a == "--settle" ? c.settleMs : c.pollMs) = *ms;
                // --settle and --poll share this branch, but --poll also turns the change
                // notifications off, whatever interval it gives.
                c.forcePoll |= a == "--poll";
            }
        } else {
            return std::unexpected(usage("未知选项 " + codec::printable(a)));
        }
    }
    // syncOptions tests tdxFolder alone and then dereferences dzhFolder, so one folder without the
    // other must not get past this line.
    if (c.tdxFolder.has_value() != c.dzhFolder.has_value()) return std::unexpected(usage("--tdx 和 --dzh 要一起给出"));
    return c;
}

// The folders and the pairs, from the command line or else the settings file and its plan; or
// the exit status when there are none (already told).
std::expected<syncplan::SyncOptions, int> syncOptions(SyncCommand& c) {
    syncplan::SyncOptions options;
    const std::string settingsPath = settingsFile();
    io::FileSystem& fs = io::systemFileSystem();
    // Folders from the command line replace both of those in the file, yet the file's plan is
    // still used when no --pair was given.
    if (c.tdxFolder) {
        options.tdxFolder = *c.tdxFolder;
        options.dzhFolder = *c.dzhFolder;
    } else if (!settingsPath.empty()) {
        settings::SettingsFile file(fs, settingsPath);
        options.tdxFolder = file.read(settings::kTdxFolderKey);
        options.dzhFolder = file.read(settings::kDzhFolderKey);
    }
    if (options.tdxFolder.empty() || options.dzhFolder.empty()) {
        err("没有通达信目录或大智慧目录: 用 --tdx 和 --dzh 给出, 或在窗口中设置\n");
        return std::unexpected(1);
    }
    // Pairs from the command line replace the plan as a whole and are not merged with it; the
    // file's plan is then not even read.
    if (c.pairs.empty() && !settingsPath.empty()) {
        const syncplan::Plan plan = syncplan::readPlan(fs, settingsPath);
        for (const std::string& note : syncplan::planNotes(plan)) err(note + "\n");
        if (plan.tooLarge) return std::unexpected(1);
        c.pairs = plan.pairs;
    }
    if (c.pairs.empty()) {
        err("同步计划为空: 用 --pair 数据号=数据名 给出, 或在设置文件的 [同步计划] 中写入 (" +
            (settingsPath.empty() ? std::string("没有设置文件") : codec::printable(settingsPath)) + ")\n");
        return std::unexpected(1);
    }
    // Empties the pairs of the command, which is why it comes by non-const reference. The watch
    // takes its pairs from the options.
    options.pairs = std::move(c.pairs);
    options.dryRun = c.dryRun;
    options.useState = !c.full;
    options.backupCount = c.backups ? backupCount() : 0;
    return options;
}

// --watch: a sync now, then one after each change of the Tongdaxin folders the plan reads has
// settled, until a stop.
int watchAndSync(TerminalHost& host, const syncplan::SyncOptions& options, const SyncCommand& c) {
    io::PathResolver resolver(io::systemFileSystem());
    // The signals folder comes first, then the sequence folder of each pair. Pairs that share a
    // folder add it once, so the list holds no duplicates.
    std::vector<std::string> folders{resolver.resolve(options.tdxFolder, {"T0002", "signals"})};
    for (const syncplan::Pair& p : options.pairs) {
        const std::string dir = tdx::sequenceFolder(resolver, options.tdxFolder, p.number);
        if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
    }
    syncplan::ChangeWatch changes(folders, c.pollMs, c.forcePoll);
    // Set while changes exists and cleared before the function returns, since the handlers reach
    // the object through this pointer.
    g_watch.store(&changes);
    out(logStamp() + " 开始监视通达信目录 (" + changes.method() + "), 改动停下" +
        secondsText(c.settleMs) + "秒后同步; Ctrl+C 结束\n");
    flushOut();
    auto stop = [] { return g_interrupted.load() || g_outputGone.load(); };
    int status = syncOnce(host, options, c.waitSeconds);
    // After status 5 the loop does not wait for a change: it pauses for the settle time and tries
    // again. After other statuses, failures included, the next sync waits for a change.
    while (!stop()) {
        // A sync that found the folder held tries again once the other run has had time.
        const bool again = status == 5 ? true : changes.waitForChange(stop, c.settleMs);
        // stop is asked again after each wait, since a stop may have come during it; without this
        // one more sync would begin.
        if (!again || stop()) break;
        if (status == 5) host.waitMilliseconds(c.settleMs);
        if (stop()) break;
        status = syncOnce(host, options, c.waitSeconds);
    }
    g_watch.store(nullptr);
    out(logStamp() + " 监视已结束\n");
    flushOut();
    // A stop is the normal end of a watch, so the status is 0 whatever the last sync returned.
    return 0;
}

}  // namespace

int sync(const std::vector<std::string>& given) {
    auto command = parseSync(given);
    if (!command) return command.error();
    const auto options = syncOptions(*command);
    if (!options) return options.error();
    // Installed once the command and its settings have been accepted, so a stop before this line
    // still has its default effect.
    catchStops();
    TerminalHost host(stderrIsTerminal(), command->verbosity);
    const int status = command->watch ? watchAndSync(host, *options, *command)
                                      : syncOnce(host, *options, command->waitSeconds);
#ifdef _WIN32
    g_done.store(true);
#endif
    return status;
}

}  // namespace cli
