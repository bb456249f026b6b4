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
    bool notifying = false;
#ifdef _WIN32
    void* directory = nullptr;
    void* event = nullptr;
    alignas(8) unsigned char buffer[16384];
    unsigned char overlapped[64];
#else
    int fd = -1;
#endif
};

// Sets notifying when the system's change notification works for the folders.
void startNotification(ChangeWatch::Impl& impl);
void stopNotification(ChangeWatch::Impl& impl);
// Up to ms milliseconds: true when a change was reported.
bool waitForNotification(ChangeWatch::Impl& impl, int ms);
[[nodiscard]] std::string notificationName();

}  // namespace syncplan
