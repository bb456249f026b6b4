#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#include <sddl.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace app {
namespace {

const QByteArray kRequest = QByteArrayLiteral("tdx2dzh: forward\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

#ifdef Q_OS_WIN

// The SID of a process's user as text ("S-1-5-21-…"); empty when it cannot be told.
QString processUserSid(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    QString text;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        LPWSTR sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            text = QString::fromWCharArray(sid);
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

QString ownSid() {
    static const QString sid = processUserSid(GetCurrentProcess());
    return sid;
}

QString pipeUserSid(HANDLE pipe, bool server) {
    ULONG pid = 0;
    const BOOL got = server ? GetNamedPipeClientProcessId(pipe, &pid) : GetNamedPipeServerProcessId(pipe, &pid);
    if (!got) return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    const QString sid = processUserSid(process);
    CloseHandle(process);
    return sid;
}

#else

// A folder only this user may enter: a real folder (no link), owned by the user, nobody else
// let in. Why not, or the empty text.
QString whyNotPrivate(const QString& folder, uid_t user) {
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) return QStringLiteral("不存在");
    if (S_ISLNK(st.st_mode)) return QStringLiteral("是链接");
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("不是文件夹");
    if (st.st_uid != user) return QStringLiteral("属于另一个用户");
    if ((st.st_mode & 077) != 0) return QStringLiteral("其他用户也能进入");
    return {};
}

// The folders tried for the channel, in order; the last two are made when missing.
QStringList channelFolders() {
    QStringList folders;
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); runtime.startsWith(u'/'))
        folders << runtime;
    folders << QDir::tempPath() + QStringLiteral("/tdx2dzh-") + QString::number(::geteuid());
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(u'/')) cache = QDir::homePath() + QStringLiteral("/.cache");
    folders << cache + QStringLiteral("/tdx2dzh");
    return folders;
}

#endif

}  // namespace

SingleInstance::SingleInstance(const QString& settingsPath, QObject* parent)
    : SingleInstance(settingsPath, Options{}, parent) {}

SingleInstance::SingleInstance(const QString& settingsPath, Options options, QObject* parent)
    : QObject(parent), m_trustedUser(options.trustedUser) {
    const QString name = serverName(settingsPath);
#ifdef Q_OS_WIN
    (void)options;
    // The user's SID in the name keeps users apart; the pipe itself lets no one else in.
    const QString sid = ownSid();
    if (sid.isEmpty())
        m_problem = QStringLiteral("无法确定当前用户, 不能确认这个设置文件是否已有窗口打开");
    else
        m_channel = name + u'-' + sid;
#else
    const uid_t user = ::geteuid();
    const QStringList folders = options.channelFolders ? *options.channelFolders : channelFolders();
    QStringList refused;
    for (const QString& folder : folders) {
        // Made for this user alone when missing; one that was there already is checked as any other.
        if (!QFileInfo::exists(folder)) {
            (void)QDir().mkpath(QFileInfo(folder).path());
            (void)::mkdir(QFile::encodeName(folder).constData(), 0700);
        }
        const QString why = whyNotPrivate(folder, user);
        if (why.isEmpty()) {
            m_channel = folder + u'/' + name;
            break;
        }
        refused << folder + QStringLiteral(" (") + why + u')';
    }
    if (m_channel.isEmpty())
        m_problem = QStringLiteral("没有只属于当前用户的文件夹可放单窗口通道 (") + refused.join(QStringLiteral(", ")) +
                    QStringLiteral("), 不能确认这个设置文件是否已有窗口打开");
#endif
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& settingsPath) {
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(settingsPath));
#ifdef Q_OS_WIN
    path = path.toLower();   // one file, however its folder is spelt
#endif
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("tdx2dzh-") + QString::fromLatin1(hash);
}

bool SingleInstance::trusted(QLocalSocket& socket, bool asServer) const {
#ifdef Q_OS_WIN
    // A trusted user given by a test is no one's SID: nobody is trusted then.
    const QString own = m_trustedUser ? QString() : ownSid();
    const QString peer = pipeUserSid(reinterpret_cast<HANDLE>(socket.socketDescriptor()), asServer);
    return !own.isEmpty() && peer == own;
#else
    (void)asServer;
    struct ucred cred {};
    socklen_t size = sizeof cred;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
        size != sizeof cred)
        return false;
    return cred.uid == (m_trustedUser ? static_cast<uid_t>(*m_trustedUser) : ::geteuid());
#endif
}

bool SingleInstance::askRunningCopy() {
    if (m_channel.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(m_channel);
    if (!socket.waitForConnected(500)) return false;
    if (!trusted(socket, /*asServer=*/false)) {
        // Not ours: it is asked nothing, and this start opens its window.
        m_problem = QStringLiteral("单窗口通道 ") + QDir::toNativeSeparators(m_channel) +
                    QStringLiteral(" 上是另一个用户的程序, 不予理会");
        socket.abort();
        return false;
    }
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
    if (m_channel.isEmpty()) return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_channel)) {
        // A socket file that a killed copy left behind (not on Windows, whose pipes go with
        // their program), in a folder that is the user's alone: nobody answered at it, so it is
        // removed.
        QLocalServer::removeServer(m_channel);
        if (!m_server->listen(m_channel)) {
            m_problem = QStringLiteral("无法建立单窗口通道 ") + QDir::toNativeSeparators(m_channel) +
                        QStringLiteral(" (") + m_server->errorString() +
                        QStringLiteral("), 同一设置文件的第二个窗口将不会被发现");
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this, bringForward] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!trusted(*socket, /*asServer=*/true)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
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
