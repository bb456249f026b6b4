#include <cstdio>

#include "cli/commands.h"

namespace cli {

int findRunning(const std::vector<std::string>& args) {
    (void)args;
    std::fputs("find-running: 此版本尚不支持查找正在运行的程序\n", stderr);
    return 1;
}

}  // namespace cli
