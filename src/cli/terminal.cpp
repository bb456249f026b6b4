#include "cli/terminal.h"

#include <cerrno>
#include <cstdlib>

#include "codec/text.h"
#include "platform/console.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace cli {

void err(const std::string& s) { platform::writeText(platform::Stream::Err, s); }

bool stderrIsTerminal() {
#ifdef _WIN32
    // A console, where the progress bar is drawn; not NUL, which the C library takes for one.
    return platform::isConsole(platform::Stream::Err);
#else
    return isatty(STDERR_FILENO);
#endif
}

std::string TerminalHost::oneLine(std::string_view message) { return codec::printableLine(message); }

void TerminalHost::lockRefused(const syncplan::RunLock::Attempt& attempt, const std::string& dzhFolder, int waitMs) {
    if (attempt.outcome == syncplan::RunLock::Outcome::Busy) {
        out(logStamp() + syncplan::busyText(attempt, waitMs) + "\n");
        m_lockStatus = 5;
    } else {
        err("无法建立锁文件 " + codec::printable(syncplan::RunLock::lockPath(dzhFolder)) + ": " + attempt.error + "\n");
        m_lockStatus = 1;
    }
    flushOut();
}

bool stdoutIsTerminal() {
#ifdef _WIN32
    // A console, not NUL, which the C library takes for one.
    static const bool terminal = platform::isConsole(platform::Stream::Out);
#else
    static const bool terminal = isatty(STDOUT_FILENO);
#endif
    return terminal;
}

std::optional<int> parseSeconds(const std::string& text, int max) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < 0 || n > max) return std::nullopt;
    return static_cast<int>(n);
}

namespace {
void noteFailedWrite() {
    if (errno != EPIPE) return;
    g_outputGone.store(true);
}
}  // namespace

void out(const std::string& s) {
    if (g_outputGone.load()) return;
    errno = 0;
    if (!platform::writeText(platform::Stream::Out, s)) noteFailedWrite();
}

void flushOut() {
    if (g_outputGone.load()) return;
    errno = 0;
    if (std::fflush(stdout) != 0) noteFailedWrite();
}

std::string logStamp() {
    return stdoutIsTerminal() ? convert::logTimeText() : convert::logDateTimeText();
}

bool isRoutineLine(std::string_view m) {
    // A sync's line: " [3=主力净额]" before the engine's message.
    if (m.starts_with(" [")) {
        const std::size_t close = m.find("] ");
        if (close != std::string_view::npos) m.remove_prefix(close + 1);
    }
    // A first sync has no state file yet: nothing to warn about.
    for (std::string_view start : {" 更新数据:", " 将更新数据:", " 原文件已备份到:", " 将写入字符串数据:",
                                   " 同步状态文件未用 (不存在)"})
        if (m.starts_with(start)) return true;
    for (std::string_view whole : {" 转换数据完成", " 写入字符串数据完成", " 字符串数据无更新"})
        if (m == whole) return true;
    return m.ends_with(" 数据无更新");
}

}  // namespace cli
