#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace app {
namespace {

const QByteArray kRequest = QByteArrayLiteral("tdx2dzh: forward\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

}  // namespace

SingleInstance::SingleInstance(const QString& settingsPath, QObject* parent)
    : QObject(parent), m_name(serverName(settingsPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& settingsPath) {
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(settingsPath));
#ifdef Q_OS_WIN
    path = path.toLower();   // one file, however its folder is spelt
#endif
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("tdx2dzh-") + QString::fromLatin1(hash);
}

bool SingleInstance::askRunningCopy() {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(500)) return false;
#ifdef Q_OS_WIN
    // The running copy may take the foreground only when the program the user just started
    // lets it.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    socket.write(kRequest);
    socket.waitForBytesWritten(500);
    // A copy that is busy answers at its next event pump; one that does not answer still runs.
    socket.waitForReadyRead(1000);
    return true;
}

bool SingleInstance::serve(std::function<void()> bringForward) {
    m_server = new QLocalServer(this);
    if (!m_server->listen(m_name)) {
        // A socket file that a killed copy left behind (not on Windows, whose pipes go with
        // their program): nobody answered at it, so it is removed.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this, bringForward] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [socket, bringForward] {
                if (!socket->readAll().contains(kRequest)) return;
                bringForward();
                socket->write(kAnswer);
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

void bringWindowForward(QWidget* window) {
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
#ifdef Q_OS_WIN
    SetForegroundWindow(reinterpret_cast<HWND>(window->winId()));
#endif
}

}  // namespace app
