#include <algorithm>
#include <map>
#include <set>

#include "backup/backup.h"
#include "backup/manifest.h"
#include "backup/store.h"
#include "io/beneath.h"
#include "io/paths.h"
#include "io/save.h"
#include "io/temporaries.h"

namespace backup {

namespace {

using End = UndoResult::End;

bool isMissing(const io::Error& e) {
    return e.code == io::ErrorCode::NotFound || e.code == io::ErrorCode::PathNotFound;
}

// Every file a run touched, once, with everything the run may have written to it (a file
// written twice, or whose last rename the run did not live to make, has more than one).
struct Target {
    std::string relative;
    bool replaced = false;
    std::string backupRelative;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> written;  // size, hash
};

std::vector<Target> targetsOf(const manifest::Parsed& parsed, std::size_t& orphans) {
    std::vector<Target> targets;
    std::map<std::string, std::size_t> index;
    for (const manifest::Entry& e : parsed.entries) {
        auto it = index.find(e.relative);
        if (it == index.end()) {
            if (e.kind == manifest::EntryKind::Rewritten) {
                ++orphans;  // no first write to go back to
                continue;
            }
            it = index.emplace(e.relative, targets.size()).first;
            targets.push_back(
                {e.relative, e.kind == manifest::EntryKind::Replaced, e.backupRelative, {}});
        }
        targets[it->second].written.emplace_back(e.size, e.hash);
    }
    return targets;
}

}  // namespace

UndoResult undoNewest(io::FileSystem& fs, std::string_view dzhFolder, const UndoOptions& options) {
    UndoResult result;
    const std::vector<std::string> anchors = installationAnchors(fs, dzhFolder);
    const io::NoLinksBelow confined(anchors);
    // The manifest's USERDATA/SelfData, in whatever letter case, is the installation's own:
    // what follows it is reached from there, never through another spelling of those parts.
    const std::string& selfData = anchors[1];
    auto targetPath = [&](std::string_view relative) {
        const std::size_t second = relative.find('/', relative.find('/') + 1);
        if (second == std::string_view::npos) return selfData;
        return io::joinPath(selfData, {detail::native(relative.substr(second + 1))});
    };
    const std::string root = backupRoot(dzhFolder);
    auto s = detail::scan(fs, root);
    if (!s) {
        if (isMissing(s.error())) {
            result.end = End::NothingToUndo;
        } else if (detail::isRefusal(s.error())) {
            result.end = End::Refused;
            result.refused.push_back(io::errorText(s.error()));
        } else {
            result.end = End::Failed;
            result.problems.push_back(io::errorText(s.error()));
        }
        return result;
    }
    result.passedOver = s->refused;
    // An undo that restored everything and was cut off while it removed the backup: finish it,
    // and undo nothing more.
    if (s->undoMarked) {
        result.run.name = *s->undoMarked;
        if (options.preview) {
            result.end = End::FinishedEarlier;
            return result;
        }
        auto finished = detail::finishMarkedUndo(fs, root, *s);
        result.end = finished ? End::FinishedEarlier : End::Failed;
        if (!finished) result.problems.push_back(io::errorText(finished.error()));
        return result;
    }
    if (!options.preview)
        for (const std::string& folder : s->emptyRuns) (void)detail::removeTree(fs, folder);
    if (s->runs.empty()) {
        result.end = End::NothingToUndo;
        return result;
    }
    const RunInfo& newest = s->runs.front();
    result.newest = newest.name;
    if (!options.runName.empty() && options.runName != newest.name) {
        auto it = std::find_if(s->runs.begin(), s->runs.end(),
                               [&](const RunInfo& r) { return r.name == options.runName; });
        result.end = it == s->runs.end() ? End::NoSuchRun : End::NotNewest;
        if (it != s->runs.end()) result.run = *it;
        return result;
    }
    result.run = newest;
    if (newest.running && !options.force) {
        result.end = End::StillRunning;
        return result;
    }

    auto text = fs.readAllAtMost(detail::join(newest.folder, kManifestName), kMaxManifestBytes);
    if (!text) {
        result.end = End::Failed;
        result.problems.push_back(io::errorText(text.error()));
        return result;
    }
    const manifest::Parsed parsed = manifest::parse(*text);
    std::size_t orphans = 0;
    const std::vector<Target> targets = targetsOf(parsed, orphans);
    result.damagedLines = parsed.damagedLines + orphans;
    if (result.damagedLines > 0 && !options.force) {
        result.end = End::Damaged;
        return result;
    }

    // Left alone whatever the options, named; a failure that another try may mend is a problem.
    auto failed = [&](const io::Error& e) {
        (detail::isRefusal(e) ? result.refused : result.problems).push_back(io::errorText(e));
    };
    for (const Target& t : targets) {
        const std::string path = targetPath(t.relative);
        auto current = fs.readAllAtMost(path, kMaxKeptFileBytes);
        if (!current && !isMissing(current.error()) &&
            current.error().code != io::ErrorCode::IsDirectory) {
            failed(current.error());
            continue;
        }
        const bool present = current.has_value();
        const std::uint64_t hash = present ? contentHash(*current) : 0;
        const bool asWritten =
            present && std::any_of(t.written.begin(), t.written.end(), [&](const auto& w) {
                return w.first == current->size() && w.second == hash;
            });
        if (t.replaced) {
            auto old = fs.readAllAtMost(detail::join(newest.folder, detail::native(t.backupRelative)),
                                        kMaxKeptFileBytes);
            if (!old) {
                failed(old.error());
                continue;
            }
            // Never replaced, or put back by an undo that did not get to its end.
            if (present && *current == *old) {
                ++result.unchanged;
                continue;
            }
            if (!asWritten) {
                result.changed.push_back(path);
                if (!options.force) continue;
            }
            if (options.preview) {
                ++result.restored;
                continue;
            }
            if (auto saved = io::saveFileAtomically(fs, path, *old); !saved) {
                failed(saved.error().error);
                continue;
            }
            ++result.restored;
        } else {
            if (!present && current.error().code != io::ErrorCode::IsDirectory) {
                ++result.unchanged;
                continue;
            }
            if (!asWritten) {
                result.changed.push_back(path);
                if (!options.force || !present) continue;
            }
            if (options.preview) {
                ++result.removed;
                continue;
            }
            if (auto r = fs.remove(path); !r && !isMissing(r.error())) {
                failed(r.error());
                continue;
            }
            ++result.removed;
        }
    }
    if (options.preview) {
        result.end = !result.problems.empty()                  ? End::Failed
                     : !result.refused.empty()                   ? End::Refused
                     : !result.changed.empty() && !options.force ? End::ChangedLeft
                                                                 : End::Done;
        return result;
    }
    // The temporary files of saves that a kill cut short are the run's too, also where the kill
    // came before the run's first file had its manifest line.
    std::set<std::string> folders;
    for (const Target& t : targets)
        folders.insert(targetPath(t.relative.substr(0, t.relative.rfind('/'))));
    // A sequence data set is one folder below SelfData, named as the manifest's paths are.
    io::PathResolver resolver(fs);
    for (const auto& [set, isString] : newest.dataSets) {
        if (isString)
            folders.insert(resolver.resolve(dzhFolder, {"USERDATA", "SelfData"}));
        else if (set.find('/') == std::string::npos && manifest::isSafeRelative(set, false))
            folders.insert(resolver.resolve(dzhFolder, {"USERDATA", "SelfData", set}));
    }
    for (const std::string& folder : folders) (void)io::removeStaleTemporaries(fs, folder);
    if (!result.problems.empty()) {
        result.end = End::Failed;
        return result;
    }
    if (!result.refused.empty()) {
        result.end = End::Refused;
        return result;
    }
    if (!result.changed.empty() && !options.force) {
        result.end = End::ChangedLeft;
        return result;
    }
    // From here on the run counts as undone; what follows only removes its backup.
    if (auto marked = io::saveFileAtomically(fs, detail::join(root, detail::kUndoMarkerName),
                                             newest.name + "\n");
        !marked) {
        result.end = End::Failed;
        result.problems.push_back(io::errorText(marked.error().error));
        return result;
    }
    detail::Scan marked;
    marked.undoMarked = newest.name;
    if (auto finished = detail::finishMarkedUndo(fs, root, marked); !finished) {
        result.end = End::Failed;
        result.problems.push_back(io::errorText(finished.error()));
        return result;
    }
    result.end = End::Done;
    return result;
}

}  // namespace backup
