#include "io/save.h"

#include <atomic>
#include <chrono>

namespace io {

namespace {
std::string temporaryName(const std::string& path, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Same folder as the target, so the final rename never crosses file systems.
    return path + ".tdx2dzh-" + std::to_string((ticks ^ (counter++ * 2654435761u)) % 1000000007u) + "-" +
           std::to_string(attempt) + ".tmp";
}
}  // namespace

std::expected<void, SaveError> saveFileAtomically(FileSystem& fs, const std::string& path, std::string_view bytes) {
    std::unique_ptr<WriteFile> file;
    std::string temp;
    for (unsigned attempt = 0;; ++attempt) {
        temp = temporaryName(path, attempt);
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
        file.reset();
        (void)fs.remove(temp);
        e.path = path;
        return std::unexpected(SaveError{step, std::move(e)});
    };
    if (auto r = file->write(bytes); !r) return fail(SaveStep::Write, r.error());
    if (auto r = file->flush(); !r) return fail(SaveStep::Flush, r.error());
    if (auto r = file->close(); !r) return fail(SaveStep::Close, r.error());
    if (auto r = fs.rename(temp, path); !r) return fail(SaveStep::Replace, r.error());
    return {};
}

}  // namespace io
