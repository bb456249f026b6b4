#pragma once
// The progress bar the window shows: the chrome's drawn bar when it is built, a plain stand-in
// otherwise.
#include <QString>
#include <QWidget>

#ifdef TDX2DZH_HAVE_CHROME_PROGRESSBAR
#include "chrome/ProgressBar.h"
namespace app {
using ProgressBar = chrome::ProgressBar;
inline ProgressBar* createProgressBar(QWidget* parent, const QString& name) {
    return chrome::createWindowProgressBar(parent, name);
}
}  // namespace app
#else
#include "app/ProgressBarStandIn.h"
namespace app {
using ProgressBar = ProgressBarStandIn;
inline ProgressBar* createProgressBar(QWidget* parent, const QString& name) {
    auto* bar = new ProgressBarStandIn(parent);
    bar->setObjectName(name);
    bar->setText(QStringLiteral("数据加载……"));
    bar->hide();
    return bar;
}
}  // namespace app
#endif
