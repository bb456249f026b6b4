#pragma once
// Paths to the outside programs' files: the folder text exactly as the user gave it, then the
// fixed relative parts with the platform's separator. On a case-sensitive file system each part
// after the folder text is matched without regard to letter case, as Windows does, so an
// installation copied from Windows or living in a Wine prefix is found.
#include <initializer_list>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_system.h"

namespace io {

// Folder text + separator + each part joined by the separator. No case matching.
[[nodiscard]] std::string joinPath(std::string_view folder, std::initializer_list<std::string_view> parts);
[[nodiscard]] std::string joinPath(std::string_view folder, const std::vector<std::string>& parts);

// A separator of the platform's paths ("/", and "\\" on Windows too).
[[nodiscard]] bool isSeparator(char c);
// The folder part of a path, without its trailing separators; empty when there is none.
[[nodiscard]] std::string parentFolder(std::string_view path);

// ASCII letters folded to lower case; other bytes unchanged.
[[nodiscard]] std::string foldAscii(std::string_view name);
// The listing order used wherever the system's own order would otherwise show: ascending by
// name with ASCII letters folded to one case, ties by byte order.
[[nodiscard]] bool listingLess(std::string_view a, std::string_view b);
void sortListing(std::vector<DirEntry>& entries);

// Finds the real spelling of folder + parts. Keeps each folder's listing for its own lifetime,
// so a run that looks up thousands of stock files lists each folder once. Make one per load or
// run; a file the program creates is announced with remember().
class PathResolver {
public:
    explicit PathResolver(FileSystem& fs) : m_fs(fs) {}

    // The path of an existing entry when one matches (exactly, or else without regard to case);
    // otherwise the path spelled as given, for creating it.
    [[nodiscard]] std::string resolve(std::string_view folder, std::initializer_list<std::string_view> parts);
    [[nodiscard]] std::string resolve(std::string_view folder, const std::vector<std::string>& parts);
    // The real spelling of one entry of a folder that is already a real path (resolved before):
    // dir + separator + name, matched without regard to case when the exact name is missing.
    [[nodiscard]] std::string resolveChild(const std::string& dir, std::string_view name);
    // Lists the folder now, so that resolveChild answers from the listing alone.
    void preload(const std::string& dir);
    // A file now exists at dir + separator + name (after the program wrote it).
    void remember(const std::string& dir, const std::string& name);
    FileSystem& fileSystem() { return m_fs; }

private:
    struct Folder {
        bool listed = false;
        std::unordered_map<std::string, std::string> byFolded;  // folded name -> real name (first in order)
        std::unordered_set<std::string> exact;
    };
    const std::string* findInFolder(const std::string& dir, std::string_view name);

    FileSystem& m_fs;
    std::map<std::string, Folder, std::less<>> m_folders;
};

}  // namespace io
