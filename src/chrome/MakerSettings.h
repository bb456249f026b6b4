#pragma once
// The maker's own values shown and opened by the title bar: the forum's address, the contact
// number and the messenger link with its signature key. They live in a small file beside the
// program (tdx2dzh_maker.ini), never in the code; the user's settings file stays separate.
// The same file names the maker's notice web server, which the notice panel asks.
//
//   [maker]
//   ForumUrl=https://forum.example.com/
//   ContactNumber=123456789
//   MessengerLink=https://chat.example.com/open?uin={number}&sigkey={token}
//   MessengerToken=<the link's signature key: lowercase hexadecimal digits>
//   NoticeServer=https://notice.example.com
//
// Lines are "key=value" (UTF-8; keys in any case; "#" or ";" starts a comment line). A value
// that is not of its kind counts as unset: an address that is not http or https, a number with
// anything but digits, a key with anything but lowercase hexadecimal digits. With nothing set
// the title bar shows neither line nor the badge: a line shows only what is set, the badge only
// when a click on it opens the messenger.
#include <QByteArrayView>
#include <QString>

namespace chrome {

struct MakerSettings {
    QString forumUrl;        // ForumUrl
    QString contactNumber;   // ContactNumber
    QString messengerLink;   // MessengerLink: may hold {number} and {token}
    QString messengerToken;  // MessengerToken: a key; never shown, never logged
    QString noticeServer;    // NoticeServer: the notice web server's address (http or https)
};

inline constexpr char kMakerSettingsFileName[] = "tdx2dzh_maker.ini";
inline constexpr qsizetype kMakerSettingsMaxBytes = 64 * 1024;

// The file in the program folder `appFolder`.
[[nodiscard]] QString makerSettingsPath(const QString& appFolder);
// The values of a file's text.
[[nodiscard]] MakerSettings parseMakerSettings(QByteArrayView text);
// The values of the file; all unset when it is missing, unreadable or larger than it can be.
[[nodiscard]] MakerSettings readMakerSettings(const QString& path);

// The title bar's two lines.
[[nodiscard]] QString forumLineText(const MakerSettings& s);
[[nodiscard]] QString contactLineText(const MakerSettings& s);

}  // namespace chrome
