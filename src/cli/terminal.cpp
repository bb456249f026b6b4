#include "cli/terminal.h"

#include <cstdlib>

#include "platform/console.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace cli {

void out(const std::string& s) { platform::writeText(platform::Stream::Out, s); }
void err(const std::string& s) { platform::writeText(platform::Stream::Err, s); }

bool stderrIsTerminal() {
#ifdef _WIN32
    // A console, where the progress bar is drawn; not NUL, which the C library takes for one.
    return platform::isConsole(platform::Stream::Err);
#else
    return isatty(STDERR_FILENO);
#endif
}

std::optional<int> parseSeconds(const std::string& text, int max) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < 0 || n > max) return std::nullopt;
    return static_cast<int>(n);
}

}  // namespace cli
