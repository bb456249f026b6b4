#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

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

}  // namespace

LockTry tryLock(const std::string& path) {
    LockTry t;
    // The backup folder itself not followed either (only the Dazhihui folder before it may be a
    // link), and the lock file opened in the folder that was checked.
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (dirFd < 0) {
        t.error = dir + ": " + std::strerror(errno);
        return t;
    }
    const int fd = ::openat(dirFd, path.c_str() + (slash == std::string::npos ? 0 : slash + 1),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    ::close(dirFd);
    if (fd < 0) {
        t.error = path + ": " + std::strerror(errno);
        return t;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &fl) == 0) {
        writeHolder(fd);
        t.outcome = RunLock::Outcome::Acquired;
        t.impl = std::make_unique<RunLock::Impl>();
        t.impl->fd = fd;
        return t;
    }
    const int e = errno;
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
        writeHolder(fd);
        t.outcome = RunLock::Outcome::Acquired;
        t.impl = std::make_unique<RunLock::Impl>();
        t.impl->fd = fd;
        t.impl->byProcessId = true;
        return t;
    }
    t.error = path + ": " + std::strerror(e);
    ::close(fd);
    return t;
}

void releaseLock(RunLock::Impl& impl) {
    if (impl.fd < 0) return;
    // Cleared first, so no later run takes a live id for ours; the close lets the lock go.
    (void)!::ftruncate(impl.fd, 0);
    ::close(impl.fd);
    impl.fd = -1;
}

}  // namespace syncplan
