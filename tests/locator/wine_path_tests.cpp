// Windows paths under Wine as Linux paths, the way `winepath -u` gives them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "locator/wine_path.h"

namespace fs = std::filesystem;

namespace {

// Checks wineToUnixPath on a small prefix built on disk for each test, and defaultWinePrefix on
// the environment alone. Drive c: links to drive_c, z: to the root and d: to a folder with a
// Chinese name, all in mixed case, so that paths given in another case show whether the spelling
// on disk was found. map() is the way in for the tests that expect a path.
class WinePath : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tdx2dzh-winepath.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        prefix = root + "/Prefix";
        fs::create_directories(prefix + "/dosdevices");
        fs::create_directories(prefix + "/drive_c/Program Files/Tdx");
        fs::create_directories(root + "/Data/金融终端V7.39/T0002");
        std::ofstream(prefix + "/drive_c/Program Files/Tdx/TdxW.exe") << "x";
        // A relative link is resolved from dosdevices, so this reaches drive_c in the prefix.
        fs::create_symlink("../drive_c", prefix + "/dosdevices/c:");
        fs::create_symlink("/", prefix + "/dosdevices/z:");
        fs::create_symlink(root + "/Data", prefix + "/dosdevices/d:");
    }
    void TearDown() override { fs::remove_all(root); }
    std::string map(std::string_view p) {
        return locator::wineToUnixPath(p, prefix).value_or("<none>");
    }

    std::string root, prefix;
};

TEST_F(WinePath, DrivesAndLetterCase) {
    // Results keep the drive link in the path; it is not resolved to drive_c.
    const std::string dd = prefix + "/dosdevices/";
    // Parts that exist take their spelling on disk; the rest stay as given.
    EXPECT_EQ(map("C:\\PROGRAM FILES\\tdx\\tdxw.exe"), dd + "c:/Program Files/Tdx/TdxW.exe");
    EXPECT_EQ(map("c:\\program files\\tdx"), dd + "c:/Program Files/Tdx");
    // Program Files is found on disk, Nothing is not, and from there on the parts stay as given.
    EXPECT_EQ(map("c:\\program files\\Nothing\\Tdx"), dd + "c:/Program Files/Nothing/Tdx");
    EXPECT_EQ(map("d:\\金融终端v7.39\\t0002"), dd + "d:/金融终端V7.39/T0002");
    // The drive Wine links to the root gives the plain path.
    EXPECT_EQ(map("Z:" + fs::path(root).string() + "/data"), root + "/Data");
    std::string zpath = "z:";
    for (char c : root) zpath += c == '/' ? '\\' : c;
    EXPECT_EQ(map(zpath + "\\DATA\\金融终端V7.39"), root + "/Data/金融终端V7.39");
    // The root keeps its slash instead of becoming an empty path.
    EXPECT_EQ(map("Z:\\"), "/");
    EXPECT_EQ(map("Z:"), "/");
    // A drive this prefix lacks still maps, as winepath does.
    EXPECT_EQ(map("q:\\x\\y.exe"), dd + "q:/x/y.exe");
    EXPECT_EQ(map("c:"), dd + "c:");
}

TEST_F(WinePath, DotsAndSeparators) {
    const std::string dd = prefix + "/dosdevices/";
    // "." goes, ".." takes back the first tdx, and the doubled and trailing separators add no
    // parts.
    EXPECT_EQ(map("c:\\program files\\.\\tdx\\..\\tdx\\\\tdxw.exe\\"),
              dd + "c:/Program Files/Tdx/TdxW.exe");
    EXPECT_EQ(map("c:\\..\\..\\windows"), dd + "c:/windows");  // never above the drive
    EXPECT_EQ(map("c:/program files/tdx"), dd + "c:/Program Files/Tdx");
}

TEST_F(WinePath, NotADrivePath) {
    // "c:relative\a" names a drive but has no separator after the colon, so it is refused,
    // although a bare "c:" maps.
    for (const char* p :
         {"", "c", "\\\\server\\share\\a.exe", "1:\\a", "c:relative\\a", "\\a\\b", "::"})
        EXPECT_FALSE(locator::wineToUnixPath(p, prefix).has_value()) << p;
}

TEST(WinePrefix, FromTheEnvironment) {
    const char* saved = std::getenv("WINEPREFIX");
    // Copied at once, since setenv may invalidate the pointer from getenv; later saved is only
    // tested for null.
    const std::string keep = saved ? saved : "";
    setenv("WINEPREFIX", "/srv/wine/tdx//", 1);
    EXPECT_EQ(locator::defaultWinePrefix(), "/srv/wine/tdx");
    unsetenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(locator::defaultWinePrefix(), fs::path(home).string() + "/.wine");
    }
    // If the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (saved) setenv("WINEPREFIX", keep.c_str(), 1);
}

}  // namespace
