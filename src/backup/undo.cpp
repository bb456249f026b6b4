#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "backup/manifest.h"
#include "backup/store.h"
#include "backup/undo.h"
#include "dzh/dzh.h"
#include "io/beneath.h"
#include "io/paths.h"
#include "io/save.h"
#include "io/temporaries.h"
#include "sync/lock.h"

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

using Refusal = UndoResult::Refusal;

std::optional<Refusal> refusalOf(const io::Error& e) {
    switch (e.code) {
        case io::ErrorCode::IsLink: return Refusal::Link;
        case io::ErrorCode::NotRegular: return Refusal::NotRegular;
        case io::ErrorCode::TooLarge: return Refusal::TooLarge;
        case io::ErrorCode::NameTooLong: return Refusal::NameTooLong;
        case io::ErrorCode::IsDirectory: return Refusal::Folder;
        case io::ErrorCode::PathNotFound: return Refusal::FolderGone;
        default: return detail::isTooDeep(e) ? std::optional(Refusal::TooDeep) : std::nullopt;
    }
}

std::string refusalLine(const io::Error& e, Refusal kind) {
    switch (kind) {
        case Refusal::Folder: return "是文件夹，不是文件，未处理 " + io::printableName(e.path);
        case Refusal::FolderGone: return "所在的文件夹已不存在，未恢复 " + io::printableName(e.path);
        case Refusal::TooDeep: return detail::tooDeepText(e);
        default: return io::errorText(e);
    }
}

}  // namespace

std::string refusedText(const UndoResult& result) {
    static constexpr std::pair<Refusal, std::string_view> kTexts[] = {
        {Refusal::Link, "是链接"},
        {Refusal::NotRegular, "不是普通文件"},
        {Refusal::TooLarge, "过大"},
        {Refusal::NameTooLong, "名称过长"},
        {Refusal::Folder, "是文件夹"},
        {Refusal::FolderGone, "所在的文件夹已不存在"},
        {Refusal::NotRunFile, "不是转换所写的文件"},
        {Refusal::TooDeep, "文件夹层次过深"},
    };
    std::string text;
    for (const auto& [kind, words] : kTexts) {
        if (std::find(result.refusedKinds.begin(), result.refusedKinds.end(), kind) == result.refusedKinds.end())
            continue;
        if (!text.empty()) text += "、";
        text += words;
    }
    return text;
}

namespace {

// The undo itself, under the folder's lock (or the look, which takes none).
UndoResult undoHeld(io::FileSystem& given, std::string_view dzhFolder, const UndoOptions& options, UndoEvents& events) {
    UndoResult result;
    const std::vector<std::string> anchors = installationAnchors(given, dzhFolder);
    io::ConfinedFileSystem fs(given, anchors);
    // The manifest's USERDATA/SelfData, in whatever letter case, is the installation's own:
    // what follows it is reached from there, never through another spelling of those parts.
    const std::string& selfData = anchors[1];
    auto targetPath = [&](std::string_view relative) {
        const std::string below = manifest::backupRelativeOf(relative);
        if (below.empty()) return selfData;
        return io::joinPath(selfData, {detail::native(below)});
    };
    // Left alone whatever the options, named; a failure that another try may mend is a problem.
    auto refuse = [&](Refusal kind, std::string line) {
        result.refused.push_back(std::move(line));
        result.refusedKinds.push_back(kind);
    };
    auto failed = [&](const io::Error& e) {
        if (const auto kind = refusalOf(e)) refuse(*kind, refusalLine(e, *kind));
        else result.problems.push_back(io::errorText(e));
    };
    const std::string root = backupRoot(dzhFolder);
    auto s = detail::scan(fs, root);
    if (!s) {
        if (isMissing(s.error())) {
            result.end = End::NothingToUndo;
        } else if (const auto kind = refusalOf(s.error())) {
            result.end = End::BackupRefused;
            refuse(*kind, refusalLine(s.error(), *kind));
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
        if (!finished) failed(finished.error());
        if (!finished && result.problems.empty()) result.end = End::Refused;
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

    // Only a file of the shape a run writes, its backup where the run keeps it: a crafted line
    // can name no other file below a SelfData that is a link to somewhere else.
    std::vector<const Target*> ours;
    for (const Target& t : targets) {
        if (manifest::isRunFile(t.relative) &&
            (!t.replaced || t.backupRelative == manifest::backupRelativeOf(t.relative)))
            ours.push_back(&t);
        else
            refuse(Refusal::NotRunFile,
                   "不是转换所写的文件(只处理 <数据名>/<股票代码>.Dat 和 <数据名>.str)，未处理 " +
                       io::printableName(targetPath(t.relative)));
    }
    // Files put back or removed so far, for the front end's progress.
    const auto didOne = [&] {
        if (!options.preview) events.filesDone(result.restored + result.removed);
    };
    for (const Target* target : ours) {
        events.pump();
        const Target& t = *target;
        const std::string path = targetPath(t.relative);
        auto current = fs.readAllAtMost(path, kMaxKeptFileBytes);
        // A file the run created may be gone with its folder; one it replaced cannot be put back
        // without its folder, which undo does not make.
        if (!current && (!isMissing(current.error()) ||
                         (t.replaced && current.error().code == io::ErrorCode::PathNotFound))) {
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
                if (!asWritten) result.changed.pop_back();  // not put back after all
                failed(saved.error().error);
                continue;
            }
            ++result.restored;
            didOne();
        } else {
            if (!present) {
                ++result.unchanged;
                continue;
            }
            if (!asWritten) {
                result.changed.push_back(path);
                if (!options.force) continue;
            }
            if (options.preview) {
                ++result.removed;
                continue;
            }
            if (auto r = fs.remove(path); !r && !isMissing(r.error())) {
                if (!asWritten) result.changed.pop_back();
                failed(r.error());
                continue;
            }
            ++result.removed;
            didOne();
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
    for (const Target* t : ours) folders.insert(targetPath(t->relative.substr(0, t->relative.rfind('/'))));
    // A sequence data set is one folder below SelfData, named as the manifest's paths are.
    io::PathResolver resolver(fs);
    for (const auto& [set, isString] : newest.dataSets) {
        if (isString)
            folders.insert(selfData);
        else if (manifest::isRunFile(std::string(dzh::kSelfDataRelative) + "/" + set + "/x.Dat"))
            folders.insert(resolver.resolveChild(selfData, set));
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
        // Undone all the same where only a crafted tree too deep stays (no run any more).
        failed(finished.error());
        result.end = result.problems.empty() ? End::Refused : End::Failed;
        return result;
    }
    result.end = End::Done;
    return result;
}

}  // namespace

UndoResult undoNewest(io::FileSystem& fs, std::string_view dzhFolder, const UndoOptions& options, UndoEvents& events) {
    // An undo writes into the installation as a run does: it takes the folder's lock itself, as
    // the code that writes, before it looks at what the backups hold; the look only reads.
    std::unique_ptr<syncplan::RunLock> lock;
    if (!options.preview) {
        lock = syncplan::takeRunLock(std::string(dzhFolder), options.lockWaitMs, events);
        if (!lock) {
            UndoResult busy;
            busy.end = End::Busy;
            return busy;
        }
        events.started();
    }
    return undoHeld(fs, dzhFolder, options, events);
}

UndoResult undoNewest(io::FileSystem& fs, std::string_view dzhFolder, const UndoOptions& options) {
    UndoEvents none;
    return undoNewest(fs, dzhFolder, options, none);
}

}  // namespace backup
