/*
 * Sleeps for ChangeWatch on POSIX systems, in one poll() over a wake pipe and, on Linux, an
 * inotify descriptor. startNotification lists the folders and their parents in `watched`, and
 * waitForEvent matches each event to that list by watch descriptor. A folder that goes away has
 * its descriptor set to -1, and addMissing tries it again after each batch of events. Without
 * inotify just the pipe is waited on, and the caller polls the files.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sync/watch_impl.h"

#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace syncplan {

void openWake(ChangeWatch::Impl& impl) {
    if (::pipe(impl.wake) != 0) {
        // With no pipe, waitForEvent cuts an endless wait into slices of 100 ms.
        impl.wake[0] = impl.wake[1] = -1;
        return;
    }
    // Non-blocking at both ends: a signal handler must not hang on a full pipe, and drain() relies
    // on read failing once the pipe is empty.
    for (int fd : impl.wake) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

void closeWake(ChangeWatch::Impl& impl) {
    for (int& fd : impl.wake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// The byte stays in the pipe until read, so a wake sent before the wait begins is not lost.
void wakeWait(ChangeWatch::Impl& impl) {
    // A full pipe already wakes the wait.
    if (impl.wake[1] >= 0) (void)!::write(impl.wake[1], "w", 1);
}

namespace {

void drain(int fd) {
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

#ifdef __linux__
constexpr std::uint32_t kOwnEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                     IN_DELETE | IN_ATTRIB | IN_MOVE_SELF | IN_ONLYDIR;
// Writes are left out, so that rewriting a file beside a plan folder does not wake the wait.
constexpr std::uint32_t kHolderEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_MOVE_SELF | IN_ONLYDIR;

// Watches what is not watched now: true when a folder of the plan came back.
bool addMissing(ChangeWatch::Impl& impl) {
    bool back = false;
    for (auto& w : impl.watched) {
        if (w.wd >= 0) continue;
        // A path that is missing or no directory gives -1 and is tried again at the next call.
        w.wd = ::inotify_add_watch(impl.fd, w.path.c_str(), w.own ? kOwnEvents : kHolderEvents);
        back |= w.wd >= 0 && w.own;
    }
    return back;
}

// "/a/b/" gives "/a" and the name "b"; "/a" gives "/"; a path without a parent in it, such as "a",
// gives an empty string.
std::string parentOf(const std::string& path, std::string& name) {
    const std::size_t end = path.find_last_not_of('/');
    const std::size_t slash = end == std::string::npos ? std::string::npos : path.rfind('/', end);
    if (slash == std::string::npos) return {};
    name = path.substr(slash + 1, end - slash);
    return slash == 0 ? "/" : path.substr(0, slash);
}
#endif

}  // namespace

#ifdef __linux__
void startNotification(ChangeWatch::Impl& impl) {
    impl.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl.fd < 0) return;
    const auto entry = [&](const std::string& path) -> ChangeWatch::Impl::Watched& {
        // One entry per path: inotify returns the same descriptor for the same folder, and a
        // second entry would be hidden behind the first when events are looked up.
        auto it = std::find_if(impl.watched.begin(), impl.watched.end(), [&](auto& w) { return w.path == path; });
        if (it != impl.watched.end()) return *it;
        return impl.watched.emplace_back(ChangeWatch::Impl::Watched{path, -1, false, {}});
    };
    for (const std::string& folder : impl.folders) entry(folder).own = true;
    for (const std::string& folder : impl.folders) {
        std::string name;
        const std::string parent = parentOf(folder, name);
        if (!parent.empty() && !name.empty()) entry(parent).children.push_back(name);
    }
    (void)addMissing(impl);
    // One working watch is enough, even a parent's, since it reports the missing folder being
    // made. With none, notifying stays false and the caller polls.
    if (std::none_of(impl.watched.begin(), impl.watched.end(), [](auto& w) { return w.wd >= 0; })) {
        stopNotification(impl);
        return;
    }
    impl.notifying = true;
}

void stopNotification(ChangeWatch::Impl& impl) {
    // Closing the descriptor ends its watches too.
    if (impl.fd >= 0) ::close(impl.fd);
    impl.fd = -1;
    impl.watched.clear();
    impl.notifying = false;
}

WaitEnd waitForEvent(ChangeWatch::Impl& impl, int ms) {
    if (impl.wake[0] < 0 && ms < 0) ms = 100;  // no pipe to wake it: stop() is asked at times
    struct pollfd p[2] = {{impl.wake[0], POLLIN, 0}, {impl.notifying ? impl.fd : -1, POLLIN, 0}};
    // A signal also ends poll(), with an error; reported as a timeout, it lets the caller ask
    // stop() again.
    if (::poll(p, 2, ms) <= 0) return WaitEnd::Timeout;
    if (p[0].revents) {
        drain(impl.wake[0]);
        // Events waiting on the inotify descriptor stay there for the next call.
        return WaitEnd::Woken;
    }
    alignas(struct inotify_event) char buf[16384];
    bool change = false;
    ssize_t got = 0;
    while ((got = ::read(impl.fd, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event ev;
            std::memcpy(&ev, buf + at, sizeof ev);
            const char* name = buf + at + sizeof ev;
            at += static_cast<ssize_t>(sizeof ev + ev.len);
            // Events were lost, so a change is assumed. This comes before the lookup because the
            // event's wd is -1, which would match an entry not watched now.
            if (ev.mask & IN_Q_OVERFLOW) {
                change = true;
                continue;
            }
            const int wd = ev.wd;
            auto it = std::find_if(impl.watched.begin(), impl.watched.end(), [wd](auto& w) { return w.wd == wd; });
            if (it == impl.watched.end()) continue;
            // A folder moved away is watched no more under its old name; one removed ends its watch.
            if (ev.mask & IN_MOVE_SELF) ::inotify_rm_watch(impl.fd, it->wd);
            if (ev.mask & (IN_MOVE_SELF | IN_IGNORED)) it->wd = -1;
            const std::string entry = ev.len > 0 ? std::string(name, ::strnlen(name, ev.len)) : std::string();
            // In a parent of "/a/T", making "T" counts and making "x.tmp" does not.
            change |= it->own || std::find(it->children.begin(), it->children.end(), entry) != it->children.end();
        }
    }
    // Each folder made again is watched from now on; files already written into it are found
    // by the sync that this change starts.
    change |= addMissing(impl);
    // Timeout may come early here, after events that do not count; the caller works out its
    // deadlines from the clock.
    return change ? WaitEnd::Change : WaitEnd::Timeout;
}

std::string notificationName() { return "inotify"; }
#else
// notifying stays false, so ChangeWatch keeps to its polling.
void startNotification(ChangeWatch::Impl&) {}
void stopNotification(ChangeWatch::Impl&) {}
WaitEnd waitForEvent(ChangeWatch::Impl& impl, int ms) {
    if (impl.wake[0] < 0 && ms < 0) ms = 100;
    struct pollfd p {impl.wake[0], POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return WaitEnd::Timeout;
    drain(impl.wake[0]);
    return WaitEnd::Woken;
}
std::string notificationName() { return "轮询"; }
#endif

}  // namespace syncplan
