#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sync/watch.h"

namespace syncplan {

struct ChangeWatch::Impl {
    std::vector<std::string> folders;
    int pollMs = 5000;
    std::uint64_t figure = 0;
    bool notify = true;      // false: poll only (forcePoll)
    bool notifying = false;  // the system's notification works now
#ifdef _WIN32
    void* directory = nullptr;
    void* event = nullptr;
    void* wakeEvent = nullptr;
    alignas(8) unsigned char buffer[16384];
    unsigned char overlapped[64];
#else
    // A folder of the plan, or the folder that holds one: the watch of the holder tells when the
    // folder is made anew (a removed folder's watch ends with it), as a watch of its own cannot.
    struct Watched {
        std::string path;
        int wd = -1;                        // -1: not watched now (missing, or removed since)
        bool own = false;                   // one of `folders`: every change in it counts
        std::vector<std::string> children;  // names of `folders` it holds: their making counts
    };
    std::vector<Watched> watched;
    int fd = -1;
    int wake[2] = {-1, -1};  // a pipe: wake() writes to it, a wait reads it
#endif
};

enum class WaitEnd { Change, Woken, Timeout };

// Sets notifying when the system's change notification works for the folders.
void startNotification(ChangeWatch::Impl& impl);
void stopNotification(ChangeWatch::Impl& impl);
void openWake(ChangeWatch::Impl& impl);
void closeWake(ChangeWatch::Impl& impl);
// Safe in a signal handler and from any thread.
void wakeWait(ChangeWatch::Impl& impl);
// Up to ms milliseconds (-1: as long as it takes) for a change reported (when notifying) or a
// wake. Nothing runs meanwhile.
WaitEnd waitForEvent(ChangeWatch::Impl& impl, int ms);
[[nodiscard]] std::string notificationName();

}  // namespace syncplan
