/*
 * Writes the bytes to a new temporary and renames it over the target. The order matters:
 * permissions are set before any content is written, and the file is flushed and closed before
 * beforeReplace and the rename. A failure once the temporary exists removes it and reports the
 * step.
 */
#include "io/save.h"

#include <chrono>
#include <thread>

#include "io/temporaries.h"

namespace io {

std::expected<void, SaveError> saveFileAtomically(FileSystem& fs, const std::string& path, std::string_view bytes,
                                                  const std::function<std::expected<void, Error>()>& beforeReplace) {
    std::unique_ptr<WriteFile> file;
    std::string temp;
    // Exclusive opening fails when the name is taken, so each round asks for a new one, six at
    // most. The three errors named below end the loop at once, since another name would not cure
    // them.
    for (unsigned attempt = 0;; ++attempt) {
        temp = temporaryPath(path);
        auto opened = fs.openWrite(temp, /*exclusive=*/true);
        if (opened) {
            file = std::move(*opened);
            break;
        }
        if (attempt >= 5 || opened.error().code == ErrorCode::PathNotFound ||
            opened.error().code == ErrorCode::AccessDenied || opened.error().code == ErrorCode::DiskFull) {
            Error e = opened.error();
            e.path = path;
            return std::unexpected(SaveError{SaveStep::CreateTemporary, e});
        }
    }
    auto fail = [&](SaveStep step, Error e) -> std::expected<void, SaveError> {
        // Closed first, as Windows may refuse to remove an open file.
        file.reset();
        (void)fs.remove(temp);
        e.path = path;
        return std::unexpected(SaveError{step, std::move(e)});
    };
    // A missing target is no failure: the file is new and has no permissions to keep.
    if (auto r = fs.keepPermissions(path, temp);
        !r && r.error().code != ErrorCode::NotFound && r.error().code != ErrorCode::PathNotFound)
        return fail(SaveStep::Replace, r.error());
    if (auto r = file->write(bytes); !r) return fail(SaveStep::Write, r.error());
    if (auto r = file->flush(); !r) return fail(SaveStep::Flush, r.error());
    if (auto r = file->close(); !r) return fail(SaveStep::Close, r.error());
    if (beforeReplace) {
        if (auto r = beforeReplace(); !r) {
            // Not through fail, which would overwrite the path in the callback's own error.
            file.reset();
            (void)fs.remove(temp);
            return std::unexpected(SaveError{SaveStep::KeepOld, r.error()});
        }
    }
    auto renamed = fs.rename(temp, path);
    // One rename and up to five more, after 50 + 100 + 150 + 250 + 450 = 1000 ms of waiting; any
    // other error stops the retries.
    for (const int ms : kHeldOpenWaitsMs) {
        if (renamed || renamed.error().code != ErrorCode::HeldOpen) break;
        // Mostly on a saving thread of a run; a save on the window's thread (the string file,
        // the settings file) holds the window for that second at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        renamed = fs.rename(temp, path);
    }
    if (!renamed) return fail(SaveStep::Replace, renamed.error());
    return {};
}

}  // namespace io
