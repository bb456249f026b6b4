#pragma once
#include <chrono>
#include <string>

namespace convert {
// The time of day that goes before each operation-log line, hours:minutes:seconds in local time.
[[nodiscard]] std::string logTimeText(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
// The same with the date before it, "2026-12-26 14:03:27": a log file kept across days.
[[nodiscard]] std::string logDateTimeText(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
}  // namespace convert
