#include "backup/store.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <thread>

#include "backup/manifest.h"
#include "codec/values.h"
#include "dzh/dzh.h"
#include "io/beneath.h"
#include "io/paths.h"
#include "io/temporaries.h"

namespace backup {

namespace {

constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kP3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ull;

std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint64_t mixIn(std::uint64_t acc, std::uint64_t word) {
    return std::rotl(acc + word * kP2, 31) * kP1;
}

}  // namespace

// Four independent lanes of multiply and rotate: several gigabytes a second, so keeping the
// hash of every written image costs next to nothing against the write itself.
std::uint64_t contentHash(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    std::uint64_t h;
    if (left >= 32) {
        std::uint64_t v[4] = {kP1 + kP2, kP2, 0, 0 - kP1};
        while (left >= 32) {
            for (int i = 0; i < 4; ++i) v[i] = mixIn(v[i], load64(p + 8 * i));
            p += 32;
            left -= 32;
        }
        h = std::rotl(v[0], 1) + std::rotl(v[1], 7) + std::rotl(v[2], 12) + std::rotl(v[3], 18);
        for (std::uint64_t lane : v) h = (h ^ mixIn(0, lane)) * kP1 + kP4;
    } else {
        h = kP3;
    }
    h += bytes.size();
    for (; left >= 8; p += 8, left -= 8) h = std::rotl(h ^ mixIn(0, load64(p)), 27) * kP1 + kP4;
    for (; left > 0; ++p, --left)
        h = std::rotl(h ^ (static_cast<unsigned char>(*p) * kP3), 11) * kP1;
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

std::vector<std::string> installationAnchors(io::FileSystem& fs, std::string_view dzhFolder) {
    io::PathResolver resolver(fs);
    return {std::string(dzhFolder), dzh::selfDataFolder(resolver, dzhFolder)};
}

std::string backupRoot(std::string_view dzhFolder) {
    return io::joinPath(dzhFolder, {kBackupFolderName});
}

std::string dataSetsText(const RunInfo& run, DataSetsText how) {
    std::vector<std::pair<std::string, bool>> sets = run.dataSets;
    if (sets.empty()) sets.emplace_back(run.dataSet, run.isString);
    std::string text;
    for (const auto& [name, isString] : sets) {
        if (!text.empty()) text += "、";
        const std::string kind = isString ? "字符串" : "序列";
        text += how == DataSetsText::Names   ? name
                : how == DataSetsText::Kinds ? kind
                                             : name + " (" + kind + ")";
    }
    // Names come from the manifest: a crafted one never makes a line of its own.
    return io::printableName(text);
}

namespace detail {

std::string join(const std::string& dir, std::string_view name) {
    return io::joinPath(dir, {name});
}

std::string native(std::string_view relative) {
    std::string out(relative);
    if (io::separator() != "/") std::replace(out.begin(), out.end(), '/', io::separator()[0]);
    return out;
}

std::string stampName(std::chrono::system_clock::time_point when, int attempt) {
    const codec::DateTime t = codec::localDateTime(when);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.date.year, t.date.month,
                  t.date.day, t.hour, t.minute, t.second);
    std::string name = buf;
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return name;
}

bool isStampName(std::string_view name) {
    if (name.size() < 15 || name[8] != '-') return false;
    for (std::size_t i = 0; i < 15; ++i)
        if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
    if (name.size() == 15) return true;
    if (name[15] != '-' || name.size() == 16 || name.size() > 20) return false;
    return std::all_of(name.begin() + 16, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

io::Error sequencesUsedUp(const std::string& runFolder) {
    return io::Error{io::ErrorCode::Other, 0, join(runFolder, kManifestName),
                     "a kept run has the highest number a run may have"};
}

namespace {
constexpr std::string_view kTooDeepDetail = "folders nested too deep";
}  // namespace

bool isTooDeep(const io::Error& e) {
    return e.code == io::ErrorCode::Other && e.detail == kTooDeepDetail;
}

std::string tooDeepText(const io::Error& e) {
    return "文件夹层次过深(超过 " + std::to_string(kMaxTreeDepth) + " 层)，不是本程序的备份，未删除 " +
           io::printableName(e.path);
}

bool isRefusal(const io::Error& e) {
    return e.code == io::ErrorCode::IsLink || e.code == io::ErrorCode::NotRegular ||
           e.code == io::ErrorCode::TooLarge || e.code == io::ErrorCode::NameTooLong || isTooDeep(e);
}

namespace {

int attemptOf(std::string_view name) {
    return name.size() > 16 ? std::stoi(std::string(name.substr(16))) : 1;
}

bool isMissing(const io::Error& e) {
    return e.code == io::ErrorCode::NotFound || e.code == io::ErrorCode::PathNotFound;
}

std::optional<std::string> readMarker(io::FileSystem& fs, const std::string& root) {
    auto bytes = fs.readAllAtMost(join(root, kUndoMarkerName), kMaxUndoMarkerBytes);
    if (!bytes) return std::nullopt;
    std::string name = *bytes;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    // A marker cut short by a kill names nothing; the undo it belonged to had not begun its
    // clean-up.
    if (!isStampName(name)) return std::nullopt;
    return name;
}

}  // namespace

std::expected<Scan, io::Error> scan(io::FileSystem& fs, const std::string& root) {
    auto entries = fs.list(root);
    if (!entries) return std::unexpected(entries.error());
    Scan out;
    out.undoMarked = readMarker(fs, root);
    for (const io::DirEntry& e : *entries) {
        // A run folder that is a link is no run of ours: never read, pruned or entered.
        if (e.isLink && isStampName(e.name))
            out.refused.push_back(io::errorText({io::ErrorCode::IsLink, 0, join(root, e.name), {}}));
        if (!e.isDirectory || !isStampName(e.name) || e.name == out.undoMarked) continue;
        const std::string folder = join(root, e.name);
        auto text = fs.readAllAtMost(join(folder, kManifestName), kMaxManifestBytes);
        if (!text) {
            if (isMissing(text.error())) out.emptyRuns.push_back(folder);
            else if (isRefusal(text.error())) out.refused.push_back(io::errorText(text.error()));
            continue;  // unreadable: neither counted nor removed
        }
        const manifest::Parsed parsed = manifest::parse(*text);
        if (!parsed.header) {
            out.emptyRuns.push_back(folder);
            continue;
        }
        RunInfo run;
        run.name = e.name;
        run.folder = folder;
        run.sequence = parsed.header->sequence;
        run.startedUnix = parsed.header->startedUnix;
        run.dataSet = parsed.header->dataSet;
        run.isString = parsed.header->isString;
        run.dataSets.emplace_back(run.dataSet, run.isString);
        for (const manifest::DataSetRef& d : parsed.moreDataSets) run.dataSets.emplace_back(d.name, d.isString);
        run.finished = parsed.end.has_value();
        // Another program's run that is under way now, not one that a kill left behind.
        run.running = !run.finished && parsed.header->writer != io::currentProcessId() &&
                      io::isOurProcessRunning(parsed.header->writer);
        if (parsed.end) {
            run.replaced = parsed.end->replaced;
            run.created = parsed.end->created;
        } else {
            for (const manifest::Entry& entry : parsed.entries) {
                if (entry.kind == manifest::EntryKind::Replaced)
                    ++run.replaced;
                else if (entry.kind == manifest::EntryKind::Created)
                    ++run.created;
            }
        }
        out.runs.push_back(std::move(run));
    }
    // A number beyond every one of ours is a crafted manifest; counted, it would stay the newest
    // run for good (after 2^64-1 ours would wrap to 0). It is passed over and named. Below that a
    // crafted number is only a run among ours: a new run is numbered above it.
    std::vector<RunInfo> plausible;
    for (RunInfo& r : out.runs) {
        if (r.sequence > kMaxSequence) {
            out.refused.push_back("备份清单的序号不可能是本程序的，已忽略: " +
                                  io::printableName(join(r.folder, kManifestName)));
            continue;
        }
        out.lastSequence = std::max(out.lastSequence, r.sequence);
        plausible.push_back(std::move(r));
    }
    out.runs = std::move(plausible);
    std::sort(out.runs.begin(), out.runs.end(), [](const RunInfo& a, const RunInfo& b) {
        if (a.sequence != b.sequence) return a.sequence > b.sequence;
        const std::string_view sa = std::string_view(a.name).substr(0, 15),
                               sb = std::string_view(b.name).substr(0, 15);
        if (sa != sb) return sa > sb;
        return attemptOf(a.name) > attemptOf(b.name);
    });
    return out;
}

namespace {

// A folder being emptied: its entries that are folders with something in them, each with the
// error of its removal as a file.
struct Pending {
    std::string path;
    std::size_t depth = 0;
    std::vector<std::pair<std::string, io::Error>> folders;
    std::size_t next = 0;
};

// Removes the entries `names` of `f` that are files, links or empty folders; the rest go to
// f.folders.
void emptyOut(io::FileSystem& fs, Pending& f, const std::vector<std::string>& names, unsigned threads,
              const Pump& pump) {
    // Removing the last name of a file frees its blocks, which costs about as much as writing
    // it: several at a time, as the saves that wrote them.
    const std::size_t parts = std::clamp<std::size_t>(names.size() / 64, 1, std::max(threads, 1u));
    std::vector<std::vector<std::pair<std::string, io::Error>>> found(parts);
    auto removePart = [&](std::size_t part) {
        for (std::size_t i = part; i < names.size(); i += parts) {
            if (part == 0 && pump) pump();
            const std::string child = join(f.path, names[i]);
            auto removed = fs.remove(child);
            if (removed || isMissing(removed.error()) || fs.removeDirectory(child)) continue;
            found[part].emplace_back(names[i], removed.error());
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t part = 1; part < parts; ++part) helpers.emplace_back(removePart, part);
        removePart(0);
    }
    for (auto& part : found)
        for (auto& entry : part) f.folders.push_back(std::move(entry));
}

}  // namespace

// A link (a file link, or on Windows a folder link) is removed itself and never entered, so
// nothing outside the folder is ever removed. The walk keeps its own stack of folders: a
// crafted tree of thousands of levels costs no call stack, and is walked only kMaxTreeDepth deep.
std::expected<void, io::Error> removeTree(io::FileSystem& fs, const std::string& path,
                                          unsigned threads, const Pump& pump) {
    auto removed = fs.remove(path);
    if (removed || isMissing(removed.error())) return {};
    if (fs.removeDirectory(path)) return {};
    std::vector<Pending> stack;
    // `asFile`: the error of its removal as a file, told when it turns out to be no folder.
    auto enter = [&](std::string folder, std::size_t depth, const io::Error& asFile) -> std::expected<void, io::Error> {
        if (depth > kMaxTreeDepth)
            return std::unexpected(io::Error{io::ErrorCode::Other, 0, folder, std::string(kTooDeepDetail)});
        auto names = fs.listNames(folder);
        if (!names) return std::unexpected(isMissing(names.error()) ? asFile : names.error());
        Pending p{std::move(folder), depth, {}, 0};
        emptyOut(fs, p, *names, threads, pump);
        stack.push_back(std::move(p));
        return {};
    };
    if (auto r = enter(path, 0, removed.error()); !r) return r;
    while (!stack.empty()) {
        Pending& top = stack.back();
        if (top.next < top.folders.size()) {
            const auto& [name, asFile] = top.folders[top.next++];
            const io::Error error = asFile;
            if (auto r = enter(join(top.path, name), top.depth + 1, error); !r) return r;
            continue;
        }
        if (auto r = fs.removeDirectory(top.path); !r && !isMissing(r.error()))
            return std::unexpected(r.error());
        stack.pop_back();
    }
    return {};
}

std::expected<void, io::Error> removeRun(io::FileSystem& fs, const std::string& folder, const Pump& pump) {
    if (auto r = fs.remove(join(folder, kManifestName)); !r && !isMissing(r.error()))
        return std::unexpected(r.error());
    return removeTree(fs, folder, kRemovingThreads, pump);
}

std::expected<bool, io::Error> finishMarkedUndo(io::FileSystem& fs, const std::string& root,
                                                const Scan& s, const Pump& pump) {
    if (!s.undoMarked) return false;
    auto removed = removeRun(fs, join(root, *s.undoMarked), pump);
    if (!removed && !isTooDeep(removed.error())) return std::unexpected(removed.error());
    if (auto r = fs.remove(join(root, kUndoMarkerName)); !r && !isMissing(r.error()))
        return std::unexpected(r.error());
    if (!removed) return std::unexpected(removed.error());
    return true;
}

std::expected<void, io::Error> pruneScanned(io::FileSystem& fs, const std::string& root,
                                            const Scan& s, int keep) {
    std::optional<io::Error> first;
    auto note = [&](const std::expected<void, io::Error>& r) {
        if (!r && !first) first = r.error();
    };
    if (auto r = finishMarkedUndo(fs, root, s); !r) first = r.error();
    for (const std::string& folder : s.emptyRuns) note(removeTree(fs, folder));
    for (std::size_t i = static_cast<std::size_t>(std::max(keep, 0)); i < s.runs.size(); ++i)
        if (!s.runs[i].running) note(removeRun(fs, s.runs[i].folder));
    if (first) return std::unexpected(*first);
    return {};
}

}  // namespace detail

std::expected<std::vector<RunInfo>, io::Error> listRuns(io::FileSystem& given,
                                                        std::string_view dzhFolder,
                                                        std::vector<std::string>* refused) {
    io::ConfinedFileSystem fs(given, installationAnchors(given, dzhFolder));
    auto s = detail::scan(fs, backupRoot(dzhFolder));
    if (s && refused) *refused = s->refused;
    if (!s) {
        if (detail::isMissing(s.error())) return std::vector<RunInfo>{};
        return std::unexpected(s.error());
    }
    return std::move(s->runs);
}

std::expected<void, io::Error> pruneRuns(io::FileSystem& given, std::string_view dzhFolder, int keep) {
    io::ConfinedFileSystem fs(given, installationAnchors(given, dzhFolder));
    const std::string root = backupRoot(dzhFolder);
    auto s = detail::scan(fs, root);
    if (!s) {
        if (detail::isMissing(s.error())) return {};
        return std::unexpected(s.error());
    }
    return detail::pruneScanned(fs, root, *s, keep);
}

}  // namespace backup
