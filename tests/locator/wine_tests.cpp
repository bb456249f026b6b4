// Under Wine, on a private prefix and X server: stand-ins for Tongdaxin and Dazhihui open their
// main windows beside windows that each exclusion must drop; the Wine gatherer (as the Linux
// picker and tdx2dzh-cli run it) and the in-process walk (as the Windows build runs it) must list
// exactly the right ones, with the right folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "locator/filter.h"
#include "locator/gatherer.h"
#include "locator/process.h"
#include "locator/wine_gatherer.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A program kept running in the background, with pipes to its standard input and output.
struct Background {
    pid_t pid = -1;
    int in = -1, out = -1;
};

// Its standard error goes to errorFile when one is named (else nowhere).
Background spawnBackground(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, int extraFd = -1,
                           const std::string& errorFile = {}) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], extraFd >= 0 ? extraFd : 1);
    if (extraFd >= 0) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> envCopy;
    for (char** e = environ; *e; ++e) envCopy.emplace_back(*e);
    envCopy.insert(envCopy.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    std::vector<std::string> argCopy = argv;
    for (auto& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    Background b;
    const int rc = posix_spawn(&b.pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (rc != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return {};
    }
    b.in = toChild[1];
    b.out = fromChild[0];
    return b;
}

// A guard against a program that hangs, far beyond any start on a loaded machine; the waits
// below end at the event they wait for: the line, or the program's end.
constexpr auto kHangGuard = std::chrono::minutes(4);

// The first line the program writes; empty when it ends (its output closes) without one.
std::string readLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char c;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        if (c != '\r') line += c;
    }
    return {};
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void stop(Background& b, int signal) {
    if (b.in >= 0) close(b.in);
    if (b.pid > 0) {
        if (signal) kill(b.pid, signal);
        for (int i = 0; i < 100 && waitpid(b.pid, nullptr, WNOHANG) == 0; ++i) usleep(50000);
        if (waitpid(b.pid, nullptr, WNOHANG) == 0) {
            kill(b.pid, SIGKILL);
            waitpid(b.pid, nullptr, 0);
        }
    }
    if (b.out >= 0) close(b.out);
    b = {};
}

std::string findProgram(const std::vector<std::string>& candidates) {
    for (const auto& c : candidates)
        if (!c.empty() && access(c.c_str(), X_OK) == 0) return c;
    return {};
}

std::string windowsPath(const std::string& unixPath) {
    std::string p = "Z:";
    for (char c : unixPath) p += c == '/' ? '\\' : c;
    return p;
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> sortedItems(const std::vector<locator::RunningProgramItem>& items) {
    std::string text;
    for (const auto& i : items) text += i.text + "\t" + i.folder + "\n";
    return sortedLines(text);
}

class UnderWine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        wine = locator::findWineProgram();
        const std::string xvfb = findProgram({"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"});
        if (wine.empty() || xvfb.empty()) {
            skipReason = "wine or Xvfb is not installed";
            return;
        }
        wineserver = findProgram({fs::path(wine).parent_path() / "wineserver",
                                  "/usr/lib/wine/wineserver", "/usr/bin/wineserver"});
        char tmpl[] = "/tmp/tdx2dzh-winetest.XXXXXX";
        if (!mkdtemp(tmpl)) return;
        root = fs::canonical(tmpl).string();
        prefix = root + "/prefix";
        fs::create_directories(prefix);

        // An X server of its own, on whatever display number is free.
        xserver = spawnBackground(
            {xvfb, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, 3);
        const std::string display = readLine(xserver.out);
        if (display.empty()) {
            setupError = "Xvfb did not start";
            return;
        }
        // C.UTF-8 makes Wine's ANSI code page 1252: Chinese texts must still come through whole.
        env = {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "DISPLAY=:" + display, "LC_ALL=C.UTF-8",
               "WINEDLLOVERRIDES=mscoree,mshtml="};
        // Kept between the Wine processes of the test, and gone by itself should the test die.
        if (!wineserver.empty()) (void)locator::runProgram({wineserver, "-p30"}, env, 30s);
        const auto boot = locator::runProgram({wine, "wineboot", "--init"}, env, kHangGuard);
        if (boot.exitCode != 0 || !fs::is_directory(prefix + "/dosdevices")) {
            setupError = "wineboot failed: " + boot.error;
            return;
        }

        // The stand-ins: Tongdaxin in a folder with a Chinese name outside the prefix (drive Z:),
        // Dazhihui under C:\Program Files, and a program named notepad.exe.
        tdxFolder = root + "/Apps/金融终端V7.39";
        dzhFolder = prefix + "/drive_c/Program Files/Dzh365";
        fs::create_directories(tdxFolder);
        fs::create_directories(dzhFolder);
        fs::create_directories(root + "/Tools");
        fs::copy_file(TDX2DZH_TEST_WINDOWS, tdxFolder + "/TdxW.exe");
        fs::copy_file(TDX2DZH_TEST_WINDOWS, dzhFolder + "/Dzh2.exe");
        fs::copy_file(TDX2DZH_TEST_WINDOWS, root + "/Tools/notepad.exe");
        // One after the other: each waits until its windows exist.
        const std::vector<std::vector<std::string>> standIns{
            {wine, tdxFolder + "/TdxW.exe", "tdx"},
            {wine, "C:\\Program Files\\Dzh365\\Dzh2.exe", "dzh"},
            {wine, root + "/Tools/notepad.exe", "notepad"},
        };
        for (const auto& argv : standIns) {
            const std::string errors = root + "/stand-in-" + argv[2] + ".err";
            programs.push_back(spawnBackground(argv, env, -1, errors));
            if (readLine(programs.back().out) != "ready") {
                setupError = "stand-in did not start: " + argv[1] + " (" + fileText(errors) + ")";
                return;
            }
        }
    }

    static void TearDownTestSuite() {
        for (auto& p : programs) stop(p, 0);  // closing its input ends each stand-in
        programs.clear();
        if (!wineserver.empty() && !prefix.empty())
            (void)locator::runProgram({wineserver, "-k"}, env, 30s);
        stop(xserver, SIGTERM);
        if (!root.empty()) fs::remove_all(root);
    }

    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        ASSERT_TRUE(setupError.empty()) << setupError;
    }

    static std::vector<std::string> extraEnv() {  // all but WINEPREFIX, which the gatherer sets
        return {env.begin() + 1, env.end()};
    }
    static std::string tdxProgram() {
        return locator::toLower(windowsPath(tdxFolder + "/TdxW.exe"));
    }

    static inline std::string wine, wineserver, root, prefix, tdxFolder, dzhFolder, skipReason,
        setupError;
    static inline std::vector<std::string> env;
    static inline Background xserver;
    static inline std::vector<Background> programs;
};

TEST_F(UnderWine, GathererListsExactlyTheMainWindowsWithLinuxFolders) {
    locator::WineGatherer gatherer({wine, TDX2DZH_WINGATHER, prefix, extraEnv(), kHangGuard});
    const auto tdx = locator::locateRunning(gatherer, locator::Target::Tongdaxin);
    ASSERT_TRUE(tdx.unavailable.empty()) << tdx.unavailable;
    EXPECT_EQ(sortedItems(tdx.items),
              (std::vector<std::string>{"通达信金融终端V7.|" + tdxProgram() + "\t" + tdxFolder}));

    const auto dzh = locator::locateRunning(gatherer, locator::Target::Dazhihui);
    ASSERT_TRUE(dzh.unavailable.empty()) << dzh.unavailable;
    EXPECT_EQ(sortedItems(dzh.items), (std::vector<std::string>{
                                          "大智慧365 - 行|c:\\program files\\dzh365\\dzh2.exe\t" +
                                              prefix + "/dosdevices/c:/Program Files/Dzh365",
                                          "通达信的 Afx 窗|" + tdxProgram() + "\t" + tdxFolder,
                                      }));
    // The folders are the ones on disk, Chinese name and letter case included.
    for (const auto& item : dzh.items) EXPECT_TRUE(fs::is_directory(item.folder)) << item.folder;
}

TEST_F(UnderWine, CommandLinePrintsTheSameItems) {
    std::vector<std::string> cliEnv = env;
    const auto tdx = locator::runProgram({TDX2DZH_CLI, "find-running", "tdx"}, cliEnv, kHangGuard);
    EXPECT_EQ(tdx.exitCode, 0);
    EXPECT_EQ(sortedLines(tdx.output),
              (std::vector<std::string>{"通达信金融终端V7.|" + tdxProgram() + "\t" + tdxFolder}));
    const auto dzh = locator::runProgram({TDX2DZH_CLI, "find-running", "dzh"}, cliEnv, kHangGuard);
    EXPECT_EQ(dzh.exitCode, 0);
    EXPECT_EQ(sortedLines(dzh.output).size(), 2u) << dzh.output;

    // A prefix that does not exist: nothing to list, and the reason on stderr with exit 1.
    cliEnv[0] = "WINEPREFIX=" + root + "/no-such-prefix";
    const auto none = locator::runProgram({TDX2DZH_CLI, "find-running", "tdx"}, cliEnv, kHangGuard);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.output.empty());
    EXPECT_FALSE(fs::exists(root + "/no-such-prefix"));
}

TEST_F(UnderWine, InProcessWalkListsTheSameAndNeverItsOwnWindow) {
    // As on Windows: lower-case Windows folders; the walker's own Tongdaxin/Afx window is left out.
    const std::string tdxWinFolder = std::string(locator::folderOfWindowsPath(tdxProgram()));
    const auto tdx = locator::runProgram({wine, TDX2DZH_NATIVE_FIND, "tdx"}, env, kHangGuard);
    EXPECT_EQ(tdx.exitCode, 0);
    EXPECT_EQ(
        sortedLines(tdx.output),
        (std::vector<std::string>{"通达信金融终端V7.|" + tdxProgram() + "\t" + tdxWinFolder}));
    const auto dzh = locator::runProgram({wine, TDX2DZH_NATIVE_FIND, "dzh"}, env, kHangGuard);
    EXPECT_EQ(dzh.exitCode, 0);
    EXPECT_EQ(sortedLines(dzh.output),
              (std::vector<std::string>{
                  "大智慧365 - 行|c:\\program files\\dzh365\\dzh2.exe\tc:\\program files\\dzh365",
                  "通达信的 Afx 窗|" + tdxProgram() + "\t" + tdxWinFolder,
              }));
}

}  // namespace
