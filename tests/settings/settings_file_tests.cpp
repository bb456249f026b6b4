// The settings file as the user may have left it: a link or an odd file in its place, saved as
// UTF-8 by an editor, in neither encoding; and where both programs find it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "codec/gbk.h"
#include "settings/ini.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

using settings::IniProblem;
using testing_support::TempDir;

std::string gbk(std::string_view utf8) { return codec::utf8ToGbk(utf8); }
io::FileSystem& sys() { return io::systemFileSystem(); }
const std::string kBom = "\xEF\xBB\xBF";

// ---- encodings ----------------------------------------------------------------------------

TEST(SettingsEncoding, ReadInTheEncodingItCameInAndWrittenBackSo) {
    const std::string utf8Body = "[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=D:\\金融终端\r\n; 我的注释\r\n[同步计划]\r\n3=主力净额\r\n";
    struct Case {
        const char* what;
        std::string file;         // as on disk
        std::string afterWrite;   // after 大智慧目录=D:\大智慧365 and 5=题材 were added
    };
    // Other lines (the comment) byte for byte; the new key after the section's last line.
    const std::string utf8After = "[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=D:\\金融终端\r\n; 我的注释\r\n"
                                  "大智慧目录=D:\\大智慧365\r\n[同步计划]\r\n3=主力净额\r\n5=题材\r\n";
    const std::vector<Case> cases = {
        {"GBK, as the profile functions write it", gbk(utf8Body), gbk(utf8After)},
        {"UTF-8 with a byte-order mark", kBom + utf8Body, kBom + utf8After},
        {"UTF-8 without a mark", utf8Body, utf8After},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir.at({"s.ini"});
        testing_support::writeFile(file, c.file);
        settings::SettingsFile s(sys(), file);
        EXPECT_EQ(s.read(settings::kTdxFolderKey), "D:\\金融终端") << c.what;
        EXPECT_FALSE(settings::settingsFileProblem(sys(), file)) << c.what;
        const auto entries = settings::ReadIniSection(sys(), file, "同步计划");
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"3", "主力净额"})) << c.what;
        ASSERT_TRUE(s.write(settings::kDzhFolderKey, "D:\\大智慧365")) << c.what;
        ASSERT_TRUE(settings::writeIniValue(sys(), file, "同步计划", "5", "题材")) << c.what;
        EXPECT_EQ(testing_support::readFile(file), c.afterWrite) << c.what;
        ASSERT_TRUE(settings::removeIniValue(sys(), file, "同步计划", "5")) << c.what;
        EXPECT_EQ(s.read(settings::kDzhFolderKey), "D:\\大智慧365") << c.what;
    }
}

TEST(SettingsEncoding, AUtf8FileHoldsWhatGbkCannot) {
    TempDir dir;
    const std::string file = dir.at({"s.ini"});
    testing_support::writeFile(file, kBom + "[S]\r\nk=中\r\n");
    ASSERT_TRUE(settings::writeIniValue(sys(), file, "S", "k", "D:\\😀"));
    EXPECT_EQ(settings::ReadIniValue(sys(), file, "S", "k"), "D:\\😀");
    // A GBK file cannot, and stays as it was.
    testing_support::writeFile(file, gbk("[S]\r\nk=中\r\n"));
    auto r = settings::writeIniValue(sys(), file, "S", "k", "D:\\😀");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().problem, IniProblem::NotGbk);
    EXPECT_EQ(testing_support::readFile(file), gbk("[S]\r\nk=中\r\n"));
}

TEST(SettingsEncoding, AFileInNeitherEncodingNamesItsLineAndIsLeftAlone) {
    struct Case {
        const char* what;
        std::string file;
        std::size_t line;
    };
    const std::vector<Case> cases = {
        // 0x80 and 0xFF are no GBK; the pair is no UTF-8 either.
        {"a byte neither has", gbk("[S]\r\nk=中\r\n") + "x=\x80\xFF\r\ny=1\r\n", 3},
        {"a lead byte at the end of a line", "[S]\nk=\xD6\n", 2},
        {"LF and CR line ends count alike", "[S]\rk=1\n\nm=\xFF\r\n", 4},
        {"broken UTF-8 after a mark", kBom + "[S]\r\nk=" + gbk("中文") + "\r\n", 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir.at({"s.ini"});
        testing_support::writeFile(file, c.file);
        const auto problem = settings::settingsFileProblem(sys(), file);
        ASSERT_TRUE(problem) << c.what;
        EXPECT_EQ(problem->problem, IniProblem::BadEncoding) << c.what;
        EXPECT_EQ(problem->line, c.line) << c.what;
        EXPECT_NE(settings::iniFileProblemText(*problem, file).find("第" + std::to_string(c.line) + "行"),
                  std::string::npos)
            << c.what;
        EXPECT_EQ(settings::ReadIniValue(sys(), file, "S", "k"), "") << c.what;
        auto r = settings::writeIniValue(sys(), file, "S", "k", "v");
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().problem, IniProblem::BadEncoding) << c.what;
        EXPECT_EQ(testing_support::readFile(file), c.file) << c.what;
    }
}

TEST(SettingsEncoding, Utf8IsTellsWellFormedText) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"abc", true},          {"中文", true},           {"😀", true},
        {"\xC0\x80", false},    {"\xE0\x80\x80", false},  {"\xED\xA0\x80", false},   // overlong, surrogate
        {"\xF4\x90\x80\x80", false},                       // past U+10FFFF
        {"\xE4\xB8", false},    {gbk("中文"), false},     {"\xE4\xB8\xAD\xFF", false},
    };
    for (const auto& [bytes, ok] : cases) EXPECT_EQ(settings::isUtf8(bytes), ok) << bytes;
}

// ---- links and odd files ------------------------------------------------------------------

#ifndef _WIN32
TEST(SettingsFileKind, ALinkOrAnOddFileIsNeitherReadNorReplaced) {
    TempDir dir;
    const std::string outside = dir.at({"outside", "id_ed25519"});
    const std::string secret = "-----BEGIN OPENSSH PRIVATE KEY-----\n[S]\nk=stolen\n";
    testing_support::writeFile(outside, secret);
    ::chmod(outside.c_str(), 0600);
    testing_support::writeFile(dir.at({"outside", "folder", "x"}), "");
    const std::string app = dir.at({"app"});
    std::filesystem::create_directories(app);
    struct Case {
        const char* what;
        void (*make)(const std::string& file, const std::string& outside);
        io::ErrorCode code;
    };
    const std::vector<Case> cases = {
        {"a link to an outside file",
         [](const std::string& f, const std::string& o) { std::filesystem::create_symlink(o, f); }, io::ErrorCode::IsLink},
        {"a dangling link", [](const std::string& f, const std::string&) { std::filesystem::create_symlink("gone", f); },
         io::ErrorCode::IsLink},
        {"a named pipe", [](const std::string& f, const std::string&) { ::mkfifo(f.c_str(), 0600); },
         io::ErrorCode::NotRegular},
        {"a folder", [](const std::string& f, const std::string&) { std::filesystem::create_directory(f); },
         io::ErrorCode::IsDirectory},
    };
    for (const Case& c : cases) {
        const std::string file = settings::settingsFilePath(app);
        std::filesystem::remove_all(file);
        c.make(file, outside);
        const auto problem = settings::settingsFileProblem(sys(), file);
        ASSERT_TRUE(problem) << c.what;
        EXPECT_EQ(problem->problem, IniProblem::ReadFailed) << c.what;
        EXPECT_EQ(problem->error.code, c.code) << c.what;
        EXPECT_NE(settings::iniFileProblemText(*problem, file).find("本次使用默认设置"), std::string::npos) << c.what;
        EXPECT_EQ(settings::ReadIniValue(sys(), file, "S", "k"), "") << c.what;
        EXPECT_TRUE(settings::ReadIniSection(sys(), file, "S").empty()) << c.what;
        const auto st = std::filesystem::symlink_status(file).type();
        auto r = settings::writeIniValue(sys(), file, "S", "k", "v");
        ASSERT_FALSE(r) << c.what;
        EXPECT_FALSE(settings::removeIniValue(sys(), file, "S", "k")) << c.what;
        // Still what it was, the outside file untouched, nothing left beside it.
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), st) << c.what;
        EXPECT_EQ(testing_support::readFile(outside), secret);
        EXPECT_EQ(testing_support::listNames(app), std::vector<std::string>{settings::settingsFileName()}) << c.what;
    }
    // The folder it lies in may be a link (a program folder reached through one).
    std::filesystem::remove_all(settings::settingsFilePath(app));
    std::filesystem::create_directory_symlink(app, dir.at({"app-link"}));
    const std::string viaLink = settings::settingsFilePath(dir.at({"app-link"}));
    ASSERT_TRUE(settings::writeIniValue(sys(), viaLink, "S", "k", "v"));
    EXPECT_EQ(settings::ReadIniValue(sys(), viaLink, "S", "k"), "v");
}

TEST(SettingsFileKind, AFileTooLargeIsNotRead) {
    TempDir dir;
    const std::string file = dir.at({"s.ini"});
    testing_support::writeFile(file, "[S]\r\nk=v\r\n" + std::string(settings::kMaxIniFileSize, ';'));
    const auto problem = settings::settingsFileProblem(sys(), file);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->problem, IniProblem::UnsupportedFile);
    EXPECT_EQ(settings::ReadIniValue(sys(), file, "S", "k"), "");
    EXPECT_FALSE(settings::writeIniValue(sys(), file, "S", "k", "w"));
}
#endif

// ---- where both programs find it ----------------------------------------------------------

TEST(SettingsPlace, OneRuleForBothPrograms) {
    struct Case {
        const char* what;
        bool beside, inConfig, writable, installed;
        bool expectBeside;
    };
    const std::vector<Case> cases = {
        {"beside the program only", true, false, true, false, true},
        {"in the configuration folder only", false, true, true, false, false},
        {"both: the one beside the program", true, true, true, false, true},
        {"neither: beside the program, to be made", false, false, true, false, true},
        {"a program folder that cannot be written", true, false, false, false, false},
        {"an installed program, even with one beside it", true, false, true, true, false},
    };
    for (const Case& c : cases) {
        TempDir app, config;
        if (c.beside) testing_support::writeFile(settings::settingsFilePath(app.path()), "[S]\r\n");
        if (c.inConfig) testing_support::writeFile(settings::settingsFilePath(config.path()), "[S]\r\n");
        testing_support::FaultyFileSystem fs;
        if (!c.writable) fs.failPath(testing_support::FaultyFileSystem::Op::OpenWrite, app.path(), io::ErrorCode::AccessDenied);
        const auto where = settings::chooseSettingsLocation(fs, app.path(), config.path(), c.installed);
        EXPECT_EQ(where.path, settings::settingsFilePath(c.expectBeside ? app.path() : config.path())) << c.what;
        EXPECT_EQ(where.inProgramFolder, c.expectBeside) << c.what;
        EXPECT_EQ(where.installed, c.installed) << c.what;
    }
}

#ifndef _WIN32
TEST(SettingsPlace, TheCommandLineOfASourceBuildUsesTheWindowsFile) {
    TempDir build;
    const std::string cli = build.at({"src", "cli"}), window = build.at({"src", "app"});
    std::filesystem::create_directories(cli);
    std::filesystem::create_directories(window);
    std::filesystem::create_directory_symlink(cli, build.at({"cli-link"}));
    struct Case {
        const char* what;
        std::string program, cliBuild, windowBuild, expected;
    };
    const std::vector<Case> cases = {
        {"run from its build folder", cli, cli, window, window},
        {"reached through a link", build.at({"cli-link"}), cli, window, window},
        {"copied elsewhere", build.path(), cli, window, build.path()},
        {"a build without the window", cli, cli, build.at({"src", "gone"}), cli},
        {"the window itself", window, cli, window, window},
        {"no build folders known", cli, "", "", cli},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settings::settingsProgramFolder(c.program, c.cliBuild, c.windowBuild), c.expected) << c.what;
}

TEST(SettingsPlace, AnOlderVersionsFileMovesIntoOurFolderOnce) {
    TempDir home;
    const std::string legacy = home.at({".config"}), ours = home.at({".config", "tdx2dzh"});
    const std::string old = settings::settingsFilePath(legacy), moved = settings::settingsFilePath(ours);
    testing_support::writeFile(old, gbk("[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=D:\\tdx\r\n"));
    const std::string said = settings::moveLegacySettings(sys(), legacy, ours);
    EXPECT_NE(said.find(old), std::string::npos) << said;
    EXPECT_NE(said.find(moved), std::string::npos) << said;
    EXPECT_FALSE(testing_support::exists(old));
    EXPECT_EQ(settings::SettingsFile(sys(), moved).read(settings::kTdxFolderKey), "D:\\tdx");
    EXPECT_EQ(settings::moveLegacySettings(sys(), legacy, ours), "");   // once

    // One there already wins; the old one stays where it is. A link is not moved.
    testing_support::writeFile(old, "[S]\r\n");
    EXPECT_EQ(settings::moveLegacySettings(sys(), legacy, ours), "");
    EXPECT_TRUE(testing_support::exists(old));
    std::filesystem::remove(old);
    std::filesystem::remove(moved);
    std::filesystem::create_symlink(home.at({"elsewhere"}), old);
    testing_support::writeFile(home.at({"elsewhere"}), "[S]\r\n");
    EXPECT_EQ(settings::moveLegacySettings(sys(), legacy, ours), "");
    EXPECT_FALSE(testing_support::exists(moved));

    // The folder of ours follows $XDG_CONFIG_HOME.
    const char* was = std::getenv("XDG_CONFIG_HOME");
    const std::string keep = was ? was : "";
    ::setenv("XDG_CONFIG_HOME", legacy.c_str(), 1);
    EXPECT_EQ(settings::userConfigFolder(), ours);
    EXPECT_EQ(settings::legacyConfigFolder(), legacy);
    if (was) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}
#endif

}  // namespace
