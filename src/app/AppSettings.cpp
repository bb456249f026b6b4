#include "app/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "settings/settings.h"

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

class IniSettings final : public SettingsStore {
public:
    IniSettings(io::FileSystem& fs, settings::SettingsLocation location)
        : m_fs(fs), m_file(fs, location.path), m_elsewhere(!location.inProgramFolder && !location.installed),
          m_inConfigFolder(!location.inProgramFolder) {}

    std::string readValue(std::string_view key) override { return m_file.read(key); }
    bool writeValue(std::string_view key, std::string_view value) override {
        // A new user's configuration folder may not exist yet; the program's own folder always does.
        if (m_inConfigFolder && !m_folderMade) {
            m_folderMade = true;
            const std::string folder = QFileInfo(QString::fromStdString(m_file.path())).path().toStdString();
            if (!m_fs.stat(folder)) (void)m_fs.makeDirectory(folder);
        }
        return m_file.write(key, value).has_value();
    }
    std::string takeNotice() override {
        if (!m_elsewhere || m_noticeGiven)
            return {};
        m_noticeGiven = true;
        return " 程序目录不能写入，设置保存在: " + m_file.path();
    }
    std::string filePath() const override { return m_file.path(); }

private:
    io::FileSystem& m_fs;
    settings::SettingsFile m_file;
    bool m_elsewhere;
    bool m_inConfigFolder;
    bool m_folderMade = false;
    bool m_noticeGiven = false;
};

}  // namespace

std::unique_ptr<SettingsStore> makeIniSettings(const QString& appFolder) {
    io::FileSystem& fs = io::systemFileSystem();
    const std::string folder = appFolder.toStdString();
    return std::make_unique<IniSettings>(
        fs, settings::chooseSettingsLocation(fs, folder, settings::userConfigFolder(),
                                             settings::isInstalledProgramFolder(folder)));
}

}  // namespace app
