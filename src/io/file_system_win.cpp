// The file seam on Windows: wide-character Win32 calls, paths converted from UTF-8 to UTF-16 at
// the call, errors taken from GetLastError.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "codec/wide.h"
#include "io/beneath.h"
#include "io/file_system.h"
#include "io/wide_path.h"

namespace io {
namespace {

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t kChunk = std::size_t{1} << 30;

std::string systemWording(DWORD err) {
    wchar_t* text = nullptr;
    const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring_view wording = len && text ? std::wstring_view(text, len) : std::wstring_view();
    while (!wording.empty() && (wording.back() == L'\r' || wording.back() == L'\n' || wording.back() == L' '))
        wording.remove_suffix(1);
    std::string out = codec::utf8FromWide(wording);
    if (text) LocalFree(text);
    return out;
}

Error fromWin32(DWORD err, const std::string& path, ErrorCode fallback) {
    Error e;
    e.systemCode = static_cast<int>(err);
    e.path = path;
    e.detail = systemWording(err);
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_NAME:   // a name with characters no file name may hold cannot exist
            e.code = ErrorCode::NotFound;
            break;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
            e.code = ErrorCode::PathNotFound;
            break;
        case ERROR_DIRECTORY: e.code = ErrorCode::NotDirectory; break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            e.code = ErrorCode::HeldOpen;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_DELETE_PENDING:
            e.code = ErrorCode::AccessDenied;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            e.code = ErrorCode::DiskFull;
            break;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            e.code = ErrorCode::AlreadyExists;
            break;
        case ERROR_FILENAME_EXCED_RANGE: e.code = ErrorCode::NameTooLong; break;
        case ERROR_CANT_ACCESS_FILE:   // a reparse point of a kind the system cannot follow
        case ERROR_CANT_RESOLVE_FILENAME:
            e.code = ErrorCode::IsLink;
            break;
        default: e.code = fallback; break;
    }
    return e;
}

Error badPath(const std::string& path) {
    return Error{ErrorCode::NotFound, static_cast<int>(ERROR_NO_UNICODE_TRANSLATION), path, "path is not UTF-8"};
}

bool isDirectory(const std::wstring& wide) {
    const DWORD attrs = GetFileAttributesW(wide.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Opening, replacing or deleting a folder as a file fails with "access denied"; say what it is.
Error accessOrFolder(DWORD err, const std::wstring& wide, const std::string& path, ErrorCode fallback) {
    if (err == ERROR_ACCESS_DENIED && isDirectory(wide))
        return Error{ErrorCode::IsDirectory, static_cast<int>(err), path, systemWording(err)};
    return fromWin32(err, path, fallback);
}

// A rename over a file that another program has open fails with "access denied", as a missing
// permission does; only the first passes when that program lets go. An open for deleting that
// shares nothing tells them apart: it meets a sharing violation while any other handle is open.
bool heldByAnother(const std::wstring& wide) {
    HANDLE h = CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    const DWORD err = GetLastError();
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

std::uint64_t sizeOf(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

Error linkError(const std::string& path) {
    return Error{ErrorCode::IsLink, static_cast<int>(ERROR_CANT_ACCESS_FILE), path, "a reparse point, not followed"};
}

// A reparse point that stands for another name (a symbolic link, a junction, a mount point)
// is a link; one that a filter keeps a file's own data behind (a OneDrive placeholder, a
// deduplicated file) is a plain file or folder. A tag that cannot be told counts as a link.
bool isLinkTag(DWORD tag) { return tag == 0 || IsReparseTagNameSurrogate(tag); }

bool isLinkHandle(HANDLE h, DWORD attrs) {
    if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return true;
    return isLinkTag(tag.ReparseTag);
}

// The last part of a path, by its own entry (never followed).
bool isReparse(DWORD attrs) { return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT); }
bool isLinkPath(const std::wstring& wide) {
    if (!isReparse(GetFileAttributesW(wide.c_str()))) return false;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return true;
    FindClose(h);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(found.dwReserved0);
}

// A path as the calls below take it. Below an anchor (io/beneath.h) each folder between the
// anchor and the last part is opened without following a reparse point (a symbolic link, a
// junction, a mount point), checked to be a real folder and held open, without sharing delete,
// until the call ends; a folder found real is remembered while the anchor is in force (a run),
// as a look costs several system calls and a run goes through the same few folders thousands
// of times. The last part itself is opened with FILE_FLAG_OPEN_REPARSE_POINT and checked by the
// call. Outside every anchor, nothing is held and the system follows links.
class Held {
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        for (HANDLE h : m_handles) CloseHandle(h);
    }
    // Below an anchor and not the anchor itself: the last part is not followed.
    [[nodiscard]] bool noFollow() const { return m_noFollow; }

    static std::expected<std::unique_ptr<Held>, Error> of(const std::string& path) {
        auto held = std::make_unique<Held>();
        const BeneathLookup found = beneathAnchor(path);
        if (!found.beneath) return held;
        if (found.escapes) return std::unexpected(Error{ErrorCode::Other, 0, path, "\"..\" below the folder"});
        const Beneath& b = *found.beneath;
        if (b.parts.empty()) return held;
        held->m_noFollow = true;
        std::string at = b.anchor;
        for (std::size_t i = 0; i + 1 < b.parts.size(); ++i) {
            at += '\\';
            at += b.parts[i];
            if (b.verified && b.verified->contains(at)) continue;
            auto wide = widePath(at);
            if (!wide) return std::unexpected(badPath(at));
            HANDLE h = CreateFileW(wide->c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                const DWORD err = GetLastError();
                // Someone renames or removes it just now (it is not shared for that), or it is
                // missing: either way nothing is reached through it.
                Error e = fromWin32(err, at, ErrorCode::PathNotFound);
                if (e.code == ErrorCode::NotFound) e.code = ErrorCode::PathNotFound;
                if (isLinkPath(*wide)) e = linkError(at);
                return std::unexpected(e);
            }
            held->m_handles.push_back(h);
            BY_HANDLE_FILE_INFORMATION info;
            if (!GetFileInformationByHandle(h, &info))
                return std::unexpected(fromWin32(GetLastError(), at, ErrorCode::PathNotFound));
            // Wine shows a Unix link to a folder as a reparse point by its entry only, not by a
            // handle opened on it: both are asked.
            if (isLinkHandle(h, info.dwFileAttributes) || isLinkPath(*wide)) return std::unexpected(linkError(at));
            if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                return std::unexpected(Error{ErrorCode::PathNotFound, static_cast<int>(ERROR_DIRECTORY), at, "not a folder"});
            if (b.verified) b.verified->add(at);
        }
        return held;
    }

    // The last part, when it is not followed: a reparse point there is refused.
    [[nodiscard]] std::expected<void, Error> refuseLink(const std::wstring& wide, const std::string& path) const {
        if (m_noFollow && isLinkPath(wide)) return std::unexpected(linkError(path));
        return {};
    }

private:
    std::vector<HANDLE> m_handles;
    bool m_noFollow = false;
};

#define HOLD(var, path)                                          \
    auto var##Held = Held::of(path);                             \
    if (!var##Held) return std::unexpected(var##Held.error());   \
    [[maybe_unused]] const Held& var = **var##Held

// Only a file on a disk is read or written: not a pipe, a console or another device. True when
// the file, opened as its own reparse point, is a plain file behind a filter's reparse point:
// it is opened again the ordinary way, so that the filter gives its data.
std::expected<bool, Error> checkOpened(HANDLE h, const Held& held, const std::string& path) {
    if (GetFileType(h) != FILE_TYPE_DISK) return std::unexpected(Error{ErrorCode::NotRegular, 0, path, "not a file on a disk"});
    // Elsewhere the system followed any link, and a folder cannot be opened this way at all.
    if (!held.noFollow()) return false;
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info))
        return std::unexpected(fromWin32(GetLastError(), path, ErrorCode::ReadFailed));
    if (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return std::unexpected(Error{ErrorCode::IsDirectory, 0, path, "is a directory"});
    if (!(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    if (isLinkTag(info.ReparseTag)) return std::unexpected(linkError(path));
    return true;
}

class WinWriteFile final : public WriteFile {
public:
    WinWriteFile(HANDLE h, std::string path) : m_h(h), m_path(std::move(path)) {}
    ~WinWriteFile() override {
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
    }
    std::expected<void, Error> write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const DWORD want = static_cast<DWORD>(std::min(bytes.size(), kChunk));
            DWORD done = 0;
            if (!::WriteFile(m_h, bytes.data(), want, &done, nullptr))
                return std::unexpected(fromWin32(GetLastError(), m_path, ErrorCode::WriteFailed));
            if (done == 0) return std::unexpected(Error{ErrorCode::ShortWrite, 0, m_path, "short write"});
            bytes.remove_prefix(done);
        }
        return {};
    }
    std::expected<void, Error> flush() override {
        // When asked for, the data reaches the disk before the rename makes it the user's file.
        if (syncOnSave() && !FlushFileBuffers(m_h))
            return std::unexpected(fromWin32(GetLastError(), m_path, ErrorCode::WriteFailed));
        return {};
    }
    std::expected<void, Error> close() override {
        HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h)) return std::unexpected(fromWin32(GetLastError(), m_path, ErrorCode::WriteFailed));
        return {};
    }

private:
    HANDLE m_h;
    std::string m_path;
};

class WinFileSystem final : public FileSystem {
public:
    std::expected<std::vector<DirEntry>, Error> list(const std::string& dir) override {
        HOLD(held, dir);
        auto wide = widePath(dir);
        if (!wide) return std::unexpected(badPath(dir));
        if (auto r = held.refuseLink(*wide, dir); !r) return std::unexpected(r.error());
        // Below an anchor, a reparse point is told as one and never examined through.
        const bool confined = beneathAnchor(dir).beneath.has_value();
        std::wstring pattern = *wide;
        if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
        std::vector<DirEntry> out;
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            const DWORD attrs = GetFileAttributesW(wide->empty() ? L"." : wide->c_str());
            // An empty drive root has not even "." and "..".
            if (err == ERROR_FILE_NOT_FOUND && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
                return out;
            if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
                return std::unexpected(Error{ErrorCode::NotDirectory, static_cast<int>(err), dir, systemWording(err)});
            Error e = fromWin32(err, dir, ErrorCode::PathNotFound);
            if (e.code == ErrorCode::NotFound) e.code = ErrorCode::PathNotFound;   // the folder itself is missing
            return std::unexpected(e);
        }
        do {
            const std::wstring_view name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            DirEntry entry;
            entry.name = codec::utf8FromWide(name);
            entry.isLink = confined && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                           isLinkTag(found.dwReserved0);
            entry.isDirectory = !entry.isLink && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            entry.size = entry.isDirectory || entry.isLink ? 0 : sizeOf(found.nFileSizeHigh, found.nFileSizeLow);
            out.push_back(std::move(entry));
        } while (FindNextFileW(h, &found));
        const DWORD err = GetLastError();
        FindClose(h);
        if (err != ERROR_NO_MORE_FILES) return std::unexpected(fromWin32(err, dir, ErrorCode::ReadFailed));
        return out;
    }

    std::expected<FileStatus, Error> stat(const std::string& path) override {
        HOLD(held, path);
        auto wide = widePath(path);
        if (!wide) return std::unexpected(badPath(path));
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data))
            return std::unexpected(fromWin32(GetLastError(), path, ErrorCode::Other));
        // The attributes are the link's own: it is not followed.
        if (held.noFollow() && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkPath(*wide))
            return std::unexpected(linkError(path));
        const bool dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return FileStatus{dir, dir ? 0 : sizeOf(data.nFileSizeHigh, data.nFileSizeLow)};
    }

    std::expected<std::string, Error> readAll(const std::string& path) override {
        return readAllAtMost(path, UINT64_MAX);
    }

    std::expected<std::string, Error> readAllAtMost(const std::string& path,
                                                    std::uint64_t maxBytes) override {
        HOLD(held, path);
        auto wide = widePath(path);
        if (!wide) return std::unexpected(badPath(path));
        // Other programs may keep the file open, even for writing: Tongdaxin does while it runs.
        auto open = [&](bool ownReparsePoint) {
            return CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                                   (ownReparsePoint ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                               nullptr);
        };
        HANDLE h = open(held.noFollow());
        if (h == INVALID_HANDLE_VALUE) return std::unexpected(accessOrFolder(GetLastError(), *wide, path, ErrorCode::ReadFailed));
        auto checked = checkOpened(h, held, path);
        if (!checked) {
            CloseHandle(h);
            return std::unexpected(checked.error());
        }
        if (*checked) {
            CloseHandle(h);
            h = open(false);
            if (h == INVALID_HANDLE_VALUE)
                return std::unexpected(accessOrFolder(GetLastError(), *wide, path, ErrorCode::ReadFailed));
        }
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h, &size)) {
            Error e = fromWin32(GetLastError(), path, ErrorCode::ReadFailed);
            CloseHandle(h);
            return std::unexpected(e);
        }
        if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
            CloseHandle(h);
            return std::unexpected(Error{ErrorCode::TooLarge, 0, path, "file too large"});
        }
        std::string data;
        data.resize(static_cast<std::size_t>(size.QuadPart));
        std::size_t got = 0;
        while (got < data.size()) {
            const DWORD want = static_cast<DWORD>(std::min(data.size() - got, kChunk));
            DWORD done = 0;
            if (!ReadFile(h, data.data() + got, want, &done, nullptr)) {
                Error e = fromWin32(GetLastError(), path, ErrorCode::ReadFailed);
                CloseHandle(h);
                return std::unexpected(e);
            }
            if (done == 0) break;
            got += done;
        }
        CloseHandle(h);
        // The file shrank while it was read: the image would be cut, so it is no image at all.
        if (got != data.size()) return std::unexpected(Error{ErrorCode::ReadFailed, 0, path, "short read"});
        return data;
    }

    std::expected<std::unique_ptr<WriteFile>, Error> openWrite(const std::string& path, bool exclusive) override {
        HOLD(held, path);
        auto wide = widePath(path);
        if (!wide) return std::unexpected(badPath(path));
        // A new file (the saves' temporary files) meets a link there as a name that is taken.
        if (!exclusive)
            if (auto r = held.refuseLink(*wide, path); !r) return std::unexpected(r.error());
        HANDLE h = CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, exclusive ? CREATE_NEW : CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | (held.noFollow() ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::unexpected(accessOrFolder(GetLastError(), *wide, path, ErrorCode::WriteFailed));
        // A file made just now by this call, in a folder reached as a real one, is a plain file
        // on the disk: no name that was there (a link, a pipe) lets CREATE_NEW succeed. Spared
        // two queries for every temporary file of a save.
        if (exclusive && held.noFollow()) return std::make_unique<WinWriteFile>(h, path);
        if (auto r = checkOpened(h, held, path); !r) {
            CloseHandle(h);
            return std::unexpected(r.error());
        }
        return std::make_unique<WinWriteFile>(h, path);
    }

    std::expected<void, Error> rename(const std::string& from, const std::string& to) override {
        // The names themselves are moved and replaced, a link's too: nothing goes through one.
        HOLD(heldFrom, from);
        HOLD(heldTo, to);
        auto wideFrom = widePath(from);
        auto wideTo = widePath(to);
        if (!wideFrom) return std::unexpected(badPath(from));
        if (!wideTo) return std::unexpected(badPath(to));
        // Replaces an existing file in one step; write-through, so the new name is on the disk
        // when the call returns.
        if (!MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD err = GetLastError();
            if (err == ERROR_ACCESS_DENIED && heldByAnother(*wideTo))
                return std::unexpected(fromWin32(ERROR_SHARING_VIOLATION, to, ErrorCode::WriteFailed));
            return std::unexpected(accessOrFolder(err, *wideTo, to, ErrorCode::WriteFailed));
        }
        return {};
    }

    std::expected<void, Error> remove(const std::string& path) override {
        HOLD(held, path);  // a file link itself is removed, never what it points to
        auto wide = widePath(path);
        if (!wide) return std::unexpected(badPath(path));
        if (!DeleteFileW(wide->c_str())) return std::unexpected(accessOrFolder(GetLastError(), *wide, path, ErrorCode::Other));
        return {};
    }

    // The new file keeps the permissions it inherits from the folder. A read-only mark is the
    // user's wish that the file stay as it is, which a rename over it would quietly drop.
    std::expected<void, Error> keepPermissions(const std::string& existing,
                                               const std::string& replacement) override {
        (void)replacement;
        HOLD(held, existing);
        auto wide = widePath(existing);
        if (!wide) return std::unexpected(badPath(existing));
        const DWORD attrs = GetFileAttributesW(wide->c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES)
            return std::unexpected(fromWin32(GetLastError(), existing, ErrorCode::Other));
        if (held.noFollow() && isReparse(attrs) && isLinkPath(*wide)) return {};  // replaced, nothing kept of it
        if ((attrs & FILE_ATTRIBUTE_READONLY) && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
            return std::unexpected(Error{ErrorCode::ReadOnly, static_cast<int>(ERROR_ACCESS_DENIED),
                                         existing, "read-only"});
        return {};
    }

    std::expected<void, Error> link(const std::string& existing, const std::string& newName) override {
        HOLD(heldExisting, existing);
        HOLD(heldNew, newName);
        auto wideExisting = widePath(existing);
        auto wideNew = widePath(newName);
        if (!wideExisting) return std::unexpected(badPath(existing));
        if (!wideNew) return std::unexpected(badPath(newName));
        // A second name for a link would be a link: refused like any other use of it.
        if (auto r = heldExisting.refuseLink(*wideExisting, existing); !r) return r;
        // NTFS only; FAT, exFAT and many shares answer ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED.
        if (!CreateHardLinkW(wideNew->c_str(), wideExisting->c_str(), nullptr))
            return std::unexpected(fromWin32(GetLastError(), newName, ErrorCode::WriteFailed));
        return {};
    }

    std::expected<void, Error> makeDirectory(const std::string& path) override {
        HOLD(held, path);
        auto wide = widePath(path);
        if (!wide) return std::unexpected(badPath(path));
        if (!CreateDirectoryW(wide->c_str(), nullptr))
            return std::unexpected(fromWin32(GetLastError(), path, ErrorCode::WriteFailed));
        return {};
    }

    std::expected<void, Error> removeDirectory(const std::string& path) override {
        HOLD(held, path);  // a folder link itself is removed, never entered
        auto wide = widePath(path);
        if (!wide) return std::unexpected(badPath(path));
        if (!RemoveDirectoryW(wide->c_str())) return std::unexpected(fromWin32(GetLastError(), path, ErrorCode::Other));
        return {};
    }

    bool caseSensitive() const override { return false; }
};

#undef HOLD

}  // namespace

namespace detail {
// Windows reaches the parts by path, each folder on the way held while a call runs.
int openAnchorFolder(const std::string&) { return -1; }
void closeAnchorFolder(int) {}
}  // namespace detail

FileSystem& systemFileSystem() {
    static WinFileSystem fs;
    return fs;
}

std::string_view separator() { return "\\"; }

}  // namespace io
