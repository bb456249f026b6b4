#include "sync/stamp.h"

#include <algorithm>
#include <chrono>

namespace syncplan {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool vouches(const FileStamp& stamp, std::int64_t lookedNs) {
    // A missing file vouches too: any file made later has a stamp that differs.
    if (!stamp.exists) return true;
    const std::int64_t latest = std::max(stamp.modifiedNs, stamp.changedNs);
    return latest <= lookedNs - kTimeStepNs;
}

}  // namespace syncplan
