// tdx2dzh-hold-file PATH: holds PATH open as a running Dazhihui or a virus scanner may (reading,
// sharing reads only: no other program may write, rename over or delete it), says "held" on
// stdout, and lets go when its standard input ends. For the Windows leg's held-file run.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tdx2dzh-hold-file PATH\n");
        return 2;
    }
    HANDLE h = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "tdx2dzh-hold-file: cannot open (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buf[64];
    DWORD got = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
    }
    CloseHandle(h);
    return 0;
}
