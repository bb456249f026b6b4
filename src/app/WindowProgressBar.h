#pragma once
// The progress bar the window shows: the chrome's drawn bar.
#include <QString>
#include <QWidget>

#include "chrome/ProgressBar.h"

namespace app {
using ProgressBar = chrome::ProgressBar;
inline ProgressBar* createProgressBar(QWidget* parent, const QString& name) {
    return chrome::createWindowProgressBar(parent, name);
}
}  // namespace app
