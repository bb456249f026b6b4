// tdx2dzh-console-check [--absent OTHER] TEXT PROGRAM [ARGS...]: in a console whose output code
// page is 936 (a Chinese Windows' own), runs PROGRAM as a child of this console program, as cmd
// does; exits with 0 only when TEXT then shows on the console (read back as characters), OTHER
// does not, and the console has code page 936 again. Started with a console of its own (wine
// start /wait), for the Windows leg: both programs' Chinese must show as such, tdx2dzh.exe (a
// GUI program) must print to the console it was started from, Qt's warnings must not.
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring screenText() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info)) return {};
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwCursorPosition.Y + 1);
    std::vector<wchar_t> text(cells);
    DWORD got = 0;
    if (!ReadConsoleOutputCharacterW(out, text.data(), cells, COORD{0, 0}, &got)) return {};
    return std::wstring(text.data(), got);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring absent;
    if (argc > 2 && std::wstring(argv[1]) == L"--absent") {
        absent = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc < 3 || !GetConsoleWindow()) return 2;
    if (!SetConsoleOutputCP(936)) return 2;
    std::wstring commandLine;
    for (int i = 2; i < argc; ++i) commandLine += (i > 2 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (GetConsoleOutputCP() != 936) return 4;
    const std::wstring screen = screenText();
    if (!absent.empty() && screen.find(absent) != std::wstring::npos) return 6;
    return screen.find(argv[1]) != std::wstring::npos ? 0 : 5;
}
