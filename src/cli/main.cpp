// tdx2dzh-cli: the conversion of the window, for scripts and terminals.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "cli/commands.h"
#include "cli/terminal.h"
#include "codec/wide.h"
#include "convert/engine.h"
#include "convert/log_time.h"
#include "dzh/dzh.h"
#include "io/paths.h"
#include "tdx/tdx.h"

namespace {

using cli::err;
using cli::out;
using cli::stderrIsTerminal;
using cli::TerminalHost;

extern "C" void onInterrupt(int) { cli::g_interrupted.store(true); }

constexpr const char* kUsage =
    "用法: tdx2dzh-cli <命令> [参数]\n"
    "把通达信的自定义数据转入大智慧的自定义数据。\n\n"
    "命令:\n"
    "  tdx-list TDX_FOLDER      列出通达信的自定义数据 (编号, 类型, 名称)\n"
    "  dzh-list DZH_FOLDER      列出大智慧的自定义数据 (名称, 类型)\n"
    "  convert --tdx TDX_FOLDER --from NUMBER --dzh DZH_FOLDER --to NAME [--dry-run] [--sync] [--no-backup]\n"
    "                           与窗口的“开始转”相同的转换\n"
    "  sync [--tdx TDX_FOLDER --dzh DZH_FOLDER] [--pair NUMBER=NAME ...] [--dry-run] [--watch]\n"
    "                           按同步计划转换每一对, 只读取改动过的文件\n"
    "  undo --dzh DZH_FOLDER    撤销最近一次转换 (被替换的文件从备份放回)\n"
    "  undo --list DZH_FOLDER   列出保留的转换备份\n"
    "  find-running tdx|dzh     列出正在运行的通达信或大智慧及其目录\n\n"
    "每个命令都可用 --help 查看说明。--version 输出版本号。\n";

constexpr const char* kTdxListHelp =
    "用法: tdx2dzh-cli tdx-list TDX_FOLDER\n"
    "按窗口列表的顺序 (第 0 项在前) 每行输出一个通达信数据定义: 编号<TAB>类型<TAB>名称,\n"
    "类型为 序列 或 字符串。没有定义时不输出任何行。\n"
    "退出码: 0 成功; 1 找不到 T0002/signals/datacfg.dat; 2 用法错误。\n";

constexpr const char* kDzhListHelp =
    "用法: tdx2dzh-cli dzh-list DZH_FOLDER\n"
    "按窗口列表的顺序每行输出一个大智慧数据: 名称<TAB>类型 (序列 或 字符串)。\n"
    "退出码: 0 成功; 1 找不到 USERDATA/SelfData; 2 用法错误。\n";

constexpr const char* kConvertHelp =
    "用法: tdx2dzh-cli convert --tdx TDX_FOLDER --from NUMBER --dzh DZH_FOLDER --to NAME [--dry-run] [--sync] [--no-backup]\n"
    "                          [--wait SECONDS]\n"
    "把编号为 NUMBER 的通达信数据转入名为 NAME 的大智慧数据, 与窗口的“开始转”相同。\n"
    "标准输出: 转换写入操作日志的各行 (时间在前), 按发生顺序。\n"
    "标准错误: 检查失败的提示、其它错误, 以及在终端上的进度条。\n"
    "  --dry-run   不写任何文件, 只报告每只股票将增加多少条记录。\n"
    "  --sync      每个文件先确实写到磁盘上, 再替换旧文件 (较慢; 断电时更安全)。\n"
    "  --no-backup 不备份被替换的文件 (默认备份到 DZH_FOLDER/tdx2dzh-backup, 用 undo 撤销;\n"
    "              保留的次数为设置文件中的 备份次数, 默认 5, 0 为不备份)。\n"
    "  --wait S    另一个转换正在使用这个大智慧目录时最多等 S 秒 (默认 20), 然后放弃。\n"
    "Ctrl+C 在下一只股票之前停止转换。\n"
    "退出码: 0 转换完成; 1 检查失败、数据不存在或因错误/中断而停止; 2 用法错误;\n"
    "        3 转换完成, 但有股票 (或字符串数据文件) 未写入 (被其他程序占用、是链接或管道、只读、写入出错)。\n"
    "        5 另一个转换正在使用这个大智慧目录 (等待后放弃, 未写入任何文件)。\n"
    "同时出现时 1 优先于 5, 5 优先于 3。\n";

constexpr const char* kFindRunningHelp =
    "用法: tdx2dzh-cli find-running tdx|dzh\n"
    "列出正在运行的通达信 (tdx) 或大智慧 (dzh) 窗口: 项目文字<TAB>程序目录, 每行一个。\n"
    "退出码: 0 成功 (没有这样的窗口时不输出任何行); 1 无法查看正在运行的程序 (原因在标准错误); 2 用法错误。\n";

bool wantsHelp(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

int usageError(const std::string& message, const char* help) {
    err("tdx2dzh-cli: " + message + "\n");
    err(help);
    return 2;
}

int tdxList(const std::vector<std::string>& args) {
    if (wantsHelp(args)) return out(kTdxListHelp), 0;
    if (args.size() != 1) return usageError("tdx-list 需要一个参数 TDX_FOLDER", kTdxListHelp);
    io::PathResolver resolver(io::systemFileSystem());
    auto file = tdx::readDefinitions(resolver, args[0]);
    if (!file) {
        if (file.error().kind == tdx::DefinitionsError::Missing) err("通达信目录设置错误，或未创建数据号。\n");
        else err("读取通达信数据名失败: " + io::errorText(file.error().error) + "\n");
        return 1;
    }
    for (auto it = file->inFileOrder.rbegin(); it != file->inFileOrder.rend(); ++it)
        out(std::to_string(it->number) + "\t" + (it->isString() ? "字符串" : "序列") + "\t" + it->name + "\n");
    return 0;
}

int dzhList(const std::vector<std::string>& args) {
    if (wantsHelp(args)) return out(kDzhListHelp), 0;
    if (args.size() != 1) return usageError("dzh-list 需要一个参数 DZH_FOLDER", kDzhListHelp);
    io::PathResolver resolver(io::systemFileSystem());
    auto sets = dzh::listDataSets(io::systemFileSystem(), dzh::selfDataFolder(resolver, args[0]));
    if (!sets) {
        err("读取大智慧数据名失败,未正确设置大智慧目录或自定义数据: " + io::errorText(sets.error()) + "\n");
        return 1;
    }
    for (const auto& s : *sets) out(s.name + "\t" + (s.isString ? "字符串" : "序列") + "\n");
    return 0;
}

int convertCommand(const std::vector<std::string>& args) {
    if (wantsHelp(args)) return out(kConvertHelp), 0;
    std::optional<std::string> tdxFolder, dzhFolder, name;
    std::optional<unsigned> number;
    bool dryRun = false, backups = true;
    int waitSeconds = syncplan::kDefaultLockWaitSeconds;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (a == "--dry-run") {
            dryRun = true;
        } else if (a == "--sync") {
            io::setSyncOnSave(true);
        } else if (a == "--no-backup") {
            backups = false;
        } else if (a == "--tdx" || a == "--dzh" || a == "--to" || a == "--from" || a == "--wait") {
            auto v = value();
            if (!v) return usageError(a + " 需要一个值", kConvertHelp);
            if (a == "--wait") {
                const auto n = cli::parseSeconds(*v);
                if (!n) return usageError("--wait 需要秒数: " + *v, kConvertHelp);
                waitSeconds = *n;
            } else if (a == "--tdx") tdxFolder = *v;
            else if (a == "--dzh") dzhFolder = *v;
            else if (a == "--to") name = *v;
            else {
                char* end = nullptr;
                unsigned long n = std::strtoul(v->c_str(), &end, 10);
                if (v->empty() || *end != '\0' || n > 65535 || (*v)[0] == '-')
                    return usageError("--from 需要 0 到 65535 的数据号: " + *v, kConvertHelp);
                number = static_cast<unsigned>(n);
            }
        } else {
            return usageError("未知参数: " + a, kConvertHelp);
        }
    }
    if (!tdxFolder || !dzhFolder || !name || !number)
        return usageError("convert 需要 --tdx, --from, --dzh 和 --to", kConvertHelp);

    TerminalHost host(stderrIsTerminal());
    convert::Engine engine(host);
    host.attach(&engine);
    engine.setTdxFolder(*tdxFolder);
    engine.setDzhFolder(*dzhFolder);

    // Reading the lists is the window's start-up, not the run: its log lines are not printed.
    engine.readTdxDefinitions(/*selectFirst=*/false);
    const int tdxIndex = engine.findTdxDataSet(*number);
    if (tdxIndex < 0) {
        io::PathResolver resolver(io::systemFileSystem());
        if (!io::FileExists(io::systemFileSystem(), tdx::definitionsPath(resolver, *tdxFolder)))
            err("通达信目录设置错误，或未创建数据号。\n");
        else
            err("通达信没有编号为 " + std::to_string(*number) + " 的自定义数据\n");
        return 1;
    }
    engine.selectTdxDataName(tdxIndex);
    const bool isString = engine.tdxNames()[static_cast<std::size_t>(tdxIndex)].isString();

    engine.refreshDzhCatalogue(/*selectFirst=*/false);
    const int dzhIndex = engine.findDzhDataSet(*name, isString);
    if (dzhIndex < 0) {
        if (engine.dzhNames().empty()) err("读取大智慧数据名失败,未正确设置大智慧目录或自定义数据\n");
        else err("大智慧没有名为“" + *name + "”的自定义数据\n");
        return 1;
    }
    engine.selectDzhDataName(dzhIndex);

    std::signal(SIGINT, onInterrupt);
#ifdef SIGBREAK
    std::signal(SIGBREAK, onInterrupt);   // Ctrl+Break, as Ctrl+C: the run ends as it should
#endif
    int busy = 0;
    const auto lock = cli::takeRunLock(host, *dzhFolder, waitSeconds, busy);
    if (!lock) return busy;
    host.setLogging(true);
    convert::RunOptions options;
    options.dryRun = dryRun;
    options.backupCount = backups ? cli::backupCount() : 0;
    const convert::RunResult result = engine.runConversion(options);
    host.setLogging(false);
    host.clearProgress();
    std::fflush(stdout);
    switch (result.end) {
        // A scheduled run is judged by its status: files left as they were must show in it.
        case convert::RunResult::End::Completed: return result.notWritten() > 0 ? 3 : 0;
        case convert::RunResult::End::Stopped: err("转换已中止\n"); return 1;
        default: return 1;
    }
}

int run(const std::vector<std::string>& all) {
    if (all.empty() || all[0] == "--help" || all[0] == "-h" || all[0] == "help") {
        (all.empty() ? err(kUsage) : out(kUsage));
        return all.empty() ? 2 : 0;
    }
    if (all[0] == "--version") return out("tdx2dzh-cli " TDX2DZH_VERSION "\n"), 0;
    const std::string& command = all[0];
    std::vector<std::string> args(all.begin() + 1, all.end());
    if (command == "tdx-list") return tdxList(args);
    if (command == "dzh-list") return dzhList(args);
    if (command == "convert") return convertCommand(args);
    if (command == "undo") return cli::undo(args);
    if (command == "sync") return cli::sync(args);
    if (command == "find-running") {
        if (wantsHelp(args)) return out(kFindRunningHelp), 0;
        if (args.size() != 1 || (args[0] != "tdx" && args[0] != "dzh"))
            return usageError("find-running 需要 tdx 或 dzh", kFindRunningHelp);
        return cli::findRunning(args);
    }
    return usageError("未知命令: " + command, kUsage);
}

// Every read has a limit far below the memory of a machine; should memory run out all the same,
// the program says so (each file is replaced whole or not at all, so none is left half-written).
int runGuarded(const std::vector<std::string>& all) {
    try {
        return run(all);
    } catch (const std::bad_alloc&) {
        err("内存不足, 已停止; 未写完的文件保持原样\n");
        return 1;
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    // Output is UTF-8, given to a console as characters (platform/console.h): the console keeps
    // its own code page (936 on a Chinese Windows) for the programs run after this one.
    const int status = runGuarded(codec::utf8Arguments(argc, argv));
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
#else
int main(int argc, char** argv) { return runGuarded(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
