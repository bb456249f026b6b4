#pragma once
// The program's settings file: the two installation folders, in a profile file named after the
// application beside the program (or, when the program's folder cannot be written, in the
// user's configuration folder). Only a write creates the file; reading never does. The window
// and tdx2dzh-cli find it with the same function (locateSettingsFile), so both use one file.
#include <string>
#include <string_view>

#include "io/file_system.h"
#include "settings/ini.h"

namespace settings {

// The application title: it names the settings file and is its one section.
inline constexpr std::string_view kAppTitle = "洛岑_通达信_转_大智慧_自定义数据";
inline constexpr std::string_view kTdxFolderKey = "通达信目录";
inline constexpr std::string_view kDzhFolderKey = "大智慧目录";
// How many conversion runs keep a backup of what they replaced; 0 turns backups off.
inline constexpr std::string_view kBackupCountKey = "备份次数";
inline constexpr int kDefaultBackupCount = 5;
inline constexpr int kMaxBackupCount = 100;

// The value of kBackupCountKey: a whole number from 0 to kMaxBackupCount (larger ones count as
// that); kDefaultBackupCount when it is missing or no number.
[[nodiscard]] int parseBackupCount(std::string_view text);

// kAppTitle + "_setup.ini".
[[nodiscard]] std::string settingsFileName();
// The settings file in a folder given with its trailing separator (AppFolder), or without one
// (a separator is put between).
[[nodiscard]] std::string settingsFilePath(std::string_view folder);

// The folder of our settings in the user's configuration: %APPDATA% on Windows (as every
// version kept it), $XDG_CONFIG_HOME/tdx2dzh or ~/.config/tdx2dzh elsewhere; the empty text
// when the environment names none.
[[nodiscard]] std::string userConfigFolder();
// Where versions before kept it outside Windows: $XDG_CONFIG_HOME or ~/.config itself (the
// empty text on Windows, which did not move).
[[nodiscard]] std::string legacyConfigFolder();
// Moves a settings file that is a regular file at the legacy place into configFolder (made when
// missing) once, when there is none there yet: the line that says so (for the log or the
// terminal), or the empty text when nothing was moved.
[[nodiscard]] std::string moveLegacySettings(io::FileSystem& fs, std::string_view legacyFolder,
                                             std::string_view configFolder);
// Makes the folder of a settings file that is to be created, and its parent, when missing.
void makeSettingsFolder(io::FileSystem& fs, const std::string& settingsPath);

// The folder whose settings file a program in programFolder uses: the program's own, except for
// a tdx2dzh-cli run from the build folder it was built in (cliBuildFolder), which uses the one
// beside the window program of the same build (windowBuildFolder, when that folder exists), so
// that the two programs of a source build share one file. Links resolved before comparing.
[[nodiscard]] std::string settingsProgramFolder(std::string_view programFolder, std::string_view cliBuildFolder,
                                                std::string_view windowBuildFolder);
// The same with this build's own folders (none on Windows, or in an installed program).
[[nodiscard]] std::string settingsProgramFolder(std::string_view programFolder);

// Whether a file can be created in the folder (tried with a uniquely named empty file that is
// removed at once). The settings are saved through a temporary file beside them, so this, and
// not the settings file's own permissions, decides whether they can be saved there.
[[nodiscard]] bool isFolderWritable(io::FileSystem& fs, std::string_view folder);

// Whether a program whose folder is programFolder runs as installed on the system: from the
// program folder of the prefix it was built for (installBinFolder; by default the build's own,
// /usr/bin for the Debian package, /usr/local/bin for a plain `cmake --install`), compared after
// links are resolved. Never on Windows.
[[nodiscard]] bool isInstalledProgramFolder(std::string_view programFolder);
[[nodiscard]] bool isInstalledProgramFolder(std::string_view programFolder, std::string_view installBinFolder);

struct SettingsLocation {
    std::string path;              // where the settings are read and written
    bool inProgramFolder = true;   // false: in the user's configuration folder
    bool installed = false;        // in the user's configuration folder as its own place: nothing to log
    std::string notice;            // locateSettingsFile: a legacy file was moved (moveLegacySettings)
};

// Where the settings are, in this order:
//   - an installed program (isInstalledProgramFolder): the one in configFolder, always (the
//     system's program folder is no user's to write, and a run by root must leave no file there);
//   - no configFolder known: the one beside the program;
//   - the program's folder cannot be written: the one in configFolder;
//   - otherwise the one beside the program, unless only configFolder holds one (settings kept
//     there while the folder could not be written are not left behind).
// Creates no settings file; a writer decides when to.
[[nodiscard]] SettingsLocation chooseSettingsLocation(io::FileSystem& fs, std::string_view appFolder,
                                                      std::string_view configFolder, bool installed = false);

// The settings file of a program whose file lies in programFolder, as both programs find it:
// settingsProgramFolder, then chooseSettingsLocation with the user's configuration folder,
// after a legacy file has been moved there (its line in `notice`).
[[nodiscard]] SettingsLocation locateSettingsFile(io::FileSystem& fs, std::string_view programFolder);

// The two folder values in one settings file, section kAppTitle.
class SettingsFile {
public:
    SettingsFile(io::FileSystem& fs, std::string path) : m_fs(fs), m_path(std::move(path)) {}

    // The stored value (UTF-8), or the empty text when the file, the section or the key is missing.
    [[nodiscard]] std::string read(std::string_view key) const { return ReadIniValue(m_fs, m_path, kAppTitle, key); }
    // Stores the value unchanged (no trimming, no check that the folder exists).
    [[nodiscard]] std::expected<void, IniError> write(std::string_view key, std::string_view value) {
        return writeIniValue(m_fs, m_path, kAppTitle, key, value);
    }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    io::FileSystem& m_fs;
    std::string m_path;
};

}  // namespace settings
