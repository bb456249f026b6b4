/*
 * Tries the folders in order and installs the first translation that loads.
 */
#include "app/QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

namespace {
const QString kName = QStringLiteral("qtbase_zh_CN");
}

QStringList qtTranslationFolders() {
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString installQtTranslation(QCoreApplication& app) {
    for (const QString& folder : qtTranslationFolders()) {
        // The application is the parent because installTranslator() takes no ownership; the
        // translator must outlive this call.
        auto* translator = new QTranslator(&app);
        if (translator->load(kName, folder)) {
            QCoreApplication::installTranslator(translator);
            return translator->filePath();
        }
        // Otherwise each failed try would stay a child of the application until it ends.
        delete translator;
    }
    return {};
}

}  // namespace app
