#pragma once
// UTF-8 from the UTF-16 texts of the Win32 wide calls (Windows only).
#ifdef _WIN32
#include <string>
#include <string_view>
#include <vector>

namespace codec {

// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf8FromWide(std::wstring_view wide);
// The arguments of wmain as UTF-8, without the program name.
[[nodiscard]] std::vector<std::string> utf8Arguments(int argc, wchar_t** argv);

}  // namespace codec
#endif
