#include <windows.h>

#include <charconv>

#include "io/temporaries.h"
#include "sync/lock_impl.h"
#include "io/wide_path.h"

namespace syncplan {

namespace {

// The byte locked lies far beyond the file's end, so the process id stays readable to others
// (Windows' locks keep readers out of the range they cover).
constexpr DWORD kLockOffsetHigh = 1;

std::uint64_t holderOf(HANDLE h) {
    char buf[32] = {};
    DWORD got = 0;
    OVERLAPPED at{};
    if (!ReadFile(h, buf, sizeof buf - 1, &got, &at)) return 0;
    std::uint64_t pid = 0;
    std::from_chars(buf, buf + got, pid);
    return pid;
}

void writeHolder(HANDLE h) {
    const std::string text = std::to_string(io::currentProcessId()) + "\r\n";
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return;
    DWORD written = 0;
    (void)WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string lastErrorText(const std::string& path) { return path + ": error " + std::to_string(GetLastError()); }

}  // namespace

LockTry tryLock(const std::string& path) {
    LockTry t;
    const auto wide = io::widePath(path);
    if (!wide) {
        t.error = path + ": not a valid path";
        return t;
    }
    HANDLE h = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        t.error = lastErrorText(path);
        return t;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        writeHolder(h);
        t.outcome = RunLock::Outcome::Acquired;
        t.impl = std::make_unique<RunLock::Impl>();
        t.impl->handle = h;
        return t;
    }
    const DWORD e = GetLastError();
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) {
        t.outcome = RunLock::Outcome::Busy;
        t.holder = holderOf(h);
        CloseHandle(h);
        return t;
    }
    if (e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION) {
        const std::uint64_t holder = holderOf(h);
        if (holder != 0 && holder != io::currentProcessId() && io::isOurProcessRunning(holder)) {
            t.outcome = RunLock::Outcome::Busy;
            t.holder = holder;
            CloseHandle(h);
            return t;
        }
        writeHolder(h);
        t.outcome = RunLock::Outcome::Acquired;
        t.impl = std::make_unique<RunLock::Impl>();
        t.impl->handle = h;
        t.impl->byProcessId = true;
        return t;
    }
    t.error = lastErrorText(path);
    CloseHandle(h);
    return t;
}

void releaseLock(RunLock::Impl& impl) {
    if (!impl.handle) return;
    HANDLE h = static_cast<HANDLE>(impl.handle);
    LARGE_INTEGER zero{};
    if (SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) (void)SetEndOfFile(h);
    CloseHandle(h);  // lets the lock go
    impl.handle = nullptr;
}

}  // namespace syncplan
