#pragma once
// Qt's own texts (the standard buttons of message boxes: 确定, 取消, …) in Chinese, as the rest
// of the window is: Qt's translation qtbase_zh_CN.qm, whatever the system's language.
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace app {

// Where it is looked for, first found first: translations/ beside the program (the Windows
// zip), then Qt's own translations folder (on Debian the package qt6-translations-l10n).
[[nodiscard]] QStringList qtTranslationFolders();
// Loads and installs it; the file it took, or empty when there was none.
QString installQtTranslation(QCoreApplication& app);

}  // namespace app
