#pragma once
// One window per settings file. A second start with the same settings file brings the running
// window forward and ends, instead of opening a second window that would read and write the
// same folders and settings. Through a local socket (a named pipe on Windows) whose name is
// made from the settings file's path.
//
// The rendezvous is where only this user can reach it: on Linux a socket in $XDG_RUNTIME_DIR,
// else in a folder of the user's own (<temp>/tdx2dzh-<uid>, else $XDG_CACHE_HOME/tdx2dzh), each
// used only when it is a real folder (no link) of this user that no one else may enter (mode
// 0700 or stricter); on Windows a pipe whose name carries the user's SID, open to that user
// alone. Either end trusts the other only when it runs as the same user (SO_PEERCRED; the pipe's
// process on Windows): a stranger's socket never ends a start, nor brings a window forward.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Tests: the folders tried for the channel (Linux), instead of the environment's.
        std::optional<QStringList> channelFolders;
        // Tests: the user a peer must run as, instead of this process's user (Linux: a uid).
        std::optional<unsigned> trustedUser;
    };
    explicit SingleInstance(const QString& settingsPath, QObject* parent = nullptr);
    SingleInstance(const QString& settingsPath, Options options, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when a copy with the same settings file runs as this user: it has been asked to come
    // forward. Blocks for a second at most.
    [[nodiscard]] bool askRunningCopy();
    // From now on each later start's request runs `bringForward`. False when the name cannot
    // be served (the window then opens as a copy of its own; problem() says why).
    bool serve(std::function<void()> bringForward);
    // Why another window on the same settings file may go unnoticed (no private folder for the
    // channel, a stranger at its name, the name cannot be served); empty while all is well.
    [[nodiscard]] QString problem() const { return m_problem; }
    // Where the channel is: a socket path on Linux, a pipe name on Windows; empty when there is
    // no place for it.
    [[nodiscard]] QString channel() const { return m_channel; }

    // The channel's own name, from the settings file's path (the same file however spelled).
    [[nodiscard]] static QString serverName(const QString& settingsPath);

private:
    [[nodiscard]] bool trusted(QLocalSocket& socket, bool asServer) const;

    QString m_channel;
    QString m_problem;
    std::optional<unsigned> m_trustedUser;
    QLocalServer* m_server = nullptr;
};

// Shows a window that another start asked for: restored when minimised, raised, and given the
// keyboard.
void bringWindowForward(class QWidget* window);

}  // namespace app
