// tdx2dzh-wingather.exe: writes every top-level window of this desktop, in stacking order, in
// the form of locator/wire.h. Takes no arguments and reads nothing.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "locator/win32_walk.h"
#include "locator/wire.h"

int main() {
    _setmode(_fileno(stdout), _O_BINARY);  // LF only, bytes as written
    std::string out = locator::wireHeader();
    for (const auto& w : locator::walkTopLevelWindows()) out += locator::wireLine(w);
    out += locator::wireEnd();
    const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
