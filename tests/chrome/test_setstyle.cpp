// The move/size helper: its border zones and cursors, the border drag with its outline, the
// minimum size after a drag, the work-area maximise, the refit, and the system close.
#define QTEST_QPA_MOUSE_HANDLING  // mouse events take the window system's path (grabs included)
#include <QCloseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

#include "chrome/SetStyle.h"

using chrome::cSetStyle;

namespace {

const QRect kStart(100, 100, 400, 300);
const QSize kMinimum(200, 150);

class Window : public QWidget {
public:
    QStringList log;  // what reached the window's own close handling

protected:
    void closeEvent(QCloseEvent* e) override {
        log << QStringLiteral("closeEvent");
        QWidget::closeEvent(e);
    }
};

// A close of the window system (window manager, taskbar, Alt+F4): it reaches the window's
// platform window first, which hands the widget a spontaneous close.
void systemClose(QWidget* w) {
    QCloseEvent e;
    QApplication::sendEvent(w->windowHandle(), &e);
}

struct Fixture {
    std::unique_ptr<Window> window = std::make_unique<Window>();
    cSetStyle* style = new cSetStyle(window.get());

    Fixture() {
        window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setMinimumSize(kMinimum);
        window->setGeometry(kStart);
        window->setCursor(Qt::PointingHandCursor);
        style->setObjForm(window.get());
        style->SetWindowStyle(window.get());
        style->setWorkAreaSource([this](const QWidget*) { return workArea; });
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    QRect workArea{0, 0, 800, 560};

    QPoint local(QPoint global) const { return window->mapFromGlobal(global); }
    QWidget* outlineWindow() const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("DragOutline") && w->isVisible()) return w;
        return nullptr;
    }
};

}  // namespace

class TestSetStyle : public QObject {
    Q_OBJECT
private slots:
    void hitTestBorder_data();
    void hitTestBorder();
    void cursorFollowsTheZones_data();
    void cursorFollowsTheZones();
    void borderDrag_data();
    void borderDrag();
    void dragBelowTheMinimum();
    void noDragWhileMaximisedOrOutsideZones();
    void maximiseAndRestoreExactly();
    void maximiseToTheAvailableGeometry();
    void refitWhenTheWorkAreaChanges();
    void systemCloseRaisesCloseClick();
    void releasedWhileReportingTheClose();
};

void TestSetStyle::hitTestBorder_data() {
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<int>("zone");
    // The window rectangle: left 100, top 100, right 500, bottom 400.
    const int l = 100, t = 100, r = 500, b = 400;
    QTest::newRow("5 from left, 5 from bottom") << QPoint(l + 5, b - 5) << 5;
    QTest::newRow("6 from left inside, 5 from bottom: bottom edge") << QPoint(l + 6, b - 5) << 4;
    QTest::newRow("6 left of the left edge, 5 from bottom") << QPoint(l - 6, b - 5) << -1;
    QTest::newRow("bottom-left corner") << QPoint(l, b) << 5;
    QTest::newRow("top-left corner") << QPoint(l, t) << 7;
    QTest::newRow("top-left, 5 in") << QPoint(l + 5, t + 5) << 7;
    QTest::newRow("bottom-right corner") << QPoint(r, b) << 3;
    QTest::newRow("bottom-right, 5 in") << QPoint(r - 5, b - 5) << 3;
    QTest::newRow("top-right corner") << QPoint(r, t) << 1;
    QTest::newRow("top-right, outside") << QPoint(r + 5, t - 5) << 1;
    QTest::newRow("top edge") << QPoint(300, t) << 0;
    QTest::newRow("top edge, 5 in") << QPoint(300, t + 5) << 0;
    QTest::newRow("top edge, 6 in") << QPoint(300, t + 6) << -1;
    QTest::newRow("top edge next to the corner band") << QPoint(l + 6, t + 2) << 0;
    QTest::newRow("right edge") << QPoint(r - 1, 250) << 2;
    QTest::newRow("right edge, outside") << QPoint(r + 5, 250) << 2;
    QTest::newRow("right edge, 6 in") << QPoint(r - 6, 250) << -1;
    QTest::newRow("bottom edge") << QPoint(300, b - 1) << 4;
    QTest::newRow("left edge") << QPoint(l, 250) << 6;
    QTest::newRow("left edge just below the corner band") << QPoint(l + 2, t + 6) << 6;
    QTest::newRow("left, above the window's top band") << QPoint(l - 3, t - 6) << -1;
    QTest::newRow("middle") << QPoint(300, 250) << -1;
}

void TestSetStyle::hitTestBorder() {
    QFETCH(QPoint, cursor);
    QFETCH(int, zone);
    QCOMPARE(cSetStyle::HitTestBorder(QRect(100, 100, 400, 300), cursor), zone);
}

void TestSetStyle::cursorFollowsTheZones_data() {
    QTest::addColumn<QPoint>("at");  // window pixels
    QTest::addColumn<int>("zone");
    QTest::addColumn<int>("shape");
    QTest::newRow("top") << QPoint(200, 0) << 0 << int(Qt::SizeVerCursor);
    QTest::newRow("top-right") << QPoint(399, 2) << 1 << int(Qt::SizeBDiagCursor);
    QTest::newRow("right") << QPoint(399, 150) << 2 << int(Qt::SizeHorCursor);
    QTest::newRow("bottom-right") << QPoint(397, 297) << 3 << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom") << QPoint(200, 299) << 4 << int(Qt::SizeVerCursor);
    QTest::newRow("bottom-left") << QPoint(0, 299) << 5 << int(Qt::SizeBDiagCursor);
    QTest::newRow("left") << QPoint(4, 150) << 6 << int(Qt::SizeHorCursor);
    QTest::newRow("top-left") << QPoint(1, 1) << 7 << int(Qt::SizeFDiagCursor);
    QTest::newRow("inside") << QPoint(200, 150) << -1 << int(Qt::ArrowCursor);
    QTest::newRow("6 in from the left") << QPoint(6, 150) << -1 << int(Qt::ArrowCursor);
}

void TestSetStyle::cursorFollowsTheZones() {
    QFETCH(QPoint, at);
    QFETCH(int, zone);
    QFETCH(int, shape);
    Fixture f;
    QSignalSpy sizes(f.style, &cSetStyle::MouseSize);
    QCOMPARE(f.window->cursor().shape(), Qt::PointingHandCursor);  // until the first move
    QTest::mouseMove(f.window.get(), at);
    QCOMPARE(f.window->cursor().shape(), Qt::CursorShape(shape));
    QVERIFY(!sizes.isEmpty());
    QCOMPARE(sizes.last().at(0).toInt(), zone);
}

void TestSetStyle::borderDrag_data() {
    QTest::addColumn<QPoint>("press");  // window pixels
    QTest::addColumn<QPoint>("to");     // screen pixels
    QTest::addColumn<QRect>("expected");
    // The window: left 100, top 100, right 500, bottom 400. Each moved edge goes to the cursor.
    QTest::newRow("top") << QPoint(200, 1) << QPoint(250, 60) << QRect(100, 60, 400, 340);
    QTest::newRow("top-right") << QPoint(398, 1) << QPoint(560, 80) << QRect(100, 80, 460, 320);
    QTest::newRow("right") << QPoint(399, 150) << QPoint(450, 150) << QRect(100, 100, 350, 300);
    QTest::newRow("bottom-right") << QPoint(399, 299) << QPoint(620, 450)
                                  << QRect(100, 100, 520, 350);
    QTest::newRow("bottom") << QPoint(200, 298) << QPoint(10, 350) << QRect(100, 100, 400, 250);
    QTest::newRow("bottom-left") << QPoint(0, 299) << QPoint(40, 420) << QRect(40, 100, 460, 320);
    QTest::newRow("left") << QPoint(2, 150) << QPoint(150, 170) << QRect(150, 100, 350, 300);
    // (QTest takes a press at 0, 0 for the widget's centre.)
    QTest::newRow("top-left") << QPoint(1, 1) << QPoint(70, 90) << QRect(70, 90, 430, 310);
}

void TestSetStyle::borderDrag() {
    QFETCH(QPoint, press);
    QFETCH(QPoint, to);
    QFETCH(QRect, expected);
    Fixture f;
    QTest::mouseMove(f.window.get(), press);
    QTest::mousePress(f.window.get(), Qt::LeftButton, {}, press);
    QVERIFY(f.style->IsSizing());
    QCOMPARE(QWidget::mouseGrabber(), f.window.get());  // held from the press to the release
    QWidget* outline = f.outlineWindow();
    QVERIFY(outline);
    QCOMPARE(outline->geometry(), kStart);

    // The outline follows the mouse (halfway, then the end); the window waits for the release.
    const QPoint from = f.window->mapToGlobal(press);
    const QPoint half = from + (to - from) / 2;
    QTest::mouseMove(f.window.get(), f.local(half));
    QVERIFY(f.style->dragOutline() != kStart || half == from);
    QCOMPARE(outline->geometry(), f.style->dragOutline());
    QTest::mouseMove(f.window.get(), f.local(to));
    QCOMPARE(f.style->dragOutline(), expected);
    QCOMPARE(outline->geometry(), expected);
    QCOMPARE(f.window->geometry(), kStart);

    QTest::mouseRelease(f.window.get(), Qt::LeftButton, {}, f.local(to));
    QVERIFY(!f.style->IsSizing());
    QCOMPARE(f.window->geometry(), expected);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QCOMPARE(f.outlineWindow(), nullptr);
}

void TestSetStyle::dragBelowTheMinimum() {
    Fixture f;
    // The right edge dragged to 80 pixels wide: the window keeps its left and gets its minimum.
    QTest::mouseMove(f.window.get(), QPoint(399, 150));
    QTest::mousePress(f.window.get(), Qt::LeftButton, {}, QPoint(399, 150));
    QTest::mouseMove(f.window.get(), f.local(QPoint(180, 150)));
    QCOMPARE(f.style->dragOutline(), QRect(100, 100, 80, 300));  // the outline itself is not held
    QTest::mouseRelease(f.window.get(), Qt::LeftButton, {}, f.local(QPoint(180, 150)));
    QCOMPARE(f.window->geometry(), QRect(100, 100, kMinimum.width(), 300));

    // The top edge dragged past the bottom: the outline's top is where the cursor let go.
    QTest::mouseMove(f.window.get(), QPoint(100, 0));
    QTest::mousePress(f.window.get(), Qt::LeftButton, {}, QPoint(100, 0));
    QTest::mouseMove(f.window.get(), f.local(QPoint(200, 450)));
    QTest::mouseRelease(f.window.get(), Qt::LeftButton, {}, f.local(QPoint(200, 450)));
    QCOMPARE(f.window->geometry(), QRect(100, 450, kMinimum.width(), kMinimum.height()));
}

void TestSetStyle::noDragWhileMaximisedOrOutsideZones() {
    Fixture f;
    // A press inside the window starts nothing.
    QTest::mousePress(f.window.get(), Qt::LeftButton, {}, QPoint(200, 150));
    QVERIFY(!f.style->IsSizing());
    QTest::mouseRelease(f.window.get(), Qt::LeftButton, {}, QPoint(200, 150));

    // A right press in a zone neither.
    QTest::mousePress(f.window.get(), Qt::RightButton, {}, QPoint(0, 150));
    QVERIFY(!f.style->IsSizing());
    QTest::mouseRelease(f.window.get(), Qt::RightButton, {}, QPoint(0, 150));

    // Maximised: no zones, no drag, the cursor stays as it was last set.
    QTest::mouseMove(f.window.get(), QPoint(200, 150));
    QCOMPARE(f.window->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(f.style->CallWindowStateChange());
    QSignalSpy sizes(f.style, &cSetStyle::MouseSize);
    const QRect maximised = f.window->geometry();
    QTest::mouseMove(f.window.get(), QPoint(0, 100));
    QCOMPARE(f.window->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(sizes.count(), 0);
    QTest::mousePress(f.window.get(), Qt::LeftButton, {}, QPoint(0, 100));
    QVERIFY(!f.style->IsSizing());
    QTest::mouseMove(f.window.get(), QPoint(60, 100));
    QTest::mouseRelease(f.window.get(), Qt::LeftButton, {}, QPoint(60, 100));
    QCOMPARE(f.window->geometry(), maximised);
}

void TestSetStyle::maximiseAndRestoreExactly() {
    Fixture f;
    const QRect before(123, 77, 401, 299);
    f.window->setGeometry(before);
    QVERIFY(f.style->CallWindowStateChange());
    QVERIFY(f.style->IsMaximised());
    QCOMPARE(f.window->geometry(), f.workArea);
    QCOMPARE(f.style->SavedBounds(), before);
    QVERIFY(!f.style->CallWindowStateChange());
    QVERIFY(!f.style->IsMaximised());
    QCOMPARE(f.window->geometry(), before);
    // A second round trip after a drag in between keeps the new place.
    f.window->setGeometry(QRect(50, 60, 300, 200));
    QVERIFY(f.style->CallWindowStateChange());
    QVERIFY(!f.style->CallWindowStateChange());
    QCOMPARE(f.window->geometry(), QRect(50, 60, 300, 200));
}

void TestSetStyle::maximiseToTheAvailableGeometry() {
    Fixture f;
    f.style->setWorkAreaSource({});
    QVERIFY(f.style->CallWindowStateChange());
    QCOMPARE(f.window->geometry(), f.window->screen()->availableGeometry());
    QCOMPARE(f.style->workArea(), f.window->screen()->availableGeometry());
    QCOMPARE(chrome::ModGetTaskbarHei::GetTaskbarHeight(f.window->screen()),
             (f.window->screen()->geometry().bottom() -
              f.window->screen()->availableGeometry().bottom()) *
                 15);
}

void TestSetStyle::refitWhenTheWorkAreaChanges() {
    Fixture f;
    QSignalSpy settings(f.style, &cSetStyle::SettingChange);
    QScreen* screen = f.window->screen();
    // Not maximised: nothing moves.
    f.workArea = QRect(0, 0, 800, 540);
    emit screen->availableGeometryChanged(f.workArea);
    QCOMPARE(settings.count(), 1);
    QCOMPARE(f.window->geometry(), kStart);

    QVERIFY(f.style->CallWindowStateChange());
    QCOMPARE(f.window->geometry(), QRect(0, 0, 800, 540));
    f.workArea = QRect(0, 30, 800, 520);  // the taskbar went to the top
    emit screen->availableGeometryChanged(f.workArea);
    QCOMPARE(f.window->geometry(), QRect(0, 30, 800, 520));

    // Minimised: not fitted now.
    f.window->showMinimized();
    QTRY_VERIFY(f.window->isMinimized());
    f.workArea = QRect(0, 0, 800, 500);
    emit screen->availableGeometryChanged(f.workArea);
    QCOMPARE(f.window->geometry(), QRect(0, 30, 800, 520));
    QCOMPARE(settings.count(), 3);
}

void TestSetStyle::systemCloseRaisesCloseClick() {
    Fixture f;
    QStringList order;
    connect(f.style, &cSetStyle::CloseClick, f.window.get(),
            [&] { f.window->log << QStringLiteral("CloseClick"); });
    // The window's own close() is the host's path: no CloseClick.
    f.window->close();
    QCOMPARE(f.window->log, QStringList{QStringLiteral("closeEvent")});
    // A close of the system: CloseClick first, then the window's own close handling.
    f.window->log.clear();
    systemClose(f.window.get());
    QCOMPARE(f.window->log,
             (QStringList{QStringLiteral("CloseClick"), QStringLiteral("closeEvent")}));
}

void TestSetStyle::releasedWhileReportingTheClose() {
    Fixture f;
    QPointer<cSetStyle> style = f.style;
    connect(f.style, &cSetStyle::CloseClick, f.window.get(), [&] { delete style.data(); });
    systemClose(f.window.get());
    QVERIFY(style.isNull());
    QCOMPARE(f.window->log, QStringList{QStringLiteral("closeEvent")});
    // The window is no longer watched: zones are gone.
    f.window->setCursor(Qt::PointingHandCursor);
    QTest::mouseMove(f.window.get(), QPoint(0, 150));
    QCOMPARE(f.window->cursor().shape(), Qt::PointingHandCursor);
}

QTEST_MAIN(TestSetStyle)
#include "test_setstyle.moc"
