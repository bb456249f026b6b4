/*
 * Finds the pair of data sets a conversion works on and words the reason when there is none. Both
 * installations are read through a confined file system; the Tongdaxin definition is picked by
 * number first, because its kind then decides which Dazhihui data set of the given name fits. The
 * checks run in a fixed order and the first that fails is returned with the details known by then.
 * From such a problem the two text functions build their messages without reading anything again.
 */
#include "convert/job.h"

#include "codec/text.h"
#include "io/paths.h"

namespace convert {

namespace {

std::string kindText(bool isString) { return isString ? "字符串" : "序列"; }

}  // namespace

// An empty folder adds no anchor, which lets stockKeys confine the Tongdaxin side alone by passing
// an empty Dazhihui folder.
io::ConfinedFileSystem confine(io::FileSystem& fs, const std::string& tdxFolder, const std::string& dzhFolder) {
    std::vector<std::string> anchors;
    if (!dzhFolder.empty()) anchors = backup::installationAnchors(fs, dzhFolder);
    if (!tdxFolder.empty()) {
        io::PathResolver resolver(fs);
        anchors.push_back(resolver.resolve(tdxFolder, {"T0002", "signals"}));
    }
    return io::ConfinedFileSystem(fs, std::move(anchors));
}

std::vector<std::string> stockKeys(io::FileSystem& given, const std::string& tdxFolder, unsigned number) {
    io::ConfinedFileSystem fs = confine(given, tdxFolder, {});
    std::vector<std::string> keys;
    io::PathResolver resolver(fs);
    const std::string dir = tdx::sequenceFolder(resolver, tdxFolder, number);
    auto names = tdx::listSequenceFileNames(fs, dir);
    // A folder that cannot be listed gives the same empty result as one without files, so callers
    // cannot tell the two apart here.
    if (!names) return keys;
    // The list shows the folder's files bottom-up: the run goes from its top.
    keys.reserve(names->size());
    // Walking backwards turns names listed as A, B, C into keys C, B, A. The key is the first 8
    // characters of the list item, as long as "SH000001".
    for (auto it = names->rbegin(); it != names->rend(); ++it)
        keys.emplace_back(codec::firstChars(tdx::stockListItem(*it, 0), 8));
    return keys;
}

std::expected<Job, JobProblem> findJob(io::FileSystem& given, const std::string& tdxFolder,
                                       const std::string& dzhFolder, unsigned number, std::string_view name) {
    io::ConfinedFileSystem fs = confine(given, tdxFolder, dzhFolder);
    JobProblem problem;
    problem.number = number;
    problem.name = std::string(name);
    // Returns a copy of the problem as filled in so far, so a field that a message needs must be
    // set before the call.
    const auto fail = [&](JobProblem::Kind kind) {
        problem.kind = kind;
        return std::unexpected(problem);
    };

    io::PathResolver resolver(fs);
    auto file = tdx::readDefinitions(resolver, tdxFolder);
    if (!file) {
        if (file.error().kind == tdx::DefinitionsError::Missing) return fail(JobProblem::Kind::DefinitionsMissing);
        problem.error = file.error().error;
        return fail(JobProblem::Kind::DefinitionsUnreadable);
    }
    if (file->inFileOrder.empty()) return fail(JobProblem::Kind::NoTdxDataSets);
    // The window's list shows the file in reverse: its first of that number is the file's last.
    const tdx::TdxDataDefinition* def = nullptr;
    for (auto it = file->inFileOrder.rbegin(); it != file->inFileOrder.rend() && !def; ++it)
        if (it->number == number) def = &*it;
    if (!def) return fail(JobProblem::Kind::NoNumber);
    // Set before the Dazhihui checks, since the KindDiffers texts name this kind.
    problem.isString = def->isString();

    auto sets = dzh::listDataSets(fs, dzh::selfDataFolder(resolver, dzhFolder));
    if (!sets || sets->empty()) return fail(JobProblem::Kind::NoDzhDataSets);
    // Two results are kept to tell a missing name from a wrong kind. For a sequence definition, a
    // string set of that name sets only `any` and the search goes on; a later sequence set of that
    // name sets `same` and ends it.
    const dzh::DataSet* any = nullptr;
    const dzh::DataSet* same = nullptr;
    for (const dzh::DataSet& s : *sets) {
        if (s.name != name) continue;
        if (!any) any = &s;
        if (s.isString == def->isString()) {
            same = &s;
            break;
        }
    }
    if (!any) return fail(JobProblem::Kind::NoDzhName);
    if (!same) return fail(JobProblem::Kind::KindDiffers);

    Job job;
    job.tdxFolder = tdxFolder;
    job.dzhFolder = dzhFolder;
    job.number = number;
    job.isString = def->isString();
    job.tdxName = def->name;
    job.dataName = same->name;
    if (!job.isString) job.keys = stockKeys(fs, tdxFolder, number);
    return job;
}

std::string checkFailureText(const JobProblem& p) {
    using Kind = JobProblem::Kind;
    switch (p.kind) {
        case Kind::DefinitionsMissing: return "通达信目录设置错误，或未创建数据号。";
        case Kind::DefinitionsUnreadable: return "读取通达信数据名失败: " + io::errorText(p.error);
        // Both cases can quote the number because findJob stores it before its first check.
        case Kind::NoTdxDataSets:
        case Kind::NoNumber: return "通达信没有编号为 " + std::to_string(p.number) + " 的自定义数据";
        case Kind::NoDzhDataSets: return "读取大智慧数据名失败,未正确设置大智慧目录或自定义数据";
        case Kind::NoDzhName: break;
        case Kind::KindDiffers: return "大智慧的类型也必须为 " + kindText(p.isString);
    }
    return "大智慧没有名为“" + codec::printable(p.name) + "”的自定义数据";
}

std::string skipReason(const JobProblem& p) {
    using Kind = JobProblem::Kind;
    switch (p.kind) {
        case Kind::DefinitionsUnreadable: return "读取通达信数据名失败: " + io::errorText(p.error);
        case Kind::DefinitionsMissing:
        case Kind::NoTdxDataSets: return "通达信目录设置错误，或未创建数据号";
        case Kind::NoNumber: return "通达信没有编号为 " + std::to_string(p.number) + " 的自定义数据";
        // No data sets at all reads here like a missing name; both leave the switch for the final
        // return.
        case Kind::NoDzhDataSets:
        case Kind::NoDzhName: break;
        case Kind::KindDiffers:
            // With only two kinds, the Dazhihui one is the opposite of the stored Tongdaxin kind.
            return "类型不同: 通达信为" + kindText(p.isString) + ", 大智慧为" + kindText(!p.isString);
    }
    return "大智慧没有名为“" + codec::printable(p.name) + "”的自定义数据";
}

}  // namespace convert
