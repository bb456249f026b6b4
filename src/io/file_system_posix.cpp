#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "io/beneath.h"
#include "io/file_system.h"

namespace io {
namespace {

Error fromErrno(int err, const std::string& path, ErrorCode fallback) {
    Error e;
    e.systemCode = err;
    e.path = path;
    e.detail = std::strerror(err);
    switch (err) {
        case ENOENT: e.code = fallback == ErrorCode::PathNotFound ? ErrorCode::PathNotFound : ErrorCode::NotFound; break;
        case ENOTDIR: e.code = ErrorCode::PathNotFound; break;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
        case EBUSY: e.code = ErrorCode::AccessDenied; break;
        case EISDIR: e.code = ErrorCode::IsDirectory; break;
        case ENOSPC:
        case EDQUOT: e.code = ErrorCode::DiskFull; break;
        case EEXIST: e.code = ErrorCode::AlreadyExists; break;
        case ENAMETOOLONG: e.code = ErrorCode::NameTooLong; break;
        case ENXIO: e.code = ErrorCode::NotRegular; break;  // a pipe without reader, a device
        default: e.code = fallback; break;
    }
    return e;
}

// A missing file is NotFound; a missing folder on the way is PathNotFound.
Error missingOrOther(int err, const std::string& path, ErrorCode fallback, bool confined = false) {
    Error e = fromErrno(err, path, fallback);
    // Below an anchor the folder holding the last part was opened, so it exists.
    if (err == ENOENT && confined) {
        e.code = ErrorCode::NotFound;
    } else if (err == ENOENT) {
        auto slash = path.find_last_of('/');
        std::string parent = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) e.code = ErrorCode::PathNotFound;
        else e.code = ErrorCode::NotFound;
    }
    return e;
}

class PosixWriteFile final : public WriteFile {
public:
    PosixWriteFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~PosixWriteFile() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    std::expected<void, Error> write(std::string_view bytes) override {
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            ssize_t n = ::write(m_fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(fromErrno(errno, m_path, ErrorCode::WriteFailed));
            }
            if (n == 0) return std::unexpected(Error{ErrorCode::ShortWrite, 0, m_path, "short write"});
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return {};
    }
    std::expected<void, Error> flush() override {
        // The data reaches the disk before the rename makes it the user's file.
        if (syncOnSave()) {
            if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
                return std::unexpected(fromErrno(errno, m_path, ErrorCode::WriteFailed));
            return {};
        }
#ifdef __linux__
        // A rename over an existing file makes ext4 start writing the new file at once, under
        // the folder's lock; started here, that work overlaps between saves. Only a hint.
        (void)::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        return {};
    }
    std::expected<void, Error> close() override {
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) return std::unexpected(fromErrno(errno, m_path, ErrorCode::WriteFailed));
        return {};
    }

private:
    int m_fd;
    std::string m_path;
};

// A path as the calls below take it: the folder that holds its last part, opened part by part
// from the anchor without following a link when the path lies below one (io/beneath.h), and
// the last part's name. Outside every anchor the folder is the working folder and the name the
// whole path, followed as the system follows it.
class Place {
public:
    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
        if (m_fd >= 0 && m_owned) ::close(m_fd);
    }
    [[nodiscard]] int dir() const { return m_fd >= 0 ? m_fd : AT_FDCWD; }
    [[nodiscard]] const char* name() const { return m_name.c_str(); }
    [[nodiscard]] bool confined() const { return m_confined; }
    // The last part itself is the anchor: it may be a link.
    [[nodiscard]] bool isAnchor() const { return m_isAnchor; }

    static std::expected<std::unique_ptr<Place>, Error> of(const std::string& path, ErrorCode fallback) {
        auto p = std::make_unique<Place>();
        const BeneathLookup found = beneathAnchor(path);
        if (!found.beneath) {
            p->m_name = path;
            return p;
        }
        if (found.escapes)
            return std::unexpected(Error{ErrorCode::Other, 0, path, "\"..\" below the folder"});
        const Beneath& b = *found.beneath;
        p->m_confined = true;
        if (b.parts.empty()) {
            p->m_isAnchor = true;
            p->m_name = b.anchor;
            return p;
        }
        // The anchor is followed wherever it leads (it was opened when it was named); each part
        // below it is not.
        p->m_anchorFolder = b.anchorFolder;
        const int held = b.anchorFolder ? *b.anchorFolder : -1;
        int fd = held >= 0 ? held : ::open(b.anchor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return std::unexpected(missingOrOther(errno, b.anchor, ErrorCode::PathNotFound));
        bool owned = held < 0;
        std::string at = b.anchor;
        for (std::size_t i = 0; i + 1 < b.parts.size(); ++i) {
            at += '/';
            at += b.parts[i];
            const int next = ::openat(fd, b.parts[i].c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            const int err = errno;
            if (next < 0) {
                Error e = partError(fd, b.parts[i].c_str(), err, at, fallback);
                if (owned) ::close(fd);
                return std::unexpected(e);
            }
            if (owned) ::close(fd);
            fd = next;
            owned = true;
        }
        p->m_fd = fd;
        p->m_owned = owned;
        p->m_name = b.parts.back();
        return p;
    }

    // Why opening a part failed: a link (ELOOP, or EMLINK on some systems, for O_NOFOLLOW),
    // something that is no folder, or the system's own reason.
    static Error partError(int dirFd, const char* name, int err, const std::string& at, ErrorCode fallback) {
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return Error{ErrorCode::IsLink, err, at, "a link, not followed"};
        if (err == ENOTDIR || err == ENOENT) return fromErrno(ENOENT, at, ErrorCode::PathNotFound);
        if (err == ENXIO) return Error{ErrorCode::NotRegular, err, at, "not a regular file"};
        return fromErrno(err, at, fallback);
    }

    [[nodiscard]] Error error(int err, const std::string& path, ErrorCode fallback) const {
        if (m_confined && !m_isAnchor && (err == ELOOP || err == EMLINK || err == ENOTDIR || err == ENXIO))
            return partError(dir(), name(), err, path, fallback);
        return missingOrOther(err, path, fallback, m_confined && !m_isAnchor);
    }

private:
    int m_fd = -1;
    bool m_owned = false;                      // else the anchor's own, held open below
    std::shared_ptr<const int> m_anchorFolder;
    std::string m_name;
    bool m_confined = false, m_isAnchor = false;
};

// A link below an anchor is refused before a call that would act on what it points to.
std::expected<void, Error> refuseLink(const Place& p, const std::string& path) {
    if (!p.confined() || p.isAnchor()) return {};
    struct stat st {};
    if (::fstatat(p.dir(), p.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return std::unexpected(Error{ErrorCode::IsLink, ELOOP, path, "a link, not followed"});
    return {};
}

#define PLACE(var, path, fallback)                         \
    auto var##Found = Place::of(path, fallback);           \
    if (!var##Found) return std::unexpected(var##Found.error()); \
    const Place& var = **var##Found

class PosixFileSystem final : public FileSystem {
public:
    std::expected<std::vector<DirEntry>, Error> list(const std::string& dir) override {
        bool confined = false;
        auto opened = openFolder(dir, &confined);
        if (!opened) return std::unexpected(opened.error());
        DIR* d = *opened;
        const int dfd = ::dirfd(d);
        std::vector<DirEntry> out;
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            DirEntry entry;
            entry.name = std::string(name);
            struct stat st {};
            // Below an anchor a link is told as one and never examined through; elsewhere links
            // are followed, as opening the entry would.
            if (::fstatat(dfd, e->d_name, &st, confined ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
                entry.isLink = S_ISLNK(st.st_mode);
                entry.isDirectory = S_ISDIR(st.st_mode);
                entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
            }
            out.push_back(std::move(entry));
        }
        ::closedir(d);
        return out;
    }

    std::expected<std::vector<std::string>, Error> listNames(const std::string& dir) override {
        auto opened = openFolder(dir, nullptr);
        if (!opened) return std::unexpected(opened.error());
        DIR* d = *opened;
        std::vector<std::string> out;
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name != "." && name != "..") out.emplace_back(name);
        }
        ::closedir(d);
        return out;
    }

    std::expected<FileStatus, Error> stat(const std::string& path) override {
        PLACE(p, path, ErrorCode::Other);
        struct stat st {};
        const bool noFollow = p.confined() && !p.isAnchor();
        if (::fstatat(p.dir(), p.name(), &st, noFollow ? AT_SYMLINK_NOFOLLOW : 0) != 0)
            return std::unexpected(p.error(errno, path, ErrorCode::Other));
        if (S_ISLNK(st.st_mode)) return std::unexpected(Error{ErrorCode::IsLink, ELOOP, path, "a link, not followed"});
        return FileStatus{S_ISDIR(st.st_mode), S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0};
    }

    std::expected<std::string, Error> readAll(const std::string& path) override {
        return readAllAtMost(path, UINT64_MAX);
    }

    std::expected<std::string, Error> readAllAtMost(const std::string& path,
                                                    std::uint64_t maxBytes) override {
        int fd = -1;
        {
            PLACE(p, path, ErrorCode::ReadFailed);
            // Without blocking: a named pipe would otherwise wait here for a writer forever.
            fd = ::openat(p.dir(), p.name(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                              (p.confined() && !p.isAnchor() ? O_NOFOLLOW : 0));
            if (fd < 0) return std::unexpected(p.error(errno, path, ErrorCode::ReadFailed));
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            Error e = fromErrno(errno, path, ErrorCode::ReadFailed);
            ::close(fd);
            return std::unexpected(e);
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            return std::unexpected(Error{ErrorCode::IsDirectory, EISDIR, path, "is a directory"});
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            return std::unexpected(Error{ErrorCode::NotRegular, 0, path, "not a regular file"});
        }
        if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
            ::close(fd);
            return std::unexpected(Error{ErrorCode::TooLarge, 0, path, "file too large"});
        }
        std::string data;
        std::size_t got = 0;
        int readErrno = 0;
        // No zero-fill: the read writes every byte that is kept.
        data.resize_and_overwrite(static_cast<std::size_t>(st.st_size), [&](char* buf, std::size_t size) {
            while (got < size) {
                ssize_t n = ::read(fd, buf + got, size - got);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    readErrno = errno;
                    break;
                }
                if (n == 0) break;
                got += static_cast<std::size_t>(n);
            }
            return got;
        });
        ::close(fd);
        if (readErrno) return std::unexpected(fromErrno(readErrno, path, ErrorCode::ReadFailed));
        if (got != static_cast<std::size_t>(st.st_size))
            return std::unexpected(Error{ErrorCode::ReadFailed, 0, path, "short read"});
        return data;
    }

    std::expected<std::unique_ptr<WriteFile>, Error> openWrite(const std::string& path, bool exclusive) override {
        PLACE(p, path, ErrorCode::WriteFailed);
        const bool noFollow = p.confined() && !p.isAnchor();
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (exclusive ? O_EXCL : 0) |
                    (noFollow ? O_NOFOLLOW : 0);
        int fd = ::openat(p.dir(), p.name(), flags, 0666);
        if (fd < 0) return std::unexpected(p.error(errno, path, ErrorCode::WriteFailed));
        // Only a regular file is written (and only then emptied).
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return std::unexpected(Error{ErrorCode::NotRegular, 0, path, "not a regular file"});
        }
        if (!exclusive && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
            Error e = fromErrno(errno, path, ErrorCode::WriteFailed);
            ::close(fd);
            return std::unexpected(e);
        }
        return std::make_unique<PosixWriteFile>(fd, path);
    }

    std::expected<void, Error> rename(const std::string& from, const std::string& to) override {
        PLACE(a, from, ErrorCode::WriteFailed);
        PLACE(b, to, ErrorCode::WriteFailed);
        // The name `to` itself is replaced, a link there too: nothing is written through it.
        if (::renameat(a.dir(), a.name(), b.dir(), b.name()) != 0)
            return std::unexpected(fromErrno(errno, to, ErrorCode::WriteFailed));
        return {};
    }

    std::expected<void, Error> remove(const std::string& path) override {
        PLACE(p, path, ErrorCode::Other);
        // Removes a link itself, never what it points to.
        if (::unlinkat(p.dir(), p.name(), 0) != 0) return std::unexpected(p.error(errno, path, ErrorCode::Other));
        return {};
    }

    std::expected<void, Error> keepPermissions(const std::string& existing,
                                               const std::string& replacement) override {
        PLACE(e, existing, ErrorCode::Other);
        struct stat st {};
        const bool noFollow = e.confined() && !e.isAnchor();
        if (::fstatat(e.dir(), e.name(), &st, noFollow ? AT_SYMLINK_NOFOLLOW : 0) != 0)
            return std::unexpected(e.error(errno, existing, ErrorCode::Other));
        if (!S_ISREG(st.st_mode)) return {};  // a link there is replaced, keeping nothing of it
        PLACE(r, replacement, ErrorCode::WriteFailed);
        const int fd = ::openat(r.dir(), r.name(),
                                O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                                    (r.confined() && !r.isAnchor() ? O_NOFOLLOW : 0));
        if (fd < 0) return std::unexpected(r.error(errno, replacement, ErrorCode::WriteFailed));
        const int rc = ::fchmod(fd, st.st_mode & 07777);
        const int err = errno;
        ::close(fd);
        if (rc != 0) return std::unexpected(fromErrno(err, replacement, ErrorCode::WriteFailed));
        return {};
    }

    std::expected<void, Error> link(const std::string& existing, const std::string& newName) override {
        PLACE(a, existing, ErrorCode::WriteFailed);
        PLACE(b, newName, ErrorCode::WriteFailed);
        // A second name for a link would be a link: refused like any other use of it.
        if (auto r = refuseLink(a, existing); !r) return r;
        if (::linkat(a.dir(), a.name(), b.dir(), b.name(), 0) != 0)
            return std::unexpected(fromErrno(errno, newName, ErrorCode::WriteFailed));
        return {};
    }

    std::expected<void, Error> makeDirectory(const std::string& path) override {
        PLACE(p, path, ErrorCode::WriteFailed);
        if (::mkdirat(p.dir(), p.name(), 0777) != 0) return std::unexpected(p.error(errno, path, ErrorCode::WriteFailed));
        return {};
    }

    std::expected<void, Error> removeDirectory(const std::string& path) override {
        PLACE(p, path, ErrorCode::Other);
        if (::unlinkat(p.dir(), p.name(), AT_REMOVEDIR) != 0)
            return std::unexpected(p.error(errno, path, ErrorCode::Other));
        return {};
    }

    bool caseSensitive() const override { return true; }

private:
    // A folder for reading its entries, the folder itself not followed below an anchor.
    static std::expected<DIR*, Error> openFolder(const std::string& dir, bool* confined) {
        int dfd = -1;
        {
            PLACE(p, dir, ErrorCode::PathNotFound);
            if (confined) *confined = p.confined();
            dfd = ::openat(p.dir(), p.name(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK |
                               (p.confined() && !p.isAnchor() ? O_NOFOLLOW : 0));
            if (dfd < 0) return std::unexpected(p.error(errno, dir, ErrorCode::PathNotFound));
        }
        DIR* d = ::fdopendir(dfd);
        if (!d) {
            Error e = fromErrno(errno, dir, ErrorCode::PathNotFound);
            ::close(dfd);
            return std::unexpected(e);
        }
        return d;
    }
};

#undef PLACE

}  // namespace

namespace detail {
int openAnchorFolder(const std::string& anchor) {
    return ::open(anchor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
}
void closeAnchorFolder(int folder) {
    if (folder >= 0) ::close(folder);
}
}  // namespace detail

FileSystem& systemFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

std::string_view separator() { return "/"; }

}  // namespace io
