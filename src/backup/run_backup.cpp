/*
 * Keeps the old bytes of files a conversion replaces and records each replacement in the run's
 * manifest. A saving thread calls keepOld() before its replace and done() after it succeeded;
 * finish() closes the run. The first valid keepOld() runs begin(), which makes the folder and
 * manifest and starts a thread that prunes older runs. m_mutex guards the state, the manifest and
 * the path maps, and keepOld() releases it only while it links or copies a file. Once m_failed is
 * set, later calls of keepOld() fail too.
 */
#include <algorithm>
#include <chrono>

#include "backup/backup.h"
#include "backup/manifest.h"
#include "backup/store.h"
#include "dzh/dzh.h"
#include "io/save.h"
#include "io/temporaries.h"

namespace backup {

namespace {
// isStampName() accepts at most four digits after the second dash, so suffixes must stay below
// 10000.
constexpr int kMaxSameSecond = 99;

// Met by a keepOld() that comes after finish(), or that was linking its file while finish() ran.
io::Error ended(const std::string& path) {
    return io::Error{io::ErrorCode::Other, 0, path, "the backup has ended"};
}
}  // namespace

// Touches no disk. `keep` counts this run too and is raised to at least 1: with 5, begin() has the
// pruning leave 4 older runs.
RunBackup::RunBackup(io::FileSystem& fs, std::string dzhFolder, std::string dataSet, bool isString,
                     int keep, std::chrono::system_clock::time_point started)
    : m_given(fs),
      m_dzhFolder(std::move(dzhFolder)),
      m_dataSet(std::move(dataSet)),
      m_isString(isString),
      m_keep(std::max(keep, 1)),
      m_started(started) {}

RunBackup::RunBackup(io::FileSystem& fs, std::string dzhFolder,
                     std::vector<std::pair<std::string, bool>> dataSets, int keep,
                     std::chrono::system_clock::time_point started)
    : RunBackup(fs, std::move(dzhFolder), dataSets.empty() ? std::string() : dataSets.front().first,
                !dataSets.empty() && dataSets.front().second, keep, started) {
    // The first data set already stands in m_dataSet and goes into the header line; these get
    // lines of their own. `dataSets` is still whole here because the delegation only copied from
    // it.
    if (!dataSets.empty()) m_moreDataSets.assign(dataSets.begin() + 1, dataSets.end());
}

// The pruning thread uses this object's members, and destroying a std::thread that is still
// joinable ends the program.
RunBackup::~RunBackup() { waitForPruning(); }

void RunBackup::waitForPruning() {
    // The thread is taken out under the lock but joined without it, so saving threads are not held
    // up. A later call, as from the destructor after finish(), finds nothing to join.
    std::thread pruning;
    {
        std::lock_guard lock(m_mutex);
        pruning = std::move(m_pruning);
    }
    if (pruning.joinable()) pruning.join();
}

// Runs once, from keepOld() with m_mutex held; its error stays in m_failed, so there is no second
// attempt.
std::expected<void, io::Error> RunBackup::begin() {
    // Has to come first, since fs() dereferences m_confined.
    m_confined.emplace(m_given, installationAnchors(m_given, m_dzhFolder));
    const std::string root = backupRoot(m_dzhFolder);
    if (auto r = fs().makeDirectory(root); !r && r.error().code != io::ErrorCode::AlreadyExists)
        return std::unexpected(r.error());
    auto s = detail::scan(fs(), root);
    if (!s) return std::unexpected(s.error());

    // A number above every run kept, so the run made now is the one undo takes back first.
    if (s->lastSequence >= detail::kMaxSequence)
        return std::unexpected(detail::sequencesUsedUp(s->runs.front().folder));
    std::string folder;
    // A run started in the same second as a kept one finds the plain stamp taken and goes on to
    // the stamp with -2. Errors other than AlreadyExists end the search at once.
    for (int attempt = 1;; ++attempt) {
        const std::string name = detail::stampName(m_started, attempt);
        // The folder a marked undo is removing (the pruning below finishes that) is not taken.
        if (name == s->undoMarked) continue;
        folder = detail::join(root, name);
        auto made = fs().makeDirectory(folder);
        if (made) break;
        if (made.error().code != io::ErrorCode::AlreadyExists || attempt >= kMaxSameSecond)
            return std::unexpected(made.error());
    }
    auto opened = fs().openWrite(detail::join(folder, kManifestName), /*exclusive=*/true);
    if (!opened) {
        (void)fs().removeDirectory(folder);
        return std::unexpected(opened.error());
    }
    // Set only once the manifest exists: finish() reads an empty m_folder as a run that never
    // began.
    m_folder = std::move(folder);
    m_manifest = std::move(*opened);
    const auto unix =
        std::chrono::duration_cast<std::chrono::seconds>(m_started.time_since_epoch()).count();
    std::vector<manifest::DataSetRef> more;
    for (const auto& [name, isString] : m_moreDataSets) more.push_back({name, isString});
    // With kept runs 3 and 7 this one gets number 8. The process id lets scan() tell a run still
    // under way from one that was killed.
    auto written = m_manifest->write(
        manifest::headerLine({s->lastSequence + 1, unix, m_isString, io::currentProcessId(), m_dataSet}, more));
    if (written) written = m_manifest->flush();
    if (!written) {
        m_manifest.reset();
        (void)detail::removeRun(fs(), m_folder);
        m_folder.clear();
        return std::unexpected(written.error());
    }
    // Only runs older than this one, scanned before it began. Clean-up only: an old backup
    // that cannot be removed never stops a run.
    m_pruning = std::thread([this, root, older = std::move(*s)] {
        (void)detail::pruneScanned(fs(), root, older, m_keep - 1);
    });
    return {};
}

// Makes the folders above a backup file, here X for X/1.Dat; the last part is the file itself. The
// caller holds m_mutex, which guards m_madeFolders.
std::expected<void, io::Error> RunBackup::makeParents(const std::string& relative) {
    std::size_t pos = 0;
    while ((pos = relative.find('/', pos)) != std::string::npos) {
        // pos++ hands over the slash's own position, then steps past it; otherwise the next find
        // would stop at the same slash.
        const std::string at = relative.substr(0, pos++);
        if (m_madeFolders.contains(at)) continue;
        auto made = fs().makeDirectory(detail::join(m_folder, detail::native(at)));
        if (!made && made.error().code != io::ErrorCode::AlreadyExists)
            return std::unexpected(made.error());
        m_madeFolders.insert(at);
    }
    return {};
}

std::expected<void, io::Error> RunBackup::keepOld(const std::string& path, std::string_view image) {
    // The separator at the end keeps out a sibling folder whose name merely begins like the
    // Dazhihui folder's.
    const std::string prefix = m_dzhFolder + std::string(io::separator());
    if (!path.starts_with(prefix))
        return std::unexpected(
            io::Error{io::ErrorCode::Other, 0, path, "not below the Dazhihui folder"});
    std::string relative = path.substr(prefix.size());
    if (io::separator() != "/")
        std::replace(relative.begin(), relative.end(), io::separator()[0], '/');
    // USERDATA/SelfData/<data set>/…: the data set's own folder goes below the run's folder.
    if (!manifest::isSafeRelative(relative, true))
        return std::unexpected(
            io::Error{io::ErrorCode::Other, 0, path, "not below " + std::string(dzh::kSelfDataRelative)});
    // Size and hash describe the new image, not the old file. They are computed before the lock,
    // so threads hash in parallel. The kind is corrected below once it is known.
    manifest::Entry entry{manifest::EntryKind::Replaced, relative, manifest::backupRelativeOf(relative),
                          image.size(), contentHash(image)};

    std::unique_lock lock(m_mutex);
    if (m_state == State::NotBegun) {
        m_state = State::Open;
        if (auto r = begin(); !r) m_failed = r.error();
    }
    if (m_failed) return std::unexpected(*m_failed);
    if (m_state != State::Open) return std::unexpected(ended(path));
    // On a second save the file may already be this run's own output, so the first backup must
    // stay as it is and only a new line is written.
    const bool again = m_kept.contains(path);
    if (!again) {
        if (auto r = makeParents(entry.backupRelative); !r) return r;
        const std::string backupPath = detail::join(m_folder, detail::native(entry.backupRelative));
        // Linking or copying can take long, so other threads may go on meanwhile. The path is not
        // in m_kept yet: two threads must not keep the same path at once.
        lock.unlock();
        // The second name keeps the old bytes when the rename takes the first one away.
        auto linked = fs().link(path, backupPath);
        // A failed link may mean a disk without hard links or no old file at all; reading the file
        // tells which. Any other read error, such as a file above kMaxKeptFileBytes, stops the
        // replace.
        if (!linked) {
            auto old = fs().readAllAtMost(path, kMaxKeptFileBytes);
            if (!old && old.error().code != io::ErrorCode::NotFound &&
                old.error().code != io::ErrorCode::PathNotFound)
                return std::unexpected(old.error());
            if (!old) {
                entry.kind = manifest::EntryKind::Created;
            } else if (auto copied = io::saveFileAtomically(fs(), backupPath, *old); !copied) {
                return std::unexpected(copied.error().error);
            }
        }
        lock.lock();
        // Both are checked again because, while the lock was free, another thread may have lost
        // the manifest or finish() may have ended it; m_manifest would then be null.
        if (m_failed) return std::unexpected(*m_failed);
        if (m_state != State::Open) return std::unexpected(ended(path));
    } else {
        entry.kind = manifest::EntryKind::Rewritten;
    }
    // The line is whole in the manifest before the rename can happen.
    auto written = m_manifest->write(manifest::entryLine(entry));
    if (written) written = m_manifest->flush();
    if (!written) {
        // What part of the line reached the file is unknown: nothing more is written after it,
        // so it stays a cut last line, and nothing more is replaced without its line.
        m_manifest.reset();
        m_failed = written.error();
        return std::unexpected(written.error());
    }
    // Entered only after the line is written. A rewrite keeps the first kind, which done() counts
    // by.
    if (!again) m_kept.emplace(path, entry.kind == manifest::EntryKind::Replaced);
    return {};
}

void RunBackup::done(const std::string& path) {
    std::lock_guard lock(m_mutex);
    auto it = m_kept.find(path);
    // Counts a path once however often it is saved, and ignores one that keepOld() did not accept.
    if (it == m_kept.end() || !m_counted.insert(path).second) return;
    ++(it->second ? m_replaced : m_created);
}

std::string RunBackup::finish() {
    // Comes before the lock, because waitForPruning() takes the same non-recursive mutex.
    waitForPruning();
    std::lock_guard lock(m_mutex);
    const State was = m_state;
    m_state = State::Ended;
    // Empty when nothing was kept, when begin() failed, or on a second call.
    if (was != State::Open || m_folder.empty()) return {};
    // Null after a failed write. No end line follows then, so scan() shows the run as unfinished,
    // but its folder is still returned if files were changed.
    if (m_manifest) {
        (void)m_manifest->write(manifest::endLine({m_replaced, m_created}));
        (void)m_manifest->flush();
        (void)m_manifest->close();
        m_manifest.reset();
    }
    if (m_replaced + m_created > 0) return m_folder;
    // Nothing of the user's changed (every save failed): no run to undo.
    (void)detail::removeRun(fs(), m_folder);
    return {};
}

}  // namespace backup
