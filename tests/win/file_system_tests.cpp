// The Win32 file seam on real Windows paths (run under Wine in CI): drive letters and
// backslashes, the folder text followed by the fixed parts exactly as the readers build them,
// names in either letter case, Chinese names, replacing a file that exists, and the errors.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "io/file_system.h"
#include "io/paths.h"
#include "io/save.h"
#include "io/temporaries.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

template <typename T>
std::expected<void, io::Error> voided(const std::expected<T, io::Error>& r) {
    if (r) return {};
    return std::unexpected(r.error());
}

class WinFileSystem : public ::testing::Test {
protected:
    io::FileSystem& fs = io::systemFileSystem();
    TempDir dir;
};

TEST_F(WinFileSystem, IsTheWindowsKind) {
    EXPECT_EQ(io::separator(), "\\");
    EXPECT_FALSE(fs.caseSensitive());
    // The temporary folder is a drive path with backslashes, like the folders users type.
    ASSERT_GE(dir.path().size(), 3u);
    EXPECT_EQ(dir.path().substr(1, 2), ":\\");
}

TEST_F(WinFileSystem, FolderTextFollowedByTheFixedParts) {
    const std::string root = dir.at({"金融终端V7.39"});
    testing_support::writeFile(root + "\\T0002\\signals\\datacfg.dat", "cfg");
    testing_support::writeFile(root + "\\T0002\\signals\\signals_user_7\\1_600000.dat", "12345678");
    std::string forward = root;
    for (char& c : forward)
        if (c == '\\') c = '/';
    // The folder box as users leave it: plain, with a trailing backslash (the joined path then
    // holds "\\T0002"), with forward slashes.
    for (const std::string& folder : {root, root + "\\", forward, forward + "/"}) {
        const std::string cfg = io::joinPath(folder, {"T0002", "signals", "datacfg.dat"});
        EXPECT_TRUE(io::FileExists(fs, cfg)) << cfg;
        auto data = fs.readAll(cfg);
        ASSERT_TRUE(data) << cfg;
        EXPECT_EQ(*data, "cfg");
        const std::string set = io::joinPath(folder, {"T0002", "signals", "signals_user_7"});
        auto entries = fs.list(set);
        ASSERT_TRUE(entries) << set;
        ASSERT_EQ(entries->size(), 1u);
        EXPECT_EQ((*entries)[0].name, "1_600000.dat");
        EXPECT_EQ((*entries)[0].size, 8u);
        EXPECT_FALSE((*entries)[0].isDirectory);
        io::PathResolver resolver(fs);
        EXPECT_TRUE(fs.readAll(resolver.resolve(folder, {"t0002", "SIGNALS", "Signals_User_7", "1_600000.DAT"})));
    }
}

TEST_F(WinFileSystem, NamesMatchInEitherCase) {
    testing_support::writeFile(dir.at({"USERDATA", "SelfData", "日线指标", "SH600000.Dat"}), "abc");
    const std::string other = dir.path() + "\\userdata\\SELFDATA\\日线指标\\sh600000.dat";
    EXPECT_TRUE(io::FileExists(fs, other));
    auto st = fs.stat(other);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->size, 3u);
    // Saving under another spelling replaces the same file; the listing keeps its first spelling.
    ASSERT_TRUE(io::saveFileAtomically(fs, other, "new"));
    EXPECT_EQ(testing_support::listNames(dir.at({"USERDATA", "SelfData", "日线指标"})), std::vector<std::string>{"SH600000.Dat"});
    EXPECT_EQ(testing_support::readFile(dir.at({"USERDATA", "SelfData", "日线指标", "SH600000.Dat"})), "new");
}

TEST_F(WinFileSystem, ChineseNamesRoundTrip) {
    const std::string set = dir.at({"自定义数据"});
    ASSERT_TRUE(io::saveFileAtomically(fs, dir.at({"题材.str"}), std::string(256, 'x')));
    testing_support::writeFile(dir.at({"自定义数据", "空.txt"}), "");
    auto entries = fs.list(dir.path());
    ASSERT_TRUE(entries);
    io::sortListing(*entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].name, "自定义数据");
    EXPECT_TRUE((*entries)[0].isDirectory);
    EXPECT_EQ((*entries)[1].name, "题材.str");
    EXPECT_EQ((*entries)[1].size, 256u);
    auto empty = fs.readAll(dir.at({"自定义数据", "空.txt"}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
}

TEST_F(WinFileSystem, ReplacesAFileThatExists) {
    const std::string file = dir.at({"SH600000.Dat"});
    testing_support::writeFile(file, "old contents, longer than the new");
    ASSERT_TRUE(io::saveFileAtomically(fs, file, "new"));
    EXPECT_EQ(testing_support::readFile(file), "new");
    EXPECT_EQ(testing_support::listNames(dir.path()), std::vector<std::string>{"SH600000.Dat"});

    // Held open by a program that forbids deleting it (as a running Dazhihui may), in each way
    // it may share the file: the save tries again for about a second, then fails, says that
    // another program holds the file, and leaves the file and the folder as they were.
    for (const DWORD share : {DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}, DWORD{FILE_SHARE_READ}, DWORD{0}}) {
        HANDLE held = CreateFileW(wide(file).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        auto r = io::saveFileAtomically(fs, file, "newer");
        CloseHandle(held);
        ASSERT_FALSE(r) << share;
        EXPECT_EQ(r.error().step, io::SaveStep::Replace);
        EXPECT_EQ(r.error().error.code, io::ErrorCode::HeldOpen) << share;
        EXPECT_EQ(testing_support::readFile(file), "new");
        EXPECT_EQ(testing_support::listNames(dir.path()), std::vector<std::string>{"SH600000.Dat"});
    }
}

TEST_F(WinFileSystem, AFileLetGoWithinTheRetriesIsReplaced) {
    const std::string file = dir.at({"SH600000.Dat"});
    testing_support::writeFile(file, "old");
    HANDLE held = CreateFileW(wide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread holder([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        CloseHandle(held);
    });
    auto r = io::saveFileAtomically(fs, file, "new");
    holder.join();
    ASSERT_TRUE(r) << io::errorText(r.error().error);
    EXPECT_EQ(testing_support::readFile(file), "new");
    EXPECT_EQ(testing_support::listNames(dir.path()), std::vector<std::string>{"SH600000.Dat"});
}

TEST_F(WinFileSystem, ErrorsAreMapped) {
    testing_support::writeFile(dir.at({"file.dat"}), "x");
    const std::string missingDir = dir.at({"missing", "file.dat"});
    const struct {
        const char* what;
        std::expected<void, io::Error> result;
        io::ErrorCode code;
    } cases[] = {
        {"read a missing file", voided(fs.readAll(dir.at({"nofile.dat"}))), io::ErrorCode::NotFound},
        {"read in a missing folder", voided(fs.readAll(missingDir)), io::ErrorCode::PathNotFound},
        {"read a folder", voided(fs.readAll(dir.path())), io::ErrorCode::IsDirectory},
        {"stat a missing file", voided(fs.stat(dir.at({"nofile.dat"}))), io::ErrorCode::NotFound},
        {"list a missing folder", voided(fs.list(dir.at({"missing"}))), io::ErrorCode::PathNotFound},
        {"list a file", voided(fs.list(dir.at({"file.dat"}))), io::ErrorCode::NotDirectory},
        {"create in a missing folder", voided(fs.openWrite(missingDir, false)), io::ErrorCode::PathNotFound},
        {"create over a folder", voided(fs.openWrite(dir.path(), false)), io::ErrorCode::IsDirectory},
        {"remove a missing file", fs.remove(dir.at({"nofile.dat"})), io::ErrorCode::NotFound},
        {"remove a folder", fs.remove(dir.path()), io::ErrorCode::IsDirectory},
        {"a name no file may have", voided(fs.readAll(dir.at({"a?b.dat"}))), io::ErrorCode::NotFound},
        {"not UTF-8", voided(fs.readAll(dir.path() + "\\\xFF.dat")), io::ErrorCode::NotFound},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error().code, c.code) << c.what << ": " << c.result.error().systemCode << " " << c.result.error().detail;
        EXPECT_NE(c.result.error().systemCode, 0) << c.what;
        EXPECT_FALSE(c.result.error().path.empty()) << c.what;
    }
    auto exclusive = fs.openWrite(dir.at({"file.dat"}), true);
    EXPECT_FALSE(exclusive);
    EXPECT_EQ(testing_support::readFile(dir.at({"file.dat"})), "x");
    EXPECT_FALSE(io::FileExists(fs, dir.path()));
    EXPECT_FALSE(io::FileExists(fs, dir.at({"nofile.dat"})));
}

TEST_F(WinFileSystem, PathsLongerThanMaxPath) {
    // Deep folders as a data set inside a long installation path may give.
    std::string deep = dir.path();
    std::vector<std::string> made;
    while (deep.size() < 300) {
        deep += "\\" + std::string(40, 'd');
        made.push_back(deep);
    }
    for (const auto& d : made) ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + wide(d)).c_str(), nullptr)) << d;
    const std::string file = deep + "\\SH600000.Dat";
    ASSERT_TRUE(io::saveFileAtomically(fs, file, "long"));
    // As the readers build it: the folder text with a trailing separator, then the part.
    auto data = fs.readAll(io::joinPath(deep + "\\", {"SH600000.Dat"}));
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, "long");
    auto entries = fs.list(deep);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_TRUE(fs.stat(file));
    EXPECT_TRUE(fs.remove(file));
    for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW((L"\\\\?\\" + wide(*it)).c_str());
}

}  // namespace

namespace {

class WinReplace : public ::testing::Test {
protected:
    io::FileSystem& fs = io::systemFileSystem();
    TempDir dir;
};

// A file the user marked read-only is not replaced behind their back: the save fails with a
// clear reason and leaves the file, its mark and the folder as they were.
TEST_F(WinReplace, AReadOnlyFileIsRefusedWithAClearReason) {
    const std::string target = dir.at({"SH600000.Dat"});
    testing_support::writeFile(target, "old");
    ASSERT_TRUE(SetFileAttributesW(wide(target).c_str(), FILE_ATTRIBUTE_READONLY));
    auto r = io::saveFileAtomically(fs, target, "new");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, io::SaveStep::Replace);
    EXPECT_EQ(r.error().error.code, io::ErrorCode::ReadOnly);
    EXPECT_EQ(io::errorText(r.error().error), "文件为只读，未替换 " + target);
    EXPECT_EQ(testing_support::readFile(target), "old");
    EXPECT_EQ(testing_support::listNames(dir.path()), std::vector<std::string>{"SH600000.Dat"});
    EXPECT_TRUE(GetFileAttributesW(wide(target).c_str()) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
    // A plain file and a new one are saved as before.
    EXPECT_TRUE(io::saveFileAtomically(fs, target, "new"));
    EXPECT_EQ(testing_support::readFile(target), "new");
    EXPECT_TRUE(io::saveFileAtomically(fs, dir.at({"SH600001.Dat"}), "x"));
}

TEST_F(WinReplace, StaleTemporaryFilesAreToldByTheirWritersProcess) {
    EXPECT_FALSE(io::isOurProcessRunning(4000000000u));             // no such process
    EXPECT_FALSE(io::isOurProcessRunning(io::currentProcessId()));  // running, but named win_tests
    const std::string own =
        "SH600000.Dat.tdx2dzh-" + std::to_string(io::currentProcessId()) + "-1.tmp";
    testing_support::writeFile(dir.at({own}), "x");
    testing_support::writeFile(dir.at({"SH600000.Dat.tdx2dzh-4000000000-1.tmp"}), "x");
    const io::SweepResult swept = io::removeStaleTemporaries(fs, dir.path());
    EXPECT_EQ(swept.removed, 1u);
    EXPECT_EQ(testing_support::listNames(dir.path()), std::vector<std::string>{own});
}

}  // namespace
