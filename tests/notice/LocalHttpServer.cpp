/*
 * Accepts loopback connections, gathers each socket's bytes up to the blank line that ends the
 * headers, and records the request's target. The reply then waits on a single-shot timer or in the
 * held list; both ways end in answerWhenDue, which counts it and writes only to a client still
 * connected. The status, body and kind are read from m_answer when the reply is written, not when
 * the request came in.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {

QByteArray reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onConnection);
}

bool LocalHttpServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

QString LocalHttpServer::address() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LocalHttpServer::onConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
    }
}

void LocalHttpServer::onData(QTcpSocket* socket) {
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    // Headers may arrive in several reads, so the bytes so far are kept on the socket itself; once
    // "seen" is set, further data on that connection is neither recorded nor answered.
    if (!request.contains("\r\n\r\n") || socket->property("seen").toBool()) return;
    socket->setProperty("seen", true);
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    m_targets.append(requestLine.value(1));
    if (m_answer.delayMs == kHold) {
        m_held.append(socket);
        return;
    }
    // The client may leave and deleteLater free the socket before the timer fires; the guard is
    // then null.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(m_answer.delayMs, this, [this, guarded] { answerWhenDue(guarded); });
}

void LocalHttpServer::releaseHeld() {
    // The list is emptied first, so a second call finds nothing to answer twice.
    const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
    for (const QPointer<QTcpSocket>& socket : held) answerWhenDue(socket);
}

void LocalHttpServer::answerWhenDue(QTcpSocket* socket) {
    ++m_answersDue;
    if (socket && socket->state() == QAbstractSocket::ConnectedState) answer(socket);
    emit answerDue();
}

void LocalHttpServer::answer(QTcpSocket* socket) {
    if (m_answer.kind != Answer::Kind::CloseWithoutAnswer) {
        // CutShort announces 100 bytes more than it sends: a 10-byte body goes out under
        // Content-Length 110.
        const qsizetype length =
            m_answer.body.size() + (m_answer.kind == Answer::Kind::CutShort ? 100 : 0);
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(m_answer.status) + ' ' + reason(m_answer.status) +
            "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(length) +
            "\r\nConnection: close\r\n\r\n";
        socket->write(head + m_answer.body);
    }
    // Bytes still queued are written before the connection closes.
    socket->disconnectFromHost();
}
