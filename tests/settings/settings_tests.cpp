/*
 * Checks how a setting is looked up and stored in an INI text held as GBK bytes, and in which
 * folder that text is kept. The ProfileRules tests work on strings in memory and compare exact
 * bytes, so a shifted line break or a lost quote shows. The IniFile tests send UTF-8 values
 * through a file system, which adds conversion, length limits, refused input and failing disk
 * calls. The SettingsLocation tests choose between the program's folder and the user's, and
 * BackupCount covers the reading of one number. Each test that touches the disk builds its own
 * temporary folder, so no order of tests is needed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/gbk.h"
#include "settings/ini.h"
#include "settings/settings.h"
#include "test_support.h"

namespace {

using settings::findProfileValue;
using settings::IniProblem;
using settings::withProfileValue;
using testing_support::FaultyFileSystem;
using testing_support::TempDir;

// Lets the source spell Chinese text as UTF-8 while the profile functions are given the GBK bytes
// they work on.
std::string gbk(std::string_view utf8) { return codec::utf8ToGbk(utf8); }

// ---- the profile rules on file bytes ------------------------------------------------------

struct FindCase {
    const char* what;
    // Raw file bytes, with section and key in the same encoding: nothing is converted on the way
    // to findProfileValue.
    std::string file;
    std::string section, key;
    // No value means the key was not found; an empty string means it was found with nothing after
    // it. The cases need both, as a bare "k" line gives "" while a key in another section gives no
    // value.
    std::optional<std::string> value;
};

TEST(ProfileRules, FindsValuesAsTheProfileReaderDoes) {
    // Each case was read through GetPrivateProfileStringA as well (tests/win checks the same).
    const std::vector<FindCase> cases = {
        {"plain", "[S]\r\nk=v\r\n", "S", "k", "v"},
        {"no final line break", "[S]\r\nk=v", "S", "k", "v"},
        {"LF and CR line ends", "[A]\nx=1\n[S]\rk=cr\r", "S", "k", "cr"},
        {"blanks around names and value", "  [ S ]  \r\n \t k \t=  v w \x1a\r\n", "S", "k", "v w"},
        {"text after the bracket", "[S] note\r\nk=1\r\n", "S", "k", "1"},
        {"letter case of names", "[sECTION]\r\nKEY=v\r\n", "Section", "key", "v"},
        {"first key counts", "[S]\r\nk=1\r\nK=2\r\n", "S", "k", "1"},
        {"only the first section", "[S]\r\na=1\r\n[s]\r\nb=2\r\n", "S", "b", std::nullopt},
        {"bare key reads empty", "[S]\r\nk\r\nk=2\r\n", "S", "k", ""},
        {"value keeps later =", "[S]\r\nk = x = y \r\n", "S", "k", "x = y"},
        {"double quotes dropped", "[S]\r\nk=\"  x  \"  \r\n", "S", "k", "  x  "},
        {"single quotes dropped", "[S]\r\nk= '  x '\r\n", "S", "k", "  x "},
        {"only one pair dropped", "[S]\r\nk=\"\"x\"\"\r\n", "S", "k", "\"x\""},
        {"mismatched quotes kept", "[S]\r\nk='x\"\r\n", "S", "k", "'x\""},
        {"lone quote kept", "[S]\r\nk=\"\r\n", "S", "k", "\""},
        {"empty value", "[S]\r\nk=\r\n", "S", "k", ""},
        {"key in another section", "[T]\r\nk=1\r\n[S]\r\nm=2\r\n", "S", "k", std::nullopt},
        {"no closing bracket is no section", "[S\r\nk=1\r\n", "S", "k", std::nullopt},
        {"ideographic space is no blank", "[S]\r\nk=" + gbk("\u3000x\u3000") + "\r\n", "S", "k", gbk("\u3000x\u3000")},
        // 0xB0 0x5D is one character whose second byte is "]": the header does not end there.
        {"bracket inside a GBK character", "[S]\r\nk=\xD6]\r\n[\xB0]]\r\nm=1\r\n", "\xB0]", "m", "1"},
        // 0x81 0x41 and 0x81 0x61 are two different characters, not one in two letter cases.
        {"no case folding inside GBK", "[S]\r\n\x81\x41=1\r\n", "S", "\x81\x61", std::nullopt},
        {"GBK names", gbk("[洛岑]\r\n通达信目录=D:\\金融\r\n"), gbk("洛岑"), gbk("通达信目录"), gbk("D:\\金融")},
    };
    // EXPECT rather than ASSERT, so one wrong case does not hide the others; the text in what
    // tells which one it was.
    for (const auto& c : cases) EXPECT_EQ(findProfileValue(c.file, c.section, c.key), c.value) << c.what;
}

struct SetCase {
    const char* what;
    std::string before;
    std::string section, key, value;
    // The whole file expected after the write, not just the changed line, so harm to neighbouring
    // lines is noticed too.
    std::string after;
};

// A key comes once, its first line winning, compared without regard to ASCII case; a GBK
// character's second byte is no letter, so 中 spelled with 0x41 and with 0x61 stays two keys.
TEST(ProfileRules, SectionEntriesKeepTheFirstOfEachKey) {
    // Seven lines stand in [s]: Key, key and KEY are one key, and 0x81 0x41 comes twice, which
    // leaves four entries. The key=8 line belongs to [t] and must not appear in either result.
    const std::string file = "[s]\r\nKey=1\r\nkey=2\r\nother=3\r\nKEY=4\r\n\x81\x41=5\r\n\x81\x61=6\r\n\x81\x41=7\r\n[t]\r\nkey=8\r\n";
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(settings::profileSectionEntries(file, "s"),
              (Entries{{"Key", "1"}, {"other", "3"}, {"\x81\x41", "5"}, {"\x81\x61", "6"}}));
    // The lines, unlike the entries, keep the repeated keys, hence 7 here against 4 above.
    EXPECT_EQ(settings::profileSectionLines(file, "s").size(), 7u);
}

TEST(ProfileRules, WritesWhereTheProfileWriterDoes) {
    // The "after" texts are what WritePrivateProfileStringA gives for the files it writes itself.
    const std::vector<SetCase> cases = {
        {"new file", "", "S", "k1", "v1", "[S]\r\nk1=v1\r\n"},
        {"second key", "[S]\r\nk1=v1\r\n", "S", "k2", "v2", "[S]\r\nk1=v1\r\nk2=v2\r\n"},
        {"update", "[S]\r\nk1=v1\r\nk2=v2\r\n", "S", "k1", "longer value", "[S]\r\nk1=longer value\r\nk2=v2\r\n"},
        {"new section at the end", "[S]\r\nk=1\r\n", "T", "a", "b", "[S]\r\nk=1\r\n[T]\r\na=b\r\n"},
        {"key into a middle section", "[S]\r\nk=1\r\n[T]\r\na=b\r\n", "S", "n", "2", "[S]\r\nk=1\r\nn=2\r\n[T]\r\na=b\r\n"},
        {"empty value", "", "S", "k", "", "[S]\r\nk=\r\n"},
        {"stored spelling of the key kept", "[S]\r\nK=0\r\n", "S", "k", "2", "[S]\r\nK=2\r\n"},
        {"only the first of two keys", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", "3", "[S]\r\nk=3\r\nk=2\r\n"},
        {"bare key gets its value", "[S]\r\nk\r\n", "S", "k", "3", "[S]\r\nk=3\r\n"},
        {"no final line break, new key", "[S]\r\nk=1", "S", "n", "2", "[S]\r\nk=1\r\nn=2\r\n"},
        {"no final line break, new section", "[S]\r\nk=1", "T", "n", "2", "[S]\r\nk=1\r\n[T]\r\nn=2\r\n"},
        // A user's own lines stay as they were; the new key goes after the last one of its section.
        {"comments and blank lines kept", "; mine\r\n[S]\r\nk=1\r\n;note\r\n\r\n[T]\r\nx=1\r\n", "S", "n", "2",
         "; mine\r\n[S]\r\nk=1\r\n;note\r\nn=2\r\n\r\n[T]\r\nx=1\r\n"},
        {"LF file keeps its line ends", "[S]\nk=1\nm=2\n", "S", "k", "9", "[S]\nk=9\nm=2\n"},
        {"blanks kept by quotes", "", "S", "k", "  x  ", "[S]\r\nk=\"  x  \"\r\n"},
        {"quotes kept by quotes", "", "S", "k", "\"q\"", "[S]\r\nk=\"\"q\"\"\r\n"},
    };
    // Every case starts from its own before text, so no case depends on what another one wrote.
    for (const auto& c : cases) EXPECT_EQ(withProfileValue(c.before, c.section, c.key, c.value), c.after) << c.what;
}

// Writer and reader must agree: since the reader drops outer blanks and one pair of quotes, the
// writer has to add a pair around any value that would otherwise lose something. The value "q"
// with its own quotes is stored with two pairs, and reading takes off one.
TEST(ProfileRules, EveryValueReadsBackUnchanged) {
    // Values that resemble the file's own syntax: blanks at the ends, lone and paired quotes, an
    // equals sign, a section header, a comment, and double-byte text.
    const std::vector<std::string> values = {
        "", "x", "D:\\dzh365", " lead", "trail ", "  both  ", "\tTAB\t", "\x1a", "\"", "'", "\"\"", "''", "\"q\"",
        "'x\"", "\"x'", "a=b", "[S]", ";c", gbk("D:\\金融终端V7.39"), gbk("\u3000全角\u3000"), gbk(" 大智慧 "),
    };
    // Four ways to arrive at k: no file yet, an old value to replace, a section still to be added,
    // and a key line without an equals sign.
    const std::vector<std::string> files = {"", "[S]\r\nk=old\r\n", "[T]\r\nk=1\r\n", "[S]\r\nk\r\n"};
    for (const auto& file : files) {
        for (const auto& v : values) {
            const std::string written = withProfileValue(file, "S", "k", v);
            EXPECT_EQ(findProfileValue(written, "S", "k"), v) << "value [" << v << "] in [" << file << "]";
            // The k of section T must survive a write to the k of section S.
            if (file.find("[T]") != std::string::npos) {
                EXPECT_EQ(findProfileValue(written, "T", "k"), "1");
            }
        }
    }
}

// ---- ReadIniValue / writeIniValue ---------------------------------------------------------

TEST(IniFile, MissingFileReadsEmptyAndIsNotCreated) {
    TempDir dir;
    const std::string file = dir.at({"s.ini"});
    // An empty string is also what a missing file gives, so a caller cannot tell it from a stored
    // empty value.
    EXPECT_EQ(settings::ReadIniValue(io::systemFileSystem(), file, "S", "k"), "");
    EXPECT_FALSE(testing_support::exists(file));
    EXPECT_EQ(settings::ReadIniValue(io::systemFileSystem(), dir.path(), "S", "k"), "");   // a folder
}

TEST(IniFile, WritesGbkAndReadsItBack) {
    TempDir dir;
    auto& fs = io::systemFileSystem();
    const std::string file = settings::settingsFilePath(dir.path() + std::string(io::separator()));
    // The first write creates both file and section; the second must add its key to that section
    // instead of starting another.
    ASSERT_TRUE(settings::writeIniValue(fs, file, settings::kAppTitle, settings::kTdxFolderKey, "D:\\金融终端V7.39"));
    ASSERT_TRUE(settings::writeIniValue(fs, file, settings::kAppTitle, settings::kDzhFolderKey, "  D:\\dzh365 "));
    // Reads the raw bytes back, since a round trip alone would also pass with a wrong encoding on
    // both sides. The second folder has blanks at its ends and is therefore stored in quotes; the
    // first needs none.
    EXPECT_EQ(testing_support::readFile(file),
              gbk("[洛岑_通达信_转_大智慧_自定义数据]\r\n通达信目录=D:\\金融终端V7.39\r\n大智慧目录=\"  D:\\dzh365 \"\r\n"));
    settings::SettingsFile s(fs, file);
    EXPECT_EQ(s.read(settings::kTdxFolderKey), "D:\\金融终端V7.39");
    EXPECT_EQ(s.read(settings::kDzhFolderKey), "  D:\\dzh365 ");
    // Writing an empty value clears one key and must leave the other as it was.
    ASSERT_TRUE(s.write(settings::kTdxFolderKey, ""));
    EXPECT_EQ(s.read(settings::kTdxFolderKey), "");
    EXPECT_EQ(s.read(settings::kDzhFolderKey), "  D:\\dzh365 ");
    // Nothing but the file itself is left in the folder (the temporary file was renamed).
    EXPECT_EQ(testing_support::listNames(dir.path()), std::vector<std::string>{settings::settingsFileName()});
}

TEST(IniFile, LongValuesAreCutAt1439BytesOnACharacterBoundary) {
    TempDir dir;
    auto& fs = io::systemFileSystem();
    const std::string file = dir.at({"s.ini"});
    // Each of the 750 characters takes two bytes in GBK, 1500 in all, which is over the limit. In
    // UTF-8 each takes three, so the sizes below are counted after conversion.
    std::string han;
    for (int i = 0; i < 750; ++i) han += "中";
    const struct {
        std::string value;
        // An odd limit meets two-byte characters: 719 of them make 1438 bytes, and a 720th would
        // need 1440. With an "a" in front, 1 + 719 * 2 comes to exactly 1439.
        std::size_t gbkBytes;
    } cases[] = {
        {std::string(1500, 'a'), 1439},
        {std::string(1439, 'b'), 1439},
        {han, 1438},            // byte 1439 would split a character
        {"a" + han, 1439},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(settings::writeIniValue(fs, file, "S", "k", c.value));
        const std::string back = settings::ReadIniValue(fs, file, "S", "k");
        EXPECT_EQ(gbk(back).size(), c.gbkBytes);
        // What comes back must be the beginning of the value, so a cut that left a broken or
        // replaced character at the end would fail here.
        EXPECT_TRUE(c.value.starts_with(back));
    }
}

TEST(IniFile, RefusedValuesLeaveTheFileAsItWas) {
    TempDir dir;
    auto& fs = io::systemFileSystem();
    const std::string file = dir.at({"s.ini"});
    ASSERT_TRUE(settings::writeIniValue(fs, file, "S", "k", "old"));
    const std::string before = testing_support::readFile(file);
    // The first value would, if written as it is, add a section header and a second k line of its
    // own. The value with a NUL is built with its length, because a plain literal would end at
    // "a"; it is refused under the same problem as a line break. Names are refused where the
    // reader would not find them again, such as "k=" or one with a blank at its edge.
    const struct {
        std::string section, key, value;
        IniProblem problem;
    } cases[] = {
        {"S", "k", "D:\\a\r\n[S]\r\nk=evil", IniProblem::LineBreak},
        {"S", "k", "a\nb", IniProblem::LineBreak},
        {"S", "k", "a\rb", IniProblem::LineBreak},
        {"S", "k", std::string("a\0b", 3), IniProblem::LineBreak},
        {"S", "k", "D:\\😀", IniProblem::NotGbk},
        {"S", "k", "\xFF\xFE", IniProblem::NotGbk},   // not UTF-8
        {"", "k", "v", IniProblem::BadSection},
        {"S]", "k", "v", IniProblem::BadSection},
        {" S", "k", "v", IniProblem::BadSection},
        {"S", "k=", "v", IniProblem::BadKey},
        {"S", "[k", "v", IniProblem::BadKey},
        {"S", "k ", "v", IniProblem::BadKey},
        {"S", "", "v", IniProblem::BadKey},
    };
    for (const auto& c : cases) {
        auto r = settings::writeIniValue(fs, file, c.section, c.key, c.value);
        // Must hold before error() is used on the next line, so this one stops the test.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().problem, c.problem) << c.value;
        // Compared after every refusal, so the case that touched the file is the one reported.
        EXPECT_EQ(testing_support::readFile(file), before);
    }
    EXPECT_EQ(settings::ReadIniValue(fs, file, "S", "k"), "old");
}

TEST(IniFile, AFailedSaveLeavesTheOldFile) {
    TempDir dir;
    const std::string file = dir.at({"s.ini"});
    ASSERT_TRUE(settings::writeIniValue(io::systemFileSystem(), file, "S", "k", "old"));
    const std::string before = testing_support::readFile(file);
    // These are steps a save goes through before the new text stands under the old name. Each is
    // made to fail once, and after each the old bytes must still be there.
    for (auto op : {FaultyFileSystem::Op::OpenWrite, FaultyFileSystem::Op::Write, FaultyFileSystem::Op::Flush,
                    FaultyFileSystem::Op::Rename}) {
        // A new one for each step, so its call counts start at zero and the first call of that
        // kind is the one that fails.
        FaultyFileSystem fs;
        fs.failNth(op, 1, io::ErrorCode::DiskFull);
        auto r = settings::writeIniValue(fs, file, "S", "k", "new");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().problem, IniProblem::SaveFailed);
        EXPECT_EQ(testing_support::readFile(file), before);
        // The names are checked as well as the bytes: a half-written temporary file may not stay
        // behind.
        EXPECT_EQ(testing_support::listNames(dir.path()), std::vector<std::string>{"s.ini"});
    }
}

TEST(IniFile, AFileThatCannotBeReadIsNotReplaced) {
    TempDir dir;
    const std::string file = dir.at({"s.ini"});
    const std::string mine = "[Other]\r\nkeep=this\r\n";
    testing_support::writeFile(file, mine);
    FaultyFileSystem fs;
    // Taking a failed read for an empty file would make the save replace the user's [Other]
    // section with only the new key.
    fs.failNth(FaultyFileSystem::Op::ReadAll, 1, io::ErrorCode::AccessDenied);
    auto r = settings::writeIniValue(fs, file, "S", "k", "v");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().problem, IniProblem::ReadFailed);
    // readFile opens the file directly and not through fs, so the injected fault has no part in
    // this check.
    EXPECT_EQ(testing_support::readFile(file), mine);

    // Nor is a file in another encoding, into which GBK lines would be spliced.
    const std::string utf16 = testing_support::bytes({0xFF, 0xFE, '[', 0, 'S', 0, ']', 0});
    // The bytes are a UTF-16 byte order mark followed by "[S]" with two bytes to each character.
    testing_support::writeFile(file, utf16);
    r = settings::writeIniValue(io::systemFileSystem(), file, "S", "k", "v");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().problem, IniProblem::UnsupportedFile);
    EXPECT_EQ(testing_support::readFile(file), utf16);
}

// ---- where the file lies ------------------------------------------------------------------

TEST(SettingsLocation, ProgramFolderWhenWritableElseTheUsersFolder) {
    TempDir app, config;
    const std::string appFolder = app.path() + std::string(io::separator());
    EXPECT_EQ(settings::settingsFilePath(appFolder), appFolder + "洛岑_通达信_转_大智慧_自定义数据_setup.ini");
    // The folder may be given with or without its final separator; both lead to the same file.
    EXPECT_EQ(settings::settingsFilePath(app.path()), settings::settingsFilePath(appFolder));

    auto here = settings::chooseSettingsLocation(io::systemFileSystem(), appFolder, config.path());
    EXPECT_TRUE(here.inProgramFolder);
    EXPECT_EQ(here.path, settings::settingsFilePath(appFolder));
    // The probe leaves nothing behind, and no settings file is created by choosing.
    EXPECT_TRUE(testing_support::listNames(app.path()).empty());

    FaultyFileSystem readOnly;
    // Fails every open for writing whose path contains the program folder. The final separator is
    // part of the match, so a sibling folder whose name merely starts the same is not caught, and
    // the user's folder stays writable.
    readOnly.failPath(FaultyFileSystem::Op::OpenWrite, appFolder, io::ErrorCode::AccessDenied);
    auto there = settings::chooseSettingsLocation(readOnly, appFolder, config.path());
    EXPECT_FALSE(there.inProgramFolder);
    EXPECT_EQ(there.path, settings::settingsFilePath(config.path()));
    EXPECT_TRUE(testing_support::listNames(config.path()).empty());

    // With no configuration folder known, the program folder is all there is.
    EXPECT_TRUE(settings::chooseSettingsLocation(readOnly, appFolder, "").inProgramFolder);
    // A folder that does not exist counts as not writable.
    EXPECT_FALSE(settings::isFolderWritable(io::systemFileSystem(), app.at({"missing"})));
}

#ifndef _WIN32
TEST(SettingsLocation, AnInstalledProgramUsesTheUsersFolderEvenWhereItCouldWrite) {
    TempDir root, config;
    const std::string bin = root.at({"usr", "bin"});
    // writeFile creates the folders on the way, so these two lines build the whole tree.
    testing_support::writeFile(root.at({"usr", "bin", "tdx2dzh"}), "");
    testing_support::writeFile(root.at({"build", "tdx2dzh"}), "");
    // The link's target is relative and is resolved from the folder holding the link, so it leads
    // to usr/bin below root.
    std::filesystem::create_directory_symlink("usr/bin", testing_support::fsPath(root.at({"bin"})));
    struct Case {
        const char* what;
        std::string folder, installBin;
        bool installed;
    };
    // Comparing the two texts would not do: a link, a dot part or a final separator spells the
    // same folder differently, while the missing folder is spelled alike on both sides and still
    // must give false.
    const std::vector<Case> cases = {
        {"the prefix's program folder", bin, bin, true},
        {"with a trailing separator", bin + "/", bin, true},
        {"reached through a link (/bin on a merged /usr)", root.at({"bin"}), bin, true},
        {"spelled with a dot part", root.at({"usr", ".", "bin"}), bin + "/", true},
        {"a build folder", root.at({"build"}), bin, false},
        {"the prefix itself", root.at({"usr"}), bin, false},
        {"a folder that does not exist", root.at({"usr", "bin", "gone"}), root.at({"usr", "bin", "gone"}), false},
        {"no install folder known", bin, "", false},
        {"no program folder known", "", bin, false},
    };
    for (const Case& c : cases) EXPECT_EQ(settings::isInstalledProgramFolder(c.folder, c.installBin), c.installed) << c.what;

    // Root may write /usr/bin; an installed program still keeps its settings in the user's folder.
    auto installed = settings::chooseSettingsLocation(io::systemFileSystem(), bin, config.path(), /*installed=*/true);
    EXPECT_TRUE(installed.installed);
    EXPECT_FALSE(installed.inProgramFolder);
    EXPECT_EQ(installed.path, settings::settingsFilePath(config.path()));
    // The program's folder still holds just the program: neither a settings file nor a trace of a
    // probe was added.
    EXPECT_EQ(testing_support::listNames(bin), std::vector<std::string>{"tdx2dzh"});
    // With no configuration folder known, the program folder is all there is.
    EXPECT_FALSE(settings::chooseSettingsLocation(io::systemFileSystem(), bin, "", true).installed);
}
#endif

}  // namespace

TEST(BackupCount, WholeNumbersCountMissingOrOtherTextsKeepFive) {
    // Blanks around the number are ignored and anything above 100 becomes 100, even with more
    // digits than an int can hold. A sign, a fraction or a trailing letter makes the text no whole
    // number, so "-1" gives 5 and not 0.
    const std::pair<const char*, int> cases[] = {
        {"", 5},    {"5", 5},      {"0", 0},       {" 3 ", 3},   {"12", 12}, {"100", 100},
        {"101", 100}, {"99999999999999999999999", 100}, {"-1", 5}, {"3x", 5}, {"x", 5}, {"2.5", 5},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(settings::parseBackupCount(text), count) << text;
}
