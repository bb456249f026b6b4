#pragma once
// What a file looked like, from one look at its folder entry (lstat; on Windows one open for
// attributes and GetFileInformationByHandle, or the folder's listing), without reading it: size,
// times and identity, the figures by which a sync tells that a file is exactly as it was.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace syncplan {

struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // since 1970, UTC
    std::int64_t changedNs = 0;   // inode change (POSIX ctime; NTFS ChangeTime); 0 where none
    std::uint64_t device = 0;     // st_dev; the volume serial number on Windows
    std::uint64_t file = 0;       // st_ino; the file index on Windows
    bool operator==(const FileStamp&) const = default;
};

// nullopt when the path is no plain file that can be looked at (a link, a folder, a device,
// an error): such a file is never passed over. A missing file has a stamp with exists false.
[[nodiscard]] std::optional<FileStamp> stampFile(const std::string& path);

// The wall clock, in the stamps' unit.
[[nodiscard]] std::int64_t nowNs();

// Folder listings shared by the stampers of one pass over a pair's stocks, on any of its threads.
// On Windows one listing of a folder (FileIdBothDirectoryInfo) gives every file's size, times,
// change time and file id at once, where a look of its own costs each file an open, two queries
// and a close; elsewhere this holds nothing (fstatat is one call a file already). A listing is
// made at the first stamp asked of its folder and kept as long as this lives: one pass, never
// longer, as it shows the folder as it was then. `clock` is the time of a look (nowNs).
class FolderListings {
public:
    explicit FolderListings(std::int64_t (*clock)() = nowNs);
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;
    struct Impl;
    [[nodiscard]] Impl* impl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};

// Stamps of files in a few folders, each looked at from its folder opened once (POSIX: fstatat),
// which spares the system the walk down the path for every file; on Windows, given listings,
// from the folder's listing. Not for several threads (the listings are).
class FolderStamper {
public:
    FolderStamper() = default;
    explicit FolderStamper(FolderListings& listings) : m_listings(&listings) {}
    ~FolderStamper();
    FolderStamper(const FolderStamper&) = delete;
    FolderStamper& operator=(const FolderStamper&) = delete;
    [[nodiscard]] std::optional<FileStamp> stamp(const std::string& path);

private:
    struct Folder {
        std::string path;
        int handle = -1;
    };
    Folder m_folders[2];  // the two folders of a pair, each kept while it is used
    std::size_t m_next = 0;
    FolderListings* m_listings = nullptr;
};

// Times on disk are kept in steps (two seconds on FAT, one on some network shares, a clock tick
// elsewhere), so a file rewritten within one step of a look at it can keep the same times; a
// network share's clock may also differ from ours a little. A stamp vouches for its file only
// when both of its times lie at least this long before the look.
inline constexpr std::int64_t kTimeStepNs = 2'000'000'000;

// Whether a stamp taken at `lookedNs` (the clock just before the look) may later let its file
// pass for unchanged: the file existed; its times are not within kTimeStepNs of the look nor
// after it (a clock set back makes every file look new, never old).
[[nodiscard]] bool vouches(const FileStamp& stamp, std::int64_t lookedNs);

}  // namespace syncplan
