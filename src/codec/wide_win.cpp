/*
 * Turns UTF-16 text into UTF-8 with WideCharToMultiByte, and uses that for the program's
 * arguments, skipping the first.
 */
#include "codec/wide.h"

#include <windows.h>

namespace codec {

std::string utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    // The first call only measures; given an explicit length, n counts no terminating NUL.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), n, nullptr, nullptr);
    return out;
}

std::vector<std::string> utf8Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8FromWide(argv[i]));
    return args;
}

}  // namespace codec
