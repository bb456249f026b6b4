// tdx2dzh-cli plan: the sync plan of the settings file, listed and changed as the window's menu
// on 开始转 changes it.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/terminal.h"
#include "codec/text.h"
#include "convert/job.h"
#include "settings/settings.h"
#include "sync/plan.h"

namespace cli {

namespace {

// Lists, extends and shortens the sync plan kept in the settings file. The entry function plan
// checks the action and the form of its arguments before any change, then calls list, add or
// remove with the path. add gets parsed pairs, while remove gets the texts and parses them again.
// Changes are made pair by pair through syncplan, and the first one that fails ends the command
// with status 1. The plan is read through readPlan, which also puts its notes on stderr.
constexpr const char* kPlanHelp =
    "用法: tdx2dzh-cli plan list\n"
    "      tdx2dzh-cli plan add NUMBER=NAME ...\n"
    "      tdx2dzh-cli plan remove NUMBER[=NAME] ...\n"
    "设置文件 (与窗口相同) 的 [同步计划]: tdx2dzh-cli sync 和窗口的“运行整个同步计划”转换的各对。\n"
    "  list    每行输出一对: 数据号=数据名, 按转换的顺序。\n"
    "  add     加入各对, 与窗口的“加入同步计划”相同: 通达信要有这个数据号, 大智慧要有这个数据名,\n"
    "          两边的类型要相同 (通达信和大智慧目录取自设置文件)。有一对不行时什么也不写。\n"
    "  remove  移除这一对; 只给数据号时移除这个数据号的所有数据名。\n"
    "设置文件的其他各行保持原样。\n"
    "退出码: 0 成功; 1 检查失败、计划中没有要移除的对或设置文件无法写入; 2 用法错误。\n";

int usage(const std::string& message) { return usageError("plan", message); }

// The plan, with what sync would say of it on stderr (lines that name no pair, a number on
// several lines, a plan too large to use).
syncplan::Plan readPlan(const std::string& path) {
    syncplan::Plan plan = syncplan::readPlan(io::systemFileSystem(), path);
    for (const std::string& note : syncplan::planNotes(plan)) err(note + "\n");
    return plan;
}

int list(const std::string& path) {
    const syncplan::Plan plan = readPlan(path);
    for (const syncplan::Pair& p : plan.pairs) out(p.text() + "\n");
    // The pairs of a plan that is too large are still printed, but the status is 1, as sync
    // refuses such a plan.
    return plan.tooLarge ? 1 : 0;
}

// Why an edit of the plan failed: a number on several lines is for the user to merge.
std::string editFailure(const settings::IniError& e, const syncplan::Pair& pair, const std::string& path) {
    if (e.problem == settings::IniProblem::BadKey)
        return "数据号 " + std::to_string(pair.number) + " 在同步计划中写在多行, 不知改哪一行: 请先在设置文件中把这些行合成一行 (" +
               codec::printable(path) + ")";
    return codec::printable(path);
}

int add(const std::string& path, const std::vector<syncplan::Pair>& pairs) {
    io::FileSystem& fs = io::systemFileSystem();
    settings::SettingsFile file(fs, path);
    // The check uses the folders stored beside the plan, which are the ones sync takes when it
    // gets no --tdx and --dzh.
    const std::string tdxFolder = file.read(settings::kTdxFolderKey), dzhFolder = file.read(settings::kDzhFolderKey);
    if (tdxFolder.empty() || dzhFolder.empty()) {
        err("设置文件中没有通达信目录或大智慧目录, 无法检查数据号和数据名: 先在窗口中设置 (" + codec::printable(path) + ")\n");
        return 1;
    }
    // Checked as convert checks a pair, in its words (开始转's).
    bool refused = false;
    // The loop goes on after a refusal, so one run names all the bad pairs; the test after it then
    // leaves before anything is written.
    for (const syncplan::Pair& p : pairs) {
        if (auto job = convert::findJob(fs, tdxFolder, dzhFolder, p.number, p.name); !job) {
            err("[" + p.text() + "] 不能加入同步计划: " + convert::checkFailureText(job.error()) + "\n");
            refused = true;
        }
    }
    if (refused) return 1;

    const syncplan::Plan current = readPlan(path);
    const std::vector<syncplan::Pair>& plan = current.pairs;
    // Room is asked for the whole batch, not pair by pair, so a batch that does not fit adds
    // nothing.
    if (!syncplan::roomFor(current, pairs)) {
        err("同步计划最多" + std::to_string(syncplan::kMaxPlanPairs) + "对, 未加入任何一对\n");
        return 1;
    }
    // Left until the checks have passed, so that a refused add creates no folder.
    settings::makeSettingsFolder(fs, path);
    for (const syncplan::Pair& p : pairs) {
        // A pair that is already there is reported but is no failure: repeating an add ends with
        // 0.
        if (std::find(plan.begin(), plan.end(), p) != plan.end()) {
            out("已在同步计划中: " + p.text() + "\n");
            continue;
        }
        if (auto added = syncplan::addPair(fs, path, p); !added) {
            err("无法把 " + p.text() + " 写入同步计划: " + editFailure(added.error(), p, path) + "\n");
            return 1;
        }
        out("已加入同步计划: " + p.text() + "\n");
    }
    return 0;
}

int remove(const std::string& path, const std::vector<std::string>& what) {
    io::FileSystem& fs = io::systemFileSystem();
    int status = 0;
    for (const std::string& w : what) {
        // Read again for each argument, so an earlier removal counts: with 3=A in the plan,
        // "remove 3 3=A" takes it out at "3" and reports "3=A" as absent.
        const std::vector<syncplan::Pair> plan = readPlan(path).pairs;
        std::vector<syncplan::Pair> gone;
        if (auto pair = syncplan::parsePair(w)) {
            if (std::find(plan.begin(), plan.end(), *pair) != plan.end()) gone.push_back(*pair);
        } else {
            // The result is dereferenced below without a test, which relies on plan having refused
            // whatever is neither a pair nor a number.
            const auto number = syncplan::parseDataNumber(w);
            for (const syncplan::Pair& p : plan)
                if (p.number == *number) gone.push_back(p);
        }
        if (gone.empty()) {
            err("同步计划中没有 " + codec::printable(w) + "\n");
            // An absent pair does not stop the others from being removed; the status 1 is kept for
            // the end. A failed write, in contrast, returns at once.
            status = 1;
            continue;
        }
        for (const syncplan::Pair& p : gone) {
            if (auto removed = syncplan::removePair(fs, path, p); !removed) {
                err("无法从同步计划中移除 " + p.text() + ": " + editFailure(removed.error(), p, path) + "\n");
                return 1;
            }
            out("已从同步计划中移除: " + p.text() + "\n");
        }
    }
    return status;
}

}  // namespace

int plan(const std::vector<std::string>& args) {
    // Help is looked for at any position, so it also answers after an unknown action or a
    // malformed pair.
    if (std::find(args.begin(), args.end(), "--help") != args.end() ||
        std::find(args.begin(), args.end(), "-h") != args.end())
        return out(kPlanHelp), 0;
    if (args.empty()) return usage("plan 需要 list、add 或 remove");
    const std::string& action = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (action == "list") {
        if (!rest.empty()) return usage("plan list 不带参数");
        const std::string path = settingsFile();
        // No settings file counts as an empty plan and gives 0 here, whereas remove treats it as
        // an error because there is nothing to take out.
        return path.empty() ? 0 : list(path);
    }
    if (action == "add") {
        if (rest.empty()) return usage("plan add 需要 数据号=数据名");
        std::vector<syncplan::Pair> pairs;
        for (const std::string& a : rest) {
            auto p = syncplan::parsePair(a);
            if (!p) return usage("plan add 需要 数据号=数据名 (数据号 0 到 65535): " + a);
            pairs.push_back(*p);
        }
        // settingsFilePath gives a path even when the file does not exist, so add can name it in
        // its message about the folders.
        return add(settingsFilePath(), pairs);
    }
    if (action == "remove") {
        if (rest.empty()) return usage("plan remove 需要 数据号 或 数据号=数据名");
        for (const std::string& a : rest)
            if (!syncplan::parsePair(a) && !syncplan::parseDataNumber(a))
                return usage("plan remove 需要 数据号 或 数据号=数据名 (数据号 0 到 65535): " + a);
        const std::string path = settingsFile();
        if (path.empty()) {
            err("同步计划为空: 没有设置文件 (" + settingsFilePath() + ")\n");
            return 1;
        }
        return remove(path, rest);
    }
    return usage("未知的 plan 操作: " + action);
}

}  // namespace cli
