// tdx2dzh-cli sync as a script runs it: the settling time in decimals, the state file found
// whatever the spelling of the folders, and a first sync that says it had no state.
#include <gtest/gtest.h>

#include "cli_run.h"
#include "sync/state.h"
#include "sync_fixture.h"

using cli_run::run;
using namespace testing_support;

namespace {

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(SyncCli, DecimalSecondsAndTheFoldersSpelledWithATrailingSeparator) {
    sync_fixture::Installation inst;
    const std::string& tdx = inst.o.tdxFolder;
    const std::string& dzh = inst.o.dzhFolder;
    const cli_run::Result first = run({"sync", "--tdx", tdx, "--dzh", dzh, "--pair", "1=日线指标", "--settle", "2.0"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_NE(first.out.find(" 同步状态文件未用 (不存在), 这次读取全部文件\n"), std::string::npos) << first.out;
    const std::string state = syncplan::SyncState::filePath(dzh);
    const std::string header = firstLine(readFile(state));

    const cli_run::Result again =
        run({"sync", "--tdx", tdx + "/", "--dzh", dzh + "/", "--pair", "1=日线指标", "--poll", "0.5"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out.find("同步状态文件未用"), std::string::npos) << again.out;
    EXPECT_EQ(firstLine(readFile(state)), header);

    for (const char* bad : {"0", "0.0", "2.", ".5", "1.2345", "x", "-1", "1e3"})
        EXPECT_EQ(run({"sync", "--tdx", tdx, "--dzh", dzh, "--pair", "1=日线指标", "--settle", bad}).code, 2) << bad;
}

}  // namespace
