#include "app/QuietMasks.h"

#include <QString>
#include <QtGlobal>

namespace app {
namespace {

QtMessageHandler g_previousHandler = nullptr;

void quietAboutMasks(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support setting window masks"))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

}  // namespace

void hideWindowMaskWarnings() { g_previousHandler = qInstallMessageHandler(quietAboutMasks); }

}  // namespace app
