#pragma once
// Qt's own messages (its platform plug-ins' warnings and the like) are for developers, not for
// the console a user started the program from: they are shown only when asked for, with the
// environment variable TDX2DZH_QT_DEBUG=1 or the option --verbose. A fatal one is always shown.
// Installed before the application starts.
namespace app {

// TDX2DZH_QT_DEBUG set (and not 0), or --verbose among the arguments.
[[nodiscard]] bool qtMessagesWanted(int argc, char** argv);
// Qt's messages to stderr (as characters on a console) when `show`, else only the fatal ones.
void installQtMessagePolicy(bool show);

// The offscreen platform cannot shape a window and says so at every size change; the rounded
// corners are of no matter where nothing is shown.
void hideWindowMaskWarnings();

}  // namespace app
