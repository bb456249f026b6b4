#include <windows.h>

#include <cstring>

#include "sync/watch_impl.h"
#include "io/wide_path.h"

namespace syncplan {

namespace {

OVERLAPPED& overlappedOf(ChangeWatch::Impl& impl) {
    static_assert(sizeof(OVERLAPPED) <= sizeof(impl.overlapped));
    return *reinterpret_cast<OVERLAPPED*>(impl.overlapped);
}

bool arm(ChangeWatch::Impl& impl) {
    OVERLAPPED& ov = overlappedOf(impl);
    std::memset(&ov, 0, sizeof ov);
    ov.hEvent = static_cast<HANDLE>(impl.event);
    return ReadDirectoryChangesW(static_cast<HANDLE>(impl.directory), impl.buffer, sizeof impl.buffer, TRUE,
                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                     FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION,
                                 nullptr, &ov, nullptr) != 0;
}

}  // namespace

void openWake(ChangeWatch::Impl& impl) { impl.wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr); }

void closeWake(ChangeWatch::Impl& impl) {
    if (impl.wakeEvent) CloseHandle(static_cast<HANDLE>(impl.wakeEvent));
    impl.wakeEvent = nullptr;
}

void wakeWait(ChangeWatch::Impl& impl) {
    if (impl.wakeEvent) SetEvent(static_cast<HANDLE>(impl.wakeEvent));
}

// One watch of the first folder (T0002/signals) with its subfolders covers them all, a
// subfolder removed and made again included (the watch is of the tree, not of each folder).
void startNotification(ChangeWatch::Impl& impl) {
    if (impl.folders.empty()) return;
    const auto wide = io::widePath(impl.folders.front());
    if (!wide) return;
    HANDLE dir = CreateFileW(wide->c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return;
    impl.directory = dir;
    impl.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!impl.event || !arm(impl)) {
        stopNotification(impl);
        return;
    }
    impl.notifying = true;
}

void stopNotification(ChangeWatch::Impl& impl) {
    if (impl.directory) {
        CancelIo(static_cast<HANDLE>(impl.directory));
        if (impl.notifying) {
            DWORD got = 0;
            (void)GetOverlappedResult(static_cast<HANDLE>(impl.directory), &overlappedOf(impl), &got, TRUE);
        }
        CloseHandle(static_cast<HANDLE>(impl.directory));
    }
    if (impl.event) CloseHandle(static_cast<HANDLE>(impl.event));
    impl.directory = impl.event = nullptr;
    impl.notifying = false;
}

WaitEnd waitForEvent(ChangeWatch::Impl& impl, int ms) {
    HANDLE handles[2];
    DWORD count = 0;
    if (impl.wakeEvent) handles[count++] = static_cast<HANDLE>(impl.wakeEvent);
    if (impl.notifying) handles[count++] = static_cast<HANDLE>(impl.event);
    if (!impl.wakeEvent && ms < 0) ms = 100;  // nothing to wake it: stop() is asked at times
    const DWORD timeout = ms < 0 ? INFINITE : static_cast<DWORD>(ms);
    const DWORD end = count == 0 ? (Sleep(timeout), WAIT_TIMEOUT) : WaitForMultipleObjects(count, handles, FALSE, timeout);
    if (end == WAIT_OBJECT_0 && impl.wakeEvent) return WaitEnd::Woken;
    if (end == WAIT_TIMEOUT || end == WAIT_FAILED || !impl.notifying) return WaitEnd::Timeout;
    DWORD got = 0;
    const bool ok = GetOverlappedResult(static_cast<HANDLE>(impl.directory), &overlappedOf(impl), &got, FALSE) != 0;
    ResetEvent(static_cast<HANDLE>(impl.event));
    // A full buffer (got 0) lost some names; either way something changed. A watch that ended
    // (the folder itself removed) or cannot go on gives way to the poll, which follows the
    // folders as they come and go.
    if (!ok || !arm(impl)) {
        impl.notifying = false;  // nothing is under way that stopNotification must wait for
        stopNotification(impl);
    }
    return WaitEnd::Change;
}

std::string notificationName() { return "ReadDirectoryChangesW"; }

}  // namespace syncplan
