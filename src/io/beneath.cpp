#include "io/beneath.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "io/file_system.h"
#include "io/paths.h"

namespace io {

namespace {

// Anchor text -> how many NoLinksBelow name it. Read on every file call of the saving threads,
// changed only when a run or an undo begins or ends.
std::shared_mutex g_mutex;
struct Anchor {
    int count = 0;
    std::shared_ptr<const int> folder;
    std::shared_ptr<VerifiedFolders> verified;
};
std::map<std::string, Anchor, std::less<>>& anchors() {
    static std::map<std::string, Anchor, std::less<>> m;
    return m;
}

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

NoLinksBelow::NoLinksBelow(std::vector<std::string> list) {
    std::unique_lock lock(g_mutex);
    for (std::string& a : list) {
        if (a.empty()) continue;
        a = trimmed(std::move(a));
        Anchor& anchor = anchors()[a];
        if (anchor.count == 0) anchor.verified = std::make_shared<VerifiedFolders>();
        if (anchor.count++ == 0)
            anchor.folder = std::shared_ptr<const int>(new int(detail::openAnchorFolder(a)), [](const int* fd) {
                detail::closeAnchorFolder(*fd);
                delete fd;
            });
        m_anchors.push_back(std::move(a));
    }
}

NoLinksBelow::~NoLinksBelow() {
    std::unique_lock lock(g_mutex);
    for (const std::string& a : m_anchors) {
        auto it = anchors().find(a);
        if (it != anchors().end() && --it->second.count == 0) anchors().erase(it);
    }
}

BeneathLookup beneathAnchor(std::string_view path) {
    BeneathLookup out;
    std::shared_lock lock(g_mutex);
    const std::string* best = nullptr;
    const Anchor* bestAnchor = nullptr;
    for (const auto& [anchor, entry] : anchors()) {
        if (path.size() < anchor.size() || (best && anchor.size() <= best->size())) continue;
        if (!sameText(path.substr(0, anchor.size()), anchor)) continue;
        if (path.size() > anchor.size() && !isSeparator(path[anchor.size()]) &&
            !isSeparator(anchor.back()))
            continue;
        best = &anchor;
        bestAnchor = &entry;
    }
    if (!best) return out;
    Beneath b;
    b.anchor = *best;
    b.anchorFolder = bestAnchor->folder;
    b.verified = bestAnchor->verified;
    std::size_t i = best->size();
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
