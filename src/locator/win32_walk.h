#pragma once
// The Win32 walk over the top-level windows (Windows builds only; also the heart of
// tdx2dzh-wingather.exe, which runs it under Wine for the Linux build).
#include <vector>

#include "locator/window_info.h"

namespace locator {

// Every top-level window of this desktop in stacking order, top first. A window that vanishes
// during the walk, or a process whose program file cannot be read, leaves that value empty.
[[nodiscard]] std::vector<WindowInfo> walkTopLevelWindows();

}  // namespace locator
