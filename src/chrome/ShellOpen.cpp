#include "chrome/ShellOpen.h"

#include <QDesktopServices>

#include <algorithm>

namespace chrome {
namespace {

ShellOpenHandler& handler() {
    static ShellOpenHandler h;
    return h;
}

}  // namespace

bool isOpenableAddress(const QUrl& url) {
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("mailto"))
        return !url.path().isEmpty();
    return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !url.host().isEmpty();
}

bool ShellOpen(const QString& target) {
    const QUrl url(target.trimmed(), QUrl::StrictMode);
    if (!isOpenableAddress(url))
        return false;
    if (const ShellOpenHandler& h = handler())
        return h(url);
    return QDesktopServices::openUrl(url);
}

ShellOpenHandler setShellOpenHandler(ShellOpenHandler h) {
    ShellOpenHandler before = std::move(handler());
    handler() = std::move(h);
    return before;
}

QString messengerAddress(const QString& contactNumber, const MakerSettings& s) {
    const QString number = contactNumber.trimmed();
    if (number.isEmpty() || number.size() > 15
        || !std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })
        || number.toULongLong() < 1000)
        return {};
    if (s.messengerLink.isEmpty())
        return {};
    const bool wantsKey = s.messengerLink.contains(QStringLiteral("{token}"));
    const bool keyOk = std::all_of(s.messengerToken.begin(), s.messengerToken.end(),
                                   [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
    if (wantsKey && (s.messengerToken.isEmpty() || !keyOk))
        return {};
    QString link = s.messengerLink;
    link.replace(QStringLiteral("{number}"), number);
    // The messenger expects its key with one trailing blank.
    link.replace(QStringLiteral("{token}"), s.messengerToken + QStringLiteral("%20"));
    return link;
}

bool OpenMessengerContact(const QString& contactNumber, const MakerSettings& s) {
    const QString link = messengerAddress(contactNumber, s);
    return !link.isEmpty() && ShellOpen(link);
}

}  // namespace chrome
