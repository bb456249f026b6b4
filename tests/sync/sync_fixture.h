#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "convert/engine.h"
#include "sample/sample.h"
#include "sync/sync_run.h"
#include "test_support.h"

namespace sync_fixture {

// A Tongdaxin and a Dazhihui sample installation: sequence sets 1 and 2, string set 3.
struct Installation {
    testing_support::TempDir dir;
    sample::Options o;
    explicit Installation(int stocks = 6, int records = 5, int existing = 3) {
        o.tdxFolder = dir.at({"tdx"});
        o.dzhFolder = dir.at({"dzh"});
        o.stocks = stocks;
        o.records = records;
        o.existing = existing;
        EXPECT_TRUE(sample::generate(o));
    }
    // The Dazhihui side as Dazhihui sees it (below the folder): no backups, no state, no
    // temporary files that a killed save left.
    std::map<std::string, std::string> dzhFiles() const {
        std::map<std::string, std::string> files;
        const auto root = testing_support::fsPath(o.dzhFolder);
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            const std::u8string rel = std::filesystem::relative(e.path(), root).generic_u8string();
            const std::u8string full = e.path().u8string();
            const std::string p(rel.begin(), rel.end());
            if (!e.is_regular_file() || p.starts_with("tdx2dzh-backup")) continue;
            if (p.find(".tdx2dzh-") != std::string::npos && p.ends_with(".tmp")) continue;
            files[p] = testing_support::readFile(std::string(full.begin(), full.end()));
        }
        return files;
    }
    [[nodiscard]] syncplan::SyncOptions syncOptions() const {
        syncplan::SyncOptions s;
        s.tdxFolder = o.tdxFolder;
        s.dzhFolder = o.dzhFolder;
        s.pairs = {{1, "日线指标"}, {2, "空数据"}, {3, "题材"}};
        s.saveThreads = 2;
        return s;
    }
};

// A clock far enough ahead that every file written now looks old: its stamps vouch at once.
inline std::int64_t laterClock() { return syncplan::nowNs() + 100'000'000'000; }

}  // namespace sync_fixture
