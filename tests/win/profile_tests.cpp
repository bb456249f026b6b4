// Our settings file against the Windows profile functions themselves (run under Wine in CI):
// a file written by either reads back the same through the other, byte for byte where the
// content is the same.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/gbk.h"
#include "settings/ini.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

std::string gbk(std::string_view utf8) { return codec::utf8ToGbk(utf8); }

// ReadIniValue done the original way: GetPrivateProfileStringA with a 1440-byte buffer.
std::string profileRead(const std::string& file, std::string_view section, std::string_view key) {
    char buffer[settings::kIniValueBufferSize];
    const DWORD n = GetPrivateProfileStringA(gbk(section).c_str(), gbk(key).c_str(), "", buffer, sizeof buffer,
                                             gbk(file).c_str());
    return n > 0 ? codec::gbkToUtf8(std::string(buffer)) : std::string();
}

bool profileWrite(const std::string& file, std::string_view section, std::string_view key, std::string_view value) {
    return WritePrivateProfileStringA(gbk(section).c_str(), gbk(key).c_str(), gbk(value).c_str(), gbk(file).c_str());
}

class ProfileFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        // The A functions speak the ANSI code page; the settings file is GBK.
        ASSERT_EQ(GetACP(), 936u) << "needs the Chinese ANSI code page (under Wine: LC_ALL=zh_CN.UTF-8)";
    }
    TempDir m_dir;
    io::FileSystem& m_fs = io::systemFileSystem();
    const std::string m_ours = m_dir.at({"ours.ini"});
    const std::string m_theirs = m_dir.at({"theirs.ini"});
};

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string cutTo1439(const std::string& utf8) {
    return codec::gbkToUtf8(codec::cutGbkAtCharBoundary(gbk(utf8), settings::kIniValueBufferSize - 1));
}

const std::vector<std::string>& values() {
    static const std::vector<std::string> v = {
        "D:\\金融终端V7.39", "", "D:\\dzh365", " D:\\dzh365", "D:\\dzh365  ", "\t两头\t", "\"D:\\q\"", "'x'",
        "Z:\\home\\用户\\.wine\\drive_c\\大智慧", "a=b;c", repeat("a", 1500), repeat("中", 750), "a" + repeat("中", 750),
        " " + repeat("a", 1500) + " ", "\"" + repeat("引", 720) + "\"",
    };
    return v;
}

TEST_F(ProfileFunctions, OurFileReadsBackThroughGetPrivateProfileString) {
    for (const auto& v : values()) {
        ASSERT_TRUE(settings::writeIniValue(m_fs, m_ours, settings::kAppTitle, settings::kTdxFolderKey, v));
        EXPECT_EQ(profileRead(m_ours, settings::kAppTitle, settings::kTdxFolderKey), cutTo1439(v)) << v;
        EXPECT_EQ(settings::ReadIniValue(m_fs, m_ours, settings::kAppTitle, settings::kTdxFolderKey), cutTo1439(v)) << v;
    }
}

TEST_F(ProfileFunctions, TheirFileReadsBackThroughOurReader) {
    for (const auto& v : values()) {
        ASSERT_TRUE(profileWrite(m_theirs, settings::kAppTitle, settings::kDzhFolderKey, v));
        const std::string theirs = profileRead(m_theirs, settings::kAppTitle, settings::kDzhFolderKey);
        EXPECT_EQ(settings::ReadIniValue(m_fs, m_theirs, settings::kAppTitle, settings::kDzhFolderKey), theirs) << v;
        // The profile writer has no quoting: blanks at the ends and a pair of quotes are lost on
        // the way back. All else survives.
        const bool lossy = v.starts_with(' ') || v.ends_with(' ') || v.starts_with('\t') ||
                           (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front());
        if (!lossy) {
            EXPECT_EQ(theirs, cutTo1439(v)) << v;
        }
    }
}

TEST_F(ProfileFunctions, SameBytesOnDiskForTheSameContent) {
    const struct {
        std::string section, key, value;
    } steps[] = {
        {std::string(settings::kAppTitle), std::string(settings::kTdxFolderKey), "D:\\金融终端V7.39"},
        {std::string(settings::kAppTitle), std::string(settings::kDzhFolderKey), "D:\\dzh365"},
        {std::string(settings::kAppTitle), std::string(settings::kTdxFolderKey), ""},
        {std::string(settings::kAppTitle), std::string(settings::kTdxFolderKey), "D"},
        {std::string(settings::kAppTitle), std::string(settings::kTdxFolderKey), "D:\\新建文件夹 (2)\\通达信"},
        {"其他", "键", "值"},
        {std::string(settings::kAppTitle), "third", repeat("长", 800)},
        {std::string(settings::kAppTitle), std::string(settings::kDzhFolderKey), "\"quoted\" inside"},
    };
    int n = 0;
    for (const auto& s : steps) {
        ++n;
        ASSERT_TRUE(settings::writeIniValue(m_fs, m_ours, s.section, s.key, s.value)) << n;
        ASSERT_TRUE(profileWrite(m_theirs, s.section, s.key, s.value)) << n;
        EXPECT_EQ(testing_support::hex(testing_support::readFile(m_ours)),
                  testing_support::hex(testing_support::readFile(m_theirs)))
            << "after step " << n;
    }
}

TEST_F(ProfileFunctions, ALineBreakCannotAddKeysOrSections) {
    ASSERT_TRUE(settings::writeIniValue(m_fs, m_ours, settings::kAppTitle, settings::kTdxFolderKey, "D:\\old"));
    const std::string evil = "D:\\x\r\n[" + std::string(settings::kAppTitle) + "]\r\n大智慧目录=C:\\evil\r\n[more]\r\nk=v";
    auto r = settings::writeIniValue(m_fs, m_ours, settings::kAppTitle, settings::kTdxFolderKey, evil);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().problem, settings::IniProblem::LineBreak);
    EXPECT_EQ(profileRead(m_ours, settings::kAppTitle, settings::kTdxFolderKey), "D:\\old");
    EXPECT_EQ(profileRead(m_ours, settings::kAppTitle, settings::kDzhFolderKey), "");
    char sections[256] = {};
    const DWORD n = GetPrivateProfileSectionNamesA(sections, sizeof sections, gbk(m_ours).c_str());
    EXPECT_EQ(std::string(sections, n), gbk(settings::kAppTitle) + '\0');   // one section, nothing added
}

TEST_F(ProfileFunctions, BothReadersAgreeOnHandEditedFiles) {
    const std::string files[] = {
        "  [ S ]  \r\n \t k \t=  v w \x1a\r\nK=dup\r\n[s]\r\nm=2\r\n",
        "[S] note\nk=\"  in quotes  \"  \nm= '  x '\nq='x\"\n",
        "[S]\rk\rk=2\rn=\"\"x\"\"\r",
        "[S]\r\nk=\xD6]\r\n[\xB0]]\r\nm=1\r\n",
        "[S\r\nk=1\r\n[T]\r\nk=\xA1\xA1x\xA1\xA1\r\n",
        "k=before any section\r\n[S]\r\nk = x = y \r\n",
        gbk("[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=D:\\金融\r\n大智慧目录 = D:\\dzh365\r\n"),
    };
    const std::pair<std::string, std::string> lookups[] = {
        {"S", "k"}, {"S", "K"}, {"s", "m"}, {"S", "m"}, {"S", "q"}, {"S", "n"}, {"T", "k"}, {"\xB0]", "m"},
        {gbk(settings::kAppTitle), gbk(settings::kTdxFolderKey)},
        {gbk(settings::kAppTitle), gbk(settings::kDzhFolderKey)},
    };
    for (const auto& file : files) {
        testing_support::writeFile(m_theirs, file);
        for (const auto& [section, key] : lookups) {
            // Names here are already GBK or ASCII; read both ways from the same bytes.
            char buffer[settings::kIniValueBufferSize];
            const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer, sizeof buffer,
                                                     gbk(m_theirs).c_str());
            const std::string expected = n > 0 ? std::string(buffer) : std::string();
            const auto ours = settings::findProfileValue(file, section, key);
            EXPECT_EQ(ours.value_or(""), expected) << "[" << section << "] " << key << " in " << testing_support::hex(file);
        }
    }
}

// A file an editor saved as UTF-8, in a folder with Chinese in its name: read as UTF-8, written
// back with its mark, reached part by part as its own reparse point. The profile functions read
// only GBK, so they are no judge here.
TEST_F(ProfileFunctions, AUtf8FileKeepsItsMarkOnWindows) {
    const std::string file = m_dir.at({"设置", "s.ini"});
    const std::string mark = "\xEF\xBB\xBF";
    testing_support::writeFile(file, mark + "[洛岑]\r\n通达信目录=D:\\金融\r\n");
    EXPECT_FALSE(settings::settingsFileProblem(m_fs, file));
    EXPECT_EQ(settings::ReadIniValue(m_fs, file, "洛岑", "通达信目录"), "D:\\金融");
    ASSERT_TRUE(settings::writeIniValue(m_fs, file, "洛岑", "大智慧目录", "D:\\大智慧"));
    EXPECT_EQ(testing_support::readFile(file), mark + "[洛岑]\r\n通达信目录=D:\\金融\r\n大智慧目录=D:\\大智慧\r\n");
    // And a GBK one stays GBK, read back the same by the profile functions.
    ASSERT_TRUE(settings::writeIniValue(m_fs, m_ours, "洛岑", "通达信目录", "D:\\金融"));
    EXPECT_EQ(profileRead(m_ours, "洛岑", "通达信目录"), "D:\\金融");
}

// Windows keeps the settings in %APPDATA% itself, where every version kept them.
TEST_F(ProfileFunctions, TheConfigurationFolderIsAppDataItself) {
    wchar_t old[32768];
    const DWORD had = GetEnvironmentVariableW(L"APPDATA", old, 32768);
    const std::string appData = m_dir.at({"漫游"});
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", std::filesystem::path(std::u8string(
                                                         reinterpret_cast<const char8_t*>(appData.data()), appData.size()))
                                                         .wstring()
                                                         .c_str()));
    EXPECT_EQ(settings::userConfigFolder(), appData);
    EXPECT_EQ(settings::legacyConfigFolder(), "");
    (void)SetEnvironmentVariableW(L"APPDATA", had > 0 && had < 32768 ? old : nullptr);
}

}  // namespace
