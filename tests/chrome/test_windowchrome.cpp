// The chrome of a whole window: its properties, the title bar's requests, the maximise toggle,
// both closing paths, and a rendered picture of the window.
#define QTEST_QPA_MOUSE_HANDLING
#include <QCloseEvent>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <memory>

#include "chrome/Skin.h"
#include "chrome/WindowChrome.h"

using chrome::BForm;
using chrome::WindowChrome;

namespace {

const QString kCaption = QStringLiteral("晨岭论坛-洛岑 通达信 转 大智慧 自定义数据-1.0.0.35");

// A host like the main window: the title bar, some content, and the layout on size change.
class Host : public QWidget {
public:
    Host() {
        resize(640, 588);
        content = new QLabel(QStringLiteral("content"), this);
        content->move(20, 80);
        bar = new BForm(this);
        chrome = new WindowChrome(this, bar, {kCaption, {}, [this] { ++stopRequested; }});
    }
    BForm* bar;
    WindowChrome* chrome;
    QLabel* content;
    int stopRequested = 0;

protected:
    void resizeEvent(QResizeEvent*) override { chrome->layoutTitleBar(); }
};

QPoint buttonAt(const BForm* bar, int k) { return QPoint(bar->width() - (360 * k - 180) / 15, 14); }

}  // namespace

class TestWindowChrome : public QObject {
    Q_OBJECT
private slots:
    void windowProperties();
    void closeButtonClosesOnce();
    void logoDoubleClickCloses();
    void systemCloseTakesTheSamePath();
    void minimiseButton();
    void maximiseToggle();
    void renderedWindow();
    void crispAtTheScreensScale();
};

void TestWindowChrome::windowProperties() {
    Host h;
    QVERIFY(h.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(h.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(h.geometry().center(), h.screen()->geometry().center());
    QCOMPARE(h.bar->objectName(), QStringLiteral("BForm1"));
    QCOMPARE(h.bar->Caption(), kCaption);
    QCOMPARE(h.bar->BackColor(), QStringLiteral("14606046"));
    QCOMPARE(h.windowTitle(), kCaption);
    QCOMPARE(h.bar->frmHwnd(), &h);
    QVERIFY(h.chrome->objStyle());
    QCOMPARE(h.chrome->objStyle()->objForm(), &h);
    h.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h));
    QCOMPARE(h.bar->geometry(), QRect(0, 0, 640, 57));
}

void TestWindowChrome::closeButtonClosesOnce() {
    Host h;
    h.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h));
    QTest::mouseClick(h.bar, Qt::LeftButton, {}, buttonAt(h.bar, 1));
    QVERIFY(!h.isVisible());
    QCOMPARE(h.stopRequested, 1);
    QVERIFY(!h.chrome->objStyle());  // released when the window started closing
}

void TestWindowChrome::logoDoubleClickCloses() {
    Host h;
    h.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h));
    QTest::mouseDClick(h.bar->findChild<QWidget*>(QStringLiteral("ucAPNG1")), Qt::LeftButton, {},
                       QPoint(20, 20));
    QVERIFY(!h.isVisible());
    QCOMPARE(h.stopRequested, 1);
}

void TestWindowChrome::systemCloseTakesTheSamePath() {
    Host h;
    h.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h));
    QSignalSpy styleClose(h.chrome->objStyle(), &chrome::cSetStyle::CloseClick);
    QCloseEvent systemClose;  // as the window system sends it: to the platform window
    QApplication::sendEvent(h.windowHandle(), &systemClose);
    QCOMPARE(styleClose.count(), 1);
    QVERIFY(!h.isVisible());
    QCOMPARE(h.stopRequested, 1);
    QVERIFY(!h.chrome->objStyle());
}

void TestWindowChrome::minimiseButton() {
    Host h;
    h.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h));
    QTest::mouseClick(h.bar, Qt::LeftButton, {}, buttonAt(h.bar, 3));
    QTRY_VERIFY(h.isMinimized());
    QCOMPARE(h.stopRequested, 0);
}

void TestWindowChrome::maximiseToggle() {
    Host h;
    h.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h));
    h.move(40, 30);
    const QRect before = h.geometry();
    const QRect work = h.screen()->availableGeometry();

    QTest::mouseClick(h.bar, Qt::LeftButton, {}, buttonAt(h.bar, 2));
    QCOMPARE(h.geometry(), work);
    QCOMPARE(h.bar->frmHwnd(), nullptr);
    QCOMPARE(h.bar->width(), work.width());  // the layout followed
    // Dragging by the bar moves nothing while maximised.
    QTest::mousePress(h.bar, Qt::LeftButton, {}, QPoint(300, 30));
    QTest::mouseMove(h.bar, QPoint(360, 60));
    QTest::mouseRelease(h.bar, Qt::LeftButton, {}, QPoint(360, 60));
    QCOMPARE(h.geometry(), work);

    // A double-click on the bar restores exactly; dragging works again.
    QTest::mouseDClick(h.bar, Qt::LeftButton, {}, QPoint(300, 30));
    QCOMPARE(h.geometry(), before);
    QCOMPARE(h.bar->frmHwnd(), &h);
    const QPoint grip = h.bar->mapToGlobal(QPoint(300, 30));
    QTest::mousePress(h.bar, Qt::LeftButton, {}, QPoint(300, 30));
    QTest::mouseMove(h.bar, h.bar->mapFromGlobal(grip + QPoint(25, 15)));
    QTest::mouseRelease(h.bar, Qt::LeftButton, {}, h.bar->mapFromGlobal(grip + QPoint(25, 15)));
    QCOMPARE(h.pos(), before.topLeft() + QPoint(25, 15));
    QCOMPARE(h.stopRequested, 0);
}

// The window as the user sees it: top corners cut, the frame painted, the caption printed.
void TestWindowChrome::renderedWindow() {
    Host h;
    h.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h));
    QImage img(h.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::magenta);
    const QRegion shown = h.mask() & h.rect();
    h.render(&img, shown.boundingRect().topLeft(), QRegion(h.rect()));
    const QColor cut(Qt::magenta);
    const int w = h.width(), hh = h.height();

    for (const QPoint p : {QPoint(0, 0), QPoint(w / 2, 0), QPoint(0, 1), QPoint(1, 1),
                           QPoint(w - 1, 1), QPoint(w - 2, 1), QPoint(0, 2), QPoint(w - 1, 2)})
        QCOMPARE(QColor(img.pixel(p)), cut);
    // The bar's dark top line and red body, the frame's dark outline and red inside.
    const QColor outline(0x7E, 0x12, 0x16), red(0xC8, 0x26, 0x2C);
    const int beforeBadge = h.bar->findChild<QWidget*>(QStringLiteral("Image1"))->x() - 10;
    QVERIFY(beforeBadge > 250);
    QCOMPARE(QColor(img.pixel(beforeBadge, 1)), outline);
    QCOMPARE(QColor(img.pixel(0, 300)), outline);
    QCOMPARE(QColor(img.pixel(1, 300)), red);
    QCOMPARE(QColor(img.pixel(w - 1, 300)), outline);
    QCOMPARE(QColor(img.pixel(w / 2, hh - 1)), outline);
    QCOMPARE(QColor(img.pixel(w / 2, hh - 2)), red);
    QCOMPARE(QColor(img.pixel(w / 2, 300)), h.palette().color(QPalette::Window));
    // Caption: white pixels right of the logo, in the caption's line.
    int white = 0;
    for (int y = 5; y < 20; ++y)
        for (int x = 64; x < 250; ++x) white += QColor(img.pixel(x, y)) == QColor(Qt::white);
    QVERIFY(white > 40);
    // The logo (at 8, 4): its gold ring at the top of its circle.
    QCOMPARE(QColor(img.pixel(8 + 24, 4 + 2)).red(), 0xF2);
}

// The window grabbed at its screen's scaling (run with QT_SCALE_FACTOR 1, 1.5 and 2): the
// twips follow the scale, and the skin's pieces are its own device pixels at that scale.
void TestWindowChrome::crispAtTheScreensScale() {
    Host h;
    h.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h));
    const double dpr = h.devicePixelRatioF();
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    if (!factor.isEmpty()) QCOMPARE(dpr, factor.toDouble());
    QCOMPARE(h.bar->height(), 57);  // 850 twips, in the screen's own pixels
    QCOMPARE(h.bar->findChild<QWidget*>(QStringLiteral("ucAPNG1"))->geometry(),
             QRect(8, 4, 48, 48));

    const QImage img = h.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(img.size(), QSize(qRound(h.width() * dpr), qRound(h.height() * dpr)));
    const chrome::SkinPicture& skin = chrome::SkinPicture::skin();
    const double scale = skin.scaleFor(dpr);
    QCOMPARE(scale, dpr);
    const QImage sk = skin.variant(scale).convertToFormat(QImage::Format_ARGB32);
    auto edge = [scale](int twips) { return chrome::skin::pixelEdge(twips, scale); };

    // The bar's left cap, left of the logo, from the top to the bar's last row.
    const int barRows = qRound(57 * dpr), capRows = edge(850);
    for (int y = 0; y < barRows; ++y)
        for (int x = 0; x < qRound(8 * dpr); ++x)
            QCOMPARE(img.pixel(x, y), sk.pixel(x, std::min(y, capRows - 1)));
    // The left and bottom borders: the border pieces' own pixels.
    const int midRow = img.height() / 2, midColumn = img.width() / 2;
    for (int x = 0; x < edge(45); ++x) QCOMPARE(img.pixel(x, midRow), sk.pixel(x, edge(850)));
    const int bottomTop = qRound((h.height() - 3) * dpr);  // 45 twips above the bottom
    QVERIFY(img.height() - bottomTop >= 2);
    for (int y = bottomTop; y < img.height(); ++y)
        QCOMPARE(img.pixel(midColumn, y), sk.pixel(edge(46), edge(1275 - 45) + y - bottomTop));
    QCOMPARE(QColor(img.pixel(midColumn, img.height() - 1)),
             QColor(0x7E, 0x12, 0x16));  // the outline outermost
}

QTEST_MAIN(TestWindowChrome)
#include "test_windowchrome.moc"
