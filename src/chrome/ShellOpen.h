#pragma once
// Opening the maker's addresses with the desktop's own handler. Only web and mail addresses
// are ever opened: a value from a file or a server never starts a program or opens a file.
#include <QString>
#include <QUrl>

#include <functional>

#include "chrome/MakerSettings.h"

namespace chrome {

// http or https with a host, or mailto.
[[nodiscard]] bool isOpenableAddress(const QUrl& url);

// Opens `target` in the default browser or mail program. False when it is not an openable
// address or the desktop could not open it; nothing is reported to the user.
bool ShellOpen(const QString& target);

// Replaces what ShellOpen hands the address to (the desktop's URL handler); tests record the
// addresses instead. Returns the handler in place before; an empty one restores the desktop's.
using ShellOpenHandler = std::function<bool(const QUrl&)>;
ShellOpenHandler setShellOpenHandler(ShellOpenHandler handler);

// The messenger link for `contactNumber`: the maker's link with {number} and {token} (the
// signature key followed by one blank) filled in. Empty when there is nothing to open: a number
// below 1000 or not all digits, no link, a link that wants a key that is not set, or a link
// that is no web address (the messenger's own link scheme is never opened: its web entry is).
[[nodiscard]] QString messengerAddress(const QString& contactNumber, const MakerSettings& s);
// Opens that link through ShellOpen; every failure is ignored. The signature key never reaches
// the log, not even in the desktop's own warning about a link it could not open.
bool OpenMessengerContact(const QString& contactNumber, const MakerSettings& s);

}  // namespace chrome
