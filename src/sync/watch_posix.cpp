#include <poll.h>
#include <unistd.h>

#include "sync/watch_impl.h"

#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace syncplan {

#ifdef __linux__
void startNotification(ChangeWatch::Impl& impl) {
    impl.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl.fd < 0) return;
    constexpr std::uint32_t kEvents =
        IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;
    bool any = false;
    for (const std::string& folder : impl.folders)
        any |= ::inotify_add_watch(impl.fd, folder.c_str(), kEvents | IN_ONLYDIR) >= 0;
    if (!any) {
        ::close(impl.fd);
        impl.fd = -1;
        return;
    }
    impl.notifying = true;
}

void stopNotification(ChangeWatch::Impl& impl) {
    if (impl.fd >= 0) ::close(impl.fd);
    impl.fd = -1;
}

bool waitForNotification(ChangeWatch::Impl& impl, int ms) {
    struct pollfd p {impl.fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    alignas(struct inotify_event) char buf[16384];
    bool got = false;
    while (::read(impl.fd, buf, sizeof buf) > 0) got = true;
    return got;
}

std::string notificationName() { return "inotify"; }
#else
void startNotification(ChangeWatch::Impl&) {}
void stopNotification(ChangeWatch::Impl&) {}
bool waitForNotification(ChangeWatch::Impl&, int) { return false; }
std::string notificationName() { return "轮询"; }
#endif

}  // namespace syncplan
