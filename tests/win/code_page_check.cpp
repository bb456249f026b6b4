// tdx2dzh-code-page-check PROGRAM [ARGS...]: in a console whose output code page is 936 (a
// Chinese Windows' own), runs PROGRAM there and exits with 0 only when the console has 936 again
// afterwards. Started with a console of its own (wine start /wait), for the Windows leg.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || !GetConsoleWindow()) return 2;
    if (!SetConsoleOutputCP(936)) return 2;
    std::wstring commandLine;
    for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return GetConsoleOutputCP() == 936 ? 0 : 1;
}
