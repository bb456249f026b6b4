#pragma once
// The programs' text (UTF-8) on stdout and stderr. A Windows console is given characters
// (WriteConsoleW): the C library's text-mode streams turn UTF-8 bytes into other characters
// there, whatever the console's code page, and the consoles of Windows 7 show UTF-8 bytes badly
// even in code page 65001. A pipe or a file gets the bytes, through the C stream as before.
#include <cstdio>
#include <string_view>

namespace platform {

enum class Stream { Out, Err };

// Writes all of utf8 to the stream. Safe from any thread; a console gets whole calls in order.
// False when the stream took less than all (errno tells why: EPIPE once a pipe's reader left).
bool writeText(Stream stream, std::string_view utf8);

// True when the stream is a console (on Windows) that writeText gives characters.
[[nodiscard]] bool isConsole(Stream stream);

}  // namespace platform
