#include "sync/watch.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "backup/backup.h"
#include "io/file_system.h"
#include "io/paths.h"
#include "sync/stamp.h"
#include "sync/watch_impl.h"

namespace syncplan {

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
    if (!forcePoll) startNotification(*m_impl);
    if (!m_impl->notifying) m_impl->figure = folderFigure(m_impl->folders);
}

ChangeWatch::~ChangeWatch() { stopNotification(*m_impl); }

std::string ChangeWatch::method() const { return m_impl->notifying ? notificationName() : "轮询"; }

bool ChangeWatch::waitForChange(const std::function<bool()>& stop, int settleMs) {
    using Clock = std::chrono::steady_clock;
    bool changed = false;
    Clock::time_point last{}, nextPoll = Clock::now() + std::chrono::milliseconds(m_impl->pollMs);
    for (;;) {
        if (stop && stop()) return false;
        bool now = false;
        if (m_impl->notifying) {
            now = waitForNotification(*m_impl, 100);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (Clock::now() >= nextPoll) {
                nextPoll = Clock::now() + std::chrono::milliseconds(m_impl->pollMs);
                const std::uint64_t figure = folderFigure(m_impl->folders);
                now = figure != m_impl->figure;
                m_impl->figure = figure;
            }
        }
        if (now) {
            changed = true;
            last = Clock::now();
        } else if (changed && Clock::now() - last >= std::chrono::milliseconds(settleMs)) {
            return true;
        }
    }
}

}  // namespace syncplan
