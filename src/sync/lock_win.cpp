/*
 * Takes and gives back the run lock on Windows, as one locked byte in a file that also carries the
 * holder's process id as text. An attempt opens the file, refuses what is not a plain disk file,
 * then asks for the byte without waiting; repeating is left to the caller. On success the open
 * handle moves into the Impl and must stay open until releaseLock, since closing it ends the lock.
 * Where the file system knows no locks, the id in the file decides.
 */
#include <windows.h>

#include <charconv>

#include "io/file_system.h"
#include "io/temporaries.h"
#include "sync/lock_impl.h"
#include "io/wide_path.h"

namespace syncplan {

namespace {

// The byte locked lies far beyond the file's end, so the process id stays readable to others
// (Windows' locks keep readers out of the range they cover).
constexpr DWORD kLockOffsetHigh = 1;

// Reads from offset 0 whatever the file pointer is, as the OVERLAPPED is all zero. Parsing stops
// at the first non-digit, so "1234\r\n" gives 1234; an empty file or a failed read gives 0,
// meaning unknown.
std::uint64_t holderOf(HANDLE h) {
    char buf[32] = {};
    DWORD got = 0;
    OVERLAPPED at{};
    if (!ReadFile(h, buf, sizeof buf - 1, &got, &at)) return 0;
    std::uint64_t pid = 0;
    std::from_chars(buf, buf + got, pid);
    return pid;
}

// The file is cut to nothing first, so no tail of a longer id stays behind. Failures are not
// reported: the id serves the message and the fallback, while the byte lock stands without it.
void writeHolder(HANDLE h) {
    const std::string text = std::to_string(io::currentProcessId()) + "\r\n";
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return;
    DWORD written = 0;
    (void)WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// What went wrong, in the words the rest of the program uses for it.
std::string reasonOf(DWORD e) {
    io::ErrorCode code = io::ErrorCode::Other;
    switch (e) {
        case ERROR_ACCESS_DENIED: code = io::ErrorCode::AccessDenied; break;
        case ERROR_SHARING_VIOLATION: code = io::ErrorCode::HeldOpen; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: code = io::ErrorCode::PathNotFound; break;
        case ERROR_FILENAME_EXCED_RANGE: code = io::ErrorCode::NameTooLong; break;
        case ERROR_WRITE_PROTECT: code = io::ErrorCode::ReadOnly; break;
        case ERROR_DISK_FULL: code = io::ErrorCode::DiskFull; break;
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_CANT_RESOLVE_FILENAME: code = io::ErrorCode::IsLink; break;
        default: break;
    }
    std::string text = io::errorText(io::Error{code, static_cast<int>(e), {}, {}});
    // A code with no case above has only the general text, so its number is added to tell such
    // errors apart.
    if (code == io::ErrorCode::Other) text += " (错误 " + std::to_string(e) + ")";
    return text;
}

}  // namespace

// One attempt, never a wait. The file is opened sharing both reads and writes, so that a second
// run gets as far as LockFileEx and can read who holds it, instead of failing at the open.
LockTry tryLock(const std::string& path, RunLock::Use use) {
    LockTry t;
    const bool lookOnly = use == RunLock::Use::LookOnly;
    const auto wide = io::widePath(path);
    if (!wide) {
        t.error = io::errorText(io::Error{io::ErrorCode::NameTooLong, 0, {}, {}});
        return t;
    }
    // A link (reparse point) in its place is opened as itself, then refused; a dry run opens an
    // existing file to read it and makes none.
    HANDLE h = CreateFileW(wide->c_str(), lookOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, lookOnly ? OPEN_EXISTING : OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // Lets a dry run go ahead without a lock when the file or its folder is not there. For a
        // writer the same codes are a failure.
        t.missing = lookOnly && (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND);
        t.error = reasonOf(e);
        return t;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) || GetFileType(h) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        // When the information could not be read, info is still all zero, so the answer is
        // NotRegular.
        const bool link = info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        CloseHandle(h);
        t.error = io::errorText(io::Error{link ? io::ErrorCode::IsLink : io::ErrorCode::NotRegular, 0, {}, {}});
        return t;
    }
    // Run only once the lock is won: writing the id earlier would overwrite that of the real
    // holder. A dry run's handle is read-only and writes none.
    const auto acquired = [&](bool byProcessId) {
        if (!lookOnly) writeHolder(h);
        t.outcome = RunLock::Outcome::Acquired;
        t.impl = std::make_unique<RunLock::Impl>();
        t.impl->handle = h;
        t.impl->byProcessId = byProcessId;
        t.impl->shared = lookOnly;
        return std::move(t);
    };
    OVERLAPPED at{};
    // The high half of the offset, so 1 means the byte at 4,294,967,296. Every run must ask for
    // this same byte, or they would not exclude each other.
    at.OffsetHigh = kLockOffsetHigh;
    // Without the exclusive flag the lock is shared: dry runs get on together, while a writer and
    // a dry run keep each other out.
    if (LockFileEx(h, (lookOnly ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return acquired(false);
    const DWORD e = GetLastError();
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) {
        t.outcome = RunLock::Outcome::Busy;
        // Read before the handle is closed. It can be 0, for instance when a dry run holds a file
        // that the last writer cleared.
        t.holder = holderOf(h);
        CloseHandle(h);
        return t;
    }
    if (e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION) {
        const std::uint64_t holder = holderOf(h);
        // An empty file, our own id or an id that no longer runs does not block. Holds of this
        // process were already caught by the set in RunLock::acquire.
        if (holder != 0 && holder != io::currentProcessId() && io::isOurProcessRunning(holder)) {
            t.outcome = RunLock::Outcome::Busy;
            t.holder = holder;
            CloseHandle(h);
            return t;
        }
        return acquired(true);
    }
    t.error = reasonOf(e);
    CloseHandle(h);
    return t;
}

// The null check makes a second call harmless. The id is cleared while the lock is still held, so
// the next holder's id cannot be wiped.
void releaseLock(RunLock::Impl& impl) {
    if (!impl.handle) return;
    HANDLE h = static_cast<HANDLE>(impl.handle);
    LARGE_INTEGER zero{};
    // Cleared first (a dry run wrote nothing there).
    if (!impl.shared && SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) (void)SetEndOfFile(h);
    CloseHandle(h);  // lets the lock go
    impl.handle = nullptr;
}

}  // namespace syncplan
