#pragma once
// The platform's part of RunLock.
#include <cstdint>
#include <memory>
#include <string>

#include "sync/lock.h"

namespace syncplan {

struct RunLock::Impl {
    std::string folder;
    bool byProcessId = false;
#ifdef _WIN32
    void* handle = nullptr;
#else
    int fd = -1;
#endif
};

struct LockTry {
    RunLock::Outcome outcome = RunLock::Outcome::Failed;
    std::unique_ptr<RunLock::Impl> impl;
    std::uint64_t holder = 0;
    std::string error;
};

[[nodiscard]] LockTry tryLock(const std::string& path);
void releaseLock(RunLock::Impl& impl);

}  // namespace syncplan
