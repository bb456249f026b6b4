// The title bar: its button zones, the requests it raises, the drag by the bar, the hover
// faces, its children, and what it paints on itself and on its host.
// Mouse events go through the window system's path, as the platform sends them (a double-click
// is press, release, press, release).
#define QTEST_QPA_MOUSE_HANDLING
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

#include "chrome/BForm.h"
#include "chrome/ShellOpen.h"
#include "chrome/Skin.h"

using chrome::BForm;
namespace skin = chrome::skin;

namespace {

constexpr int kBarWidthTwips = 9135;  // 609 pixels
constexpr int kBarWidth = kBarWidthTwips / 15;

// A plain host window with the bar across its top, shown (offscreen) at a known place.
struct Host {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    BForm* bar = new BForm(window.get());

    explicit Host(int width = kBarWidth, int height = 588) {
        window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setGeometry(100, 80, width, height);
        bar->setGeometry(0, 0, width, 57);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
};

QImage render(QWidget* w, double dpr = 1.0) {
    QImage img(qRound(w->width() * dpr), qRound(w->height() * dpr),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::magenta);
    // The whole widget at its own place; where its region cuts it the magenta stays. (render()
    // puts the top-left of what it paints at the offset.)
    const QRegion shown = w->mask().isEmpty() ? QRegion(w->rect()) : w->mask() & w->rect();
    w->render(&img, shown.boundingRect().topLeft(), QRegion(w->rect()));
    return img;
}

// A pixel of the skin picture at `scale` (device pixels of that variant).
QRgb skinPixel(int scale, int x, int y) {
    return chrome::SkinPicture::skin()
        .variant(scale)
        .convertToFormat(QImage::Format_ARGB32)
        .pixel(x, y);
}

// Presses at a point given in twips of the bar.
QPoint atTwips(int x, int y) { return QPoint(qRound(x / 15.0), qRound(y / 15.0)); }

struct OpenRecorder {
    QList<QUrl> opened;
    chrome::ShellOpenHandler before;
    OpenRecorder() {
        before = chrome::setShellOpenHandler([this](const QUrl& u) {
            opened.append(u);
            return true;
        });
    }
    ~OpenRecorder() { chrome::setShellOpenHandler(before); }
};

}  // namespace

static chrome::MakerSettings allMakerValues() {
    chrome::MakerSettings s;
    s.forumUrl = QStringLiteral("https://forum.example.com/");
    s.contactNumber = QStringLiteral("12345678");
    s.messengerLink = QStringLiteral("https://chat.example.com/open?uin={number}&sig={token}");
    s.messengerToken = QStringLiteral("0123456789abcdef");
    return s;
}

class TestTitleBar : public QObject {
    Q_OBJECT
private slots:
    void buttonZones_data();
    void buttonZones();
    void pressesRaiseRequests_data();
    void pressesRaiseRequests();
    void dragByTheBarMovesTheWindow();
    void noDragWithoutWindow();
    void doubleClicks();
    void childrenKeepTheMouse();
    void hoverFaces();
    void maximisedFaces();
    void crispAtEachScale_data();
    void crispAtEachScale();
    void captionAndChildrenPlaces();
    void hostWiderThanScreenShrinks();
    void frameAndRoundedCorners();
    void linesOpenMakerAddresses();
    void linesWithNothingSet();
};

void TestTitleBar::buttonZones_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("button");
    const int w = kBarWidthTwips;
    QTest::newRow("rightmost 4 twips") << w - 4 << 200 << 0;
    QTest::newRow("rightmost 3 twips") << w - 3 << 200 << 0;
    QTest::newRow("close starts 5 twips in") << w - 5 << 200 << 1;
    QTest::newRow("close, left end") << w - 360 << 200 << 1;
    QTest::newRow("maximise, right end") << w - 361 << 200 << 2;
    QTest::newRow("maximise, left end") << w - 720 << 200 << 2;
    QTest::newRow("minimise, right end") << w - 721 << 200 << 3;
    QTest::newRow("minimise, left end") << w - 1080 << 200 << 3;
    QTest::newRow("left of the buttons") << w - 1081 << 200 << 0;
    QTest::newRow("caption area") << 2000 << 200 << 0;
    QTest::newRow("above the band") << w - 200 << 89 << 0;
    QTest::newRow("band top") << w - 200 << 90 << 1;
    QTest::newRow("band bottom") << w - 200 << 330 << 1;
    QTest::newRow("below the band") << w - 200 << 331 << 0;
    QTest::newRow("y 335 over close") << w - 200 << 335 << 0;
}

void TestTitleBar::buttonZones() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, button);
    BForm bar;
    bar.resize(kBarWidth, 57);
    QCOMPARE(bar.判断鼠标所在位置(x, y), button);
    QCOMPARE(bar.cursor().shape(), button ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TestTitleBar::pressesRaiseRequests_data() {
    QTest::addColumn<int>("mouseButton");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("request");
    const int w = kBarWidthTwips;
    QTest::newRow("close") << int(Qt::LeftButton) << atTwips(w - 180, 210)
                           << QStringLiteral("close");
    QTest::newRow("close, right button")
        << int(Qt::RightButton) << atTwips(w - 180, 210) << QStringLiteral("close");
    QTest::newRow("maximise") << int(Qt::LeftButton) << atTwips(w - 540, 210)
                              << QStringLiteral("max");
    QTest::newRow("minimise") << int(Qt::LeftButton) << atTwips(w - 900, 210)
                              << QStringLiteral("min");
    QTest::newRow("middle button on minimise")
        << int(Qt::MiddleButton) << atTwips(w - 900, 210) << QStringLiteral("min");
    QTest::newRow("below close: surface")
        << int(Qt::LeftButton) << atTwips(w - 180, 345) << QStringLiteral("down");
    QTest::newRow("caption: surface")
        << int(Qt::LeftButton) << QPoint(200, 14) << QStringLiteral("down");
}

void TestTitleBar::pressesRaiseRequests() {
    QFETCH(int, mouseButton);
    QFETCH(QPoint, at);
    QFETCH(QString, request);
    Host h;
    h.bar->setFrmHwnd(nullptr);  // nothing moves: the press is only a request
    QSignalSpy close(h.bar, &BForm::CloseClick), max(h.bar, &BForm::MaxClick),
        min(h.bar, &BForm::MinClick), down(h.bar, &BForm::MouseDown);
    QTest::mousePress(h.bar, Qt::MouseButton(mouseButton), {}, at);
    QTest::mouseRelease(h.bar, Qt::MouseButton(mouseButton), {}, at);
    QCOMPARE(close.count(), request == QStringLiteral("close") ? 1 : 0);
    QCOMPARE(max.count(), request == QStringLiteral("max") ? 1 : 0);
    QCOMPARE(min.count(), request == QStringLiteral("min") ? 1 : 0);
    QCOMPARE(down.count(), request == QStringLiteral("down") ? 1 : 0);
}

void TestTitleBar::dragByTheBarMovesTheWindow() {
    Host h;
    h.bar->setFrmHwnd(h.window.get());
    QSignalSpy down(h.bar, &BForm::MouseDown);
    const QPoint start = h.window->pos();
    const QPoint grip = h.bar->mapToGlobal(QPoint(300, 30));
    QTest::mousePress(h.bar, Qt::LeftButton, {}, QPoint(300, 30));
    for (const QPoint step : {QPoint(10, 5), QPoint(60, 25), QPoint(-40, 70)}) {
        QTest::mouseMove(h.bar, h.bar->mapFromGlobal(grip + step));
        QCOMPARE(h.window->pos(), start + step);
    }
    QCOMPARE(down.count(), 0);  // raised when the drag has ended
    QTest::mouseRelease(h.bar, Qt::LeftButton, {}, h.bar->mapFromGlobal(grip + QPoint(-40, 70)));
    QCOMPARE(down.count(), 1);
    QCOMPARE(down.first().at(0).value<Qt::MouseButton>(), Qt::LeftButton);
    QCOMPARE(down.first().at(2).toPointF(), QPointF(300 * 15, 30 * 15));
    // After the release the mouse moves the window no more.
    QTest::mouseMove(h.bar, h.bar->mapFromGlobal(grip + QPoint(5, 5)));
    QCOMPARE(h.window->pos(), start + QPoint(-40, 70));

    // A drag whose release went to another window ends at the first move without the button.
    const QPoint at = h.window->pos();
    QTest::mousePress(h.bar, Qt::LeftButton, {}, QPoint(300, 30));
    QTest::mouseMove(h.bar, QPoint(310, 30));
    QCOMPARE(h.window->pos(), at + QPoint(10, 0));
    const QPointF local(h.bar->mapFromGlobal(grip + QPoint(30, 0)));
    QMouseEvent lost(QEvent::MouseMove, local, h.bar->mapToGlobal(local), Qt::NoButton,
                     Qt::NoButton, {});
    QApplication::sendEvent(h.bar, &lost);
    QCOMPARE(down.count(), 2);
    QCOMPARE(h.window->pos(), at + QPoint(10, 0));
    QTest::mouseRelease(h.bar, Qt::LeftButton, {}, local.toPoint());  // QTest's own button state
    QCOMPARE(down.count(), 2);
}

void TestTitleBar::noDragWithoutWindow() {
    Host h;
    h.bar->setFrmHwnd(nullptr);  // maximised
    QSignalSpy down(h.bar, &BForm::MouseDown);
    const QPoint start = h.window->pos();
    QTest::mousePress(h.bar, Qt::LeftButton, {}, QPoint(300, 30));
    QCOMPARE(down.count(), 1);
    QTest::mouseMove(h.bar, QPoint(350, 40));
    QTest::mouseRelease(h.bar, Qt::LeftButton, {}, QPoint(350, 40));
    QCOMPARE(h.window->pos(), start);
}

void TestTitleBar::doubleClicks() {
    Host h;
    h.bar->setFrmHwnd(h.window.get());
    QSignalSpy close(h.bar, &BForm::CloseClick), max(h.bar, &BForm::MaxClick);
    QTest::mouseDClick(h.bar, Qt::LeftButton, {}, QPoint(300, 30));
    QCOMPARE(max.count(), 1);
    QCOMPARE(close.count(), 0);

    QWidget* logo = h.bar->findChild<QWidget*>(QStringLiteral("ucAPNG1"));
    QVERIFY(logo && logo->isVisible());
    QTest::mouseDClick(logo, Qt::LeftButton, {}, QPoint(24, 24));
    QCOMPARE(close.count(), 1);
    QCOMPARE(max.count(), 1);

    // Over the close button each press is a close; a double-click there never maximises.
    QTest::mouseDClick(h.bar, Qt::LeftButton, {}, atTwips(kBarWidthTwips - 180, 210));
    QCOMPARE(max.count(), 1);
    QCOMPARE(close.count(), 3);
}

void TestTitleBar::childrenKeepTheMouse() {
    Host h;
    h.bar->setMakerSettings(allMakerValues());   // every line and the badge shown
    h.bar->setFrmHwnd(h.window.get());
    QSignalSpy down(h.bar, &BForm::MouseDown), max(h.bar, &BForm::MaxClick);
    const QPoint start = h.window->pos();
    for (const char* name : {"ucAPNG1", "Label2", "Label3", "Image1"}) {
        QWidget* child = h.bar->findChild<QWidget*>(QString::fromLatin1(name));
        QVERIFY2(child, name);
        QTest::mousePress(child, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseMove(child, QPoint(20, 10));
        QTest::mouseRelease(child, Qt::LeftButton, {}, QPoint(20, 10));
        QTest::mouseDClick(child, Qt::LeftButton, {}, QPoint(3, 3));
    }
    QCOMPARE(down.count(), 0);
    QCOMPARE(max.count(), 0);
    QCOMPARE(h.window->pos(), start);
}

void TestTitleBar::hoverFaces() {
    Host h;
    h.bar->setFrmHwnd(h.window.get());
    const int w = kBarWidth;
    // A point inside each highlighted tab, away from its glyph: bar x = slot + 1 + 2, y 20.
    auto tabPixel = [&](int k) { return QPoint(w - 24 * k + 1 + 2, 20); };
    auto hotSkin = [&](int k) { return skinPixel(1, 94 - 24 * k + 2, 30 + 20); };
    auto plainSkin = [&](int k) { return skinPixel(1, 94 - 24 * k + 1 + 2, 20); };

    QImage plain = render(h.bar);
    for (int k = 1; k <= 3; ++k) QCOMPARE(plain.pixel(tabPixel(k)), plainSkin(k));

    for (int k = 1; k <= 3; ++k) {
        QTest::mouseMove(h.bar, atTwips(kBarWidthTwips - 360 * k + 180, 210));
        const QImage img = render(h.bar);
        for (int j = 1; j <= 3; ++j)
            QCOMPARE(img.pixel(tabPixel(j)), j == k ? hotSkin(j) : plainSkin(j));
        QCOMPARE(h.bar->cursor().shape(), Qt::PointingHandCursor);
    }
    // Over the caption: no highlight, and the arrow.
    QTest::mouseMove(h.bar, QPoint(200, 14));
    const QImage img = render(h.bar);
    for (int j = 1; j <= 3; ++j) QCOMPARE(img.pixel(tabPixel(j)), plainSkin(j));
    QCOMPARE(h.bar->cursor().shape(), Qt::ArrowCursor);

    // Leaving the bar keeps the last highlight.
    QTest::mouseMove(h.bar, atTwips(kBarWidthTwips - 180, 210));
    QTest::mouseMove(h.window.get(), QPoint(300, 300));
    QCOMPARE(render(h.bar).pixel(tabPixel(1)), hotSkin(1));
    // A repaint of the bar (its caption set) brings the plain faces back.
    h.bar->setCaption(QStringLiteral("x"));
    QCOMPARE(render(h.bar).pixel(tabPixel(1)), plainSkin(1));
}

void TestTitleBar::maximisedFaces() {
    Host h;
    h.bar->setFrmHwnd(nullptr);
    const int w = kBarWidth;
    // The alternate faces: drawn at width - 705 twips (47 pixels) while hovering.
    auto altSkin = [&](int n, int dx, int y) {
        return skinPixel(1, 22 + 24 * (n - 1) + dx, 56 + y);
    };
    const QPoint restoreLine(w - 47 + 4, 10);  // a pixel of the restore glyph's front box top
    const QPoint tab(w - 47 + 2, 20);

    QTest::mouseMove(h.bar, QPoint(200, 14));  // no button: the restore face
    QImage img = render(h.bar);
    QCOMPARE(img.pixel(restoreLine), altSkin(1, 4, 10));
    QCOMPARE(img.pixel(tab), altSkin(1, 2, 20));

    QTest::mouseMove(h.bar, atTwips(kBarWidthTwips - 540, 210));  // over it: highlighted
    img = render(h.bar);
    QCOMPARE(img.pixel(tab), altSkin(2, 2, 20));

    QTest::mouseMove(h.bar, atTwips(kBarWidthTwips - 180, 210));  // over close: restore + close lit
    img = render(h.bar);
    QCOMPARE(img.pixel(tab), altSkin(1, 2, 20));
    QCOMPARE(img.pixel(QPoint(w - 24 + 1 + 2, 20)), skinPixel(1, 70 + 2, 30 + 20));

    // 改变最大化(1) on the plain bar: the restore face at width - 720 twips (48 pixels).
    h.bar->DrawTitleBar(h.bar->Caption());
    h.bar->改变最大化(1);
    img = render(h.bar);
    QCOMPARE(img.pixel(QPoint(w - 48 + 4, 10)), altSkin(1, 4, 10));
    h.bar->DrawTitleBar(h.bar->Caption());
    h.bar->改变最大化(2);  // draws nothing: the normal face is back
    img = render(h.bar);
    QCOMPARE(img.pixel(QPoint(w - 48 + 4, 10)), skinPixel(1, 94 - 48 + 4, 10));
}

void TestTitleBar::crispAtEachScale_data() {
    QTest::addColumn<double>("scale");
    for (double scale : skin::kScales)
        QTest::newRow(qPrintable(QStringLiteral("%1 %").arg(qRound(scale * 100)))) << scale;
}

// Every device pixel of the bar's right end and of its left cap is the skin's own pixel at that
// scale: copied, not scaled from another picture, down to the bar's last row.
void TestTitleBar::crispAtEachScale() {
    QFETCH(double, scale);
    BForm bar;
    bar.resize(kBarWidth, 57);
    const QImage img = render(&bar, scale).convertToFormat(QImage::Format_ARGB32);
    const QImage sk =
        chrome::SkinPicture::skin().variant(scale).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!sk.isNull());
    QCOMPARE(sk.size(), QSize(skin::pixelEdge(skin::kPictureWidth, scale),
                              skin::pixelEdge(skin::kPictureHeight, scale)));
    auto device = [scale](double logical) {
        return static_cast<int>(std::lround(logical * scale));
    };
    const int barRows = device(57);
    QCOMPARE(img.height(), barRows);

    // The normal strip, 1080 twips at the right end, its 400 twips from the top; left of the
    // right edge piece, which lies over its last columns.
    const int stripLeft = device(kBarWidth - 72), strip0 = skin::pixelEdge(330, scale);
    const int stripColumns = device(kBarWidth - 46.0 / 15) - stripLeft;
    for (int y = 0; y < skin::pixelEdge(400, scale); ++y)
        for (int x = 0; x < stripColumns; ++x)
            QCOMPARE(img.pixel(stripLeft + x, y), sk.pixel(strip0 + x, y));
    // The left cap, left of the logo, to the bar's bottom: the cap's last row repeated where the
    // bar is taller than 850 twips at this scale.
    const int capRows = skin::pixelEdge(850, scale);
    QVERIFY(barRows - capRows <= 2);
    for (int y = 0; y < barRows; ++y)
        for (int x = 0; x < device(8); ++x)
            QCOMPARE(img.pixel(x, y), sk.pixel(x, std::min(y, capRows - 1)));
    // The background column across the middle, in every row.
    const QRgb back = QColor(0xEC, 0xE9, 0xDA).rgb();  // the bar's BackColor
    for (int y = 0; y < barRows; ++y) QVERIFY(img.pixel(device(300), y) != back);
}

void TestTitleBar::captionAndChildrenPlaces() {
    Host h(700, 600);
    h.bar->setCaption(QStringLiteral("晨岭论坛-洛岑 通达信 转 大智慧 自定义数据-1.0.0.35"));
    QCOMPARE(h.bar->height(), 57);
    h.bar->resize(700, 80);  // the bar keeps its height
    QCOMPARE(h.bar->height(), 57);

    // The caption: white text from x 64, its top at 100 twips.
    const QImage img = render(h.bar);
    int white = 0;
    for (int y = 6; y < 22; ++y)
        for (int x = 64; x < 300; ++x) white += QColor(img.pixel(x, y)) == QColor(Qt::white);
    QVERIFY2(white > 50, "the caption is printed");
    for (int x = 64; x < 300; ++x) QVERIFY(QColor(img.pixel(x, 4)) != QColor(Qt::white));

    auto* logo = h.bar->findChild<QWidget*>(QStringLiteral("ucAPNG1"));
    auto* forum = h.bar->findChild<QLabel*>(QStringLiteral("Label2"));
    auto* contact = h.bar->findChild<QLabel*>(QStringLiteral("Label3"));
    auto* badge = h.bar->findChild<QWidget*>(QStringLiteral("Image1"));
    QCOMPARE(logo->geometry(), QRect(8, 4, 48, 48));
    QCOMPARE(forum->pos(), QPoint(64, 33));
    QCOMPARE(contact->y(), 8);
    QCOMPARE(contact->x(), qRound((700 * 15 - contact->width() * 15 - 1180) / 15.0));
    QCOMPARE(badge->size(), QSize(74, 23));
    QCOMPARE(badge->pos(), QPoint(contact->x() - 74 - 2, 2));
    QCOMPARE(forum->palette().color(QPalette::WindowText), QColor(0xFF, 0xFF, 0x80));
    QCOMPARE(forum->cursor().shape(), Qt::PointingHandCursor);

    // A wider host moves the contact line and the badge along.
    h.window->resize(760, 600);
    h.bar->resize(760, 57);
    QCOMPARE(contact->x(), qRound((760 * 15 - contact->width() * 15 - 1180) / 15.0));
}

void TestTitleBar::hostWiderThanScreenShrinks() {
    Host h(400, 588);
    const QSize screen = h.window->screen()->geometry().size();
    h.window->resize(screen.width() + 150, screen.height() + 40);
    h.bar->resize(screen.width() + 150, 57);
    QCOMPARE(h.window->size(), screen);
}

void TestTitleBar::frameAndRoundedCorners() {
    Host h(640, 600);
    h.bar->处理皮肤(h.window.get());
    const QImage img = render(h.window.get());
    const int w = 640, hh = 600;
    // The frame below the bar, from the skin's border pieces (outline outside, red inside).
    QCOMPARE(img.pixel(0, 300), skinPixel(1, 0, 57));
    QCOMPARE(img.pixel(1, 300), skinPixel(1, 1, 57));
    QCOMPARE(img.pixel(w - 1, 300), skinPixel(1, 93, 57));
    QCOMPARE(img.pixel(320, hh - 1), skinPixel(1, 4, 84));
    QCOMPARE(img.pixel(320, hh - 3), skinPixel(1, 4, 82));
    QCOMPARE(img.pixel(0, hh - 1), skinPixel(1, 0, 84));
    QCOMPARE(img.pixel(w - 1, hh - 1), skinPixel(1, 93, 84));
    // Inside the frame: the window's own background.
    QCOMPARE(QColor(img.pixel(320, 300)), h.window->palette().color(QPalette::Window));
    // The frame stays painted on every later repaint.
    h.window->repaint();
    QCOMPARE(render(h.window.get()).pixel(0, 300), skinPixel(1, 0, 57));

    // The region: topmost row cut, the top corners rounded by two pixels, bottom corners square.
    const QColor cut(Qt::magenta);
    for (const QPoint out :
         {QPoint(0, 0), QPoint(300, 0), QPoint(w - 1, 0), QPoint(0, 1), QPoint(1, 1), QPoint(0, 2)})
        QCOMPARE(QColor(img.pixel(out)), cut);
    for (const QPoint in :
         {QPoint(2, 1), QPoint(1, 2), QPoint(0, 3), QPoint(w - 1, 3), QPoint(w - 1, hh - 1)})
        QVERIFY(QColor(img.pixel(in)) != cut);
    const QRegion mask = h.window->mask();
    QVERIFY(!mask.isEmpty());
    for (const QPoint out :
         {QPoint(0, 0), QPoint(300, 0), QPoint(w - 1, 0), QPoint(0, 1), QPoint(1, 1),
          QPoint(w - 1, 1), QPoint(w - 2, 1), QPoint(0, 2), QPoint(w - 1, 2)})
        QVERIFY2(!mask.contains(out),
                 qPrintable(QStringLiteral("%1,%2 is cut").arg(out.x()).arg(out.y())));
    for (const QPoint in :
         {QPoint(2, 1), QPoint(w - 3, 1), QPoint(1, 2), QPoint(w - 2, 2), QPoint(0, 3),
          QPoint(w - 1, 3), QPoint(0, hh - 1), QPoint(w - 1, hh - 1), QPoint(320, 300)})
        QVERIFY2(mask.contains(in),
                 qPrintable(QStringLiteral("%1,%2 is shown").arg(in.x()).arg(in.y())));

    // A new size gives a new region.
    h.window->resize(700, 620);
    h.bar->处理皮肤(h.window.get());
    QVERIFY(h.window->mask().contains(QPoint(699, 619)));
    QVERIFY(!h.window->mask().contains(QPoint(699, 1)));
}

void TestTitleBar::linesOpenMakerAddresses() {
    OpenRecorder rec;
    Host h;
    const chrome::MakerSettings s = allMakerValues();
    h.bar->setMakerSettings(s);
    auto* forum = h.bar->findChild<QLabel*>(QStringLiteral("Label2"));
    auto* contact = h.bar->findChild<QLabel*>(QStringLiteral("Label3"));
    auto* badge = h.bar->findChild<QWidget*>(QStringLiteral("Image1"));
    QCOMPARE(
        forum->text(),
        QStringLiteral(
            "晨岭论坛：https://forum.example.com/ 各种软件使用方法和建议及学习请访问晨岭论坛"));
    QVERIFY(contact->text().contains(QStringLiteral("12345678")));
    QVERIFY(!contact->text().contains(s.messengerToken));

    QTest::mouseClick(forum, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(contact, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(badge, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(forum, Qt::RightButton, {}, QPoint(3, 3));  // not a click
    QCOMPARE(rec.opened.size(), 3);
    QCOMPARE(rec.opened[0], QUrl(QStringLiteral("https://forum.example.com/")));
    const QUrl chat(
        QStringLiteral("https://chat.example.com/open?uin=12345678&sig=0123456789abcdef%20"));
    QCOMPARE(rec.opened[1], chat);
    QCOMPARE(rec.opened[2], chat);
}

void TestTitleBar::linesWithNothingSet() {
    // Each line and the badge only where there is something to show and open: no forum
    // address, no contact number, no chat action means none of them; a click opens nothing.
    struct Case {
        const char* name;
        bool forumUrl, number, link;
        bool forumShown, contactShown, badgeShown;
    };
    for (const Case& c : {Case{"nothing set", false, false, false, false, false, false},
                          Case{"a forum only", true, false, false, true, false, false},
                          Case{"a number, no chat link", false, true, false, false, true, false},
                          Case{"a chat link, no number", false, false, true, false, false, false},
                          Case{"everything", true, true, true, true, true, true}}) {
        OpenRecorder rec;
        Host h;
        chrome::MakerSettings s = allMakerValues();
        if (!c.forumUrl) s.forumUrl.clear();
        if (!c.number) s.contactNumber.clear();
        if (!c.link) s.messengerLink.clear();
        h.bar->setMakerSettings(s);
        auto* forum = h.bar->findChild<QLabel*>(QStringLiteral("Label2"));
        auto* contact = h.bar->findChild<QLabel*>(QStringLiteral("Label3"));
        auto* badge = h.bar->findChild<QWidget*>(QStringLiteral("Image1"));
        QVERIFY(forum->text().startsWith(QStringLiteral("晨岭论坛：")));
        QCOMPARE(forum->isVisible(), c.forumShown);
        QCOMPARE(contact->isVisible(), c.contactShown);
        QCOMPARE(badge->isVisible(), c.badgeShown);
        // A narrower window suffices when the right-hand lines are not shown.
        if (!c.contactShown) {
            const int without = h.bar->minimumHostWidth();
            h.bar->setMakerSettings(allMakerValues());
            QVERIFY2(without < h.bar->minimumHostWidth(), c.name);
        }
    }
}

QTEST_MAIN(TestTitleBar)
#include "test_titlebar.moc"
