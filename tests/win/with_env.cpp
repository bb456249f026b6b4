// tdx2dzh-with-env NAME=VALUE... -- PROGRAM [ARGS...]: runs PROGRAM with those variables set and
// returns its exit code. Wine does not hand the QT_* variables of the Linux side to Windows
// programs, so the Qt tests of a cross build get theirs through this.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The quoting that CommandLineToArgvW undoes.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int i = 1;
    for (; i < argc && std::wcscmp(argv[i], L"--") != 0; ++i) {
        const wchar_t* eq = std::wcschr(argv[i], L'=');
        if (!eq || eq == argv[i]) {
            std::fwprintf(stderr, L"tdx2dzh-with-env: not NAME=VALUE: %ls\n", argv[i]);
            return 125;
        }
        SetEnvironmentVariableW(
            std::wstring(argv[i], static_cast<std::size_t>(eq - argv[i])).c_str(), eq + 1);
    }
    if (i + 1 >= argc) {
        std::fwprintf(stderr, L"usage: tdx2dzh-with-env NAME=VALUE... -- PROGRAM [ARGS...]\n");
        return 125;
    }
    std::wstring commandLine;
    for (int j = i + 1; j < argc; ++j) commandLine += (j > i + 1 ? L" " : L"") + quoted(argv[j]);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(argv[i + 1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &si, &pi)) {
        std::fwprintf(stderr, L"tdx2dzh-with-env: cannot start %ls (%lu)\n", argv[i + 1],
                      GetLastError());
        return 125;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
