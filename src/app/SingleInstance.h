#pragma once
// One window per settings file. A second start with the same settings file brings the running
// window forward and ends, instead of opening a second window that would read and write the
// same folders and settings. Through a local socket (a named pipe on Windows) whose name is
// made from the settings file's path.
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& settingsPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when a copy with the same settings file runs: it has been asked to come forward.
    // Blocks for a second at most.
    [[nodiscard]] bool askRunningCopy();
    // From now on each later start's request runs `bringForward`. False when the name cannot
    // be served (the window then opens as a copy of its own; nothing else depends on it).
    bool serve(std::function<void()> bringForward);

    [[nodiscard]] static QString serverName(const QString& settingsPath);

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};

// Shows a window that another start asked for: restored when minimised, raised, and given the
// keyboard.
void bringWindowForward(class QWidget* window);

}  // namespace app
