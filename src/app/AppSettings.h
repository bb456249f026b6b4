#pragma once
// The program folder and the settings file as the window sees them: two folder values read once
// at start-up and one written on every change of its box.
#include <QString>

#include <memory>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view kTdxFolderKey = "通达信目录";
inline constexpr std::string_view kDzhFolderKey = "大智慧目录";

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored value (UTF-8), or the empty text when the key, the section or the file is missing.
    [[nodiscard]] virtual std::string readValue(std::string_view key) = 0;
    // Stores the value; false when it could not be stored (no caller needs more).
    virtual bool writeValue(std::string_view key, std::string_view value) = 0;
    // A line for the operation log when the file is kept somewhere other than beside the program,
    // was moved from an older version's place, or is refused (a link, an odd file, an encoding
    // that fits neither GBK nor UTF-8): given once; empty otherwise.
    [[nodiscard]] virtual std::string takeNotice() { return {}; }
    // Where the file is (or would be created).
    [[nodiscard]] virtual std::string filePath() const = 0;
};

// AppFolder: the folder of the program file with exactly one trailing separator (a root keeps
// its own).
[[nodiscard]] QString programFolder();
[[nodiscard]] QString withTrailingSeparator(const QString& folder);

// The settings file of the application beside the program: appFolder + title + "_setup.ini".
[[nodiscard]] std::unique_ptr<SettingsStore> makeIniSettings(const QString& appFolder);

}  // namespace app
