// The picker's wire format from the gatherer: any text parses or is refused, and what parses
// is written back and read again as the same windows.
#include <string>

#include "fuzz_check.h"
#include "locator/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto windows = locator::parseWire(text);
    if (!windows) {
        FUZZ_CHECK(!windows.error().empty());
        return 0;
    }
    std::string again = locator::wireHeader();
    for (const locator::WindowInfo& w : *windows) again += locator::wireLine(w);
    again += locator::wireEnd();
    const auto reread = locator::parseWire(again);
    FUZZ_CHECK(reread && reread->size() == windows->size());
    for (std::size_t i = 0; i < windows->size(); ++i) {
        const locator::WindowInfo &a = (*windows)[i], &b = (*reread)[i];
        FUZZ_CHECK(a.handle == b.handle && a.visible == b.visible && a.title == b.title &&
                   a.className == b.className && a.programFile == b.programFile);
    }
    return 0;
}
