#include <sys/stat.h>

#include <cerrno>

#include "sync/stamp.h"

namespace syncplan {

namespace {
std::int64_t ns(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
}  // namespace

std::optional<FileStamp> stampFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileStamp{};
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    FileStamp s;
    s.exists = true;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modifiedNs = ns(st.st_mtim);
    s.changedNs = ns(st.st_ctim);
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.file = static_cast<std::uint64_t>(st.st_ino);
    return s;
}

}  // namespace syncplan
