/*
 * Works out which folder a program's settings file lives in and returns its path, with an empty
 * folder string standing for "unknown" throughout. locateSettingsFile drives the rest: it settles
 * the program folder, moves a legacy file, then lets chooseSettingsLocation pick between the
 * program folder and the user's configuration folder. The move has to come before the choice,
 * because the choice looks at which files exist. The entry checks of the move and the folder
 * comparisons use std::filesystem directly; the other file work goes through the io seam.
 */
#include "settings/settings.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "codec/wide.h"
#endif

#include "io/paths.h"

namespace settings {

namespace {

std::string inFolder(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // Either slash counts as a separator on every platform, so "C:/x/" gets no second one. An
    // empty folder gives the bare name, a relative path, so callers test for an empty folder first
    // when it means "none".
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += io::separator();
    path += name;
    return path;
}

#ifdef _WIN32
std::string environmentUtf8(const wchar_t* name) {
    // With no buffer the call returns the size including the closing NUL, or 0 when the variable
    // is not set.
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return {};
    std::wstring wide(needed, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, wide.data(), needed);
    // On success the second call returns the length without the NUL, so it is below needed; a
    // value that is not means the variable grew between the two calls.
    if (got == 0 || got >= needed) return {};
    wide.resize(got);
    return codec::utf8FromWide(wide);
}
#endif

}  // namespace

int parseBackupCount(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    unsigned long long n = 0;
    // from_chars takes no sign for an unsigned type, so "-1" and "+3" stop at the first character
    // and give the default, as "12x" does by stopping at the x.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || end != text.data() + text.size()) return kDefaultBackupCount;
    // On overflow from_chars still passes all the digits but leaves n at 0, so ec must be tested
    // too; without it a 30-digit number would come back as 0, which turns backups off.
    if (ec == std::errc::result_out_of_range || n > static_cast<unsigned long long>(kMaxBackupCount))
        return kMaxBackupCount;
    return static_cast<int>(n);
}

std::string settingsFileName() { return std::string(kAppTitle) + "_setup.ini"; }

std::string settingsFilePath(std::string_view folder) { return inFolder(folder, settingsFileName()); }

std::string legacyConfigFolder() {
#ifdef _WIN32
    return {};
#else
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return inFolder(home, ".config");
    return {};
#endif
}

std::string userConfigFolder() {
#ifdef _WIN32
    return environmentUtf8(L"APPDATA");
#else
    // A folder of our own, as other programs keep theirs, not a file loose among them.
    const std::string base = legacyConfigFolder();
    // An empty base stays empty; joining it would give the relative folder "tdx2dzh" instead of
    // "none known".
    return base.empty() ? base : inFolder(base, "tdx2dzh");
#endif
}

void makeSettingsFolder(io::FileSystem& fs, const std::string& settingsPath) {
    const std::string folder = io::parentFolder(settingsPath);
    // Parent first, since the folder cannot be made without it; nothing above these two levels is
    // created. Failures are ignored here and show up in the caller's next step, such as the rename
    // in moveLegacySettings.
    for (const std::string& f : {io::parentFolder(folder), folder}) {
        if (f.empty() || fs.stat(f)) continue;
        (void)fs.makeDirectory(f);
    }
}

std::string moveLegacySettings(io::FileSystem& fs, std::string_view legacyFolder, std::string_view configFolder) {
    if (legacyFolder.empty() || configFolder.empty() || legacyFolder == configFolder) return {};
    const std::string from = settingsFilePath(legacyFolder), to = settingsFilePath(configFolder);
    // Only a regular file reached without a link moves; a link there is left alone.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(std::filesystem::path(from), ec))) return {};
    // symlink_status looks at the entry itself, so even a dangling link at the new place counts as
    // taken and the old file stays put.
    if (std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(to), ec))) return {};
    makeSettingsFolder(fs, to);
    // A failed move also returns a line, so a non-empty result does not by itself mean that the
    // file moved.
    if (auto moved = fs.rename(from, to); !moved)
        return "旧位置的设置文件无法移到 " + io::printableName(to) + " (" + io::errorText(moved.error()) + "), 仍在: " +
               io::printableName(from);
    return "设置文件已从 " + io::printableName(from) + " 移到 " + io::printableName(to);
}

bool isFolderWritable(io::FileSystem& fs, std::string_view folder) {
    // Shared by all calls, so two probes made within the same clock tick still mix in different
    // numbers.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string probe =
            inFolder(folder, settingsFileName() + ".probe-" + std::to_string((static_cast<unsigned long long>(ticks) ^
                                                                               counter++) % 1000000007u) + ".tmp");
        // Exclusive, so that a file which already has this name is not overwritten by the probe.
        auto file = fs.openWrite(probe, /*exclusive=*/true);
        if (!file) {
            // Only a name taken by chance is worth another try.
            if (file.error().code == io::ErrorCode::AccessDenied || file.error().code == io::ErrorCode::PathNotFound ||
                file.error().code == io::ErrorCode::DiskFull || file.error().code == io::ErrorCode::NotFound)
                return false;
            continue;
        }
        const bool closed = (*file)->close().has_value();
        // The file object is released before the remove, because Windows normally refuses to
        // delete a file that is still open.
        file->reset();
        const bool removed = fs.remove(probe).has_value();
        // A folder where files can be created but not removed counts as not writable.
        return closed && removed;
    }
    return false;
}

bool isInstalledProgramFolder(std::string_view programFolder, std::string_view installBinFolder) {
#ifdef _WIN32
    (void)programFolder;
    (void)installBinFolder;
    return false;
#else
    if (programFolder.empty() || installBinFolder.empty()) return false;
    // /bin/tdx2dzh and /usr/bin/tdx2dzh are one file on a merged /usr; a missing folder is no match.
    std::error_code ec1, ec2;
    const auto here = std::filesystem::canonical(std::filesystem::path(programFolder), ec1);
    const auto bin = std::filesystem::canonical(std::filesystem::path(installBinFolder), ec2);
    return !ec1 && !ec2 && here == bin;
#endif
}

bool isInstalledProgramFolder(std::string_view programFolder) {
#ifdef TDX2DZH_INSTALL_BINDIR
    return isInstalledProgramFolder(programFolder, TDX2DZH_INSTALL_BINDIR);
#else
    // The empty install folder makes the two-argument form return false.
    return isInstalledProgramFolder(programFolder, {});
#endif
}

std::string settingsProgramFolder(std::string_view programFolder, std::string_view cliBuildFolder,
                                  std::string_view windowBuildFolder) {
    if (programFolder.empty() || cliBuildFolder.empty() || windowBuildFolder.empty()) return std::string(programFolder);
    std::error_code ec1, ec2, ec3;
    const auto here = std::filesystem::canonical(std::filesystem::path(programFolder), ec1);
    const auto cli = std::filesystem::canonical(std::filesystem::path(cliBuildFolder), ec2);
    const auto window = std::filesystem::canonical(std::filesystem::path(windowBuildFolder), ec3);
    // Any doubt keeps the program's own folder. With CLI folder /b/cli and window folder /b/win, a
    // program in /b/cli gets /b/win if that is a directory; one in /opt/x gets /opt/x back.
    if (ec1 || ec2 || ec3 || here != cli || !std::filesystem::is_directory(window, ec3)) return std::string(programFolder);
    return std::string(windowBuildFolder);
}

std::string settingsProgramFolder(std::string_view programFolder) {
#if defined(TDX2DZH_BUILD_CLI_FOLDER) && defined(TDX2DZH_BUILD_WINDOW_FOLDER)
    return settingsProgramFolder(programFolder, TDX2DZH_BUILD_CLI_FOLDER, TDX2DZH_BUILD_WINDOW_FOLDER);
#else
    return std::string(programFolder);
#endif
}

SettingsLocation chooseSettingsLocation(io::FileSystem& fs, std::string_view appFolder, std::string_view configFolder,
                                        bool installed) {
    // Returns before the writability probe, so no probe file is created for an installed program.
    // Without a configuration folder even an installed program falls through to the file beside
    // it.
    if (installed && !configFolder.empty()) return {settingsFilePath(configFolder), false, true, {}};
    const SettingsLocation beside{settingsFilePath(appFolder), true, false, {}};
    if (configFolder.empty()) return beside;
    const SettingsLocation there{settingsFilePath(configFolder), false, false, {}};
    if (!isFolderWritable(fs, appFolder)) return there;
    // Any kind of entry beside the program counts as there: a link or a pipe is refused where it is,
    // never passed over for another file.
    const auto present = [&fs](const std::string& path) {
        auto st = fs.stat(path);
        // Only the two "not found" errors mean absent; an entry that stat fails on for another
        // reason, such as denied access, still counts as present.
        return st || (st.error().code != io::ErrorCode::NotFound && st.error().code != io::ErrorCode::PathNotFound);
    };
    // With files in both places, or in neither, the one beside the program wins.
    if (!present(beside.path) && present(there.path)) return there;
    return beside;
}

SettingsLocation locateSettingsFile(io::FileSystem& fs, std::string_view programFolder) {
    const std::string folder = settingsProgramFolder(programFolder);
    const std::string config = userConfigFolder();
    // A file moved here can be the only one chooseSettingsLocation finds, and then decides its
    // answer; choosing first would miss it.
    std::string notice = moveLegacySettings(fs, legacyConfigFolder(), config);
    SettingsLocation location = chooseSettingsLocation(fs, folder, config, isInstalledProgramFolder(folder));
    location.notice = std::move(notice);
    return location;
}

}  // namespace settings
