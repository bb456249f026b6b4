/*
 * Turns a string or a contact number into a checked URL and hands it to a replaceable handler or
 * to the desktop. OpenMessengerContact builds the link with messengerAddress, then opens it
 * through ShellOpen, which checks the address again. For the length of that call a process-wide Qt
 * message handler stands in front of the earlier one and strikes the key from messages.
 */
#include "chrome/ShellOpen.h"

#include <QDesktopServices>

#include <algorithm>
#include <mutex>

namespace chrome {
namespace {

ShellOpenHandler& handler() {
    static ShellOpenHandler h;
    return h;
}

// The desktop's handler names the address in its warning when it cannot open it, and the
// messenger link carries the signature key: while that link is opened, messages have the key
// blanked out before they reach the log.
struct Redaction {
    std::mutex mutex;
    QString secret;
    QtMessageHandler previous = nullptr;
};
Redaction& redaction() {
    static Redaction r;
    return r;
}

void redactingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QString text = message;
    QtMessageHandler previous = nullptr;
    {
        Redaction& r = redaction();
        const std::lock_guard lock(r.mutex);
        // The empty check matters: QString::replace with an empty search text would insert the
        // marker between all characters.
        if (!r.secret.isEmpty()) text.replace(r.secret, QStringLiteral("<key>"));
        previous = r.previous;
    }
    // Called after the lock is released, so a handler that itself logs does not block on the
    // mutex.
    if (previous) previous(type, context, text);
}

class ScopedRedaction {
public:
    explicit ScopedRedaction(const QString& secret) : m_active(!secret.isEmpty()) {
        if (!m_active) return;
        Redaction& r = redaction();
        const std::lock_guard lock(r.mutex);
        r.secret = secret;
        // Installed under the lock: a message arriving from another thread waits until `previous`
        // is stored.
        r.previous = qInstallMessageHandler(redactingHandler);
    }
    ~ScopedRedaction() {
        if (!m_active) return;
        Redaction& r = redaction();
        const std::lock_guard lock(r.mutex);
        qInstallMessageHandler(r.previous);
        r.previous = nullptr;
        r.secret.clear();
    }
    ScopedRedaction(const ScopedRedaction&) = delete;
    ScopedRedaction& operator=(const ScopedRedaction&) = delete;

private:
    bool m_active;
};

}  // namespace

bool isOpenableAddress(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    // A mailto URL has no host; its recipient is the path, so a bare "mailto:" is refused.
    if (scheme == QStringLiteral("mailto")) return !url.path().isEmpty();
    return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.host().isEmpty();
}

bool ShellOpen(const QString& target) {
    const QUrl url(target.trimmed(), QUrl::StrictMode);
    if (!isOpenableAddress(url)) return false;
    if (const ShellOpenHandler& h = handler()) return h(url);
    return QDesktopServices::openUrl(url);
}

ShellOpenHandler setShellOpenHandler(ShellOpenHandler h) {
    ShellOpenHandler before = std::move(handler());
    handler() = std::move(h);
    return before;
}

QString messengerAddress(const QString& contactNumber, const MakerSettings& s) {
    const QString number = contactNumber.trimmed();
    // At most 15 digits always fit toULongLong. Leading zeros count towards the length but not the
    // value: "0999" is 999 and refused.
    if (number.isEmpty() || number.size() > 15 ||
        !std::all_of(number.begin(), number.end(),
                     [](QChar c) { return c >= u'0' && c <= u'9'; }) ||
        number.toULongLong() < 1000)
        return {};
    if (s.messengerLink.isEmpty()) return {};
    const bool wantsKey = s.messengerLink.contains(QStringLiteral("{token}"));
    const bool keyOk = std::all_of(s.messengerToken.begin(), s.messengerToken.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
    // all_of is true for an empty key, hence the separate isEmpty test.
    if (wantsKey && (s.messengerToken.isEmpty() || !keyOk)) return {};
    QString link = s.messengerLink;
    link.replace(QStringLiteral("{number}"), number);
    // The messenger expects its key with one trailing blank.
    link.replace(QStringLiteral("{token}"), s.messengerToken + QStringLiteral("%20"));
    return isOpenableAddress(QUrl(link, QUrl::StrictMode)) ? link : QString();
}

bool OpenMessengerContact(const QString& contactNumber, const MakerSettings& s) {
    const QString link = messengerAddress(contactNumber, s);
    if (link.isEmpty()) return false;
    // A named object, so the redaction lasts until ShellOpen has returned.
    const ScopedRedaction quiet(s.messengerToken);
    return ShellOpen(link);
}

}  // namespace chrome
