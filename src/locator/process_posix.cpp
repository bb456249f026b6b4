/*
 * Starts a child with posix_spawn, its standard output tied to a pipe, and gathers that output
 * under one deadline. A first loop alternates between reading the pipe and checking whether the
 * child has ended; a second one waits for a child that is still running and kills it once the
 * deadline passes. The child is reaped exactly once on either path, and its status then becomes
 * the exit code.
 */
#include "locator/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace locator {
namespace {

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

ProcessResult runProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& setEnvironment,
                         std::chrono::milliseconds timeout, std::size_t maxOutput) {
    ProcessResult result;
    if (argv.empty()) return result.error = "no program", result;

    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        // Names are compared up to the "=", so the caller's value is left out and the new one,
        // appended below, is the one the child sees.
        for (const auto& s : setEnvironment) replaced = replaced || nameOf(s) == nameOf(entry);
        if (!replaced) env.push_back(std::move(entry));
    }
    env.insert(env.end(), setEnvironment.begin(), setEnvironment.end());
    // These arrays point into the strings of env and argCopy, so neither vector may change between
    // here and the spawn.
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);

    int fds[2];
    // O_CLOEXEC keeps both original ends out of the child; the copy that dup2 makes on descriptor
    // 1 stays open there.
    if (pipe2(fds, O_CLOEXEC) != 0) return result.error = std::strerror(errno), result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, read could never report end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        result.error = std::strerror(rc);
        return result;
    }
    result.started = true;

    // Read until the pipe closes or the program has ended: a server it leaves behind (Wine's)
    // may keep the pipe open long after.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool exited = false;
    int status = 0;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        // Waits of at most 50 ms give waitpid a regular turn. After the exit the wait is 0, which
        // just drains what is already in the pipe.
        const int ready =
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), exited ? 0 : 50)));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                // Once the limit is reached, reading goes on with nothing stored, so the child
                // does not block on a full pipe. With a limit of 100 and 90 bytes held, a read of
                // 30 adds 10.
                const std::size_t room = maxOutput - std::min(maxOutput, result.output.size());
                result.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
                continue;
            }
            if (n == 0 || errno != EINTR) break;  // closed, or failed
            continue;
        }
        if (exited) break;  // ended, and nothing more is waiting in the pipe
        exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    close(fds[0]);
    // Reached with the child unreaped when the pipe closed early, polling failed or time ran out.
    // A child already reaped must not be waited for again.
    while (!exited) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            result.error = "timed out";
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    result.exitCode = exitCodeOf(status);
    return result;
}

}  // namespace locator
