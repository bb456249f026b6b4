/*
 * Builds path text and finds how names are really spelled on a case-sensitive file system.
 * PathResolver first asks for the exact path and lists a folder only on a miss; the names, ordered
 * by listingLess and keyed by foldAscii, then stay in m_folders for later lookups. A folder is
 * listed once, so a file created afterwards has to be announced with remember.
 */
#include "io/paths.h"

#include <algorithm>

namespace io {

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::string parentFolder(std::string_view path) {
    while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
    // With '/' as separator, "a/b//c/" first loses its last slash, then cut goes from 6 to 5 past
    // "c" and on to 3, giving "a/b". Stopping at 1 keeps the root: "/x" gives "/". A bare "x"
    // gives an empty string.
    std::size_t cut = path.size();
    while (cut > 0 && !isSeparator(path[cut - 1])) --cut;
    while (cut > 1 && isSeparator(path[cut - 1])) --cut;
    return std::string(path.substr(0, cut));
}

namespace {
template <typename Parts>
std::string joinImpl(std::string_view folder, const Parts& parts) {
    std::string path(folder);
    // The separator is added even when the folder already ends in one or is empty, so an empty
    // folder gives a path that starts with a separator.
    for (const auto& p : parts) {
        path += separator();
        path += p;
    }
    return path;
}
}  // namespace

std::string joinPath(std::string_view folder, std::initializer_list<std::string_view> parts) {
    return joinImpl(folder, parts);
}
std::string joinPath(std::string_view folder, const std::vector<std::string>& parts) {
    return joinImpl(folder, parts);
}

std::string foldAscii(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool listingLess(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so that bytes above 127 sort after ASCII whatever the sign of
        // char.
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Folded to upper case, as NTFS orders names: "_" sorts after the letters.
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return x < y;
    }
    // Here one name is a prefix of the other once folded, and the shorter goes first. At equal
    // length the raw bytes decide, "A" before "a", so only identical names count as equal and the
    // order is the same on each run.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

void sortListing(std::vector<DirEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return listingLess(a.name, b.name); });
}

// The returned pointer leads into a map node, which stays in place when more names or folders are
// added.
const std::string* PathResolver::findInFolder(const std::string& dir, std::string_view name) {
    auto it = m_folders.find(dir);
    if (it == m_folders.end()) it = m_folders.emplace(dir, Folder{}).first;
    Folder& f = it->second;
    if (!f.listed) {
        // Set before the listing is tried, so a folder that cannot be listed counts as empty and
        // is not tried again.
        f.listed = true;
        if (auto names = m_fs.listNames(dir)) {
            std::sort(names->begin(), names->end(), listingLess);
            // Sorted, so the first spelling in listing order wins among case variants.
            for (auto& name : *names) {
                // With "Data" and "data" both present, "Data" sorts first and emplace keeps it
                // under the key "data". The name is copied here, before the next line moves it
                // away.
                f.byFolded.emplace(foldAscii(name), name);
                f.exact.insert(std::move(name));
            }
        }
    }
    auto hit = f.byFolded.find(foldAscii(name));
    return hit == f.byFolded.end() ? nullptr : &hit->second;
}

void PathResolver::remember(const std::string& dir, const std::string& name) {
    auto it = m_folders.find(dir);
    if (it == m_folders.end() || !it->second.listed) return;   // not listed yet: a listing will see it
    // A variant already stored under the folded key stays; the new spelling is still found through
    // exact.
    it->second.byFolded.emplace(foldAscii(name), name);
    it->second.exact.insert(name);
}


void PathResolver::preload(const std::string& dir) {
    // The empty name is looked up only to make findInFolder list the folder. An empty dir stands
    // for the root, under the same key that resolveChild uses.
    if (m_fs.caseSensitive()) (void)findInFolder(dir.empty() ? std::string(separator()) : dir, {});
}

std::string PathResolver::resolveChild(const std::string& dir, std::string_view name) {
    std::string exact = dir + std::string(separator()) + std::string(name);
    if (!m_fs.caseSensitive()) return exact;
    if (auto it = m_folders.find(dir.empty() ? std::string(separator()) : dir); it != m_folders.end() && it->second.listed) {
        // A listed folder answers alone; the exact spelling wins over a case variant.
        if (it->second.exact.contains(std::string(name))) return exact;
        auto hit = it->second.byFolded.find(foldAscii(name));
        return hit == it->second.byFolded.end() ? exact : dir + std::string(separator()) + hit->second;
    }
    if (m_fs.stat(exact)) return exact;
    // This lists the folder, so later calls for it are answered above without a stat.
    if (const std::string* real = findInFolder(dir.empty() ? std::string(separator()) : dir, name))
        return dir + std::string(separator()) + *real;
    return exact;
}

std::string PathResolver::resolve(std::string_view folder, std::initializer_list<std::string_view> parts) {
    return resolve(folder, std::vector<std::string>(parts.begin(), parts.end()));
}

std::string PathResolver::resolve(std::string_view folder, const std::vector<std::string>& parts) {
    std::string path(folder);
    if (!m_fs.caseSensitive()) return joinPath(folder, parts);
    // If "/w" holds only "data", the parts "Data" and "x" miss the stat for "/w/Data", take "data"
    // from the listing, then find no "x": the result is "/w/data/x".
    bool matching = true;   // once a part is missing, the rest is spelled as given
    for (const auto& part : parts) {
        if (matching) {
            std::string exact = path + std::string(separator()) + part;
            // The common case costs one stat; only a miss lists the folder.
            if (m_fs.stat(exact)) {
                path = std::move(exact);
                continue;
            }
            const std::string listDir = path.empty() ? std::string(separator()) : path;
            if (const std::string* real = findInFolder(listDir, part)) {
                path += separator();
                path += *real;
                continue;
            }
            matching = false;
        }
        path += separator();
        path += part;
    }
    return path;
}

}  // namespace io
