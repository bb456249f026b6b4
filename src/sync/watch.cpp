/*
 * Tells when a set of folders has changed and then gone quiet, by the system's notification or,
 * failing that, by comparing a hash of the files' names and stamps. The constructor starts one of
 * the two, and waitForChange loops over waitForEvent, using the hash while `notifying` is false
 * and trying notification again at each poll. Both ways share the Impl, whose platform functions
 * do the sleeping and waking.
 */
#include "sync/watch.h"

#include <algorithm>
#include <chrono>

#include "backup/backup.h"
#include "io/file_system.h"
#include "io/paths.h"
#include "sync/stamp.h"
#include "sync/watch_impl.h"

namespace syncplan {

// Names are sorted because a listing's order may vary with nothing changed. A folder that cannot
// be listed adds "!" and its path, so its loss or return alters the figure.
std::uint64_t folderFigure(const std::vector<std::string>& folders) {
    std::string all;
    for (const std::string& folder : folders) {
        auto names = io::systemFileSystem().listNames(folder);
        if (!names) {
            all += "\n!" + folder;
            continue;
        }
        std::sort(names->begin(), names->end());
        for (const std::string& name : *names) {
            const auto s = stampFile(io::joinPath(folder, {name}));
            all += '\n' + name;
            if (s) all += ' ' + std::to_string(s->size) + ' ' + std::to_string(s->modifiedNs) + ' ' +
                          std::to_string(s->changedNs) + ' ' + std::to_string(s->file);
        }
    }
    return backup::contentHash(all);
}

ChangeWatch::ChangeWatch(std::vector<std::string> folders, int pollMs, bool forcePoll)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->folders = std::move(folders);
    m_impl->pollMs = std::max(pollMs, 100);
    openWake(*m_impl);
    m_impl->notify = !forcePoll;
    if (m_impl->notify) startNotification(*m_impl);
    // The baseline for polling, taken here so that a change made before the first wait is still
    // seen.
    if (!m_impl->notifying) m_impl->figure = folderFigure(m_impl->folders);
}

ChangeWatch::~ChangeWatch() {
    stopNotification(*m_impl);
    closeWake(*m_impl);
}

std::string ChangeWatch::method() const { return m_impl->notifying ? notificationName() : "轮询"; }

void ChangeWatch::wake() { wakeWait(*m_impl); }

bool ChangeWatch::waitForChange(const std::function<bool()>& stop, int settleMs) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto msUntil = [](Clock::time_point t) {
        // Rounded up: 0.3 ms left gives 1, where 0 would make the loop spin.
        const auto left = std::chrono::ceil<milliseconds>(t - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 86'400'000));
    };
    bool changed = false;
    Clock::time_point last{}, nextPoll = Clock::now() + milliseconds(m_impl->pollMs);
    for (;;) {
        if (stop && stop()) return false;
        const bool notifying = m_impl->notifying;
        int timeout = notifying ? -1 : msUntil(nextPoll);
        if (changed) {
            // With a poll due in 3000 ms and 800 ms of quiet to go, the wait lasts 800.
            const int settleLeft = msUntil(last + milliseconds(settleMs));
            timeout = timeout < 0 ? settleLeft : std::min(timeout, settleLeft);
        }
        bool now = waitForEvent(*m_impl, timeout) == WaitEnd::Change;
        if (!m_impl->notifying) {
            // Polling, or the notification was lost just now (and the figure is taken afresh).
            if (notifying || Clock::now() >= nextPoll) {
                nextPoll = Clock::now() + milliseconds(m_impl->pollMs);
                // The folders back (the watched tree made again): notified again from now on,
                // and what changed before is in the figure taken after.
                if (m_impl->notify) startNotification(*m_impl);
                const std::uint64_t figure = folderFigure(m_impl->folders);
                // If notification worked from the start, the stored figure is still 0, so the
                // first poll after its loss all but surely counts as a change.
                now |= figure != m_impl->figure;
                m_impl->figure = figure;
            }
        }
        if (now) {
            changed = true;
            // Each further change restarts the quiet time: with settleMs 2000, changes at 0 and
            // 1500 ms end the wait at about 3500.
            last = Clock::now();
        } else if (changed && Clock::now() - last >= milliseconds(settleMs)) {
            return true;
        }
    }
}

}  // namespace syncplan
