#include "app/AppSettings.h"

#include <QCoreApplication>
#include <QDir>

#include <vector>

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
        : m_fs(fs), m_file(fs, location.path), m_inConfigFolder(!location.inProgramFolder) {
        // Each reason goes into the log once, at the start, in one line.
        if (!location.notice.empty()) m_notices.push_back(location.notice);
        if (!location.inProgramFolder && !location.installed)
            m_notices.push_back("程序目录不能写入，设置保存在: " + m_file.path());
        // A link, a pipe or a file in neither encoding is neither read nor replaced: defaults.
        if (auto problem = settings::settingsFileProblem(fs, m_file.path()))
            m_notices.push_back(settings::iniFileProblemText(*problem, m_file.path()));
    }

    std::string readValue(std::string_view key) override { return m_file.read(key); }
    bool writeValue(std::string_view key, std::string_view value) override {
        // A new user's configuration folder may not exist yet; the program's own folder always does.
        if (m_inConfigFolder && !m_folderMade) {
            m_folderMade = true;
            settings::makeSettingsFolder(m_fs, m_file.path());
        }
        return m_file.write(key, value).has_value();
    }
    std::string takeNotice() override {
        if (m_notices.empty()) return {};
        std::string line;
        for (const std::string& n : m_notices) line += (line.empty() ? " " : "；") + n;
        m_notices.clear();
        return line;
    }
    std::string filePath() const override { return m_file.path(); }

private:
    io::FileSystem& m_fs;
    settings::SettingsFile m_file;
    bool m_inConfigFolder;
    bool m_folderMade = false;
    std::vector<std::string> m_notices;
};

}  // namespace

std::unique_ptr<SettingsStore> makeIniSettings(const QString& appFolder) {
    io::FileSystem& fs = io::systemFileSystem();
    return std::make_unique<IniSettings>(fs, settings::locateSettingsFile(fs, appFolder.toStdString()));
}

}  // namespace app
