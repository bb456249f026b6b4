/*
 * Takes file stamps with lstat and fstatat. stampFile resolves the whole path, while
 * FolderStamper::stamp keeps up to two folders open and looks up just the last name in them,
 * falling back to stampFile when it has no folder to open. Both end in stampOf, which turns the
 * call's result into a stamp.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sync/stamp.h"

namespace syncplan {

namespace {

std::int64_t ns(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::optional<FileStamp> stampOf(int result, const struct stat& st) {
    if (result != 0) {
        // errno is still that of the caller's lstat or fstatat, so no other call may come between
        // the two.
        if (errno == ENOENT || errno == ENOTDIR) return FileStamp{};
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    FileStamp s;
    s.exists = true;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modifiedNs = ns(st.st_mtim);
    s.changedNs = ns(st.st_ctim);
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.file = static_cast<std::uint64_t>(st.st_ino);
    return s;
}

}  // namespace

std::optional<FileStamp> stampFile(const std::string& path) {
    struct stat st {};
    const int r = ::lstat(path.c_str(), &st);
    return stampOf(r, st);
}

// fstatat is one call per file already: nothing to list.
struct FolderListings::Impl {};
FolderListings::FolderListings(std::int64_t (*)()) {}
FolderListings::~FolderListings() = default;

FolderStamper::~FolderStamper() {
    (void)m_listings;
    for (Folder& f : m_folders)
        if (f.handle >= 0) ::close(f.handle);
}

std::optional<FileStamp> FolderStamper::stamp(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return stampFile(path);
    const std::string_view dir(path.data(), slash);
    Folder* folder = nullptr;
    for (Folder& f : m_folders)
        if (f.handle >= 0 && f.path == dir) folder = &f;
    if (!folder) {
        const int fd = ::open(std::string(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // For "/a.txt" the folder part is empty, open fails, and the full path is looked at
        // instead.
        if (fd < 0) return stampFile(path);
        // The two slots are filled in turn, so a third folder closes the one opened first.
        folder = &m_folders[m_next++ % 2];
        if (folder->handle >= 0) ::close(folder->handle);
        folder->path = std::string(dir);
        folder->handle = fd;
    }
    struct stat st {};
    const int r = ::fstatat(folder->handle, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW);
    return stampOf(r, st);
}

}  // namespace syncplan
