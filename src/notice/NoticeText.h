#pragma once
// The rules of the notice without the widget: the address it is fetched from, how a fetched body
// becomes what the panel shows, and which links may leave the panel.
#include <QByteArrayView>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <optional>

namespace notice {

inline constexpr int kLoadDelayMs = 100;       // 加载内容: after the window has loaded
inline constexpr int kNoticeTimeoutMs = 5000;  // longest wait for the whole answer
// A notice is a few lines of HTML; an answer larger than this is not one, and is not kept.
inline constexpr qsizetype kNoticeMaxBytes = 1024 * 1024;

// Shown when the answer is no notice (no "OK" at its end) or did not come in time.
[[nodiscard]] QString fallbackText();

// The date and time as the system writes them in general: short date, blank, time with seconds
// (no time zone), e.g. "2026/12/22 14:44:14" on a Chinese system.
[[nodiscard]] QString localDateTimeText(const QDateTime& when, const QLocale& locale);

// serverAddress + "/chenling.txt?t=" + dateTimeText, the text percent-encoded so that blanks,
// slashes and colons of a date reach the server as one query value. Invalid (no request) when
// the address is empty or not an http/https address with a host; trailing "/" are dropped.
[[nodiscard]] QUrl noticeUrl(const QString& serverAddress, const QString& dateTimeText);

// The notice in a body that arrived: the body decoded from GBK is a notice when its last two
// characters are "OK" (exactly); the HTML before them is the notice. None otherwise.
[[nodiscard]] std::optional<QString> noticeFragment(QByteArrayView body);

// Only web addresses leave the panel: http or https with a host.
[[nodiscard]] bool isOpenableLink(const QUrl& url);

}  // namespace notice
