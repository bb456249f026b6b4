#pragma once
// Gathering the top-level windows, and the whole look-up that the picker and
// `tdx2dzh-cli find-running` run: gather, filter, turn each program folder into the folder the box
// gets on this machine.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "locator/filter.h"
#include "locator/window_info.h"

namespace locator {

struct GatherResult {
    std::vector<WindowInfo> windows;  // in stacking order, top first
    std::string unavailable;          // why no window could be gathered; empty when it worked
};

class Gatherer {
public:
    virtual ~Gatherer() = default;
    [[nodiscard]] virtual GatherResult gather() = 0;
    // The folder box text for a listed item, empty when there is none on this machine.
    [[nodiscard]] virtual std::string hostFolder(const RunningProgramItem& item) const = 0;
};

// On Windows the walk of this desktop in this process; elsewhere the Windows gatherer program
// run with Wine in the current Wine prefix.
[[nodiscard]] std::unique_ptr<Gatherer> makeSystemGatherer();

struct LocateResult {
    std::vector<RunningProgramItem> items;  // `folder` is the folder box text
    std::string unavailable;                // as GatherResult::unavailable
};

// FindAllApps over what the gatherer finds. Items whose folder has no form on this machine
// are left out, since choosing them could not set a folder.
[[nodiscard]] LocateResult locateRunning(Gatherer& gatherer, Target target,
                                         std::uint64_t ownWindow = 0);

}  // namespace locator
