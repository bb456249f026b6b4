#pragma once
// Waiting for the Tongdaxin side to change: the system's change notification where it has one
// (inotify on Linux, ReadDirectoryChangesW on Windows and under Wine), else a poll of the files'
// stamps. A folder removed and made again is followed (the folder that holds it is watched too).
// A burst of rewrites (a script rewriting thousands of files over several seconds)
// counts as one change once the folders have been quiet for the settling time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace syncplan {

class ChangeWatch {
public:
    // `folders`: the folders whose files count (T0002/signals and the plan's signals_user_N).
    // forcePoll: poll even where notification is there (for tests, and file systems that
    // notify nothing, such as network shares).
    ChangeWatch(std::vector<std::string> folders, int pollMs, bool forcePoll = false);
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // How it watches: "inotify", "ReadDirectoryChangesW" or "轮询".
    [[nodiscard]] std::string method() const;

    // Returns true once something changed and then nothing for settleMs; false once stop()
    // says so. stop() is asked at each change and after wake(): between them the wait sleeps in
    // the system, taking no time of the processor (the poll looks every pollMs).
    [[nodiscard]] bool waitForChange(const std::function<bool()>& stop, int settleMs);
    // Has a wait ask stop() now (or the next wait, when none is under way). Safe in a signal
    // handler and from any thread.
    void wake();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// A figure of every file of the folders (names, sizes, times, identities): differs when any
// file is added, removed or rewritten.
[[nodiscard]] std::uint64_t folderFigure(const std::vector<std::string>& folders);

}  // namespace syncplan
