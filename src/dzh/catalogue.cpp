/*
 * Lists the data sets of a SelfData folder and builds the paths of their files. The paths go
 * through the resolver, starting from the same two folder names, so the three builders agree on
 * where the store lies. listDataSets sorts the listing once and walks it twice, which puts string
 * data sets ahead of sequence ones.
 */
#include "codec/text.h"
#include "dzh/dzh.h"

namespace dzh {

std::string selfDataFolder(io::PathResolver& r, std::string_view folder) {
    return r.resolve(folder, {kUserDataFolder, kSelfDataFolder});
}

namespace {
// Only the name is folded, so `ext` has to be given in folded form already, as ".str" is.
bool endsWithIgnoringCase(std::string_view name, std::string_view ext) {
    return name.size() >= ext.size() && io::foldAscii(name.substr(name.size() - ext.size())) == ext;
}
// "less its last four characters", counted in characters.
std::string withoutLastFourChars(std::string_view name) {
    // "abc.str" has seven characters and keeps three, "abc"; a name of under four characters keeps
    // nothing.
    const std::size_t chars = codec::charCount(name);
    return std::string(codec::firstChars(name, chars >= 4 ? chars - 4 : 0));
}
}  // namespace

std::expected<std::vector<DataSet>, io::Error> listDataSets(io::FileSystem& fs, const std::string& selfData) {
    auto entries = fs.list(selfData);
    if (!entries) return std::unexpected(entries.error());
    io::sortListing(*entries);
    std::vector<DataSet> out;
    // A folder named "x.str" fails this test and comes in the second pass as a sequence data set,
    // its name kept whole.
    for (const auto& e : *entries)
        if (!e.isDirectory && endsWithIgnoringCase(e.name, ".str")) out.push_back({withoutLastFourChars(e.name), true});
    // A link in a data set's place is listed too, so that choosing it names it as a link.
    for (const auto& e : *entries)
        if ((e.isDirectory || (e.isLink && !endsWithIgnoringCase(e.name, ".str"))) &&
            !e.name.starts_with('.'))
            out.push_back({e.name, false});
    return out;
}

std::expected<std::vector<tdx::StockFile>, io::Error> listStockFiles(io::FileSystem& fs, const std::string& dir) {
    return tdx::listSequenceFiles(fs, dir);
}

std::string sequenceFilePath(io::PathResolver& r, std::string_view folder, std::string_view dataName,
                             std::string_view code) {
    return r.resolve(folder, {kUserDataFolder, kSelfDataFolder, dataName, std::string(code) + ".Dat"});
}

std::string stringFilePath(io::PathResolver& r, std::string_view folder, std::string_view dataName) {
    return r.resolve(folder, {kUserDataFolder, kSelfDataFolder, std::string(dataName) + ".str"});
}

}  // namespace dzh
