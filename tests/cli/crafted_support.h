#pragma once
// Crafted installations for the command line's tests: a sample installation with a victim folder
// beside it, crafted runs in its backup folder, and what tells that nothing outside was touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "backup/manifest.h"
#include "cli_run.h"
#include "sample/sample.h"
#include "test_support.h"

namespace crafted {

using namespace testing_support;
namespace fs = std::filesystem;
namespace manifest = backup::manifest;

// 24 bytes: three whole records of a sequence file, so a merge would carry them over whole.
inline const std::string kOutside = "OUTSIDE-BYTES-0123456789";
inline const std::string kWritten = "WRITTEN-BY-THE-RUN-00000";
inline constexpr int kTimedOut = 124;

using cli_run::Result;

inline Result run(const std::vector<std::string>& args) {
    // A generous bound: every command here takes well under a second when it does not hang.
    return cli_run::run(args, "timeout -k 5 60 ");
}

// Every entry below `dir`, links as their targets' text, never followed; files by content.
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(fsPath(dir))) {
        const std::string rel = fs::relative(e.path(), fsPath(dir)).string();
        if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file()) out[rel] = readFile(e.path().string());
        else out[rel] = e.is_directory() ? "<dir>" : "<other>";
    }
    return out;
}

// Regular files of the installation (links not followed) that hold the victim's bytes.
inline std::vector<std::string> filesWithOutsideBytes(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(fsPath(dir))) {
        if (e.is_symlink() || !e.is_regular_file() || e.file_size() > (1u << 20)) continue;
        if (readFile(e.path().string()).find(kOutside) != std::string::npos) found.push_back(e.path().string());
    }
    return found;
}

inline void symlinkTo(const std::string& target, const std::string& link) {
    fs::create_directories(fsPath(link).parent_path());
    fs::create_symlink(fsPath(target), fsPath(link));
}

inline void makeFifo(const std::string& path) {
    fs::create_directories(fsPath(path).parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
}

inline void makeSparse(const std::string& path) {
    writeFile(path, "");
    ASSERT_EQ(::truncate(path.c_str(), off_t{100} << 30), 0) << path;  // 100 GiB of nothing
}

struct Installation {
    TempDir dir;
    std::string tdx = dir.at({"tdx"}), dzh = dir.at({"dzh"}), victim = dir.at({"victim"});
    std::string selfData = dzh + "/USERDATA/SelfData";
    std::string set = selfData + "/日线指标";
    std::string backups = dzh + "/tdx2dzh-backup";

    Installation() {
        EXPECT_TRUE(sample::generate({.tdxFolder = tdx, .dzhFolder = dzh, .stocks = 4, .records = 5, .existing = 3}));
        // What a followed link would reach: stock files, one of our temporary files whose
        // writer is gone, a run of another installation, the same under other letter case.
        for (const char* name : {"secret.txt", "SH600000.Dat", "SH600001.Dat",
                                 "SH600000.Dat.tdx2dzh-4000000-1.tmp", "ud/SelfData/日线指标/SH600000.Dat"})
            writeFile(victim + "/" + name, kOutside);
        writeFile(victim + "/20240101-000000/" + std::string(backup::kManifestName),
                  manifest::headerLine({1, 1700000000, false, 1, "别人的"}) + manifest::endLine({0, 0}));
        writeFile(victim + "/20240101-000000/日线指标/SH600000.Dat", kOutside);
        fs::create_directories(fsPath(victim + "/20240101-000001"));
    }

    // A run folder in the backup folder with a manifest of these lines (a finished run).
    std::string craftRun(const std::string& stamp, std::uint64_t sequence,
                         const std::vector<manifest::Entry>& entries, const std::string& dataSet = "日线指标") {
        const std::string folder = backups + "/" + stamp;
        std::string text = manifest::headerLine({sequence, 1700000000, false, 1, dataSet});
        for (const auto& e : entries) text += manifest::entryLine(e);
        text += manifest::endLine({entries.size(), 0});
        writeFile(folder + "/" + std::string(backup::kManifestName), text);
        return folder;
    }
};

inline manifest::Entry created(const std::string& relative, const std::string& written) {
    return {manifest::EntryKind::Created, relative, {}, written.size(), backup::contentHash(written)};
}
inline manifest::Entry replaced(const std::string& relative, const std::string& backupRelative,
                         const std::string& written) {
    return {manifest::EntryKind::Replaced, relative, backupRelative, written.size(), backup::contentHash(written)};
}


// A case's name as a test name: letters and digits, anything else "_".
inline std::string testName(const char* caseName) {
    std::string name;
    for (const char* p = caseName; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

}  // namespace crafted
