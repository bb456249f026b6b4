#include "app/ConsoleOutput.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#endif

namespace app {

#ifdef _WIN32
namespace {

bool goesSomewhere(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

UINT g_oldOutputCodePage = 0;
void restoreCodePage() {
    if (g_oldOutputCodePage != 0) SetConsoleOutputCP(g_oldOutputCodePage);
}

QPointer<QWidget> g_window;
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // Another thread: the close is queued to the window's own.
    if (QWidget* w = g_window.data()) QMetaObject::invokeMethod(w, "close", Qt::QueuedConnection);
    return TRUE;
}

}  // namespace

bool useParentConsoleForOutput() {
    const bool out = goesSomewhere(STD_OUTPUT_HANDLE), err = goesSomewhere(STD_ERROR_HANDLE);
    if (out && err) return false;
    // Started by a double-click, or from a program without a console: nowhere to print.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    if (!out) (void)std::freopen("CONOUT$", "w", stdout);
    if (!err) (void)std::freopen("CONOUT$", "w", stderr);
    // The texts are UTF-8; the console gets its own code page back when the program ends.
    g_oldOutputCodePage = GetConsoleOutputCP();
    if (g_oldOutputCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(restoreCodePage);
    else g_oldOutputCodePage = 0;
    return true;
}

void closeOnConsoleInterrupt(QWidget* window) {
    g_window = window;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

#else

bool useParentConsoleForOutput() { return false; }
void closeOnConsoleInterrupt(QWidget* window) { (void)window; }

#endif

}  // namespace app
