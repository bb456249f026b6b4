#include "app/ConsoleOutput.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/console.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace app {

void printOut(const QString& text) { platform::writeText(platform::Stream::Out, text.toUtf8().toStdString()); }
void printErr(const QString& text) { platform::writeText(platform::Stream::Err, text.toUtf8().toStdString()); }

#ifdef _WIN32
namespace {

bool isConsoleHandle(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// A file or a pipe that the caller chose: the output stays there.
bool redirected(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// Once attached: a handle that still is no console goes to the console's own output, unless it
// is a device of the caller's choice (NUL). A program started from cmd may have been handed
// cmd's console handles, which mean nothing to a process not attached to that console; up to
// Windows 7 those are pseudo-handles (the two low bits set) that no device handle has.
void toConsoleUnlessChosen(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (redirected(h) || isConsoleHandle(h)) return;
    const bool consolePseudoHandle = (reinterpret_cast<ULONG_PTR>(h) & 3) == 3;
    if (h != nullptr && h != INVALID_HANDLE_VALUE && !consolePseudoHandle && GetFileType(h) == FILE_TYPE_CHAR) return;
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) SetStdHandle(which, console);
}

bool attach() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
    if (redirected(out) && redirected(err)) return false;
    // Started by a double-click, or from a program without a console: nowhere to print.
    if (!GetConsoleWindow() && !AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    toConsoleUnlessChosen(STD_OUTPUT_HANDLE);
    toConsoleUnlessChosen(STD_ERROR_HANDLE);
    return true;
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
    static const bool attached = attach();
    return attached;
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
