// tdx2dzh-task.exe: tdx2dzh-cli.exe for the Task Scheduler, without a console window. A console
// program started by a scheduled task opens a window every few minutes; this one is a Windows
// GUI program that opens none, runs tdx2dzh-cli.exe from its own folder with the arguments it was
// given, with no window either, appends what that prints to tdx2dzh-task.log beside them, and
// ends with its exit status, which the Task Scheduler shows as the task's last result.
//
//   tdx2dzh-task.exe convert --tdx D:\new_tdx --from 1 --dzh D:\dzh365 --to 日线指标
//
// Without arguments (a double-click) it runs nothing and says in a message box what it is for.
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

// A desktop a person can see: not the hidden one of a task run while nobody is logged on,
// where a message box would wait for ever and keep the task's next runs from starting.
bool onVisibleDesktop() {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    HWINSTA station = GetProcessWindowStation();
    return station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Started with no arguments, mostly by a double-click: what this program is for, where to
// start instead, and how a task is made.
void explainUse(const std::wstring& folder) {
    const std::wstring text =
        L"tdx2dzh-task.exe 是给 Windows 任务计划程序用的，直接双击它不会转换任何数据。\n\n"
        L"它不打开任何窗口，运行同一文件夹里的 tdx2dzh-cli.exe，参数与 tdx2dzh-cli.exe 完全相同，"
        L"并把输出追加到同一文件夹的 tdx2dzh-task.log 里。\n\n"
        L"要打开转换窗口，请双击 tdx2dzh.exe。\n\n"
        L"要每 5 分钟自动转换一次，在“命令提示符”里输入（目录换成您自己的）：\n"
        L"schtasks /Create /TN tdx2dzh-sync /SC MINUTE /MO 5 /TR \"\\\"" + folder +
        L"\\tdx2dzh-task.exe\\\" convert --tdx D:\\new_tdx --from 1 --dzh D:\\dzh365 --to 日线指标\"\n\n"
        L"详见同一文件夹里的 使用说明.txt 第八节。";
    MessageBoxW(nullptr, text.c_str(), L"tdx2dzh-task：定时转换用的程序", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring folder = ownFolder();
    // Never a program found through the search path: the one beside this one, by its full name.
    const std::wstring cli = folder + L"\\tdx2dzh-cli.exe";
    const wchar_t* arguments = argumentsOf(GetCommandLineW());
    HANDLE log = openLog(folder);
    if (*arguments == L'\0') {
        // A task made without arguments leaves its reason in the log, as every run does.
        writeUtf8(log, L"---- " + now() + L" 没有参数: tdx2dzh-task.exe 需要 tdx2dzh-cli.exe 的参数, 见 使用说明.txt 第八节\r\n");
        if (onVisibleDesktop()) explainUse(folder);
        return 2;
    }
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
