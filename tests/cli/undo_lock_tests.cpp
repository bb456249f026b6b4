// tdx2dzh-cli undo while another run holds the Dazhihui folder: the undo takes the lock itself,
// waits as long as --wait says, and says who holds it or why the lock cannot be made, as before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "cli_run.h"
#include "io/temporaries.h"
#include "sample/sample.h"
#include "sync/lock.h"
#include "test_support.h"

namespace {

using namespace testing_support;
using cli_run::run;

// A Dazhihui folder with one conversion to undo.
struct Converted {
    TempDir dir;
    std::string tdx = dir.at({"tdx"}), dzh = dir.at({"dzh"});
    std::map<std::string, std::string> before;
    Converted() {
        EXPECT_TRUE(sample::generate({.tdxFolder = tdx, .dzhFolder = dzh, .stocks = 6, .records = 5, .existing = 3}));
        // Taken after the sample is made and before the conversion: this is the state an undo has
        // to bring back.
        before = data();
        EXPECT_EQ(run({"convert", "--tdx", tdx, "--from", "1", "--dzh", dzh, "--to", "日线指标"}).code, 0);
        // Without a real change here, the later comparisons with `before` would pass even if undo
        // did nothing.
        EXPECT_NE(data(), before);
    }
    // Every file of the data sets, by content.
    [[nodiscard]] std::map<std::string, std::string> data() const {
        // Keyed by path, so a file added or left behind makes two snapshots differ as much as
        // changed content does.
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(fsPath(dzh + "/USERDATA")))
            if (e.is_regular_file()) files[e.path().string()] = readFile(e.path().string());
        return files;
    }
};

}  // namespace

TEST(CliUndoLock, AHeldFolderIsWaitedForAsLongAsWaitSaysThenGivenUp) {
    Converted c;
    const auto converted = c.data();
    // The test process itself holds the lock, which is why the message below must name this
    // process's id.
    auto held = syncplan::RunLock::acquire(c.dzh, 0, {});
    ASSERT_EQ(held.outcome, syncplan::RunLock::Outcome::Acquired);
    const auto started = std::chrono::steady_clock::now();
    const cli_run::Result busy = run({"undo", "--dzh", c.dzh, "--wait", "1"});
    // A little under the full second, to leave room for timer inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900)) << "it waited";
    EXPECT_EQ(busy.code, 5) << busy.err;
    const std::string line = " 另一个转换正在使用这个大智慧目录 (进程 " + std::to_string(io::currentProcessId()) +
                             "), 等待1秒后放弃, 未写入任何文件\n";
    EXPECT_TRUE(busy.out.ends_with(line)) << busy.out;
    // The first line break is also the last character, so exactly one line was printed.
    EXPECT_EQ(busy.out.find('\n'), busy.out.size() - 1) << "one line: " << busy.out;
    EXPECT_EQ(busy.err, "");
    EXPECT_EQ(c.data(), converted);

    // Let go while it waits: it undoes then.
    auto undone = std::async(std::launch::async, [&] { return run({"undo", "--dzh", c.dzh, "--wait", "30"}); });
    // Time for the other process to start and meet the held lock. If it starts later it finds the
    // lock free, and the checks below still hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Must come before get(), which blocks until the undo ends; with the lock still held, that
    // would be a give-up after 30 seconds.
    held.lock.reset();
    const cli_run::Result r = undone.get();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("已撤销转换 "), std::string::npos) << r.out;
    EXPECT_EQ(c.data(), c.before);
}

TEST(CliUndoLock, ALockFileThatCannotBeMadeIsAnErrorAndChangesNothing) {
    Converted c;
    const auto converted = c.data();
    const std::string lock = syncplan::RunLock::lockPath(c.dzh);
    std::filesystem::remove(fsPath(lock));
    // A folder in the lock file's place cannot be opened as a file for writing, so making the lock
    // fails without anyone holding it. That gives exit code 1, not the 5 of a busy folder.
    std::filesystem::create_directory(fsPath(lock));
    const cli_run::Result r = run({"undo", "--dzh", c.dzh, "--wait", "0"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("无法建立锁文件 " + lock + ": ")) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(c.data(), converted);
    // A failed undo must not use up its backup, or it could not be tried again.
    EXPECT_NE(run({"undo", "--list", c.dzh}).out.find("\t日线指标\t"), std::string::npos) << "the backup is kept";
}
