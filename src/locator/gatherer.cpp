/*
 * Chooses the gatherer for the platform and runs the whole look-up: gather the windows, filter
 * them, then swap each item's folder for its form on this machine.
 */
#include "locator/gatherer.h"

#ifdef _WIN32
#include "locator/win32_walk.h"
#else
#include "locator/wine_gatherer.h"
#endif

namespace locator {
namespace {

#ifdef _WIN32
class Win32Gatherer final : public Gatherer {
public:
    GatherResult gather() override { return {walkTopLevelWindows(), {}}; }
    std::string hostFolder(const RunningProgramItem& item) const override { return item.folder; }
};
#endif

}  // namespace

std::unique_ptr<Gatherer> makeSystemGatherer() {
#ifdef _WIN32
    return std::make_unique<Win32Gatherer>();
#else
    return std::make_unique<WineGatherer>(WineOptions{});
#endif
}

LocateResult locateRunning(Gatherer& gatherer, Target target, std::uint64_t ownWindow) {
    GatherResult gathered = gatherer.gather();
    LocateResult result;
    result.unavailable = std::move(gathered.unavailable);
    for (auto& item : findAllApps(gathered.windows, target, ownWindow)) {
        // The call reads the item before its folder is overwritten; Win32Gatherer hands back that
        // same lower-cased folder, while WineGatherer works from programFile.
        item.folder = gatherer.hostFolder(item);
        if (!item.folder.empty()) result.items.push_back(std::move(item));
    }
    return result;
}

}  // namespace locator
