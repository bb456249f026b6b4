/*
 * Builds the address a notice is requested from, reads the notice out of the answer's bytes and
 * decides which links may be opened. The functions keep no state. The text from localDateTimeText
 * is meant for noticeUrl, and noticeFragment then judges the body that came back.
 */
#include "notice/NoticeText.h"

#include <string_view>

#include "codec/gbk.h"

namespace notice {

namespace {

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme();  // QUrl keeps schemes in lower case
    return scheme == u"http" || scheme == u"https";
}

// A format without its time-zone fields ("t" outside quotes), the blanks around them closed up.
QString withoutTimeZone(const QString& format) {
    // Quotes are copied too, so quoted literals stay literal: "HH:mm:ss t" becomes "HH:mm:ss".
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        out += c;
    }
    return out.simplified();
}

}  // namespace

QString fallbackText() { return QStringLiteral("工具暂未更新"); }

QString localDateTimeText(const QDateTime& when, const QLocale& locale) {
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    const QString time =
        locale.toString(when.time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    return date + u' ' + time;
}

QUrl noticeUrl(const QString& serverAddress, const QString& dateTimeText) {
    QString server = serverAddress.trimmed();
    while (server.endsWith(u'/')) server.chop(1);
    if (server.isEmpty()) return {};
    const QUrl base(server, QUrl::StrictMode);
    // The path is appended to the end of the address, so a query or fragment there would swallow
    // it.
    if (!base.isValid() || !isWebScheme(base) || base.host().isEmpty() || base.hasQuery() ||
        base.hasFragment())
        return {};
    const QByteArray encoded =
        base.toEncoded() + "/chenling.txt?t=" + QUrl::toPercentEncoding(dateTimeText);
    // Already encoded, "/" as "%2F" for example; parsing it as encoded keeps "%" from being
    // encoded again.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

std::optional<QString> noticeFragment(QByteArrayView body) {
    const std::string utf8 =
        codec::gbkToUtf8(std::string_view(body.data(), static_cast<std::size_t>(body.size())));
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // "OK" alone gives an empty notice, not none; a newline after "OK" gives none.
    if (text.endsWith(u"OK")) return text.chopped(2);
    return std::nullopt;
}

bool isOpenableLink(const QUrl& url) {
    return url.isValid() && isWebScheme(url) && !url.host().isEmpty();
}

}  // namespace notice
