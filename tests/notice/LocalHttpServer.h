#pragma once
// A small HTTP/1.1 server on 127.0.0.1 in the test's own event loop: it records each request's
// target and gives the answer it was told to give, after a delay if asked.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        int delayMs = 0;  // kHold: kept until releaseHeld()
        enum class Kind { Whole, CloseWithoutAnswer, CutShort } kind = Kind::Whole;
    };

    static constexpr int kHold = -1;

    explicit LocalHttpServer(QObject* parent = nullptr);
    // Listens on a free port of 127.0.0.1.
    [[nodiscard]] bool listen();
    void close() { m_server.close(); }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>"
    [[nodiscard]] QString address() const;

    void setAnswer(const Answer& answer) { m_answer = answer; }
    // Gives the held answers now (to clients that are still there).
    void releaseHeld();
    [[nodiscard]] int requestCount() const { return static_cast<int>(m_targets.size()); }
    [[nodiscard]] QList<QByteArray> targets() const { return m_targets; }
    // Answers whose time has come (written, or dropped when the client had gone).
    [[nodiscard]] int answersDue() const { return m_answersDue; }

signals:
    void answerDue();

private:
    void onConnection();
    void onData(QTcpSocket* socket);
    void answer(QTcpSocket* socket);
    void answerWhenDue(QTcpSocket* socket);

    QTcpServer m_server;
    Answer m_answer;
    QList<QByteArray> m_targets;
    int m_answersDue = 0;
    QList<QPointer<QTcpSocket>> m_held;
};
