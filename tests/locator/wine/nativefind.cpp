// nativefind.exe tdx|dzh: the walk and the filter in one process, as the window does on
// Windows: opens a main window of its own that passes every test, and must not list it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "locator/filter.h"
#include "locator/win32_walk.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const bool dzh = std::wcscmp(argv[1], L"dzh") == 0;
    const wchar_t* className = dzh ? L"Afx:tdx2dzh" : L"TdxW_MainFrame_Class";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
    HWND own =
        CreateWindowExW(0, className, L"tdx2dzh 自己的窗口", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                        200, 100, nullptr, nullptr, wc.hInstance, nullptr);
    if (!own) return 1;
    const auto windows = locator::walkTopLevelWindows();
    const auto items =
        locator::findAllApps(windows, dzh ? locator::Target::Dazhihui : locator::Target::Tongdaxin,
                             reinterpret_cast<std::uintptr_t>(own));
    _setmode(_fileno(stdout), _O_BINARY);
    std::string out;
    for (const auto& item : items) out += item.text + "\t" + item.folder + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    DestroyWindow(own);
    return 0;
}
