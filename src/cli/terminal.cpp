#include "cli/terminal.h"

#include <cstdlib>

#include "codec/text.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cli {

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr));
#else
    return isatty(STDERR_FILENO);
#endif
}

std::string TerminalHost::oneLine(std::string_view message) { return codec::printableLine(message); }

std::optional<int> parseSeconds(const std::string& text, int max) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < 0 || n > max) return std::nullopt;
    return static_cast<int>(n);
}

}  // namespace cli
