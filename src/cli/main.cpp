// tdx2dzh-cli: the conversion of the window, for scripts and terminals.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>
#include <expected>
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

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/terminal.h"
#include "codec/text.h"
#include "codec/wide.h"
#include "convert/engine.h"
#include "convert/job.h"
#include "convert/log_time.h"
#include "convert/run.h"
#include "convert/run_summary.h"
#include "dzh/dzh.h"
#include "io/paths.h"
#include "tdx/tdx.h"

namespace {

using cli::err;
using cli::out;
using cli::stderrIsTerminal;
using cli::TerminalHost;

// Runs the command named by the first argument and turns its outcome into the exit status of the
// process. The entry point goes through runGuarded, which ignores SIGPIPE where it exists and
// catches a lack of memory, to run, which passes the remaining arguments on to one command. The
// list commands and convert have their bodies here. Convert settles its pair with findJob first,
// then gives the job to convert::run along with a TerminalHost that takes the log. The interrupt
// handler sets an atomic flag and does nothing else, because little more is allowed inside a
// signal handler.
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
    "  plan list|add NUMBER=NAME ...|remove NUMBER[=NAME] ...\n"
    "                           查看或修改设置文件中的同步计划\n"
    "  find-running tdx|dzh     列出正在运行的通达信或大智慧及其目录\n\n"
    "每个命令都可用 --help 查看说明。--version 输出版本号。\n"
    "选项的值可写在其后 (--tdx DIR) 或用等号 (--tdx=DIR); -- 之后的参数都不是选项。\n"
    "退出码: 0 成功; 1 出错; 2 用法错误; 各命令的其它退出码见其 --help。\n";

constexpr const char* kTdxListHelp =
    "用法: tdx2dzh-cli tdx-list TDX_FOLDER\n"
    "按窗口列表的顺序 (第 0 项在前) 每行输出一个通达信数据定义: 编号<TAB>类型<TAB>名称,\n"
    "类型为 序列 或 字符串。没有定义时不输出任何行。\n"
    "退出码: 0 成功; 1 找不到 T0002/signals/datacfg.dat; 2 用法错误。\n";

constexpr const char* kDzhListHelp =
    "用法: tdx2dzh-cli dzh-list DZH_FOLDER\n"
    "按窗口列表的顺序每行输出一个大智慧数据: 名称<TAB>类型 (序列 或 字符串)。\n"
    "退出码: 0 成功; 1 找不到 USERDATA/SelfData; 2 用法错误。\n";

// Scripts depend on the codes listed here, so keep them in step with the end of convertCommand: 3
// comes from notWritten(), and the status for a busy folder from the host's lockStatus().
constexpr const char* kConvertHelp =
    "用法: tdx2dzh-cli convert --tdx TDX_FOLDER --from NUMBER --dzh DZH_FOLDER --to NAME [--dry-run] [--sync] [--no-backup]\n"
    "                          [--wait SECONDS] [-q | -v]\n"
    "把编号为 NUMBER 的通达信数据转入名为 NAME 的大智慧数据, 与窗口的“开始转”相同。\n"
    "标准输出: 转换写入操作日志的各行 (时间在前; 输出到文件或管道时为日期和时间), 按发生顺序,\n"
    "最后一行为小结: 股票数, 更新的股票数, 新增记录数, 无更新的股票数, 未写入的股票数。\n"
    "标准错误: 检查失败的提示、其它错误, 以及在终端上的进度条。\n"
    "  --dry-run   不写任何文件, 只报告每只股票将增加多少条记录。\n"
    "  --sync      每个文件先确实写到磁盘上, 再替换旧文件 (较慢; 断电时更安全)。\n"
    "  --no-backup 不备份被替换的文件 (默认备份到 DZH_FOLDER/tdx2dzh-backup, 用 undo 撤销;\n"
    "              保留的次数为设置文件中的 备份次数, 默认 5, 0 为不备份)。\n"
    "  --wait S    另一个转换正在使用这个大智慧目录时最多等 S 秒 (默认 20), 然后放弃。\n"
    "  -q, --quiet   只输出警告、错误和小结, 不显示进度条。\n"
    "  -v, --verbose 另外输出转换前读取两边数据名的各行。\n"
    "Ctrl+C 在下一只股票之前停止转换; 标准输出的读取方退出时 (如 | head) 也如此。\n"
    "退出码: 0 转换完成; 1 检查失败、数据不存在或因错误/中断而停止; 2 用法错误;\n"
    "        3 转换完成, 但有股票 (或字符串数据文件) 未写入 (被其他程序占用、是链接或管道、只读、过大、写入出错)。\n"
    "        5 另一个转换正在使用这个大智慧目录 (等待后放弃, 未写入任何文件)。\n"
    "        同时出现时 1 优先于 5, 5 优先于 3。\n";

constexpr const char* kFindRunningHelp =
    "用法: tdx2dzh-cli find-running tdx|dzh\n"
    "列出正在运行的通达信 (tdx) 或大智慧 (dzh) 窗口: 项目文字<TAB>程序目录, 每行一个。\n"
    "退出码: 0 成功 (没有这样的窗口时不输出任何行); 1 无法查看正在运行的程序 (原因在标准错误); 2 用法错误。\n";

// The one operand of a list command, after its options (only --help).
std::expected<std::string, int> folderOperand(const std::vector<std::string>& args, const char* command,
                                              const char* help, const char* operand) {
    // With both option lists empty, an argument that begins with "-" is refused unless it is help,
    // a lone "-", or stands after "--".
    auto split = cli::splitArguments(args, {}, {});
    if (!split) return std::unexpected(cli::usageError(command, split.error()));
    // The error side carries an exit status, not a message, so help travels there as 0. Callers
    // return folder.error() without asking whether it was help or a mistake.
    if (split->help) return out(help), std::unexpected(0);
    if (split->operands.size() != 1)
        return std::unexpected(cli::usageError(command, std::string(command) + " 需要一个参数 " + operand));
    return split->operands[0];
}

int tdxList(const std::vector<std::string>& args) {
    const auto folder = folderOperand(args, "tdx-list", kTdxListHelp, "TDX_FOLDER");
    if (!folder) return folder.error();
    // Just the Tongdaxin folder is given to confine; the Dazhihui side stays empty because this
    // command has none.
    io::ConfinedFileSystem fs = convert::confine(io::systemFileSystem(), *folder, {});
    io::PathResolver resolver(fs);
    auto file = tdx::readDefinitions(resolver, *folder);
    if (!file) {
        // The path as the file seam tried it: a typo in the folder shows at once.
        if (file.error().kind == tdx::DefinitionsError::Missing)
            err("通达信目录设置错误，或未创建数据号。(找不到 " +
                io::printableName(tdx::definitionsPath(resolver, *folder)) + ")\n");
        else {
            // A failure other than Missing is wrapped as a JobProblem, so that checkFailureText
            // words it as it does for convert.
            convert::JobProblem problem;
            problem.kind = convert::JobProblem::Kind::DefinitionsUnreadable;
            problem.error = file.error().error;
            err(convert::checkFailureText(problem) + "\n");
        }
        return 1;
    }
    // Walked backwards: definitions stored as 1, 2, 3 come out as 3, 2, 1, the order the help
    // promises with item 0 first.
    for (auto it = file->inFileOrder.rbegin(); it != file->inFileOrder.rend(); ++it)
        out(std::to_string(it->number) + "\t" + (it->isString() ? "字符串" : "序列") + "\t" + codec::printable(it->name) +
            "\n");
    return 0;
}

int dzhList(const std::vector<std::string>& args) {
    const auto folder = folderOperand(args, "dzh-list", kDzhListHelp, "DZH_FOLDER");
    if (!folder) return folder.error();
    io::ConfinedFileSystem fs = convert::confine(io::systemFileSystem(), {}, *folder);
    io::PathResolver resolver(fs);
    const std::string selfData = dzh::selfDataFolder(resolver, *folder);
    auto sets = dzh::listDataSets(fs, selfData);
    // A failed listing gives status 1, while an empty list is no error: the loop below prints
    // nothing and the status is 0.
    if (!sets) {
        err("读取大智慧数据名失败,未正确设置大智慧目录或自定义数据: " + io::printableName(selfData) + ": " +
            io::errorText(sets.error()) + "\n");
        return 1;
    }
    for (const auto& s : *sets) out(codec::printable(s.name) + "\t" + (s.isString ? "字符串" : "序列") + "\n");
    return 0;
}

// -v: what the window shows while it reads both sides before the run, as far as it gets there.
void showReading(TerminalHost& host, const std::string& tdxFolder, const std::string& dzhFolder, unsigned number,
                 const std::string& name, const std::expected<convert::Job, convert::JobProblem>& job) {
    using Problem = convert::JobProblem::Kind;
    // KindDiffers is a filler when there is a job; both conditions that use k test job first.
    const Problem k = job ? Problem::KindDiffers : job.error().kind;
    // These four kinds mean that no Tongdaxin data set was settled on, so there is none to select.
    // With the other kinds the selection can still be shown.
    const bool tdxFound = job || (k != Problem::DefinitionsMissing && k != Problem::DefinitionsUnreadable &&
                                  k != Problem::NoTdxDataSets && k != Problem::NoNumber);
    // A separate engine repeats the reading for the sake of its log lines. The job that will be
    // run comes from findJob and is not touched here.
    convert::Engine engine(host);
    engine.setTdxFolder(tdxFolder);
    engine.setDzhFolder(dzhFolder);
    host.setLogging(true);
    engine.readTdxDefinitions(/*selectFirst=*/false);
    if (tdxFound) {
        engine.selectTdxDataName(engine.findTdxDataSet(number));
        engine.refreshDzhCatalogue(/*selectFirst=*/false);
        // A difference of type still concerns a named Dazhihui data set, so that one is selected
        // too, with the type taken from the error in place of the job.
        if (job || k == Problem::KindDiffers)
            engine.selectDzhDataName(engine.findDzhDataSet(name, job ? job->isString : job.error().isString));
    }
    host.setLogging(false);
}

int convertCommand(const std::vector<std::string>& given) {
    auto split = cli::splitArguments(given, {"--dry-run", "--sync", "--no-backup", "-q", "--quiet", "-v", "--verbose"},
                                     {"--tdx", "--dzh", "--to", "--from", "--wait"});
    if (!split) return cli::usageError("convert", split.error());
    const std::vector<std::string>& args = split->options;
    if (split->help) return out(kConvertHelp), 0;
    if (!split->operands.empty()) return cli::usageError("convert", "多余的参数 " + split->operands[0]);
    std::optional<std::string> tdxFolder, dzhFolder, name;
    std::optional<unsigned> number;
    bool dryRun = false, backups = true;
    cli::Verbosity verbosity = cli::Verbosity::Normal;
    int waitSeconds = syncplan::kDefaultLockWaitSeconds;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves the loop index on, so the value is not examined as an option in the next round: in
        // "--to --sync" the second word is the name.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (a == "--dry-run") {
            dryRun = true;
        } else if (a == "--sync") {
            // Goes straight to the io layer as soon as the option is met; it is not carried in
            // RunOptions like the dry run, the backups and the wait.
            io::setSyncOnSave(true);
        } else if (a == "--no-backup") {
            backups = false;
        } else if (a == "-q" || a == "--quiet") {
            verbosity = cli::Verbosity::Quiet;
        } else if (a == "-v" || a == "--verbose") {
            verbosity = cli::Verbosity::Verbose;
        } else if (a == "--tdx" || a == "--dzh" || a == "--to" || a == "--from" || a == "--wait") {
            auto v = value();
            if (!v) return cli::usageError("convert", a + " 需要一个值");
            if (a == "--wait") {
                const auto n = cli::parseSeconds(*v);
                if (!n) return cli::usageError("convert", "--wait 需要秒数: " + codec::printable(*v));
                waitSeconds = *n;
            } else if (a == "--tdx") tdxFolder = *v;
            else if (a == "--dzh") dzhFolder = *v;
            else if (a == "--to") name = std::string(codec::trimBlanks(*v));  // as --pair takes names
            else {
                char* end = nullptr;
                // The test of end refuses "12x", and the range refuses 65536 as well as an
                // overflow, for which strtoul returns ULONG_MAX. The minus sign needs its own test
                // because strtoul accepts it and wraps the value.
                unsigned long n = std::strtoul(v->c_str(), &end, 10);
                if (v->empty() || *end != '\0' || n > 65535 || (*v)[0] == '-')
                    return cli::usageError("convert", "--from 需要 0 到 65535 的数据号: " + codec::printable(*v));
                number = static_cast<unsigned>(n);
            }
        } else {
            return cli::usageError("convert", "未知选项 " + codec::printable(a));
        }
    }
    // Tested after trimming, so a name made of blanks gets its own message instead of passing for
    // a missing --to.
    if (name && name->empty()) return cli::usageError("convert", "--to 需要大智慧数据名");
    if (!tdxFolder || !dzhFolder || !name || !number)
        return cli::usageError("convert", "convert 需要 --tdx, --from, --dzh 和 --to");

    TerminalHost host(stderrIsTerminal(), verbosity);
    // Which pair this is, or why there is none, is decided where every front end decides it.
    const auto job = convert::findJob(io::systemFileSystem(), *tdxFolder, *dzhFolder, *number, *name);
    // Comes before the test of job, so that -v also shows how far the reading got when the check
    // fails.
    if (verbosity == cli::Verbosity::Verbose) showReading(host, *tdxFolder, *dzhFolder, *number, *name, job);
    if (!job) return err(convert::checkFailureText(job.error()) + "\n"), 1;

    // From here on Ctrl+C sets the flag and lets the run come to its own end. Until this line the
    // default action still applies and ends the process.
    std::signal(SIGINT, onInterrupt);
#ifdef SIGBREAK
    std::signal(SIGBREAK, onInterrupt);   // Ctrl+Break, as Ctrl+C: the run ends as it should
#endif
    host.setLogging(true);
    convert::RunOptions options;
    options.dryRun = dryRun;
    // A count of 0 means no backup, so --no-backup needs no look at the settings file.
    options.backupCount = backups ? cli::backupCount() : 0;
    // Whole seconds become milliseconds: "--wait 20" gives 20000.
    options.lockWaitMs = waitSeconds * 1000;
    const convert::RunResult result = convert::run(*job, options, host);
    // Busy leaves ahead of the summary, as there is no conversion to sum up. The host supplies the
    // exit status.
    if (result.end == convert::RunResult::End::Busy) return host.lockStatus();
    // Appended while logging is still on, so the summary goes out the same way as the lines of the
    // run. An empty summary adds no line.
    if (const std::string summary = convert::runSummaryLine(result, dryRun); !summary.empty()) host.appendLog(summary);
    host.setLogging(false);
    host.clearProgress();
    // Flushed before the switch, so the log is out before a closing message goes to stderr.
    cli::flushOut();
    switch (result.end) {
        // A scheduled run is judged by its status: files left as they were must show in it.
        case convert::RunResult::End::Completed: return result.notWritten() > 0 ? 3 : 0;
        case convert::RunResult::End::Stopped:
            err(cli::g_outputGone.load() ? "标准输出已关闭, 转换在两只股票之间停止\n" : "转换已中止\n");
            return 1;
        default: return 1;
    }
}

int run(const std::vector<std::string>& all) {
    if (all.empty()) return cli::usageError("", "缺少命令");
    if (all[0] == "--help" || all[0] == "-h" || all[0] == "help") return out(kUsage), 0;
    if (all[0] == "--version") return out("tdx2dzh-cli " TDX2DZH_VERSION "\n"), 0;
    const std::string& command = all[0];
    // The empty list was turned away at the top, so begin() + 1 is valid; a command without
    // arguments gets an empty vector.
    std::vector<std::string> args(all.begin() + 1, all.end());
    if (command == "tdx-list") return tdxList(args);
    if (command == "dzh-list") return dzhList(args);
    if (command == "convert") return convertCommand(args);
    if (command == "undo") return cli::undo(args);
    if (command == "sync") return cli::sync(args);
    if (command == "plan") return cli::plan(args);
    if (command == "find-running") {
        // Checked here because findRunning reads args.at(0) directly and takes whatever is not
        // "dzh" for Tongdaxin. Without the test a misspelt word would list the wrong program.
        auto split = cli::splitArguments(args, {}, {});
        if (!split) return cli::usageError("find-running", split.error());
        if (split->help) return out(kFindRunningHelp), 0;
        if (split->operands.size() != 1 || (split->operands[0] != "tdx" && split->operands[0] != "dzh"))
            return cli::usageError("find-running", "find-running 需要 tdx 或 dzh");
        return cli::findRunning(split->operands);
    }
    return cli::usageError("", "未知命令 " + codec::printable(command));
}

// Every read has a limit far below the memory of a machine; should memory run out all the same,
// the program says so (each file is replaced whole or not at all, so none is left half-written).
int runGuarded(const std::vector<std::string>& all) {
#ifdef SIGPIPE
    // A closed pipe is an error of the write (EPIPE), which ends the run between two stocks:
    // the signal would end it in the middle of one.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    try {
        return run(all);
    } catch (const std::bad_alloc&) {
        // By now the stack has been unwound, so what the command's local objects held has been
        // released before this message is written.
        err("内存不足, 已停止; 未写完的文件保持原样\n");
        return 1;
    }
}

}  // namespace

#ifdef _WIN32
// The wide entry point keeps characters that a narrow argv would lose when they are not in the
// ANSI code page. The commands then get UTF-8 text.
int wmain(int argc, wchar_t** argv) {
    // Output is UTF-8, given to a console as characters (platform/console.h): the console keeps
    // its own code page (936 on a Chinese Windows) for the programs run after this one.
    const int status = runGuarded(codec::utf8Arguments(argc, argv));
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
#else
// Skipping the program name makes element 0 the command. With an argc of 1 the range is empty, and
// run reports the missing command.
int main(int argc, char** argv) { return runGuarded(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
