// The Wine gatherer around its program run: a stand-in for wine plays the gatherer's output, so
// parsing, the folder mapping, failures and the time-out are checked without Wine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "locator/gatherer.h"
#include "locator/process.h"
#include "locator/wine_gatherer.h"
#include "locator/wire.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using locator::Target;
using locator::WindowInfo;

namespace {

// Runs the real WineGatherer against a shell script in place of wine, inside a temporary folder
// made for each test. play() writes the wire text to a file, and gatherer() names that file as the
// program wine should run; the script prints it back, so the gatherer parses exactly what the test
// wrote. play() therefore has to come before gather(). FAKE_SLEEP and FAKE_EXIT, passed through
// the gatherer's environment, make the script slow or failing.
class WineGathererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/tdx2dzh-gatherer.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        prefix = root + "/prefix";
        fs::create_directories(prefix + "/dosdevices");
        fs::create_directories(root + "/Apps/New Tdx");
        // With z: linked to the root, any Linux path can be named as a Windows path. No c: link is
        // made, which the Dazhihui check relies on.
        fs::create_symlink("/", prefix + "/dosdevices/z:");
        // The stand-in: prints the file named as the gatherer, notes what it was given.
        fakeWine = root + "/wine";
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before any test runs it. The script notes its argument count and Wine
        // variables in "<first argument>.seen" before it sleeps or prints.
        std::ofstream(fakeWine)
            << "#!/bin/sh\n"
               "printf '%s %s %s' \"$#\" \"$WINEPREFIX\" \"$WINEDEBUG\" > \"$1.seen\"\n"
               "[ -n \"$FAKE_SLEEP\" ] && sleep \"$FAKE_SLEEP\"\n"
               "cat \"$1\"\n"
               "exit ${FAKE_EXIT:-0}\n";
        chmod(fakeWine.c_str(), 0755);
        output = root + "/output.txt";
    }
    void TearDown() override { fs::remove_all(root); }

    // With complete false the end line is left out, as if the gatherer had stopped midway. Each
    // call replaces the earlier output.
    void play(const std::vector<WindowInfo>& windows, bool complete = true) {
        std::string text = locator::wireHeader();
        for (const auto& w : windows) text += locator::wireLine(w);
        if (complete) text += locator::wireEnd();
        std::ofstream(output, std::ios::binary) << text;
    }
    locator::WineGatherer gatherer(std::vector<std::string> env = {},
                                   std::chrono::milliseconds timeout = 10s) {
        return locator::WineGatherer({fakeWine, output, prefix, std::move(env), timeout});
    }
    // Turns /tmp/a into Z:\tmp\a.
    std::string zPath(const std::string& unixPath) {
        std::string p = "Z:";
        for (char c : unixPath) p += c == '/' ? '\\' : c;
        return p;
    }

    std::string root, prefix, fakeWine, output;
};

TEST_F(WineGathererTest, ListsWithLinuxFolders) {
    // Only the first window is for Tongdaxin: the second is dropped for its program, notepad.exe,
    // and the third has the other target's class prefix.
    play({{0x10, true, "通达信", "TdxW_MainFrame_Class", zPath(root) + "\\APPS\\new tdx\\TdxW.exe"},
          {0x20, true, "记事本", "TdxW_MainFrame_Class", "C:\\windows\\notepad.exe"},
          {0x30, true, "大智慧", "Afx:1", "C:\\dzh\\dzh.exe"}});
    auto g = gatherer();
    const auto result = locator::locateRunning(g, Target::Tongdaxin);
    EXPECT_TRUE(result.unavailable.empty()) << result.unavailable;
    ASSERT_EQ(result.items.size(), 1u);
    // The window said APPS\new tdx; the folder comes back in its spelling on disk.
    EXPECT_EQ(result.items[0].folder, root + "/Apps/New Tdx");
    EXPECT_EQ(result.items[0].text,
              "通达信|" + locator::toLower(zPath(root)) + "\\apps\\new tdx\\tdxw.exe");
    std::ifstream seen(output + ".seen");
    std::string line;
    std::getline(seen, line);
    EXPECT_EQ(line, "1 " + prefix + " -all");  // one argument, the prefix, Wine kept quiet

    const auto dzh = locator::locateRunning(g, Target::Dazhihui);
    ASSERT_EQ(dzh.items.size(), 1u);
    // The prefix has no c: link and no dzh folder, so the path is mapped by its form alone.
    EXPECT_EQ(dzh.items[0].folder, prefix + "/dosdevices/c:/dzh");
}

TEST_F(WineGathererTest, FailuresGiveAReasonAndNoWindows) {
    struct Case {
        const char* why;
        bool complete;
        std::vector<std::string> env;
        std::chrono::milliseconds timeout;
    };
    // "cut output" exits with 0, so only the absent end line can reveal it. The time-out case has
    // complete output, so only the time limit can fail it.
    const std::vector<Case> cases{
        {"cut output", false, {}, 10s},
        {"cut output, failing", false, {"FAKE_EXIT=3"}, 10s},
        {"time-out", true, {"FAKE_SLEEP=5"}, 300ms},
    };
    for (const auto& c : cases) {
        // The window is well formed, so an empty list shows that what was read before the failure
        // is thrown away.
        play({{0x10, true, "通达信", "TdxW_MainFrame_Class", "C:\\tdx\\tdxw.exe"}}, c.complete);
        const auto started = std::chrono::steady_clock::now();
        const auto r = gatherer(c.env, c.timeout).gather();
        EXPECT_TRUE(r.windows.empty()) << c.why;
        EXPECT_FALSE(r.unavailable.empty()) << c.why;
        // Below the script's 5 s sleep, so a gatherer that waited for the script to finish would
        // fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << c.why;
    }
}

TEST_F(WineGathererTest, MissingPiecesAreReasonsNotErrors) {
    play({});
    EXPECT_NE(
        locator::WineGatherer({root + "/no-wine", output, prefix, {}, 5s}).gather().unavailable,
        "");
    EXPECT_NE(locator::WineGatherer({fakeWine, output, root + "/no-prefix", {}, 5s})
                  .gather()
                  .unavailable.find("不存在"),
              std::string::npos);
    // A prefix that does not exist is never created by asking.
    EXPECT_FALSE(fs::exists(root + "/no-prefix"));
    // The same output with every piece in place: a complete run with no windows is a valid answer,
    // not a failure.
    EXPECT_TRUE(gatherer().gather().unavailable.empty());
}

TEST(Process, RunsTheProgramWithItsArgumentsOnly) {
    // Arguments reach the program as they are: nothing is split or expanded.
    auto r = locator::runProgram({"/bin/echo", "a b", "$HOME", ";", "*"}, {}, 5s);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "a b $HOME ; *\n");
    r = locator::runProgram({"/usr/bin/env"}, {"TDX2DZH_PROBE=1 2", "PATH=/x"}, 5s);
    EXPECT_NE(r.output.find("TDX2DZH_PROBE=1 2\n"), std::string::npos);
    EXPECT_NE(r.output.find("PATH=/x\n"), std::string::npos);
    // The added newline lets a PATH on the first line match too, while the newline in the search
    // text keeps out names that merely end in PATH.
    const std::string lines = "\n" + r.output;
    std::size_t paths = 0;
    for (auto at = lines.find("\nPATH="); at != std::string::npos;
         at = lines.find("\nPATH=", at + 1))
        ++paths;
    EXPECT_EQ(paths, 1u);  // replaced, not doubled
    // A program that cannot be started is reported through started and error.
    r = locator::runProgram({"/nonexistent/program"}, {}, 5s);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.error.empty());
    r = locator::runProgram({"/bin/sleep", "10"}, {}, 200ms);
    EXPECT_TRUE(r.timedOut);
}

}  // namespace
