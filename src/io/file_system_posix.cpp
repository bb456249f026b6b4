#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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
        default: e.code = fallback; break;
    }
    return e;
}

// A missing file is NotFound; a missing folder on the way is PathNotFound.
Error missingOrOther(int err, const std::string& path, ErrorCode fallback) {
    Error e = fromErrno(err, path, fallback);
    if (err == ENOENT) {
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

class PosixFileSystem final : public FileSystem {
public:
    std::expected<std::vector<DirEntry>, Error> list(const std::string& dir) override {
        DIR* d = ::opendir(dir.c_str());
        if (!d) return std::unexpected(fromErrno(errno, dir, ErrorCode::PathNotFound));
        std::vector<DirEntry> out;
        int dfd = ::dirfd(d);
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            DirEntry entry;
            entry.name = std::string(name);
            struct stat st {};
            // Follows symbolic links, as opening the entry would.
            if (::fstatat(dfd, e->d_name, &st, 0) == 0) {
                entry.isDirectory = S_ISDIR(st.st_mode);
                entry.size = entry.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
            }
            out.push_back(std::move(entry));
        }
        ::closedir(d);
        return out;
    }

    std::expected<std::vector<std::string>, Error> listNames(const std::string& dir) override {
        DIR* d = ::opendir(dir.c_str());
        if (!d) return std::unexpected(fromErrno(errno, dir, ErrorCode::PathNotFound));
        std::vector<std::string> out;
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name != "." && name != "..") out.emplace_back(name);
        }
        ::closedir(d);
        return out;
    }

    std::expected<FileStatus, Error> stat(const std::string& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::unexpected(missingOrOther(errno, path, ErrorCode::Other));
        return FileStatus{S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size)};
    }

    std::expected<std::string, Error> readAll(const std::string& path) override {
        return readAllAtMost(path, UINT64_MAX);
    }

    std::expected<std::string, Error> readAllAtMost(const std::string& path,
                                                    std::uint64_t maxBytes) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(missingOrOther(errno, path, ErrorCode::ReadFailed));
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
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
        int fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0) return std::unexpected(missingOrOther(errno, path, ErrorCode::WriteFailed));
        return std::make_unique<PosixWriteFile>(fd, path);
    }

    std::expected<void, Error> rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(fromErrno(errno, to, ErrorCode::WriteFailed));
        return {};
    }

    std::expected<void, Error> remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0) return std::unexpected(missingOrOther(errno, path, ErrorCode::Other));
        return {};
    }

    std::expected<void, Error> keepPermissions(const std::string& existing,
                                               const std::string& replacement) override {
        struct stat st {};
        if (::stat(existing.c_str(), &st) != 0)
            return std::unexpected(missingOrOther(errno, existing, ErrorCode::Other));
        if (::chmod(replacement.c_str(), st.st_mode & 07777) != 0)
            return std::unexpected(fromErrno(errno, replacement, ErrorCode::WriteFailed));
        return {};
    }

    std::expected<void, Error> link(const std::string& existing, const std::string& newName) override {
        if (::link(existing.c_str(), newName.c_str()) != 0)
            return std::unexpected(missingOrOther(errno, newName, ErrorCode::WriteFailed));
        return {};
    }

    std::expected<void, Error> makeDirectory(const std::string& path) override {
        if (::mkdir(path.c_str(), 0777) != 0) return std::unexpected(missingOrOther(errno, path, ErrorCode::WriteFailed));
        return {};
    }

    std::expected<void, Error> removeDirectory(const std::string& path) override {
        if (::rmdir(path.c_str()) != 0) return std::unexpected(missingOrOther(errno, path, ErrorCode::Other));
        return {};
    }

    bool caseSensitive() const override { return true; }
};

}  // namespace

FileSystem& systemFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

std::string_view separator() { return "/"; }

}  // namespace io
