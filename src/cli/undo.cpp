// tdx2dzh-cli undo: the Dazhihui side back as it was before the newest conversion.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "codec/wide.h"
#endif

#include "backup/undo.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/terminal.h"
#include "codec/values.h"
#include "settings/settings.h"

namespace cli {

namespace {


// Takes back the newest conversion kept in a Dazhihui folder's backup, or lists the backups there,
// and turns the result into text and an exit status. undo() checks the options first and the
// folder next, then hands over to list() or to backup::undoNewest, whose waiting, stop requests
// and refused lock go through a TerminalHost. Results go to stdout, problems to stderr. The
// settings functions build on one another: settingsFilePath() settles the path once per process,
// settingsFile() turns it into an empty string while no file is there, and backupCount() reads the
// number from it.
constexpr const char* kUndoHelp =
    "用法: tdx2dzh-cli undo --dzh DZH_FOLDER [--run NAME] [--force] [--wait SECONDS]\n"
    "       tdx2dzh-cli undo --list DZH_FOLDER\n"
    "把大智慧的自定义数据恢复到最近一次转换之前: 被替换的文件从备份放回, 转换新建的文件删除,\n"
    "然后删除这次转换的备份。再次运行则撤销再前一次的转换。备份在 DZH_FOLDER/tdx2dzh-backup。\n"
    "  --list    列出保留的备份, 最新的在前: 名称<TAB>时间<TAB>数据名<TAB>类型<TAB>替换 N<TAB>新建 "
    "M\n"
    "            (转换没有正常结束的, 末尾再加 <TAB>未完成; 仍在进行的, <TAB>进行中)。\n"
    "  --run NAME  只在 NAME 是最近一次转换时撤销 (较早的转换不能越过较新的撤销)。\n"
    "  --force   转换之后又被改动的文件也恢复或删除 (否则保留原样并列出, 退出码 1);\n"
    "            尚未结束而其程序仍在运行的转换也立即撤销。\n"
    "  --wait S  另一个转换正在使用这个大智慧目录时最多等 S 秒 (默认 20), 然后放弃。\n"
    "链接 (符号链接、联接) 、管道、设备、过大的文件和过长的名称一律不跟随、不改动, 逐项列出;\n"
    "清单中不是转换所写的文件 (<数据名>/<股票代码>.Dat、<数据名>.str) 也如此。\n"
    "退出码: 0 已撤销; 1 有文件被改动而未恢复、有项目未跟随、或出错; 2 用法错误;\n"
    "        5 另一个转换正在使用这个大智慧目录 (等待后放弃, 未做任何改动);\n"
    "        6 没有可撤销的转换 (也没有未处理的项目)。\n";

// Apart from 1, so that a script tells "nothing was there" from an undo that did not succeed.
constexpr int kNothingToUndo = 6;

int usage(const std::string& message) { return usageError("undo", message); }

// Seconds since 1970 shown in the machine's local time, so the same backup reads differently in
// another time zone. A text such as "2024-03-05 09:07:00" takes 19 characters, well within the
// buffer.
std::string timeText(std::int64_t unix) {
    const codec::DateTime t = codec::localDateTime(
        std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unix)));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.date.year, t.date.month,
                  t.date.day, t.hour, t.minute, t.second);
    return buf;
}

std::string dataSetsText(const backup::RunInfo& r, bool kinds) {
    return backup::dataSetsText(r, kinds ? backup::DataSetsText::Kinds : backup::DataSetsText::Names);
}

// Refused entries go to stderr, so stdout holds nothing but one TAB-separated line per run for a
// script to read. They don't change the status: it is 1 only when the backups can't be read at
// all, and 0 for an empty list too.
int list(const std::string& dzhFolder) {
    std::vector<std::string> refused;
    auto runs = backup::listRuns(io::systemFileSystem(), dzhFolder, &refused);
    if (!runs) {
        err("无法读取备份: " + io::errorText(runs.error()) + "\n");
        return 1;
    }
    for (const std::string& line : refused) err("未列出: " + line + "\n");
    for (const backup::RunInfo& r : *runs)
        out(r.name + "\t" + timeText(r.startedUnix) + "\t" + dataSetsText(r, false) + "\t" +
            dataSetsText(r, true) + "\t替换 " + std::to_string(r.replaced) + "\t新建 " +
            std::to_string(r.created) +
            (r.finished  ? ""
             : r.running ? "\t进行中"
                         : "\t未完成") +
            "\n");
    return 0;
}

// The folder comes back without its trailing separator, and as an empty string when the program's
// path can't be found.
std::string programFolder() {
#ifdef _WIN32
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // When the path doesn't fit, Windows cuts it and returns the buffer's size, so n equal to
    // path.size() means a truncated name. That is dropped like a failure (n is 0), and the result
    // is empty rather than a wrong folder.
    path.resize(n < path.size() ? n : 0);
    const std::string utf8 = codec::utf8FromWide(path);
#else
    std::error_code ec;
    // With the error code given, a failed read throws nothing and leaves an empty path, which ends
    // as an empty result below.
    const std::string utf8 = std::filesystem::read_symlink("/proc/self/exe", ec).string();
#endif
    const auto cut = utf8.find_last_of(io::separator());
    return cut == std::string::npos ? std::string() : utf8.substr(0, cut);
}

}  // namespace

std::string settingsFilePath() {
    // A static local is initialised once, so the notices inside are printed at most once however
    // often the path is asked for.
    static const std::string path = [] {
        io::FileSystem& fs = io::systemFileSystem();
        // The window's rule, in the function the window uses: both programs share one file.
        const settings::SettingsLocation location = settings::locateSettingsFile(fs, programFolder());
        if (!location.notice.empty()) err("tdx2dzh-cli: " + location.notice + "\n");
        // A problem with the file is only reported; the path is returned all the same.
        if (auto problem = settings::settingsFileProblem(fs, location.path))
            err("tdx2dzh-cli: " + settings::iniFileProblemText(*problem, location.path) + "\n");
        return location.path;
    }();
    return path;
}

std::string settingsFile() {
    const std::string path = settingsFilePath();
    // Checked at each call, unlike the path itself, so a file created or removed during the run is
    // noticed.
    return io::FileExists(io::systemFileSystem(), path) ? path : std::string();
}

int backupCount() {
    const std::string path = settingsFile();
    if (path.empty()) return settings::kDefaultBackupCount;
    return settings::parseBackupCount(
        settings::SettingsFile(io::systemFileSystem(), path).read(settings::kBackupCountKey));
}

int undo(const std::vector<std::string>& given) {
    auto split = splitArguments(given, {"--force"}, {"--dzh", "--list", "--run", "--wait"});
    if (!split) return usage(split.error());
    if (split->help) return out(kUndoHelp), 0;
    if (!split->operands.empty()) return usage("多余的参数 " + split->operands[0]);
    const std::vector<std::string>& args = split->options;
    std::string dzhFolder, listFolder;
    backup::UndoOptions options;
    bool haveDzh = false, haveList = false;
    int waitSeconds = syncplan::kDefaultLockWaitSeconds;
    // An option's value is consumed by the ++i inside the loop. When an option is repeated, the
    // later value replaces the earlier one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--force") {
            options.force = true;
        } else if (a == "--dzh" || a == "--list" || a == "--run" || a == "--wait") {
            if (i + 1 >= args.size()) return usage(a + " 需要一个值");
            const std::string& v = args[++i];
            if (a == "--wait") {
                // Whole seconds from 0 to 86400: "0" is accepted, while "90s" is refused because
                // text is left after the number.
                const auto n = parseSeconds(v);
                if (!n) return usage("--wait 需要秒数: " + v);
                waitSeconds = *n;
            } else if (a == "--dzh")
                dzhFolder = v, haveDzh = true;
            else if (a == "--list")
                listFolder = v, haveList = true;
            else
                options.runName = v;
        } else {
            return usage("未知选项 " + a);
        }
    }
    // Equal means both were given or neither was; exactly one must be.
    if (haveList == haveDzh)
        return usage("undo 需要 --dzh DZH_FOLDER 或 --list DZH_FOLDER (二者之一)");
    // An empty folder would make the backup folder /tdx2dzh-backup.
    if ((haveDzh && dzhFolder.empty()) || (haveList && listFolder.empty()))
        return usage(std::string(haveDzh ? "--dzh" : "--list") + " 需要大智慧目录, 不能为空");
    // A mistyped folder is an error, not "nothing to undo" (which a script may take as fine).
    const std::string& folder = haveList ? listFolder : dzhFolder;
    if (auto st = io::systemFileSystem().stat(folder); !st || !st->isDirectory) {
        // A path that exists but is no folder counts as missing too. st is tested first because
        // error() may be asked for only when stat failed; other failures, such as denied access,
        // show their own text.
        const bool missing = st || st.error().code == io::ErrorCode::NotFound || st.error().code == io::ErrorCode::PathNotFound;
        err(missing ? "大智慧目录不存在或不是文件夹: " + io::printableName(folder) + "\n"
                    : "无法读取大智慧目录: " + io::errorText(st.error()) + "\n");
        return 1;
    }
    if (haveList) {
        if (options.force || !options.runName.empty())
            return usage("--list 不与 --force 或 --run 同用");
        return list(listFolder);
    }

    // Never while another run writes into the folder: the undo takes its lock, waiting this long.
    TerminalHost host(false);
    // The largest wait, 86400 s, makes 86,400,000 ms, which still fits a 32-bit int.
    options.lockWaitMs = waitSeconds * 1000;
    using End = backup::UndoResult::End;
    const backup::UndoResult r = backup::undoNewest(io::systemFileSystem(), dzhFolder, options, host);
    const std::string what = r.run.name + " (" + dataSetsText(r.run, false) + ")";
    for (const std::string& line : r.passedOver) err("未处理: " + line + "\n");
    // The same list has two meanings: with --force these files were restored anyway, without it
    // they were left alone.
    for (const std::string& path : r.changed)
        out(std::string(options.force ? "转换后已被改动, 仍已恢复: " : "转换后已被改动, 未恢复: ") +
            io::printableName(path) + "\n");
    // For BackupRefused the switch prints these lines with its own wording, so they are skipped
    // here to avoid showing them twice.
    if (r.end != End::BackupRefused)
        for (const std::string& line : r.refused) err("未恢复, 保留原样: " + line + "\n");
    for (const std::string& problem : r.problems) err("撤销失败: " + problem + "\n");
    switch (r.end) {
        case End::Done:
            out("已撤销转换 " + what + ": 恢复 " + std::to_string(r.restored) + " 个文件, 删除 " +
                std::to_string(r.removed) + " 个新建的文件, 备份已删除\n");
            return 0;
        case End::FinishedEarlier:
            out("上次对 " + r.run.name + " 的撤销已完成, 其备份已删除\n");
            return 0;
        case End::NothingToUndo:
            err("没有可撤销的转换: " + io::printableName(backup::backupRoot(dzhFolder)) + " 中没有备份\n");
            // Something there was passed over (named above): not the plain "nothing there".
            return r.passedOver.empty() ? kNothingToUndo : 1;
        case End::NotNewest:
            err("只能撤销最近一次转换 " + r.newest + "; " + options.runName + " 较早, 请先撤销 " +
                r.newest + "\n");
            return 1;
        case End::NoSuchRun:
            err("没有名为 " + options.runName + " 的备份 (tdx2dzh-cli undo --list 列出备份)\n");
            return 1;
        case End::Damaged:
            err("备份 " + what + " 的清单有 " + std::to_string(r.damagedLines) +
                " 行已损坏, 未做任何改动; 用 --force 跳过损坏的行撤销其余的\n");
            return 1;
        case End::StillRunning:
            err("转换 " + what +
                " 尚未结束, 其程序仍在运行; 等它结束后再撤销 (--force 立即撤销)\n");
            return 1;
        case End::ChangedLeft:
            out("已恢复 " + std::to_string(r.restored) + " 个文件, 删除 " +
                std::to_string(r.removed) + " 个新建的文件\n");
            // Part of the work is done here, yet the status is 1, so a script can tell it from a
            // complete undo.
            err("有 " + std::to_string(r.changed.size()) + " 个文件在转换 " + what +
                " 之后又被改动, 保留原样, 备份保留; 用 --force 也恢复它们\n");
            return 1;
        case End::Refused:
            err("有 " + std::to_string(r.refused.size()) + " 项" + backup::refusedText(r) +
                ", 保留原样, 未跟随也未改动 (--force 也如此), 备份保留\n");
            return 1;
        case End::BackupRefused:
            for (const std::string& line : r.refused) err("无法读取备份, 未做任何改动: " + line + "\n");
            return 1;
        case End::Failed:
            err("撤销未完成, 再次运行 tdx2dzh-cli undo 即可完成\n");
            return 1;
        case End::Busy:   // the lock's line is out: 5 another run holds the folder, 1 no lock file
            // The host starts with status 0 and only lockRefused() changes it, so this relies on
            // that having been called before Busy came back.
            return host.lockStatus();
    }
    // Each case above returns; this is reached only by a value outside them, and counts as a
    // failure.
    return 1;
}

}  // namespace cli
