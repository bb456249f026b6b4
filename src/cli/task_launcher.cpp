// tdx2dzh-task.exe: tdx2dzh-cli.exe for the Task Scheduler, without a console window. A console
// program started by a scheduled task opens a window every few minutes; this one is a Windows
// GUI program that opens none, runs tdx2dzh-cli.exe from its own folder with the arguments it was
// given, with no window either, appends what that prints to tdx2dzh-task.log beside them, and
// ends with its exit status, which the Task Scheduler shows as the task's last result.
//
//   tdx2dzh-task.exe convert --tdx D:\new_tdx --from 1 --dzh D:\dzh365 --to 日线指标
#include <windows.h>

#include <string>

namespace {

constexpr ULONGLONG kLogKeepBytes = 1 << 20;   // then it becomes tdx2dzh-task.old.log

std::wstring ownFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

// The arguments as given: the command line after the program's own name, which is quoted or
// ends at the first blank.
const wchar_t* argumentsOf(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

void writeUtf8(HANDLE log, const std::wstring& text) {
    if (log == INVALID_HANDLE_VALUE) return;
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    DWORD done = 0;
    WriteFile(log, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

std::wstring now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t text[32];
    wsprintfW(text, L"%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return text;
}

// Appended to; UTF-8 as tdx2dzh-cli prints, with the byte-order mark by which Notepad knows it.
HANDLE openLog(const std::wstring& folder) {
    const std::wstring path = folder + L"\\tdx2dzh-task.log";
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
        ((ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow) > kLogKeepBytes)
        MoveFileExW(path.c_str(), (folder + L"\\tdx2dzh-task.old.log").c_str(), MOVEFILE_REPLACE_EXISTING);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS) {
        DWORD done = 0;
        WriteFile(h, "\xEF\xBB\xBF", 3, &done, nullptr);
    }
    return h;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring folder = ownFolder();
    // Never a program found through the search path: the one beside this one, by its full name.
    const std::wstring cli = folder + L"\\tdx2dzh-cli.exe";
    const wchar_t* arguments = argumentsOf(GetCommandLineW());
    HANDLE log = openLog(folder);
    writeUtf8(log, L"---- " + now() + L" tdx2dzh-cli " + arguments + L"\r\n");

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nothing;
    si.hStdOutput = si.hStdError = log != INVALID_HANDLE_VALUE ? log : nothing;
    std::wstring commandLine = L"\"" + cli + L"\" " + arguments;
    PROCESS_INFORMATION pi{};
    // Ended with this one (the Task Scheduler's 结束): a run ended so keeps every file whole.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    if (!CreateProcessW(cli.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                        nullptr, nullptr, &si, &pi)) {
        const DWORD err = GetLastError();
        writeUtf8(log, L"---- 无法启动 " + cli + L" (错误 " + std::to_wstring(err) + L")\r\n");
        return 1;
    }
    if (job) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    writeUtf8(log, L"---- " + now() + L" 退出码 " + std::to_wstring(status) + L"\r\n");
    return static_cast<int>(status);
}
