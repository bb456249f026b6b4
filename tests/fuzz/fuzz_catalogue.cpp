// The catalogue's folder listing: whatever names and kinds a SelfData folder or a data set's
// folder lists (any bytes a file system allows), the data sets and stock lists follow the rules.
#include <string>
#include <vector>

#include "codec/text.h"
#include "dzh/dzh.h"
#include "fuzz_check.h"
#include "io/paths.h"
#include "tdx/tdx.h"

namespace {

// A folder whose listing is the input: one entry per line, a first byte of 'd' for a folder.
class ListingFileSystem final : public io::FileSystem {
public:
    explicit ListingFileSystem(std::vector<io::DirEntry> entries) : m_entries(std::move(entries)) {}
    std::expected<std::vector<io::DirEntry>, io::Error> list(const std::string&) override {
        return m_entries;
    }
    std::expected<io::FileStatus, io::Error> stat(const std::string& path) override {
        return missing(path);
    }
    std::expected<std::string, io::Error> readAll(const std::string& path) override {
        return missing(path);
    }
    std::expected<std::unique_ptr<io::WriteFile>, io::Error> openWrite(const std::string& path,
                                                                       bool) override {
        return missing(path);
    }
    std::expected<void, io::Error> rename(const std::string&, const std::string& to) override {
        return missing(to);
    }
    std::expected<void, io::Error> remove(const std::string& path) override {
        return missing(path);
    }
    std::expected<void, io::Error> link(const std::string&, const std::string& newName) override {
        return missing(newName);
    }
    std::expected<void, io::Error> makeDirectory(const std::string& path) override {
        return missing(path);
    }
    std::expected<void, io::Error> removeDirectory(const std::string& path) override {
        return missing(path);
    }
    bool caseSensitive() const override { return true; }

private:
    static std::unexpected<io::Error> missing(const std::string& path) {
        return std::unexpected(io::Error{io::ErrorCode::NotFound, 0, path, {}});
    }
    std::vector<io::DirEntry> m_entries;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<io::DirEntry> entries;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view line : codec::split(text, '\n')) {
        if (line.empty()) continue;
        const bool folder = line.front() == 'd';
        entries.push_back({std::string(line.substr(1)), folder, folder ? 0 : line.size() * 37});
    }
    ListingFileSystem fs(entries);

    const auto sets = dzh::listDataSets(fs, "SelfData");
    FUZZ_CHECK(sets && sets->size() <= entries.size());
    bool sequenceSeen = false;
    for (const dzh::DataSet& s : *sets) {
        // String data sets first, then sequence data sets; none named by a hidden folder.
        FUZZ_CHECK(!(s.isString && sequenceSeen));
        sequenceSeen = sequenceSeen || !s.isString;
        if (!s.isString) FUZZ_CHECK(!s.name.starts_with('.'));
        FUZZ_CHECK(s.flag() == (s.isString ? "0" : "1"));
    }

    const auto files = tdx::listSequenceFiles(fs, "signals_user_1");
    FUZZ_CHECK(files);
    for (std::size_t i = 0; i < files->size(); ++i) {
        const tdx::StockFile& f = (*files)[i];
        FUZZ_CHECK(f.name.size() >= 4 && io::foldAscii(f.name.substr(f.name.size() - 4)) == ".dat");
        if (i > 0) FUZZ_CHECK(!io::listingLess(f.name, (*files)[i - 1].name));
        const std::string item = tdx::stockListItem(f.name, f.size);
        FUZZ_CHECK(item.ends_with(" 共" + std::to_string(f.size / 8) + "条"));
        // The key the run takes from the item: its first eight characters, whatever they are.
        (void)codec::tdxKeyToStockCode(codec::firstChars(item, 8));
    }

    // Each entry is found again by its name in any letter case.
    io::PathResolver resolver(fs);
    for (const io::DirEntry& e : entries) {
        const std::string path = resolver.resolveChild("dir", e.name);
        FUZZ_CHECK(path.size() ==
                   std::string("dir").size() + io::separator().size() + e.name.size());
        FUZZ_CHECK(io::foldAscii(path) ==
                   io::foldAscii("dir" + std::string(io::separator()) + e.name));
    }
    return 0;
}
