#pragma once
// tdx2dzh.exe is a Windows GUI program, so that a double-click opens no console window, and no
// Ctrl+C or closed console can end it in the middle of a run. Its options that print
// (--version, --help, a usage error, the log of --run and --quit-after-load, --verbose) still
// reach the console it was started from: output that goes nowhere is sent to the parent's
// console, as characters (platform/console.h). Elsewhere (Linux) the text goes to the streams.
class QString;
class QWidget;

namespace app {

// Before anything is printed. Output already going to a file or a pipe stays there. Returns
// true when the program now writes to a console. Asking again gives the first answer.
bool useParentConsoleForOutput();
// While attached to a console: Ctrl+C there asks `window` to close, which ends a run before its
// next stock, as the window's own close does, instead of ending the program at once.
void closeOnConsoleInterrupt(QWidget* window);

// The text as it is (no line break added), to stdout or stderr.
void printOut(const QString& text);
void printErr(const QString& text);

}  // namespace app
