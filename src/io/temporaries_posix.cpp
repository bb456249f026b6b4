#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <string>

#include "io/temporaries.h"

namespace io {

std::uint64_t currentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

bool isOurProcessRunning(std::uint64_t pid) {
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    // It runs (or belongs to someone we may not signal). Where the system tells its program's
    // name, another program that got the id since is no writer of ours.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name)) return true;
    return name.starts_with("tdx2dzh");
}

}  // namespace io
