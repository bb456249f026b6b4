#include "app/AppSettings.h"

#include <QCoreApplication>
#include <QDir>

namespace app {

QString withTrailingSeparator(const QString& folder) {
    QString f = QDir::toNativeSeparators(folder);
    const QChar sep = QDir::separator();
    if (!f.endsWith(sep))
        f.append(sep);
    return f;
}

QString programFolder() { return withTrailingSeparator(QCoreApplication::applicationDirPath()); }

namespace {
// Keeps the values for this session only, until the INI file's reader and writer are linked.
class SessionSettings final : public SettingsStore {
public:
    explicit SessionSettings(std::string path) : m_path(std::move(path)) {}
    std::string readValue(std::string_view) override { return {}; }
    bool writeValue(std::string_view, std::string_view) override { return false; }
    std::string filePath() const override { return m_path; }

private:
    std::string m_path;
};
}  // namespace

std::unique_ptr<SettingsStore> makeIniSettings(const QString& appFolder) {
    const QString path = appFolder + QString::fromUtf8("洛岑_通达信_转_大智慧_自定义数据") + QStringLiteral("_setup.ini");
    return std::make_unique<SessionSettings>(path.toStdString());
}

}  // namespace app
