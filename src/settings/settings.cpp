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

namespace settings {

namespace {

std::string inFolder(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += io::separator();
    path += name;
    return path;
}

#ifdef _WIN32
std::string environmentUtf8(const wchar_t* name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return {};
    std::wstring wide(needed, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, wide.data(), needed);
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
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || end != text.data() + text.size()) return kDefaultBackupCount;
    if (ec == std::errc::result_out_of_range || n > static_cast<unsigned long long>(kMaxBackupCount))
        return kMaxBackupCount;
    return static_cast<int>(n);
}

std::string settingsFileName() { return std::string(kAppTitle) + "_setup.ini"; }

std::string settingsFilePath(std::string_view folder) { return inFolder(folder, settingsFileName()); }

std::string userConfigFolder() {
#ifdef _WIN32
    return environmentUtf8(L"APPDATA");
#else
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return inFolder(home, ".config");
    return {};
#endif
}

bool isFolderWritable(io::FileSystem& fs, std::string_view folder) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string probe =
            inFolder(folder, settingsFileName() + ".probe-" + std::to_string((static_cast<unsigned long long>(ticks) ^
                                                                               counter++) % 1000000007u) + ".tmp");
        auto file = fs.openWrite(probe, /*exclusive=*/true);
        if (!file) {
            // Only a name taken by chance is worth another try.
            if (file.error().code == io::ErrorCode::AccessDenied || file.error().code == io::ErrorCode::PathNotFound ||
                file.error().code == io::ErrorCode::DiskFull || file.error().code == io::ErrorCode::NotFound)
                return false;
            continue;
        }
        const bool closed = (*file)->close().has_value();
        file->reset();
        const bool removed = fs.remove(probe).has_value();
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
    return isInstalledProgramFolder(programFolder, {});
#endif
}

SettingsLocation chooseSettingsLocation(io::FileSystem& fs, std::string_view appFolder, std::string_view configFolder,
                                        bool installed) {
    if (installed && !configFolder.empty()) return {settingsFilePath(configFolder), false, true};
    if (configFolder.empty() || isFolderWritable(fs, appFolder)) return {settingsFilePath(appFolder), true};
    return {settingsFilePath(configFolder), false};
}

}  // namespace settings
