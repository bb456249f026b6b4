#pragma once
#include <QLocale>
#include <QString>
#include <QTime>

namespace app {
// The time of day before each operation-log line: the locale's long time format without its
// time-zone name, so a line reads 14:03:27 (or 2:03:27 PM) followed by the message.
[[nodiscard]] QString logTimeFormat(const QLocale& locale);
[[nodiscard]] QString logTimeText(const QTime& time, const QLocale& locale = QLocale::system());
}  // namespace app
