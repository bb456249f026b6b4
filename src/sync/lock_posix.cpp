#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "io/file_system.h"
#include "io/temporaries.h"
#include "sync/lock_impl.h"

namespace syncplan {

namespace {

std::uint64_t holderOf(int fd) {
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    std::uint64_t pid = 0;
    if (n > 0) std::from_chars(buf, buf + n, pid);
    return pid;
}

void writeHolder(int fd) {
    const std::string text = std::to_string(io::currentProcessId()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, text.data(), text.size(), 0);
}

// What went wrong, in the words the rest of the program uses for it.
std::string reasonOf(int e, const std::string& path = {}) {
    io::ErrorCode code = io::ErrorCode::Other;
    switch (e) {
        case EACCES:
        case EPERM: code = io::ErrorCode::AccessDenied; break;
        case ENOENT: code = io::ErrorCode::PathNotFound; break;
        case ENOTDIR: code = io::ErrorCode::NotDirectory; break;
        case EISDIR: code = io::ErrorCode::IsDirectory; break;
        case ELOOP: code = io::ErrorCode::IsLink; break;
        case ENXIO:
        case EOPNOTSUPP: code = io::ErrorCode::NotRegular; break;
        case ENAMETOOLONG: code = io::ErrorCode::NameTooLong; break;
        case EROFS: code = io::ErrorCode::ReadOnly; break;
        case ENOSPC:
        case EDQUOT: code = io::ErrorCode::DiskFull; break;
        default: break;
    }
    std::string text = io::errorText(io::Error{code, e, path, {}});
    if (code == io::ErrorCode::Other) text += " (" + std::string(std::strerror(e)) + ")";
    return text;
}

// The backup folder and the lock file in it are shared as the Dazhihui folder is: whoever may
// write there may take the lock and keep backups (its group, its group and other write bits,
// and its set-group-id and sticky bits on the folder; never more). Only what this user owns is
// changed, and a change the system refuses leaves the file as it is.
void shareAsTheFolder(int dirFd, int fd) {
    struct stat parent {}, dir {}, file {};
    if (::fstatat(dirFd, "..", &parent, 0) != 0 || ::fstat(dirFd, &dir) != 0 || ::fstat(fd, &file) != 0) return;
    const mode_t writers = parent.st_mode & (S_IWGRP | S_IWOTH);
    if (writers == 0) return;
    const auto share = [&](int target, const struct stat& st, mode_t wanted) {
        if (st.st_uid != ::geteuid()) return;
        if ((writers & S_IWGRP) && st.st_gid != parent.st_gid) (void)!::fchown(target, static_cast<uid_t>(-1), parent.st_gid);
        if ((st.st_mode & wanted) != wanted) (void)!::fchmod(target, (st.st_mode & 07777) | wanted);
    };
    const mode_t groupDir = (writers & S_IWGRP) ? S_IRWXG : 0, otherDir = (writers & S_IWOTH) ? S_IRWXO : 0;
    share(dirFd, dir, groupDir | otherDir | (parent.st_mode & (S_ISGID | S_ISVTX)));
    share(fd, file, ((writers & S_IWGRP) ? S_IRGRP | S_IWGRP : 0) | ((writers & S_IWOTH) ? S_IROTH | S_IWOTH : 0));
}

}  // namespace

LockTry tryLock(const std::string& path, RunLock::Use use) {
    LockTry t;
    const bool lookOnly = use == RunLock::Use::LookOnly;
    // The backup folder itself not followed either (only the Dazhihui folder before it may be a
    // link), and the lock file opened in the folder that was checked.
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (dirFd < 0) {
        t.missing = lookOnly && errno == ENOENT;
        t.error = reasonOf(errno, dir);
        return t;
    }
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    // A dry run opens an existing file to read it and makes none; a run makes it or opens it.
    int fd = ::openat(dirFd, name, lookOnly ? O_RDONLY | kFlags : O_RDWR | O_CREAT | kFlags, 0644);
    int e = errno;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        // A folder, a pipe or a device in its place is no lock file of ours.
        ::close(fd);
        fd = -1;
        e = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    }
    if (fd >= 0 && !lookOnly) shareAsTheFolder(dirFd, fd);
    ::close(dirFd);
    if (fd < 0) {
        t.missing = lookOnly && e == ENOENT;
        t.error = reasonOf(e);
        return t;
    }
    const auto acquired = [&](bool byProcessId) {
        if (!lookOnly) writeHolder(fd);
        t.outcome = RunLock::Outcome::Acquired;
        t.impl = std::make_unique<RunLock::Impl>();
        t.impl->fd = fd;
        t.impl->byProcessId = byProcessId;
        t.impl->shared = lookOnly;
        return std::move(t);
    };
    struct flock fl {};
    fl.l_type = lookOnly ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &fl) == 0) return acquired(false);
    e = errno;
    if (e == EAGAIN || e == EACCES) {
        t.outcome = RunLock::Outcome::Busy;
        t.holder = holderOf(fd);
        ::close(fd);
        return t;
    }
    if (e == ENOLCK || e == EOPNOTSUPP || e == ENOSYS || e == EINVAL) {
        // No locks on this file system: the process id in the file decides.
        const std::uint64_t holder = holderOf(fd);
        if (holder != 0 && holder != io::currentProcessId() && io::isOurProcessRunning(holder)) {
            t.outcome = RunLock::Outcome::Busy;
            t.holder = holder;
            ::close(fd);
            return t;
        }
        return acquired(true);
    }
    t.error = reasonOf(e);
    ::close(fd);
    return t;
}

void releaseLock(RunLock::Impl& impl) {
    if (impl.fd < 0) return;
    // Cleared first (a dry run wrote nothing there), so no later run takes a live id for ours; the close lets the lock go.
    if (!impl.shared) (void)!::ftruncate(impl.fd, 0);
    ::close(impl.fd);
    impl.fd = -1;
}

}  // namespace syncplan
