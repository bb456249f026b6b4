// testwindows.exe MODE: opens the top-level windows of one stand-in program, writes "ready" and
// keeps them until its standard input closes (or ten minutes pass, the test's own limit: a
// stand-in started first must outlast a slow start of the others on a loaded machine).
//   tdx      Tongdaxin's stand-in, and windows that each exclusion must drop
//   dzh      Dazhihui's stand-in
//   notepad  windows of a program whose file name is excluded
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace {

struct PlannedWindow {
    const wchar_t* mode;
    const wchar_t* className;
    const wchar_t* title;
    bool visible;
};

constexpr PlannedWindow kWindows[] = {
    {L"tdx", L"TdxW_MainFrame_Class", L"通达信金融终端V7.39|行情 - 主窗口", true},  // listed
    {L"tdx", L"TdxW_MainFrame_Class", L"通达信资讯中心", true},                     // title word
    {L"tdx", L"TdxW_MainFrame_Class CabinetWCLASS", L"通达信 文件夹", true},        // class word
    {L"tdx", L"TdxW_MainFrame_Class", L"隐藏的通达信", false},                      // invisible
    {L"tdx", L"TdxW_MainFrame_Class", L"", true},                                   // no title
    {L"tdx", L"Afx:TdxPanel", L"通达信的 Afx 窗口", true},  // listed for dzh
    {L"tdx", L"Afx:thunderrt6main", L"VB 窗口", true},      // class word
    {L"dzh", L"Afx:00400000:b:00010003:00000006:00000000", L"大智慧365 - 行情", true},  // listed
    {L"dzh", L"Afx:00400000:8", L"大智慧 下单插件", true},  // title word
    {L"dzh", L"Afx:00400000:9", L"大智慧 浏览器", true},    // title word
    // Class names are atoms of the window station, spelled as first registered: a name equal
    // to another program's apart from case would read back in that spelling.
    {L"dzh", L"tdxw_mainframe_class 2", L"小写的类名", true},          // prefix case
    {L"notepad", L"TdxW_MainFrame_Class", L"记事本里的通达信", true},  // program file
    {L"notepad", L"Afx:Note", L"记事本里的大智慧", true},              // program file
};

DWORD WINAPI waitForInputEnd(void* mainThread) {
    char buffer[256];
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) {
    }
    PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(mainThread)), WM_QUIT, 0,
                       0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    int made = 0;
    for (const PlannedWindow& s : kWindows) {
        if (std::wcscmp(s.mode, argv[1]) != 0) continue;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = instance;
        wc.lpszClassName = s.className;
        RegisterClassExW(&wc);  // fails harmlessly for a class already registered
        const DWORD style = WS_OVERLAPPEDWINDOW | (s.visible ? WS_VISIBLE : 0);
        if (!CreateWindowExW(0, s.className, s.title, style, 10 + 20 * made, 10 + 20 * made, 200,
                             120, nullptr, nullptr, instance, nullptr)) {
            std::fprintf(stderr, "CreateWindowExW failed: %lu\n", GetLastError());
            return 1;
        }
        ++made;
    }
    if (made == 0) return 2;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before "ready"
    const DWORD self = GetCurrentThreadId();
    CloseHandle(CreateThread(nullptr, 0, waitForInputEnd,
                             reinterpret_cast<void*>(static_cast<std::uintptr_t>(self)), 0,
                             nullptr));
    SetTimer(nullptr, 0, 600000, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        DispatchMessageW(&msg);
    }
    return 0;
}
