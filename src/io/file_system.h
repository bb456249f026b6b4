#pragma once
// The thin seam through which every file access of the core goes, so that tests can make any
// single call fail. Paths are UTF-8; the Windows implementation converts them to UTF-16.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace io {

enum class ErrorCode {
    NotFound,      // the file does not exist
    PathNotFound,  // a folder on the way does not exist
    AccessDenied,  // permissions
    HeldOpen,      // another program holds the file open and does not let it be replaced now
    IsDirectory,   // a folder where a file was expected
    NotDirectory,
    DiskFull,
    ReadFailed,
    WriteFailed,
    ShortWrite,
    TooLarge,  // longer than the caller takes
    ReadOnly,  // a file marked read-only, which a replace would not honour
    AlreadyExists,   // a new name that is taken
    IsLink,       // a link or reparse point below an anchor (io/beneath.h): not followed
    NotRegular,   // a named pipe, a device or a socket where a file was expected
    NameTooLong,  // longer than the system takes: trying again never helps
    Other,
};

struct Error {
    ErrorCode code = ErrorCode::Other;
    int systemCode = 0;       // errno or GetLastError(), for the detail
    std::string path;         // the file or folder the call was about
    std::string detail;       // the system's own wording, when it has one
};

// The number and Chinese wording that the operation log shows for an error.
[[nodiscard]] int errorNumber(const Error& e);
[[nodiscard]] std::string errorText(const Error& e);

struct DirEntry {
    std::string name;         // the name only, as the file system spells it
    bool isDirectory = false;
    std::uint64_t size = 0;   // file length; 0 for folders
    // A link or reparse point below an anchor (io/beneath.h), told apart and never followed:
    // neither a folder nor a file of the listing.
    bool isLink = false;
};

struct FileStatus {
    bool isDirectory = false;
    std::uint64_t size = 0;
};

class WriteFile {
public:
    virtual ~WriteFile() = default;
    [[nodiscard]] virtual std::expected<void, Error> write(std::string_view bytes) = 0;
    [[nodiscard]] virtual std::expected<void, Error> flush() = 0;
    [[nodiscard]] virtual std::expected<void, Error> close() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Entries of a folder, without "." and "..", in the order the system gives them.
    [[nodiscard]] virtual std::expected<std::vector<DirEntry>, Error> list(const std::string& dir) = 0;
    // The names alone (no sizes or kinds, which a system may have to look up one by one).
    [[nodiscard]] virtual std::expected<std::vector<std::string>, Error> listNames(const std::string& dir) {
        auto entries = list(dir);
        if (!entries) return std::unexpected(entries.error());
        std::vector<std::string> names;
        names.reserve(entries->size());
        for (auto& e : *entries) names.push_back(std::move(e.name));
        return names;
    }
    [[nodiscard]] virtual std::expected<FileStatus, Error> stat(const std::string& path) = 0;
    // Opens, reads whole and closes. A short read is an error. Only a regular file is read,
    // opened so that it cannot block (a named pipe or a device: NotRegular).
    [[nodiscard]] virtual std::expected<std::string, Error> readAll(const std::string& path) = 0;
    // The same, but a file longer than maxBytes is not read: TooLarge.
    [[nodiscard]] virtual std::expected<std::string, Error> readAllAtMost(const std::string& path,
                                                                          std::uint64_t maxBytes);
    // Creates (or truncates) a file for writing. `exclusive` fails when it exists already.
    [[nodiscard]] virtual std::expected<std::unique_ptr<WriteFile>, Error> openWrite(
        const std::string& path, bool exclusive) = 0;
    // Replaces `to` by `from` in one step (the old `to`, if any, vanishes only when it succeeds).
    [[nodiscard]] virtual std::expected<void, Error> rename(const std::string& from, const std::string& to) = 0;
    [[nodiscard]] virtual std::expected<void, Error> remove(const std::string& path) = 0;
    // Before `replacement` is renamed over the file `existing`: gives it that file's permission
    // bits (POSIX), or fails with ReadOnly when that file is marked read-only (Windows, where
    // the new file takes the folder's inherited permissions). NotFound when there is no file.
    [[nodiscard]] virtual std::expected<void, Error> keepPermissions(
        const std::string& existing, const std::string& replacement) {
        (void)existing, (void)replacement;
        return {};
    }
    // A second name for an existing file (a hard link), on the same disk: no bytes are copied.
    // Fails where the file system has none (FAT, exFAT, some network shares).
    [[nodiscard]] virtual std::expected<void, Error> link(const std::string& existing, const std::string& newName) = 0;
    // One new folder; AlreadyExists when the name is taken.
    [[nodiscard]] virtual std::expected<void, Error> makeDirectory(const std::string& path) = 0;
    // An empty folder (on Windows also a folder link, never what it points to).
    [[nodiscard]] virtual std::expected<void, Error> removeDirectory(const std::string& path) = 0;
    // Whether names differ only in letter case are the same file (Windows: yes).
    [[nodiscard]] virtual bool caseSensitive() const = 0;
};

// Whether WriteFile::flush forces the data onto the disk (fsync / FlushFileBuffers) before a save
// renames it over the old file. Off by default: the rename alone already keeps the old file
// whole on any failure of the program, and forcing costs a disk round trip per stock file.
void setSyncOnSave(bool on);
[[nodiscard]] bool syncOnSave();

// The real file system of this platform.
[[nodiscard]] FileSystem& systemFileSystem();

// The platform's path separator, "\\" on Windows and "/" elsewhere.
[[nodiscard]] std::string_view separator();

// A name or path as it may be shown on one line (codec::printable): a crafted name can neither
// make a line of its own, move the cursor nor reorder what is shown.
[[nodiscard]] std::string printableName(std::string_view name);

// "Exists and is a file": false for a folder, a missing path or one that cannot be examined.
[[nodiscard]] bool FileExists(FileSystem& fs, const std::string& path);

}  // namespace io
