/*
 * Turns a small key=value text into the settings behind the title bar's two lines and its badge,
 * and builds the text of those lines. Reading caps the file's size, then parsing checks each known
 * value by its shape. A value that fails becomes empty, and BForm hides a line whose address or
 * number is empty.
 */
#include "chrome/MakerSettings.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <algorithm>

namespace chrome {
namespace {

bool isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() &&
           (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.host().isEmpty();
}

// Empty text is refused first, since std::all_of is true for an empty range.
bool allOf(const QString& text, bool (*ok)(QChar)) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), ok);
}
// ASCII digits only; QChar::isDigit would also accept those of other scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isLowerHex(QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f'); }

}  // namespace

QString makerSettingsPath(const QString& appFolder) {
    return QDir(appFolder).filePath(QString::fromLatin1(kMakerSettingsFileName));
}

MakerSettings parseMakerSettings(QByteArrayView text) {
    MakerSettings s;
    QString all = QString::fromUtf8(text);
    if (all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
    for (QString line : all.split(u'\n')) {
        line = line.trimmed();
        // Lines are already trimmed here, so indented comments and section headers are skipped
        // too.
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';') ||
            line.startsWith(u'['))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips a line with no "=" or no key. Only the first "=" splits, so "forumurl=...?x=1"
        // keeps "?x=1" in its value.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        // The last line of a repeated key wins, so a bad later value clears a good earlier one.
        if (key == QStringLiteral("forumurl"))
            s.forumUrl = isWebAddress(value) ? value : QString();
        else if (key == QStringLiteral("contactnumber"))
            s.contactNumber = allOf(value, isDigit) && value.size() <= 15 ? value : QString();
        else if (key == QStringLiteral("messengerlink"))
            s.messengerLink =
                isWebAddress(QString(value)
                                 .replace(QStringLiteral("{number}"), QStringLiteral("1"))
                                 .replace(QStringLiteral("{token}"), QStringLiteral("0")))
                    ? value
                    : QString();
        else if (key == QStringLiteral("noticeserver"))
            s.noticeServer = isWebAddress(value) ? value : QString();
        else if (key == QStringLiteral("messengertoken"))
            s.messengerToken = allOf(value, isLowerHex) && value.size() <= 256 ? value : QString();
    }
    return s;
}

MakerSettings readMakerSettings(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // The extra byte tells a file of exactly the limit, which is accepted, from a longer one,
    // which is dropped whole rather than parsed cut off.
    const QByteArray bytes = f.read(kMakerSettingsMaxBytes + 1);
    if (bytes.size() > kMakerSettingsMaxBytes) return {};
    return parseMakerSettings(bytes);
}

QString forumLineText(const MakerSettings& s) {
    return QStringLiteral("晨岭论坛：") + s.forumUrl +
           QStringLiteral(" 各种软件使用方法和建议及学习请访问晨岭论坛");
}

QString contactLineText(const MakerSettings& s) {
    return QStringLiteral("联系QQ：") + s.contactNumber + QStringLiteral(" 承接各类软件定制开发");
}

}  // namespace chrome
