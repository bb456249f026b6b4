#include "io/beneath.h"

#include <algorithm>

#include "io/file_system.h"
#include "io/paths.h"

namespace io {

namespace detail {

struct Anchor {
    std::string text;
    std::shared_ptr<const int> folder;
    std::shared_ptr<VerifiedFolders> verified;
};

struct AnchorSet {
    std::vector<std::string> texts;
    std::vector<Anchor> anchors;
};

}  // namespace detail

namespace {

// The confined file systems a call on this thread is being made through, innermost first: a
// confined one wrapping another puts its anchors before the outer ones for the call.
struct InForce {
    const detail::AnchorSet* set;
    const InForce* outer;
};
thread_local const InForce* t_inForce = nullptr;

class During {
public:
    explicit During(const detail::AnchorSet* set) : m_frame{set, t_inForce} { t_inForce = &m_frame; }
    ~During() { t_inForce = m_frame.outer; }
    During(const During&) = delete;
    During& operator=(const During&) = delete;

private:
    InForce m_frame;
};

std::string trimmed(std::string a) {
    while (a.size() > 1 && isSeparator(a.back())) a.pop_back();
    return a;
}

// Windows names differ in letter case only as the same file; elsewhere bytes decide.
bool sameText(std::string_view a, std::string_view b) {
#ifdef _WIN32
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (isSeparator(x) && isSeparator(y)) continue;
        if (x != y) return false;
    }
    return true;
#else
    return a == b;
#endif
}

}  // namespace

ConfinedFileSystem::ConfinedFileSystem(FileSystem& inner, std::vector<std::string> list) : m_inner(&inner) {
    auto set = std::make_shared<detail::AnchorSet>();
    for (std::string& a : list) {
        if (a.empty()) continue;
        a = trimmed(std::move(a));
        detail::Anchor anchor;
        anchor.text = a;
        anchor.verified = std::make_shared<VerifiedFolders>();
        anchor.folder = std::shared_ptr<const int>(new int(detail::openAnchorFolder(a)), [](const int* fd) {
            detail::closeAnchorFolder(*fd);
            delete fd;
        });
        set->anchors.push_back(std::move(anchor));
        set->texts.push_back(std::move(a));
    }
    m_anchors = std::move(set);
}

ConfinedFileSystem::~ConfinedFileSystem() = default;
ConfinedFileSystem::ConfinedFileSystem(ConfinedFileSystem&&) noexcept = default;

const std::vector<std::string>& ConfinedFileSystem::anchors() const { return m_anchors->texts; }

std::expected<std::vector<DirEntry>, Error> ConfinedFileSystem::list(const std::string& dir) {
    const During during(m_anchors.get());
    return m_inner->list(dir);
}
std::expected<std::vector<std::string>, Error> ConfinedFileSystem::listNames(const std::string& dir) {
    const During during(m_anchors.get());
    return m_inner->listNames(dir);
}
std::expected<FileStatus, Error> ConfinedFileSystem::stat(const std::string& path) {
    const During during(m_anchors.get());
    return m_inner->stat(path);
}
std::expected<std::string, Error> ConfinedFileSystem::readAll(const std::string& path) {
    const During during(m_anchors.get());
    return m_inner->readAll(path);
}
std::expected<std::string, Error> ConfinedFileSystem::readAllAtMost(const std::string& path, std::uint64_t maxBytes) {
    const During during(m_anchors.get());
    return m_inner->readAllAtMost(path, maxBytes);
}
std::expected<std::unique_ptr<WriteFile>, Error> ConfinedFileSystem::openWrite(const std::string& path, bool exclusive) {
    const During during(m_anchors.get());
    return m_inner->openWrite(path, exclusive);
}
std::expected<void, Error> ConfinedFileSystem::rename(const std::string& from, const std::string& to) {
    const During during(m_anchors.get());
    return m_inner->rename(from, to);
}
std::expected<void, Error> ConfinedFileSystem::remove(const std::string& path) {
    const During during(m_anchors.get());
    return m_inner->remove(path);
}
std::expected<void, Error> ConfinedFileSystem::keepPermissions(const std::string& existing,
                                                               const std::string& replacement) {
    const During during(m_anchors.get());
    return m_inner->keepPermissions(existing, replacement);
}
std::expected<void, Error> ConfinedFileSystem::link(const std::string& existing, const std::string& newName) {
    const During during(m_anchors.get());
    return m_inner->link(existing, newName);
}
std::expected<void, Error> ConfinedFileSystem::makeDirectory(const std::string& path) {
    const During during(m_anchors.get());
    return m_inner->makeDirectory(path);
}
std::expected<void, Error> ConfinedFileSystem::removeDirectory(const std::string& path) {
    const During during(m_anchors.get());
    return m_inner->removeDirectory(path);
}
bool ConfinedFileSystem::caseSensitive() const { return m_inner->caseSensitive(); }

BeneathLookup beneathAnchor(std::string_view path) {
    BeneathLookup out;
    const detail::Anchor* best = nullptr;
    for (const InForce* f = t_inForce; f; f = f->outer) {
        for (const detail::Anchor& anchor : f->set->anchors) {
            const std::string& a = anchor.text;
            if (path.size() < a.size() || (best && a.size() <= best->text.size())) continue;
            if (!sameText(path.substr(0, a.size()), a)) continue;
            if (path.size() > a.size() && !isSeparator(path[a.size()]) && !isSeparator(a.back())) continue;
            best = &anchor;
        }
    }
    if (!best) return out;
    Beneath b;
    b.anchor = best->text;
    b.anchorFolder = best->folder;
    b.verified = best->verified;
    std::size_t i = best->text.size();
    while (i < path.size()) {
        while (i < path.size() && isSeparator(path[i])) ++i;
        std::size_t j = i;
        while (j < path.size() && !isSeparator(path[j])) ++j;
        if (j > i) {
            std::string_view part = path.substr(i, j - i);
            if (part == "..") out.escapes = true;
            if (part != ".") b.parts.emplace_back(part);
        }
        i = j;
    }
    out.beneath = std::move(b);
    return out;
}

}  // namespace io
