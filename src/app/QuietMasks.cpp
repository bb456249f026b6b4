/*
 * Filters Qt's messages with two handlers. Qt holds one handler at a time, so the one installed
 * last is called first; quietAboutMasks() passes on what it keeps to the handler it replaced.
 */
#include "app/QuietMasks.h"

#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>

#include "platform/console.h"

namespace app {
namespace {

QtMessageHandler g_previousHandler = nullptr;
bool g_show = false;

bool isMaskWarning(const QString& message) {
    return message == QLatin1String("This plugin does not support setting window masks");
}

void quietAboutMasks(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (isMaskWarning(message))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

void byPolicy(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The mask warning is dropped even when g_show is set; a fatal message gets through without
    // it.
    if (isMaskWarning(message) || (!g_show && type != QtFatalMsg))
        return;
    platform::writeText(platform::Stream::Err,
                        (qFormatLogMessage(type, context, message) + QLatin1Char('\n')).toUtf8().toStdString());
}

}  // namespace

bool qtMessagesWanted(int argc, char** argv) {
    const char* debug = std::getenv("TDX2DZH_QT_DEBUG");
    // Empty or exactly "0" counts as off; "00" turns messages on.
    if (debug && *debug && std::strcmp(debug, "0") != 0)
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--verbose") == 0)
            return true;
    return false;
}

void installQtMessagePolicy(bool show) {
    // Set before the handler goes in, so its first message is already judged by it.
    g_show = show;
    qInstallMessageHandler(byPolicy);
}

void hideWindowMaskWarnings() { g_previousHandler = qInstallMessageHandler(quietAboutMasks); }

}  // namespace app
