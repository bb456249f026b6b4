#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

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

constexpr DWORD kNoPlainFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// Names as the listing's keys: Windows finds a name in any letter case; ASCII letters are folded
// here, any other name that differs in case from its entry is simply not found and looked at
// by itself.
std::wstring folded(std::wstring_view name) {
    std::wstring out(name);
    for (wchar_t& c : out)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return out;
}

// More entries than any Tongdaxin or Dazhihui folder holds: past this a folder is looked at
// file by file, with no listing kept in memory.
constexpr std::size_t kMaxEntries = 1'000'000;

struct Entry {
    DWORD attributes = 0;
    FileStamp stamp;
    // Two names that differ in letter case only (a case-sensitive folder, as Wine's Z: drive
    // can be): which one an open finds is the system's choice, so each is looked at by itself.
    bool ambiguous = false;
};

struct Listing {
    std::once_flag once;
    bool usable = false;
    std::int64_t listedNs = 0;  // the clock just before the listing began
    std::unordered_map<std::wstring, Entry> entries;
};

void list(Listing& l, const std::string& folder, std::int64_t (*clock)()) {
    const std::optional<std::wstring> wide = io::widePath(folder);
    if (!wide) return;
    l.listedNs = clock();
    HANDLE h = CreateFileW(wide->c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    // The files' volume is the folder's; the file id of an entry is the file index that
    // GetFileInformationByHandle gives for the file itself.
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = GetFileInformationByHandle(h, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    alignas(LONGLONG) static thread_local char buffer[64 * 1024];
    for (bool first = true; ok; first = false) {
        if (!GetFileInformationByHandleEx(h, first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                          buffer, sizeof buffer)) {
            // The end; anything else (a file system without this listing) leaves it unusable.
            ok = GetLastError() == ERROR_NO_MORE_FILES;
            if (ok) l.usable = true;
            break;
        }
        for (std::size_t at = 0;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            const std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                // No id, no identity: such a file system is looked at file by file.
                if (e->FileId.QuadPart == 0 || l.entries.size() >= kMaxEntries) {
                    ok = false;
                    break;
                }
                const auto [it, made] = l.entries.try_emplace(folded(name));
                Entry& entry = it->second;
                if (!made) entry.ambiguous = true;
                entry.attributes = e->FileAttributes;
                entry.stamp.exists = true;
                entry.stamp.size = static_cast<std::uint64_t>(e->EndOfFile.QuadPart);
                entry.stamp.modifiedNs = ns(e->LastWriteTime.QuadPart);
                entry.stamp.changedNs = ns(e->ChangeTime.QuadPart);
                entry.stamp.device = info.dwVolumeSerialNumber;
                entry.stamp.file = static_cast<std::uint64_t>(e->FileId.QuadPart);
            }
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
    CloseHandle(h);
    if (!l.usable) l.entries.clear();
}

}  // namespace

struct FolderListings::Impl {
    std::int64_t (*clock)();
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Listing>, std::less<>> folders;

    const Listing& of(std::string_view folder) {
        Listing* l = nullptr;
        {
            std::lock_guard lock(mutex);
            auto it = folders.find(folder);
            if (it == folders.end()) it = folders.emplace(std::string(folder), std::make_unique<Listing>()).first;
            l = it->second.get();
        }
        std::call_once(l->once, [&] { list(*l, std::string(folder), clock); });
        return *l;
    }
};

FolderListings::FolderListings(std::int64_t (*clock)()) : m_impl(std::make_unique<Impl>()) { m_impl->clock = clock; }
FolderListings::~FolderListings() = default;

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
    if (!got || (info.dwFileAttributes & kNoPlainFile)) return std::nullopt;
    FileStamp s;
    s.exists = true;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.modifiedNs = ns(info.ftLastWriteTime);
    s.changedNs = gotBasic ? ns(basic.ChangeTime.QuadPart) : 0;
    s.device = info.dwVolumeSerialNumber;
    s.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return s;
}

FolderStamper::~FolderStamper() = default;

// From the folder's listing when there is one. A file whose times lie within the time step of
// the listing is looked at by itself now instead: a listing's stamp is only ever one that would
// have vouched for its file when the listing was made, so that it vouches as well at the later
// time the caller asks it (and notes as the time of its look). A name the listing lacks (a short
// 8.3 name, a letter case it cannot fold, a file made since) is looked at by itself too.
std::optional<FileStamp> FolderStamper::stamp(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    if (!m_listings || slash == std::string::npos || slash + 1 == path.size()) return stampFile(path);
    const Listing& l = m_listings->impl()->of(std::string_view(path).substr(0, slash));
    if (!l.usable) return stampFile(path);
    const std::optional<std::wstring> name = io::widePath(path.substr(slash + 1));
    if (!name) return stampFile(path);
    const auto it = l.entries.find(folded(*name));
    if (it == l.entries.end()) return stampFile(path);
    const Entry& e = it->second;
    if (e.ambiguous) return stampFile(path);
    if (e.attributes & kNoPlainFile) return std::nullopt;
    if (std::max(e.stamp.modifiedNs, e.stamp.changedNs) > l.listedNs - kTimeStepNs) return stampFile(path);
    return e.stamp;
}

}  // namespace syncplan
