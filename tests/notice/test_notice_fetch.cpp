// The one fetch of the notice against a real HTTP server on 127.0.0.1: what each kind of answer
// shows, the deadline, the failures that leave the panel alone, the query, and that the window
// goes on working while the request is out.
#include <QLineEdit>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>

#include "LocalHttpServer.h"
#include "notice/NoticePanel.h"

using notice::NoticePanel;
using Outcome = NoticePanel::Outcome;
using Answer = LocalHttpServer::Answer;

// Lets the kind of answer travel through the QVariant that a test data column is stored in.
Q_DECLARE_METATYPE(Answer::Kind)

namespace {

const QString kFallback = QStringLiteral("工具暂未更新");

// Starts the fetch and waits for its end; the outcome, or none when it did not end.
std::optional<Outcome> fetch(NoticePanel& panel, int waitMs = 10000) {
    // The spy has to exist before loadNotice, or an end reported from inside that call would be
    // missed. For the same reason the list is checked before waiting: wait() returns only for a
    // signal that arrives after it starts.
    QSignalSpy ended(&panel, &NoticePanel::noticeFetchEnded);
    panel.loadNotice();
    if (ended.isEmpty() && !ended.wait(waitMs)) return std::nullopt;
    return ended.at(0).at(0).value<Outcome>();
}

}  // namespace

// Qt Test runs the private slots in order, and a slot with a matching _data slot once per row.
// Each test that fetches makes its own server and panel, so request counts start at zero. The
// bodies follow one convention: a notice is text whose last two characters are "OK", and that
// ending is cut off before the rest is shown.
class TestNoticeFetch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    void defaults() {
        QWidget window;
        auto* panel = new NoticePanel(&window);
        QCOMPARE(panel->objectName(), QStringLiteral("WebBrowser1"));
        QCOMPARE(panel->timeoutMs(), 5000);
        QCOMPARE(notice::kNoticeTimeoutMs, 5000);
        QVERIFY(panel->toPlainText().isEmpty());
        QVERIFY(!panel->isFetching());

        // The timer does not exist until startLoadTimer is called. It is looked up by name from
        // the window, and findChild searches all levels, so the check holds whether the window or
        // the panel is its parent.
        QCOMPARE(window.findChild<QTimer*>(QStringLiteral("加载内容")), nullptr);
        panel->startLoadTimer();
        auto* timer = window.findChild<QTimer*>(QStringLiteral("加载内容"));
        QVERIFY(timer);
        QVERIFY(timer->isSingleShot());
        QCOMPARE(timer->interval(), 100);
        QVERIFY(timer->isActive());
    }

    // The timer's tick starts the fetch; the notice is shown once and never fetched again.
    void fetchedOncePerStart() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer({200, "<p>Hello</p>OK"});
        NoticePanel panel;
        panel.setServerAddress(server.address());
        QSignalSpy ended(&panel, &NoticePanel::noticeFetchEnded);
        panel.startLoadTimer();
        QVERIFY(ended.wait(10000));
        QCOMPARE(panel.toPlainText(), QStringLiteral("Hello"));
        QVERIFY(!panel.loadTimer()->isActive());

        // Neither way of starting may fetch again once a fetch has ended. The 200 ms wait is twice
        // the timer's 100 ms interval, so a timer wrongly restarted would have ticked and its
        // request would show in the count.
        panel.startLoadTimer();
        panel.loadNotice();
        QTest::qWait(200);
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(ended.count(), 1);
        QVERIFY(!panel.loadTimer()->isActive());
    }

    void answers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("shown");

        // The shortest body that still counts as a notice: with the ending cut off nothing
        // remains, so the panel is empty and the fallback text is not used.
        QTest::newRow("exactly OK: empty notice")
            << 200 << QByteArray("OK") << Outcome::Notice << QString();
        QTest::newRow("fragment") << 200 << QByteArray("<p>Hello <b>world</b></p>OK")
                                  << Outcome::Notice << QStringLiteral("Hello world");
        QTest::newRow("lower-case ok")
            << 200 << QByteArray("<p>Hello</p>ok") << Outcome::Fallback << kFallback;
        // The ending must be the very last characters. No line end is trimmed, so a server file
        // saved with a final newline gives the fallback.
        QTest::newRow("OK then line feed")
            << 200 << QByteArray("<p>Hello</p>OK\n") << Outcome::Fallback << kFallback;
        QTest::newRow("OK then CR LF")
            << 200 << QByteArray("OK\r\n") << Outcome::Fallback << kFallback;
        QTest::newRow("OK only at the start")
            << 200 << QByteArray("OK<p>Hello</p>") << Outcome::Fallback << kFallback;
        // A body shorter than the two-character ending has to be handled as a mismatch, as does
        // the empty one below.
        QTest::newRow("single K") << 200 << QByteArray("K") << Outcome::Fallback << kFallback;
        QTest::newRow("empty body") << 200 << QByteArray() << Outcome::Fallback << kFallback;
        QTest::newRow("HTTP 500 page") << 500 << QByteArray("<h1>Internal Server Error</h1>")
                                       << Outcome::Fallback << kFallback;
        // The HTTP status does not decide the outcome: this 404 page is a notice because of its
        // ending, while the 500 page above lacks the ending and gives the fallback.
        QTest::newRow("HTTP 404 page ending in OK")
            << 404 << QByteArray("<p>gone</p>OK") << Outcome::Notice << QStringLiteral("gone");
        // 新版本 in GBK
        QTest::newRow("GBK body") << 200 << QByteArray("<p>\xD0\xC2\xB0\xE6\xB1\xBE</p>OK")
                                  << Outcome::Notice << QStringLiteral("新版本");
        // The bytes D0 C2 form one whole character, so "OK" stays intact after decoding. The next
        // row differs in having a lone lead byte there, which shows that the ending is looked for
        // in the decoded text and not in the raw bytes.
        QTest::newRow("GBK right before OK")
            << 200 << QByteArray("\xD0\xC2OK") << Outcome::Notice << QStringLiteral("新");
        // A lead byte takes the "O" as its second byte: the text ends in one character and "K".
        QTest::newRow("GBK lead byte swallowing O")
            << 200 << QByteArray("<p>x</p>\x81OK") << Outcome::Fallback << kFallback;
    }
    void answers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Outcome, outcome);
        QFETCH(QString, shown);

        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer({status, body});
        NoticePanel panel;
        panel.setServerAddress(server.address());
        const std::optional<Outcome> ended = fetch(panel);
        QVERIFY(ended);
        QCOMPARE(*ended, outcome);
        QCOMPARE(panel.toPlainText(), shown);
        QVERIFY(!panel.isFetching());
        // A single request also for the fallback rows: an unsuitable answer is not asked for
        // again.
        QCOMPARE(server.requestCount(), 1);
    }

    // No answer within the deadline: the fallback text, and the answer that comes after it (the
    // server holds it until then) never replaces it.
    void lateAnswerNeverShown() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer({200, "<p>late</p>OK", LocalHttpServer::kHold});
        NoticePanel panel;
        // Far below the 5000 ms default, to keep the test short. The server holds its answer with
        // no time limit, so the deadline is what ends this fetch.
        panel.setTimeoutMs(250);
        panel.setServerAddress(server.address());
        QSignalSpy ended(&panel, &NoticePanel::noticeFetchEnded);

        const std::optional<Outcome> outcome = fetch(panel);
        QVERIFY(outcome);
        QCOMPARE(*outcome, Outcome::Fallback);
        QCOMPARE(panel.toPlainText(), kFallback);
        QVERIFY(!panel.isFetching());

        // The body is a valid notice, so if the panel still listened to the old request, "late"
        // would replace the fallback during the wait below. The outer spy also covers this time
        // and would count a second end.
        server.releaseHeld();
        QTest::qWait(200);
        QCOMPARE(panel.toPlainText(), kFallback);
        QCOMPARE(ended.count(), 1);
    }

    // Failures before any answer: the panel keeps what it showed and nothing is reported.
    void failuresLeavePanelAsItWas_data() {
        QTest::addColumn<Answer::Kind>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refuse");
        // The body is a valid notice here and in the last two rows, so the failure can come only
        // from the transport or the size, not from a missing "OK".
        QTest::newRow("connection refused")
            << Answer::Kind::Whole << QByteArray("<p>x</p>OK") << true;
        QTest::newRow("closed without an answer")
            << Answer::Kind::CloseWithoutAnswer << QByteArray() << false;
        QTest::newRow("answer cut short")
            << Answer::Kind::CutShort << QByteArray("<p>x</p>OK") << false;
        // The body is kNoticeMaxBytes + 2 bytes long, just past the limit, and still ends in "OK".
        QTest::newRow("answer too large")
            << Answer::Kind::Whole << QByteArray(notice::kNoticeMaxBytes, 'x') + "OK" << false;
    }
    void failuresLeavePanelAsItWas() {
        QFETCH(Answer::Kind, kind);
        QFETCH(QByteArray, body);
        QFETCH(bool, refuse);

        LocalHttpServer server;
        QVERIFY(server.listen());
        Answer answer{200, body};
        answer.kind = kind;
        server.setAnswer(answer);
        // Taken before close(), because a server that no longer listens reports port 0. Listening
        // first and closing afterwards gives a port where the connection is refused.
        const QString address = server.address();
        if (refuse) server.close();

        NoticePanel panel;
        // Some text must be there beforehand; with an empty panel, a failure that cleared it would
        // go unnoticed. The end is still signalled, with Failed, so fetch() returns a value.
        panel.setHtml(QStringLiteral("<p>as it was</p>"));
        panel.setServerAddress(address);
        const std::optional<Outcome> outcome = fetch(panel);
        QVERIFY(outcome);
        QCOMPARE(*outcome, Outcome::Failed);
        QCOMPARE(panel.toPlainText(), QStringLiteral("as it was"));
        QVERIFY(!panel.isFetching());
    }

    // No address, or one that is no web server: no request at all, the panel stays empty.
    void noRequestWithoutWebAddress_data() {
        QTest::addColumn<QString>("address");  // %1 is the test server's port
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:%1");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1");
        QTest::newRow("file") << QStringLiteral("file:///tmp");
        QTest::newRow("no host") << QStringLiteral("http://");
        // Scheme and host are fine here; the address is turned down for already having a query,
        // the place where "t" goes.
        QTest::newRow("with a query") << QStringLiteral("http://127.0.0.1:%1/?x=1");
    }
    void noRequestWithoutWebAddress() {
        QFETCH(QString, address);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer({200, "<p>x</p>OK"});
        NoticePanel panel;
        // QString::arg warns when the text has no place marker, so rows without %1 are passed on
        // as they are.
        panel.setServerAddress(address.contains(u"%1") ? address.arg(server.port()) : address);
        QSignalSpy ended(&panel, &NoticePanel::noticeFetchEnded);
        panel.loadNotice();
        // Checked with no event loop run in between: the address is refused inside loadNotice
        // itself. The wait that follows gives a stray request time to reach the server.
        QVERIFY(!panel.isFetching());
        QVERIFY(panel.noticeAddress().isEmpty());
        QTest::qWait(100);
        QCOMPARE(server.requestCount(), 0);
        QCOMPARE(ended.count(), 0);
        QVERIFY(panel.toPlainText().isEmpty());
    }

    // The request's target as the server reads it: the path under the address, "t" carrying the
    // date and time percent-encoded (blanks, slashes, colons and Chinese included).
    void queryCarriesEncodedDateTime_data() {
        QTest::addColumn<QString>("suffix");  // after the server's address
        QTest::addColumn<QString>("when");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("Chinese general format")
            << QString() << QStringLiteral("2026/12/22 14:44:14")
            << QByteArray("/chenling.txt?t=2026%2F12%2F22%2014%3A44%3A14");
        // The address's own slash is not doubled: "/" and the file name join to "/chenling.txt",
        // the same path as in the row without a slash.
        QTest::newRow("trailing slash") << QStringLiteral("/") << QStringLiteral("2026/1/2 3:04:05")
                                        << QByteArray("/chenling.txt?t=2026%2F1%2F2%203%3A04%3A05");
        QTest::newRow("under a folder")
            << QStringLiteral("/news/") << QStringLiteral("1.2.26 03:04:05")
            << QByteArray("/news/chenling.txt?t=1.2.26%2003%3A04%3A05");
        // The Chinese text is sent as UTF-8, three bytes for each character. "+", "&" and "#" must
        // be encoded too: a bare "&" would start another parameter, and a bare "#" would cut the
        // rest off as a fragment.
        QTest::newRow("Chinese text and reserved marks")
            << QString() << QStringLiteral("2026/12/22 下午 2:44:14 +&#")
            << QByteArray(
                   "/chenling.txt?t=2026%2F12%2F22%20%E4%B8%8B%E5%8D%88%202%3A44%3A14%20%2B%26%23");
    }
    void queryCarriesEncodedDateTime() {
        QFETCH(QString, suffix);
        QFETCH(QString, when);
        QFETCH(QByteArray, target);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer({200, "OK"});
        NoticePanel panel;
        panel.setServerAddress(server.address() + suffix);
        panel.setDateTimeTextSource([when] { return when; });
        QVERIFY(fetch(panel));
        // Comparing the whole list checks the target and, at the same time, that there was just
        // one request.
        QCOMPARE(server.targets(), QList<QByteArray>{target});
    }

    // Without a source given, "t" is the local date and time now in the system's general form.
    void defaultDateTimeIsNow() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer({200, "OK"});
        NoticePanel panel;
        panel.setServerAddress(server.address());
        // The text is only exact to the second and the request is built somewhere between the two
        // readings. If the clock passes from 14:04:05 to 14:04:06 meanwhile, one of the two still
        // matches.
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(fetch(panel));
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(server.requestCount(), 1);
        const QByteArray target = server.targets().at(0);
        QVERIFY(target.startsWith("/chenling.txt?t="));
        // 16 is the length of "/chenling.txt?t=": 13 characters of path and 3 for "?t=".
        const QString sent = QString::fromUtf8(QByteArray::fromPercentEncoding(target.mid(16)));
        const QLocale system = QLocale::system();
        QVERIFY2(sent == notice::localDateTimeText(before, system) ||
                     sent == notice::localDateTimeText(after, system),
                 qPrintable(sent));
    }

    void generalDateTimeFormat_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << QStringLiteral("2026/12/22 14:04:05");
        QTest::newRow("en_US") << QStringLiteral("en_US") << QStringLiteral("12/22/26 2:04:05 PM");
        QTest::newRow("de_DE") << QStringLiteral("de_DE") << QStringLiteral("22.12.26 14:04:05");
    }
    void generalDateTimeFormat() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        // An afternoon hour tells the 12-hour form from the 24-hour one, and the one-digit minute
        // and second show the zero padding. The locale is passed in, so the rows do not depend on
        // the machine's settings.
        const QDateTime when(QDate(2026, 12, 22), QTime(14, 4, 5));
        QCOMPARE(notice::localDateTimeText(when, QLocale(locale)), text);
    }

    // The tick returns at once; while the answer is out the event loop runs: timers tick and the
    // user's typing reaches the window's other controls.
    void windowStaysResponsive() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer({200, "<p>Hello</p>OK", LocalHttpServer::kHold});
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* edit = new QLineEdit(&window);
        auto* panel = new NoticePanel(&window);
        layout->addWidget(edit);
        layout->addWidget(panel);
        panel->setServerAddress(server.address());
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(10);
        QSignalSpy ended(panel, &NoticePanel::noticeFetchEnded);

        panel->loadNotice();
        // No event loop has run since the ticker started, so zero ticks here means loadNotice did
        // not wait in a loop of its own.
        QVERIFY(panel->isFetching());
        QCOMPARE(server.answersDue(), 0);
        QCOMPARE(ticks, 0);

        // Posted rather than sent, so the key arrives only if the event loop really runs. The
        // event queue takes ownership of the event, and naming the edit as receiver means the
        // window need not be shown or focused.
        QCoreApplication::postEvent(
            edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
        QTRY_COMPARE(edit->text(), QStringLiteral("a"));
        QTRY_VERIFY(ticks >= 5);
        // The request must have reached the server before releaseHeld below; released too early,
        // the held list would be empty and the answer would stay held.
        QTRY_COMPARE(server.requestCount(), 1);
        QVERIFY(panel->isFetching());
        QCOMPARE(ended.count(), 0);

        server.releaseHeld();
        QVERIFY(ended.wait(10000));
        QCOMPARE(panel->toPlainText(), QStringLiteral("Hello"));
    }

    // Closing the window while the request is out drops it quietly.
    void destroyedWhileFetching() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setAnswer({200, "<p>late</p>OK", LocalHttpServer::kHold});
        // Without a parent, so that the test itself can delete it in the middle of the request.
        auto* panel = new NoticePanel;
        panel->setServerAddress(server.address());
        panel->loadNotice();
        QVERIFY(panel->isFetching());
        // Makes sure the request is really out and held when the panel goes, rather than still
        // waiting to be sent.
        QTRY_COMPARE(server.requestCount(), 1);
        delete panel;
        // Nothing is left to compare: the test passes when the late answer and the remaining
        // events are worked through without touching the deleted panel.
        server.releaseHeld();
        QTest::qWait(100);
    }
};

// Supplies main() with the application object that widgets need before any of them is created,
// then runs the slots above.
QTEST_MAIN(TestNoticeFetch)
#include "test_notice_fetch.moc"
