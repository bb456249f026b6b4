#pragma once
// Folders below which the file seam follows no link. Each part of a path below such a folder
// (an "anchor") is reached as a real folder or file, not through a symbolic link, a junction or
// any other reparse point: a link there fails the call with ErrorCode::IsLink, naming the link.
// The anchor itself may be a link (a USERDATA moved to another drive, a Wine prefix's drive
// link). The rule is carried by a file system value, ConfinedFileSystem: it holds for the calls
// made through that value (and through any seam it wraps, such as the tests' faulty one), on
// whatever thread makes them, and for no other call of the process.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_system.h"

namespace io {

namespace detail {
struct AnchorSet;
}  // namespace detail

// `inner` with nothing followed through a link below `anchors`. A confined file system given to
// a part of the program is the only way that part reaches the installation's files, so it
// cannot forget the rule. Confining a confined file system keeps the outer anchors too. The
// anchor folders are opened when it is made (POSIX), and stay so while it or a move of it lives.
class ConfinedFileSystem final : public FileSystem {
public:
    // Empty texts are ignored; a trailing separator is not part of an anchor.
    ConfinedFileSystem(FileSystem& inner, std::vector<std::string> anchors);
    ~ConfinedFileSystem() override;
    ConfinedFileSystem(ConfinedFileSystem&&) noexcept;
    ConfinedFileSystem& operator=(ConfinedFileSystem&&) = delete;
    ConfinedFileSystem(const ConfinedFileSystem&) = delete;
    ConfinedFileSystem& operator=(const ConfinedFileSystem&) = delete;

    [[nodiscard]] const std::vector<std::string>& anchors() const;

    std::expected<std::vector<DirEntry>, Error> list(const std::string& dir) override;
    std::expected<std::vector<std::string>, Error> listNames(const std::string& dir) override;
    std::expected<FileStatus, Error> stat(const std::string& path) override;
    std::expected<std::string, Error> readAll(const std::string& path) override;
    std::expected<std::string, Error> readAllAtMost(const std::string& path, std::uint64_t maxBytes) override;
    std::expected<std::unique_ptr<WriteFile>, Error> openWrite(const std::string& path, bool exclusive) override;
    std::expected<void, Error> rename(const std::string& from, const std::string& to) override;
    std::expected<void, Error> remove(const std::string& path) override;
    std::expected<void, Error> keepPermissions(const std::string& existing, const std::string& replacement) override;
    std::expected<void, Error> link(const std::string& existing, const std::string& newName) override;
    std::expected<void, Error> makeDirectory(const std::string& path) override;
    std::expected<void, Error> removeDirectory(const std::string& path) override;
    [[nodiscard]] bool caseSensitive() const override;

private:
    FileSystem* m_inner;
    std::shared_ptr<const detail::AnchorSet> m_anchors;
};

// Folders below an anchor that a call has already found to be real folders while its confined
// file system lives: on Windows, where each look costs several system calls, each folder of a run is
// looked at once instead of at every call that goes through it.
class VerifiedFolders {
public:
    [[nodiscard]] bool contains(const std::string& folder) const {
        std::lock_guard lock(m_mutex);
        return m_folders.contains(folder);
    }
    void add(const std::string& folder) {
        std::lock_guard lock(m_mutex);
        m_folders.insert(folder);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_set<std::string> m_folders;
};

struct Beneath {
    std::string anchor;              // the anchor text that the path begins with
    std::vector<std::string> parts;  // the path's parts below it (empty: the anchor itself)
    // The anchor folder as it was opened when it was named (a POSIX folder descriptor), so a
    // call reaches the parts from it without looking the anchor up again; -1 where there is none
    // (Windows, or a folder missing then). Kept open while a call holds it.
    std::shared_ptr<const int> anchorFolder;
    std::shared_ptr<VerifiedFolders> verified;  // for as long as its confined file system lives
};

namespace detail {
// The platform's side of anchorFolder: open (-1 when it cannot or need not) and close.
[[nodiscard]] int openAnchorFolder(const std::string& anchor);
void closeAnchorFolder(int folder);
}  // namespace detail

// For the platform's file system: the longest anchor in force for this call (of the confined
// file systems it is being made through, on this thread) that `path` is, or lies below, with the
// parts below it; nullopt when none. A "." part is dropped; a ".." part makes `escapes` true (the caller refuses it).
struct BeneathLookup {
    std::optional<Beneath> beneath;
    bool escapes = false;
};
[[nodiscard]] BeneathLookup beneathAnchor(std::string_view path);

}  // namespace io
