#pragma once
// Runs tdx2dzh-cli as a script does: arguments, exit status, stdout and stderr.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace cli_run {

struct Result {
    int code = -1;
    std::string out, err;
};

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// `launcher`, when given, goes before the program (a `timeout`, say); `program` is a copy of it
// elsewhere.
inline Result run(const std::vector<std::string>& args, const std::string& launcher = {},
                  const std::string& program = TDX2DZH_CLI) {
    static testing_support::TempDir scratch;
    std::string cmd = launcher + quote(program);
    for (const auto& a : args) cmd += " " + quote(a);
    const std::string errFile = scratch.at({"stderr"});
    cmd += " 2>" + quote(errFile) + " </dev/null";
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = testing_support::readFile(errFile);
    return r;
}

}  // namespace cli_run
