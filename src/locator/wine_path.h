#pragma once
// Windows paths of programs running under Wine, as Linux paths (what `winepath -u` prints).
#include <optional>
#include <string>
#include <string_view>

namespace locator {

// The Wine prefix in use: $WINEPREFIX, else ~/.wine; without trailing slash.
[[nodiscard]] std::string defaultWinePrefix();

// "X:\dir\file" -> <prefix>/dosdevices/x:/dir/file, or /dir/file for a drive linked to "/" (Wine's
// Z:). Each part that exists is spelled as on disk, found without regard to ASCII letter case;
// "." and ".." are folded (never above the drive). No trailing slash, except for "/" itself.
// Empty for a path that does not begin with a drive letter and a colon.
[[nodiscard]] std::optional<std::string> wineToUnixPath(std::string_view windowsPath,
                                                        std::string_view prefix);

}  // namespace locator
