#pragma once
// Folders below which the file seam follows no link. Each part of a path below such a folder
// (an "anchor") is reached as a real folder or file, not through a symbolic link, a junction or
// any other reparse point: a link there fails the call with ErrorCode::IsLink, naming the link.
// The anchor itself may be a link (a USERDATA moved to another drive, a Wine prefix's drive
// link). An anchor is in force while a NoLinksBelow naming it lives, for every file system of the
// process, so a seam that wraps the real one (the tests' faulty one) gets the same refusals.
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

namespace io {

class NoLinksBelow {
public:
    // Empty texts are ignored; a trailing separator is not part of the anchor.
    explicit NoLinksBelow(std::vector<std::string> anchors);
    ~NoLinksBelow();
    NoLinksBelow(const NoLinksBelow&) = delete;
    NoLinksBelow& operator=(const NoLinksBelow&) = delete;

private:
    std::vector<std::string> m_anchors;
};

// Folders below an anchor that a call has already found to be real folders while the anchor is
// in force: on Windows, where each look costs several system calls, each folder of a run is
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
    std::string anchor;              // the registered anchor text that the path begins with
    std::vector<std::string> parts;  // the path's parts below it (empty: the anchor itself)
    // The anchor folder as it was opened when it was named (a POSIX folder descriptor), so a
    // call reaches the parts from it without looking the anchor up again; -1 where there is none
    // (Windows, or a folder missing then). Kept open while a call holds it.
    std::shared_ptr<const int> anchorFolder;
    std::shared_ptr<VerifiedFolders> verified;  // for as long as the anchor is in force
};

namespace detail {
// The platform's side of anchorFolder: open (-1 when it cannot or need not) and close.
[[nodiscard]] int openAnchorFolder(const std::string& anchor);
void closeAnchorFolder(int folder);
}  // namespace detail

// The longest anchor in force that `path` is, or lies below, with the parts below it; nullopt
// when none. A "." part is dropped; a ".." part makes `escapes` true (the caller refuses it).
struct BeneathLookup {
    std::optional<Beneath> beneath;
    bool escapes = false;
};
[[nodiscard]] BeneathLookup beneathAnchor(std::string_view path);

}  // namespace io
