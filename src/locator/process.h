#pragma once
// Runs one fixed program with an argument vector (no shell, nothing parsed from text) and
// collects its standard output. POSIX builds only.
#include <chrono>
#include <string>
#include <vector>

namespace locator {

struct ProcessResult {
    bool started = false;
    std::string error;  // why it could not be started, or was stopped
    bool timedOut = false;
    int exitCode = -1;   // -1 when it was ended by a signal
    std::string output;  // standard output
};

// argv[0] is the program's path. `setEnvironment` holds NAME=VALUE entries that replace or
// join the caller's environment. Standard input and error are /dev/null. A program still
// running after `timeout` is killed. Output beyond `maxOutput` bytes is dropped.
[[nodiscard]] ProcessResult runProgram(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& setEnvironment,
                                       std::chrono::milliseconds timeout,
                                       std::size_t maxOutput = 16u << 20);

}  // namespace locator
