#pragma once
// The offscreen platform cannot shape a window and says so at every size change; the rounded
// corners are of no matter where nothing is shown. Installed before the application starts.
namespace app {
void hideWindowMaskWarnings();
}  // namespace app
