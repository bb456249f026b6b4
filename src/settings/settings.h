#pragma once
// The program's settings file: the two installation folders, in a profile file named after the
// application beside the program (or, when the program's folder cannot be written, in the
// user's configuration folder). Only a write creates the file; reading never does.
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

// The user's own configuration folder: %APPDATA% on Windows, $XDG_CONFIG_HOME or ~/.config
// elsewhere; the empty text when the environment names none.
[[nodiscard]] std::string userConfigFolder();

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
};

// The settings file beside the program when its folder can be written; otherwise the one in
// configFolder (when given). An installed program (isInstalledProgramFolder) always uses the one
// in configFolder: the system's program folder is no user's to write, and a run by root must not
// leave a file in it. Creates no settings file; the window decides when to ask.
[[nodiscard]] SettingsLocation chooseSettingsLocation(io::FileSystem& fs, std::string_view appFolder,
                                                      std::string_view configFolder, bool installed = false);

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
