/*
 * Takes the zone letters out of the locale's long time format and writes times with the result.
 */
#include "app/LogTime.h"

namespace app {

QString logTimeFormat(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        // A quoted t is literal text and stays; the quotes are copied too, so toString() still
        // reads it so.
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;   // the time-zone name
        out.append(c);
    }
    out = out.simplified();
    if (out.isEmpty())
        out = QStringLiteral("HH:mm:ss");
    return out;
}

QString logTimeText(const QTime& time, const QLocale& locale) {
    return locale.toString(time, logTimeFormat(locale));
}

}  // namespace app
