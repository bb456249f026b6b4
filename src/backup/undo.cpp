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

// The undo of the newest run, under the folder's lock (or the look, which takes none), in the
// order it goes: the backups scanned, the run picked, the files of its manifest that are ours,
// each put back or removed, the saves' leftovers swept, the run's backup removed.
class Undo {
public:
    Undo(io::FileSystem& given, std::string_view dzhFolder, const UndoOptions& options, UndoEvents& events)
        : m_anchors(installationAnchors(given, dzhFolder)),
          m_fs(given, m_anchors),
          // The manifest's USERDATA/SelfData, in whatever letter case, is the installation's
          // own: what follows it is reached from there, never through another spelling of those parts.
          m_selfData(m_anchors[1]),
          m_root(backupRoot(dzhFolder)),
          m_options(options),
          m_events(events) {}

    UndoResult go() {
        if (pickRun() && readManifest()) {
            for (const Target* t : m_ours) {
                m_events.pump();
                if (t->replaced) putBack(*t);
                else removeCreated(*t);
            }
            if (m_options.preview) {
                m_result.end = !m_result.problems.empty()                    ? End::Failed
                               : !m_result.refused.empty()                   ? End::Refused
                               : !m_result.changed.empty() && !m_options.force ? End::ChangedLeft
                                                                               : End::Done;
            } else {
                sweepTemporaries();
                finish();
            }
        }
        return std::move(m_result);
    }

private:
    std::string targetPath(std::string_view relative) const {
        const std::string below = manifest::backupRelativeOf(relative);
        if (below.empty()) return m_selfData;
        return io::joinPath(m_selfData, {detail::native(below)});
    }
    // Left alone whatever the options, named; a failure that another try may mend is a problem.
    void refuse(Refusal kind, std::string line) {
        m_result.refused.push_back(std::move(line));
        m_result.refusedKinds.push_back(kind);
    }
    void failed(const io::Error& e) {
        if (const auto kind = refusalOf(e)) refuse(*kind, refusalLine(e, *kind));
        else m_result.problems.push_back(io::errorText(e));
    }
    // Files put back or removed so far, for the front end's progress.
    void didOne() { m_events.filesDone(m_result.restored + m_result.removed); }
    // The front end's events while the run's backup goes, file by file.
    [[nodiscard]] detail::Pump pump() {
        return [this] { m_events.pump(); };
    }

    // The run to undo, in m_newest; false when the undo ends here (the end set).
    bool pickRun() {
        auto s = detail::scan(m_fs, m_root);
        if (!s) {
            if (isMissing(s.error())) {
                m_result.end = End::NothingToUndo;
            } else if (const auto kind = refusalOf(s.error())) {
                m_result.end = End::BackupRefused;
                refuse(*kind, refusalLine(s.error(), *kind));
            } else {
                m_result.end = End::Failed;
                m_result.problems.push_back(io::errorText(s.error()));
            }
            return false;
        }
        m_scan = std::move(*s);
        m_result.passedOver = m_scan.refused;
        // An undo that restored everything and was cut off while it removed the backup: finish
        // it, and undo nothing more.
        if (m_scan.undoMarked) {
            m_result.run.name = *m_scan.undoMarked;
            if (m_options.preview) {
                m_result.end = End::FinishedEarlier;
                return false;
            }
            auto finished = detail::finishMarkedUndo(m_fs, m_root, m_scan, pump());
            m_result.end = finished ? End::FinishedEarlier : End::Failed;
            if (!finished) failed(finished.error());
            if (!finished && m_result.problems.empty()) m_result.end = End::Refused;
            return false;
        }
        if (!m_options.preview)
            for (const std::string& folder : m_scan.emptyRuns) (void)detail::removeTree(m_fs, folder);
        if (m_scan.runs.empty()) {
            m_result.end = End::NothingToUndo;
            return false;
        }
        m_newest = &m_scan.runs.front();
        m_result.newest = m_newest->name;
        if (!m_options.runName.empty() && m_options.runName != m_newest->name) {
            auto it = std::find_if(m_scan.runs.begin(), m_scan.runs.end(),
                                   [&](const RunInfo& r) { return r.name == m_options.runName; });
            m_result.end = it == m_scan.runs.end() ? End::NoSuchRun : End::NotNewest;
            if (it != m_scan.runs.end()) m_result.run = *it;
            return false;
        }
        m_result.run = *m_newest;
        if (m_newest->running && !m_options.force) {
            m_result.end = End::StillRunning;
            return false;
        }
        return true;
    }

    // The run's manifest, and of its files those in m_ours; false when the undo ends here.
    bool readManifest() {
        auto text = m_fs.readAllAtMost(detail::join(m_newest->folder, kManifestName), kMaxManifestBytes);
        if (!text) {
            m_result.end = End::Failed;
            m_result.problems.push_back(io::errorText(text.error()));
            return false;
        }
        const manifest::Parsed parsed = manifest::parse(*text);
        std::size_t orphans = 0;
        m_targets = targetsOf(parsed, orphans);
        m_result.damagedLines = parsed.damagedLines + orphans;
        if (m_result.damagedLines > 0 && !m_options.force) {
            m_result.end = End::Damaged;
            return false;
        }
        // Only a file of the shape a run writes, its backup where the run keeps it: a crafted
        // line can name no other file below a SelfData that is a link to somewhere else.
        for (const Target& t : m_targets) {
            if (manifest::isRunFile(t.relative) &&
                (!t.replaced || t.backupRelative == manifest::backupRelativeOf(t.relative)))
                m_ours.push_back(&t);
            else
                refuse(Refusal::NotRunFile,
                       "不是转换所写的文件(只处理 <数据名>/<股票代码>.Dat 和 <数据名>.str)，未处理 " +
                           io::printableName(targetPath(t.relative)));
        }
        return true;
    }

    // The file as it is now: nullopt when the undo passes it over (its failure noted); else
    // whether it is there and exactly as the run wrote it.
    struct Now {
        std::expected<std::string, io::Error> bytes;
        bool asWritten = false;
    };
    std::optional<Now> look(const Target& t, const std::string& path) {
        Now now{m_fs.readAllAtMost(path, kMaxKeptFileBytes)};
        // A file the run created may be gone with its folder; one it replaced cannot be put back
        // without its folder, which undo does not make.
        if (!now.bytes && (!isMissing(now.bytes.error()) ||
                           (t.replaced && now.bytes.error().code == io::ErrorCode::PathNotFound))) {
            failed(now.bytes.error());
            return std::nullopt;
        }
        if (now.bytes) {
            const std::uint64_t hash = contentHash(*now.bytes);
            now.asWritten = std::any_of(t.written.begin(), t.written.end(), [&](const auto& w) {
                return w.first == now.bytes->size() && w.second == hash;
            });
        }
        return now;
    }

    // A file changed since the run is left as it is, unless forced; true when it goes on.
    bool mayChange(const Now& now, const std::string& path) {
        if (now.asWritten) return true;
        m_result.changed.push_back(path);
        return m_options.force;
    }

    void putBack(const Target& t) {
        const std::string path = targetPath(t.relative);
        auto now = look(t, path);
        if (!now) return;
        auto old = m_fs.readAllAtMost(detail::join(m_newest->folder, detail::native(t.backupRelative)),
                                      kMaxKeptFileBytes);
        if (!old) return failed(old.error());
        // Never replaced, or put back by an undo that did not get to its end.
        if (now->bytes && *now->bytes == *old) {
            ++m_result.unchanged;
            return;
        }
        if (!mayChange(*now, path)) return;
        if (m_options.preview) {
            ++m_result.restored;
            return;
        }
        if (auto saved = io::saveFileAtomically(m_fs, path, *old); !saved) {
            if (!now->asWritten) m_result.changed.pop_back();  // not put back after all
            return failed(saved.error().error);
        }
        ++m_result.restored;
        didOne();
    }

    void removeCreated(const Target& t) {
        const std::string path = targetPath(t.relative);
        auto now = look(t, path);
        if (!now) return;
        if (!now->bytes) {
            ++m_result.unchanged;
            return;
        }
        if (!mayChange(*now, path)) return;
        if (m_options.preview) {
            ++m_result.removed;
            return;
        }
        if (auto r = m_fs.remove(path); !r && !isMissing(r.error())) {
            if (!now->asWritten) m_result.changed.pop_back();
            return failed(r.error());
        }
        ++m_result.removed;
        didOne();
    }

    // The temporary files of saves that a kill cut short are the run's too, also where the kill
    // came before the run's first file had its manifest line.
    void sweepTemporaries() {
        std::set<std::string> folders;
        for (const Target* t : m_ours) folders.insert(targetPath(t->relative.substr(0, t->relative.rfind('/'))));
        // A sequence data set is one folder below SelfData, named as the manifest's paths are.
        io::PathResolver resolver(m_fs);
        for (const auto& [set, isString] : m_newest->dataSets) {
            if (isString)
                folders.insert(m_selfData);
            else if (manifest::isRunFile(std::string(dzh::kSelfDataRelative) + "/" + set + "/x.Dat"))
                folders.insert(resolver.resolveChild(m_selfData, set));
        }
        for (const std::string& folder : folders) (void)io::removeStaleTemporaries(m_fs, folder);
    }

    // The end; when every file is back, the run's backup removed.
    void finish() {
        if (!m_result.problems.empty()) {
            m_result.end = End::Failed;
            return;
        }
        if (!m_result.refused.empty()) {
            m_result.end = End::Refused;
            return;
        }
        if (!m_result.changed.empty() && !m_options.force) {
            m_result.end = End::ChangedLeft;
            return;
        }
        // From here on the run counts as undone; what follows only removes its backup.
        if (auto marked = io::saveFileAtomically(m_fs, detail::join(m_root, detail::kUndoMarkerName),
                                                 m_newest->name + "\n");
            !marked) {
            m_result.end = End::Failed;
            m_result.problems.push_back(io::errorText(marked.error().error));
            return;
        }
        detail::Scan marked;
        marked.undoMarked = m_newest->name;
        if (auto finished = detail::finishMarkedUndo(m_fs, m_root, marked, pump()); !finished) {
            // Undone all the same where only a crafted tree too deep stays (no run any more).
            failed(finished.error());
            m_result.end = m_result.problems.empty() ? End::Refused : End::Failed;
            return;
        }
        m_result.end = End::Done;
    }

    const std::vector<std::string> m_anchors;
    io::ConfinedFileSystem m_fs;
    const std::string& m_selfData;
    const std::string m_root;
    const UndoOptions& m_options;
    UndoEvents& m_events;
    UndoResult m_result;
    detail::Scan m_scan;
    const RunInfo* m_newest = nullptr;
    std::vector<Target> m_targets;
    std::vector<const Target*> m_ours;
};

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
    return Undo(fs, dzhFolder, options, events).go();
}

UndoResult undoNewest(io::FileSystem& fs, std::string_view dzhFolder, const UndoOptions& options) {
    UndoEvents none;
    return undoNewest(fs, dzhFolder, options, none);
}

}  // namespace backup
