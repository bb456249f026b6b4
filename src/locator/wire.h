#pragma once
// The text that the Windows gatherer program (tdx2dzh-wingather.exe) writes and the Linux side
// reads: a header line, one line per window in stacking order, and an end line, so a cut-off
// output is told from an empty desktop.
//   tdx2dzh-wingather 1
//   <handle, hex> TAB <visible 0|1> TAB <title> TAB <class name> TAB <program file>
//   end
// Texts are UTF-8 with backslash, TAB, CR, LF and NUL written as \\ \t \r \n \0.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "locator/window_info.h"

namespace locator {

[[nodiscard]] std::string wireHeader();
[[nodiscard]] std::string wireLine(const WindowInfo& window);
[[nodiscard]] std::string wireEnd();

// The windows, or why the text is not a complete gatherer output.
[[nodiscard]] std::expected<std::vector<WindowInfo>, std::string> parseWire(std::string_view text);

}  // namespace locator
