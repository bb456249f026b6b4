#include <windows.h>

#include "sync/stamp.h"
#include "io/wide_path.h"

namespace syncplan {

namespace {
// FILETIME counts 100 ns steps from 1601.
constexpr std::int64_t kEpochDifference100ns = 116444736000000000;
std::int64_t ns(std::int64_t fileTime) { return fileTime == 0 ? 0 : (fileTime - kEpochDifference100ns) * 100; }
std::int64_t ns(const FILETIME& t) {
    return ns(static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime));
}
}  // namespace

std::optional<FileStamp> stampFile(const std::string& path) {
    const std::optional<std::wstring> wide = io::widePath(path);
    if (!wide) return std::nullopt;
    // Attributes only, shared with every writer, never through a link or reparse point.
    HANDLE h = CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return FileStamp{};
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool got = GetFileInformationByHandle(h, &info) != 0;
    FILE_BASIC_INFO basic{};
    const bool gotBasic = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0;
    CloseHandle(h);
    if (!got || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return std::nullopt;
    FileStamp s;
    s.exists = true;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.modifiedNs = ns(info.ftLastWriteTime);
    s.changedNs = gotBasic ? ns(basic.ChangeTime.QuadPart) : 0;
    s.device = info.dwVolumeSerialNumber;
    s.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return s;
}

// Windows opens every file for its stamp anyway; the folder is no shortcut there.
FolderStamper::~FolderStamper() = default;
std::optional<FileStamp> FolderStamper::stamp(const std::string& path) { return stampFile(path); }

}  // namespace syncplan
