/*
 * Turns an absolute Windows path into the Unix path it has under a Wine prefix. The path is split
 * and normalised as text first, then the drive letter is mapped through the prefix's dosdevices
 * links, and finally each part is matched against the disk without regard to ASCII letter case.
 * Parts that do not exist are still appended, so a result is no proof that the folder is there.
 */
#include "locator/wine_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace locator {
namespace {

namespace fs = std::filesystem;

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters alone; bytes of other UTF-8 characters must match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// The name of the entry of `dir` that equals `name` apart from letter case, if any.
std::optional<std::string> findEntry(const std::string& dir, const std::string& name) {
    std::error_code ec;
    // The exact spelling wins over a neighbour that differs in case, and saves a scan of the
    // directory.
    if (fs::exists(fs::path(dir) / name, ec)) return name;
    fs::directory_iterator it(dir.empty() ? std::string("/") : dir, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        std::string entry = it->path().filename().string();
        if (equalsIgnoringAsciiCase(entry, name)) return entry;
    }
    return std::nullopt;
}

// A lone "/" is kept, since stripping it would leave an empty path.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string defaultWinePrefix() {
    // A WINEPREFIX that is set but empty counts as unset, and the same goes for HOME below.
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) return withoutTrailingSlashes(p);
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    return withoutTrailingSlashes(home) + "/.wine";
}

std::optional<std::string> wineToUnixPath(std::string_view windowsPath, std::string_view prefix) {
    if (windowsPath.size() < 2 || windowsPath[1] != ':') return std::nullopt;
    const char letter = asciiLower(windowsPath[0]);
    if (letter < 'a' || letter > 'z') return std::nullopt;
    std::string_view rest = windowsPath.substr(2);
    if (!rest.empty() && rest[0] != '\\' && rest[0] != '/')
        return std::nullopt;  // "c:dir" is relative

    std::vector<std::string> parts;
    while (!rest.empty()) {
        const auto sep = rest.find_first_of("\\/");
        const std::string_view part = rest.substr(0, sep);
        rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the top of the drive is dropped, so "c:\a\..\..\b" leaves just "b".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.emplace_back(part);
    }

    // The lower-cased letter matches the link names Wine uses: prefix "/w/" with "C:" gives
    // "/w/dosdevices/c:".
    std::string drive = withoutTrailingSlashes(std::string(prefix)) + "/dosdevices/" + letter + ":";
    std::error_code ec;
    // Wine names a file on a drive linked to the root by its plain Unix path.
    if (fs::is_symlink(drive, ec) && fs::read_symlink(drive, ec) == fs::path("/")) drive.clear();

    std::string path = drive;
    bool onDisk = true;  // every part so far exists, so the next may be looked up
    for (const auto& part : parts) {
        std::optional<std::string> found;
        if (onDisk) found = findEntry(path, part);
        // After the first missing part the rest keep the spelling they came with, as there is no
        // directory left to search.
        onDisk = found.has_value();
        path += "/" + (found ? *found : part);
    }
    // Empty when the drive is linked to the root and no parts remain, as for "z:\".
    return path.empty() ? std::string("/") : path;
}

}  // namespace locator
