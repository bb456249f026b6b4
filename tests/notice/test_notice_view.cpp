// What the panel lets the notice and the user do: no script, nothing loaded from outside the
// notice, links only to the default browser and only for web addresses, and the four effects
// (F5 does nothing, 14px body font, no context menu, no text selection).
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include "LocalHttpServer.h"
#include "notice/NoticePanel.h"

using notice::NoticePanel;

namespace {

// A window that would show a menu of its own when a context-menu request reached it.
class Window : public QWidget {
public:
    int contextMenus = 0;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        ++contextMenus;
        event->accept();
    }
};

// A shown window with the panel, filled from `server` with `body`.
struct Shown {
    Window window;
    NoticePanel* panel = nullptr;
    QList<QUrl> opened;

    bool load(LocalHttpServer& server, const QByteArray& body) {
        auto* layout = new QVBoxLayout(&window);
        panel = new NoticePanel(&window);
        layout->addWidget(panel);
        panel->setLinkOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        window.resize(500, 200);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return false;
        server.setAnswer({200, body});
        panel->setServerAddress(server.address());
        QSignalSpy ended(panel, &NoticePanel::noticeFetchEnded);
        panel->loadNotice();
        return ended.wait(10000) &&
               ended.at(0).at(0).value<NoticePanel::Outcome>() == NoticePanel::Outcome::Notice;
    }

    // Where the character at `position` is drawn, in the viewport.
    [[nodiscard]] QPoint pointAt(int position) const {
        QTextCursor cursor(panel->document());
        cursor.setPosition(position);
        return panel->cursorRect(cursor).center() + QPoint(3, 0);
    }
};

// Counts every menu that is shown anywhere in the application.
class MenuWatch : public QObject {
public:
    int shown = 0;
    MenuWatch() { qApp->installEventFilter(this); }
    ~MenuWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QMenu*>(watched)) ++shown;
        return false;
    }
};

}  // namespace

class TestNoticeView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    void viewIsReadOnlyAndNeverNavigates() {
        NoticePanel panel;
        QVERIFY(panel.isReadOnly());
        QVERIFY(!panel.openLinks());
        QVERIFY(!panel.openExternalLinks());
    }

    // A notice holding script: nothing runs (the text the script would write never appears) and
    // the script's source is not shown either.
    void scriptNeverRuns() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        Shown shown;
        QVERIFY(shown.load(
            server,
            "<p onclick=\"document.write('CLI'+'CKED')\">before</p>"
            "<script>document.write('IN'+'JECTED');document.body.innerHTML='GO'+'NE';</script>"
            "<script type=\"text/javascript\" src=\"/evil.js\"></script>"
            "<img src=\"x\" onerror=\"document.write('ERR'+'ORED')\">"
            "<p>after</p>OK"));
        QTest::mouseClick(shown.panel->viewport(), Qt::LeftButton, {}, shown.pointAt(1));
        QTest::qWait(50);
        const QString text = shown.panel->toPlainText();
        QVERIFY2(text.contains(u"before") && text.contains(u"after"), qPrintable(text));
        for (const char* effect : {"INJECTED", "GONE", "CLICKED", "ERRORED", "document.write"})
            QVERIFY2(!text.contains(QLatin1StringView(effect)), effect);
        // The script's own address was never asked for.
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(shown.opened.isEmpty());
    }

    // Images and style sheets named by the notice come from nowhere but the notice itself: no
    // local file is read, no address fetched; a data: image still shows.
    void resourcesStayInsideTheNotice() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile secret(dir.filePath(QStringLiteral("secret.txt")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();

        NoticePanel panel;
        panel.setSearchPaths({dir.path()});
        QTextDocument* doc = panel.document();
        for (const QUrl& url :
             {QUrl::fromLocalFile(secret.fileName()), QUrl(QStringLiteral("secret.txt")),
              QUrl(QStringLiteral("http://127.0.0.1:1/x.png"))}) {
            for (int type : {QTextDocument::ImageResource, QTextDocument::StyleSheetResource})
                QVERIFY2(doc->resource(type, url).toByteArray().isEmpty(),
                         qPrintable(url.toString()));
        }
        const QUrl data(QStringLiteral("data:text/plain;base64,SGVsbG8="));
        QCOMPARE(doc->resource(QTextDocument::ImageResource, data).toByteArray(),
                 QByteArray("Hello"));
    }

    // Each link, clicked: web addresses go to the default browser (a relative one to the notice's
    // server), anything else goes nowhere; the panel never changes.
    void links_data() {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("opened");  // %1: the server's address; empty: nothing opened
        QTest::newRow("http") << QStringLiteral("http://example.com/a?b=1")
                              << QStringLiteral("http://example.com/a?b=1");
        QTest::newRow("https") << QStringLiteral("https://example.com/b")
                               << QStringLiteral("https://example.com/b");
        QTest::newRow("new-window target")
            << QStringLiteral("https://example.com/c\" target=\"_blank")
            << QStringLiteral("https://example.com/c");
        QTest::newRow("relative") << QStringLiteral("/download/new.zip")
                                  << QStringLiteral("%1/download/new.zip");
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("mailto") << QStringLiteral("mailto:maker@example.com") << QString();
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/") << QString();
        QTest::newRow("program") << QStringLiteral("C:\\Windows\\notepad.exe") << QString();
        QTest::newRow("http without host") << QStringLiteral("http:/x") << QString();
        QTest::newRow("within the notice") << QStringLiteral("#part") << QString();
    }
    void links() {
        QFETCH(QString, href);
        QFETCH(QString, opened);
        LocalHttpServer server;
        QVERIFY(server.listen());
        Shown shown;
        QVERIFY(shown.load(server, "<p><a href=\"" + href.toUtf8() +
                                       "\">link</a> text</p><p><a name=\"part\">part</a></p>OK"));
        QSignalSpy clicked(shown.panel, &QTextBrowser::anchorClicked);
        QTest::mouseClick(shown.panel->viewport(), Qt::LeftButton, {}, shown.pointAt(1));
        QCOMPARE(clicked.count(), 1);
        const QList<QUrl> expected =
            opened.isEmpty()
                ? QList<QUrl>{}
                : QList<QUrl>{QUrl(opened.contains(u"%1") ? opened.arg(server.address()) : opened)};
        QCOMPARE(shown.opened, expected);
        QCOMPARE(shown.panel->toPlainText(), QStringLiteral("link text\npart"));
        QVERIFY(shown.panel->source().isEmpty());
        QCOMPARE(server.requestCount(), 1);
    }

    // F5 (and the other reload keys) leave the notice in place and ask the server for nothing.
    void f5DoesNothing() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        Shown shown;
        QVERIFY(shown.load(server, "<p>notice</p>OK"));
        shown.panel->setFocus();
        QTest::keyClick(shown.panel, Qt::Key_F5);
        QTest::keyClick(shown.panel, Qt::Key_R, Qt::ControlModifier);
        shown.panel->reload();
        QTest::qWait(100);
        QCOMPARE(shown.panel->toPlainText(), QStringLiteral("notice"));
        QCOMPARE(server.requestCount(), 1);
    }

    // 14px, whatever font the window sets, before and after the notice.
    void bodyFontIs14px() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        Shown shown;
        QVERIFY(shown.load(server, "<p>notice</p>OK"));
        QFont big = shown.window.font();
        big.setPointSize(30);
        shown.window.setFont(big);
        QCOMPARE(shown.panel->document()->defaultFont().pixelSize(), 14);
        QCOMPARE(QFontInfo(shown.panel->document()->begin().charFormat().font()).pixelSize(), 14);
        NoticePanel fresh;
        QCOMPARE(fresh.document()->defaultFont().pixelSize(), 14);
    }

    // A right-click or the menu key: no menu, and the window's own menu is not shown either.
    void noContextMenu() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        Shown shown;
        QVERIFY(shown.load(server, "<p>notice <a href=\"http://example.com/\">link</a></p>OK"));
        QWidget* viewport = shown.panel->viewport();
        MenuWatch menus;
        for (const QPoint& at : {shown.pointAt(1), shown.pointAt(8)}) {
            QContextMenuEvent mouse(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &mouse);
            QContextMenuEvent key(QContextMenuEvent::Keyboard, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(shown.panel, &key);
        }
        QTest::qWait(50);
        QCOMPARE(menus.shown, 0);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QVERIFY(shown.panel->findChildren<QMenu*>().isEmpty());
        QCOMPARE(shown.window.contextMenus, 0);
    }

    // Dragging, double and triple clicks and the selection keys select nothing.
    void noTextSelection() {
        LocalHttpServer server;
        QVERIFY(server.listen());
        Shown shown;
        QVERIFY(
            shown.load(server, "<p>a line of notice text to drag over</p><p>second line</p>OK"));
        QWidget* viewport = shown.panel->viewport();
        const QPoint from = shown.pointAt(1);
        const QPoint to = shown.pointAt(30);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, (from + to) / 2);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        QVERIFY(!shown.panel->textCursor().hasSelection());

        QTest::mouseDClick(viewport, Qt::LeftButton, {}, from);
        QVERIFY(!shown.panel->textCursor().hasSelection());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, from);
        QVERIFY(!shown.panel->textCursor().hasSelection());

        shown.panel->setFocus();
        QTest::keyClick(shown.panel, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(!shown.panel->textCursor().hasSelection());
        QTest::keyClick(shown.panel, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(shown.panel, Qt::Key_Down, Qt::ShiftModifier);
        QVERIFY(!shown.panel->textCursor().hasSelection());
    }
};

QTEST_MAIN(TestNoticeView)
#include "test_notice_view.moc"
