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
    bool shared = false;  // a dry run's: nothing of ours was written into the file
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
    bool missing = false;  // LookOnly: there is no lock file (or no backup folder)
};

// Takes the lock of the file at path (LookOnly: shared, and only where the file exists).
[[nodiscard]] LockTry tryLock(const std::string& path, RunLock::Use use);
void releaseLock(RunLock::Impl& impl);

}  // namespace syncplan
