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
                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                     FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION,
                                 nullptr, &ov, nullptr) != 0;
}

}  // namespace

// One watch of the first folder (T0002/signals) with its subfolders covers them all.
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

bool waitForNotification(ChangeWatch::Impl& impl, int ms) {
    if (WaitForSingleObject(static_cast<HANDLE>(impl.event), static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return false;
    DWORD got = 0;
    (void)GetOverlappedResult(static_cast<HANDLE>(impl.directory), &overlappedOf(impl), &got, FALSE);
    ResetEvent(static_cast<HANDLE>(impl.event));
    // A full buffer (got 0) lost some names; either way something changed.
    if (!arm(impl)) impl.notifying = false;
    return true;
}

std::string notificationName() { return "ReadDirectoryChangesW"; }

}  // namespace syncplan
