// The window's controls as a user first sees them, their design places, the layout on size
// changes, the caption, the log's time text and the responsive wait.
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/LogTime.h"
#include "app/WindowProgressBar.h"
#include "chrome/BForm.h"
#include "chrome/Skin.h"
#include "chrome/WindowChrome.h"
#include "picker/PickerPanel.h"
#ifdef TDX2DZH_HAVE_NOTICE
#include "notice/NoticePanel.h"
#endif

using namespace apptest;

namespace {
int px(int twips) { return (twips + 7) / 15; }
QRect design(int l, int t, int w, int h) { return {px(l), px(t), px(w), px(h)}; }
}  // namespace

class TestForm1Layout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initialControls();
    void designPlaces_data();
    void designPlaces();
    void layoutAtDesignSize();
    void growingGivesTheRoomToTheListsAndTheLog();
    void minimumSizeHolds();
    void stockListsShowWholeItems();
    void progressBarsShowTheirWholeCaption();
    void progressBarMovesOnEverySizeChange();
    void caption();
    void framelessWithTitleBarRequests();
    void noticeFetchedOnceAfterLoad_data();
    void noticeFetchedOnceAfterLoad();
    void logTimeFormat_data();
    void logTimeFormat();
    void waitKeepsHandlingEvents();
};

void TestForm1Layout::initialControls() {
    // No folders: nothing to read, so what start-up leaves stays in view.
    auto t = startForm(QString(), QString(), /*waitFirstRead=*/false);
    const auto& u = t->form->controls();
    QCOMPARE(u.Command5->text(), QStringLiteral("进程选择通达信目录"));
    QCOMPARE(u.Command6->text(), QStringLiteral("进程选择大智慧目录"));
    QCOMPARE(u.数据名->currentText(), QStringLiteral("数据名"));
    QVERIFY(u.数据名->isEditable());
    QVERIFY(!u.大智慧数据名->isEditable());
    QCOMPARE(u.大智慧数据名->count(), 0);
    QCOMPARE(u.数据号->text(), QStringLiteral("99"));
    QVERIFY(!u.数据号->isEnabled());
    QCOMPARE(u.Label5->text(), QStringLiteral("字符串"));
    QCOMPARE(u.大智慧描述->text(), QStringLiteral("字符串"));
    QCOMPARE(u.Command4->text(), QStringLiteral("开始转"));
    QVERIFY(!u.Command4->isEnabled());
    QCOMPARE(u.Frame2->title(), QStringLiteral("通达信数据"));
    QCOMPARE(u.Frame1->title(), QStringLiteral("大智慧数据"));
    QCOMPARE(u.Frame3->title(), QStringLiteral("操作日志"));
    QVERIFY(!u.Picture1->isVisible());
    for (auto* bar : {u.ProgressBar1, u.ProgressBar2}) {
        QVERIFY(!bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("数据加载……"));
    }
    // With no settings both folder boxes are empty, and nothing was written.
    QCOMPARE(u.通达信目录->text(), QString());
    QCOMPARE(u.大智慧根目录->text(), QString());
    QVERIFY(t->settings->writes.empty());
    // Every control is found by its name.
    for (const char* name : {"BForm1", "Command5", "Command6", "通达信目录", "大智慧根目录", "数据名", "大智慧数据名",
                             "数据号", "Label5", "大智慧描述", "Command4", "Frame1", "Frame2", "Frame3", "List1",
                             "List2", "List3", "List4", "任务完成度", "WebBrowser1", "ProgressBar1", "ProgressBar2",
                             "Picture1", "List5", "Command7"})
        QVERIFY2(t->form->findChild<QWidget*>(QString::fromUtf8(name)) != nullptr, name);
}

void TestForm1Layout::designPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    auto row = [](const char* name, int l, int t, int w, int h) {
        QTest::newRow(name) << QString::fromUtf8(name) << design(l, t, w, h);
    };
    row("Command5", 120, 990, 1935, 375);
    row("Command6", 120, 1360, 1935, 375);
    row("通达信目录", 2280, 1080, 4215, 270);
    row("大智慧根目录", 2280, 1440, 4215, 270);
    row("数据名", 6600, 1080, 1695, 300);
    row("大智慧数据名", 6600, 1440, 1695, 300);
    row("数据号", 8280, 1080, 615, 270);
    row("Command4", 9600, 1080, 855, 615);
    row("Picture1", 1560, 3720, 7695, 3255);   // until it is opened by a button
}

void TestForm1Layout::designPlaces() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    auto t = startForm(QString(), QString(), false);
    auto* w = t->form->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), place);
}

void TestForm1Layout::layoutAtDesignSize() {
    auto t = startForm(QString(), QString(), false);
    const auto& u = t->form->controls();
    QCOMPARE(t->form->size(), QSize(px(14625), px(8820)));
    QCOMPARE(u.WebBrowser1->geometry(), design(240, 6840, 14265, 1860));
    QCOMPARE(u.Frame2->geometry(), design(240, 1800, 14265, 1575));
    QCOMPARE(u.Frame1->geometry(), design(240, 3480, 14265, 1575));
    QCOMPARE(u.Frame3->geometry(), design(240, 5160, 14265, 1575));
    // The record lists start where the (widened) stock lists end and keep their right edge.
    for (auto [stocks, records] : {std::pair{u.List4, u.List2}, std::pair{u.List3, u.List1}}) {
        QCOMPARE(records->x(), stocks->geometry().right());
        QCOMPARE(records->geometry().right(), design(2040, 240, 12105, 1140).right());
        QCOMPARE(records->y(), px(240));
        QCOMPARE(records->height(), px(1140));
    }
    QCOMPARE(u.任务完成度->geometry(), design(120, 240, 14025, 1140));
    // The title bar at top -1 twip (the window's first row), as wide as the window.
    QCOMPARE(u.BForm1->geometry(), QRect(0, chrome::twipsToWholePixels(-1), px(14625), px(855)));
    QCOMPARE(u.Label5->pos(), QPoint(px(9000), px(1080)));
    QCOMPARE(u.大智慧描述->pos(), QPoint(px(9000), px(1440)));
}

void TestForm1Layout::growingGivesTheRoomToTheListsAndTheLog() {
    auto t = startForm(QString(), QString(), false);
    const auto& u = t->form->controls();
    const QRect command4 = u.Command4->geometry(), box = u.通达信目录->geometry(), list4 = u.List4->geometry();
    const QRect frame2 = u.Frame2->geometry(), list2 = u.List2->geometry();
    const int designWeb = px(8820) - px(6840) - px(120);
    t->form->resize(1400, 900);
    QTRY_COMPARE(t->form->size(), QSize(1400, 900));
    // The notice panel keeps its design height at the bottom; the three frames share the rest.
    QCOMPARE(u.WebBrowser1->height(), designWeb);
    QCOMPARE(u.WebBrowser1->geometry().bottom(), 900 - px(120) - 1);
    const int wide = u.WebBrowser1->width();
    QCOMPARE(wide, 1400 - px(240) - px(120));
    const int extra = 900 - px(8820);
    int grown = 0;
    for (auto* f : {u.Frame1, u.Frame2, u.Frame3}) {
        QCOMPARE(f->width(), wide);
        QVERIFY2(std::abs(f->height() - px(1575) - extra / 3) <= 1, qPrintable(QString::number(f->height())));
        grown += f->height() - px(1575);
    }
    QCOMPARE(grown, extra);
    // The frames keep their gaps, one below the other.
    QCOMPARE(u.Frame2->pos(), frame2.topLeft());
    QCOMPARE(u.Frame1->y() - u.Frame2->geometry().bottom(), px(3480) - px(1800) - px(1575) + 1);
    QCOMPARE(u.Frame3->y() - u.Frame1->geometry().bottom(), px(5160) - px(3480) - px(1575) + 1);
    // Each list fills its frame's height as at the design size, and the log its width.
    for (auto [list, frame] : {std::pair{u.List4, u.Frame2}, std::pair{u.List2, u.Frame2}, std::pair{u.List3, u.Frame1},
                               std::pair{u.List1, u.Frame1}, std::pair{u.任务完成度, u.Frame3}})
        QCOMPARE(frame->height() - list->height(), px(1575) - px(1140));
    QCOMPARE(u.List2->width(), wide - px(120) - list2.x());
    QCOMPARE(u.List1->width(), wide - px(120) - list2.x());
    QCOMPARE(u.任务完成度->width(), wide - px(240));
    QCOMPARE(u.Command4->geometry(), command4);
    QCOMPARE(u.通达信目录->geometry(), box);
    QCOMPARE(u.List4->x(), list4.x());
    QCOMPARE(u.List4->width(), list4.width());
    QCOMPARE(u.BForm1->width(), 1400);
    // Back at the design size, every control is where it was.
    t->form->resize(px(14625), px(8820));
    QTRY_COMPARE(u.Frame2->geometry(), frame2);
    QCOMPARE(u.List4->geometry(), list4);
    QCOMPARE(u.WebBrowser1->geometry(), design(240, 6840, 14265, 1860));
}

void TestForm1Layout::minimumSizeHolds() {
    auto t = startForm(QString(), QString(), false);
    t->form->resize(px(5000), 300);
    QTest::qWait(20);
    const QSize least = t->form->size();
    QCOMPARE(least, t->form->minimumSize());
    // Lower than the design: what the controls need, not the design height.
    QVERIFY2(least.height() < px(8820), qPrintable(QString::number(least.height())));
    QVERIFY(least.width() >= px(9285));
    const auto& u = t->form->controls();
    // 开始转 whole, with a margin to the window's right edge.
    QVERIFY2(u.Command4->geometry().right() + px(120) < least.width(), qPrintable(QString::number(least.width())));
    // The caption's end (the version) left of the badge.
    const auto* badge = u.BForm1->findChild<QWidget*>(QStringLiteral("Image1"));
    QVERIFY(badge);
    const double captionEnd = px(960) + QFontMetricsF(u.BForm1->font()).horizontalAdvance(u.BForm1->Caption());
    QVERIFY2(captionEnd < badge->x(), qPrintable(QStringLiteral("%1 %2").arg(captionEnd).arg(badge->x())));
    QCOMPARE(u.WebBrowser1->width(), least.width() - px(240) - px(120));
    QCOMPARE(u.任务完成度->width(), u.WebBrowser1->width() - px(240));
    // Every list two lines high at least, the notice panel three; nothing overlaps, nothing is
    // cut by the window's bottom, and the folder picker fits when opened.
    for (QListView* l : {u.List1, u.List2, u.List3, u.List4, u.任务完成度})
        QVERIFY2(l->height() >= t->form->listMinimumHeight(), qPrintable(l->objectName()));
    QVERIFY(t->form->listMinimumHeight() >= 2 * QFontMetrics(u.List1->font()).height());
    QVERIFY(u.WebBrowser1->height() >= t->form->noticeMinimumHeight());
    QVERIFY(u.Frame2->geometry().bottom() < u.Frame1->y());
    QVERIFY(u.Frame1->geometry().bottom() < u.Frame3->y());
    QVERIFY(u.Frame3->geometry().bottom() < u.WebBrowser1->y());
    QCOMPARE(u.WebBrowser1->geometry().bottom(), least.height() - px(120) - 1);
    QVERIFY(u.Command6->y() + u.Picture1->height() <= least.height());
}

void TestForm1Layout::stockListsShowWholeItems() {
    // Five-digit counts, as a whole market's daily data has them, in lists long enough to
    // scroll.
    auto inst = makeInstallation(Layout::SequenceFirst, 12, 3);
    const std::string big(40000 * 8, '\0');
    for (const QString& path : {inst->tdx + QStringLiteral("/T0002/signals/signals_user_1/1_600000.dat"),
                                inst->dzh + QStringLiteral("/USERDATA/SelfData/日线指标/SH600000.Dat")}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(big.data(), static_cast<qint64>(big.size()));
    }
    auto t = startForm(inst->tdx, inst->dzh);
    const auto& u = t->form->controls();
    for (auto [list, item] : {std::pair{u.List4, QStringLiteral("1_600000 共40000条")},
                              std::pair{u.List3, QStringLiteral("SH600000 共40000条")}}) {
        QVERIFY(items(*t->form, list).contains(item));
        QVERIFY(list->verticalScrollBar()->isVisible());
        const QStyle* style = list->style();
        const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        const int needed = QFontMetrics(list->font()).horizontalAdvance(item) + margins;
        QVERIFY2(needed <= list->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(needed).arg(list->viewport()->width())));
        QVERIFY(list->width() >= px(1935));
    }
}

void TestForm1Layout::progressBarsShowTheirWholeCaption() {
    auto t = startForm(QString(), QString(), false);
    const auto& u = t->form->controls();
    for (app::ProgressBar* bar : {u.ProgressBar1, u.ProgressBar2}) {
        bar->setText(QStringLiteral("更新:1_600000 (1/40)"));
        const QFontMetricsF fm(bar->font());
        // Measured in a font that has the caption's Chinese itself, not in one that leaves it
        // to a taller fallback.
        for (QChar c : QStringLiteral("更新数据加载"))
            QVERIFY2(fm.inFont(c), qPrintable(QFontInfo(bar->font()).family()));
        // The line's top, and its bottom with the shadow one pixel lower, inside the bar.
        QVERIFY2(bar->captionPos().y() >= 0, qPrintable(QString::number(bar->captionPos().y())));
        QVERIFY2(bar->captionPos().y() + fm.height() + 1 <= bar->height(),
                 qPrintable(QStringLiteral("%1 + %2 > %3").arg(bar->captionPos().y()).arg(fm.height()).arg(bar->height())));
        QVERIFY(bar->height() >= px(255));
        QCOMPARE(bar->width(), px(3975));
    }
}

void TestForm1Layout::progressBarMovesOnEverySizeChange() {
    // The bar's previous left enters its new left, so two size changes at one width give two
    // places; both bars always share one, in the Dazhihui frame's caption row, where they cover
    // neither the caption nor a line of a list.
    auto t = startForm(QString(), QString(), false);
    const auto& u = t->form->controls();
    const int w = t->form->width(), barWidth = u.ProgressBar1->width();
    int left = u.ProgressBar1->x();
    u.Frame1->setTitle(QStringLiteral("大智慧数据(正在加载数据)"));
    for (int h : {700, 720, 740}) {
        t->form->resize(w, h);
        QTRY_COMPARE(t->form->height(), h);
        const int expected = (w - left - barWidth) / 2;
        QCOMPARE(u.ProgressBar1->x(), expected);
        QCOMPARE(u.ProgressBar2->pos(), u.ProgressBar1->pos());
        QVERIFY(expected != left);
        left = expected;
        const QRect bar = u.ProgressBar1->geometry();
        for (QListView* l : {u.List1, u.List3, u.List2, u.List4})
            QVERIFY2(!bar.intersects(QRect(l->mapTo(t->form.get(), QPoint(0, 0)), l->size())), qPrintable(l->objectName()));
        QCOMPARE(bar.bottom() + 1, u.Frame1->y() + u.List1->y());
        const int captionRight = u.Frame1->x() + px(240) +
                                 QFontMetrics(u.Frame1->font()).horizontalAdvance(u.Frame1->title());
        QVERIFY(bar.left() >= captionRight);
    }
    // Narrow, the formula would put the bar over the caption: it stays right of it.
    t->form->resize(t->form->minimumWidth(), 700);
    QTRY_COMPARE(t->form->width(), t->form->minimumWidth());
    for (int i = 0; i < 4; ++i) {
        t->form->resize(t->form->width(), 701 + i);
        QTRY_COMPARE(t->form->height(), 701 + i);
    }
    QVERIFY(u.ProgressBar1->x() >= u.Frame1->x() + px(240) +
                                      QFontMetrics(u.Frame1->font()).horizontalAdvance(u.Frame1->title()));
}

void TestForm1Layout::caption() {
    QCOMPARE(app::Form1::captionText(), QStringLiteral("晨岭论坛-洛岑 通达信 转 大智慧 自定义数据-1.0.0.35"));
    auto t = startForm(QString(), QString(), false);
    QCOMPARE(t->form->windowTitle(), app::Form1::captionText());
    QCOMPARE(t->form->controls().BForm1->Caption(), app::Form1::captionText());
}

void TestForm1Layout::framelessWithTitleBarRequests() {
    auto t = startForm(QString(), QString(), false);
    auto& f = *t->form;
    const auto& u = f.controls();
    QVERIFY(f.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(f.windowChrome() && f.windowChrome()->objStyle());
    QCOMPARE(u.BForm1->frmHwnd(), &f);
    // Maximise: the content is laid out for the new size; restore: back to the same place.
    const QRect before = f.geometry();
    emit u.BForm1->MaxClick();
    QTRY_VERIFY(f.geometry() != before);
    QCOMPARE(u.BForm1->frmHwnd(), nullptr);   // no dragging while maximised
    QCOMPARE(u.BForm1->width(), f.width());
    QCOMPARE(u.WebBrowser1->width(), f.width() - px(240) - px(120));
    emit u.BForm1->MaxClick();
    QTRY_COMPARE(f.geometry(), before);
    QCOMPARE(u.BForm1->frmHwnd(), &f);
    QCOMPARE(u.WebBrowser1->width(), f.width() - px(240) - px(120));
}

void TestForm1Layout::noticeFetchedOnceAfterLoad_data() {
    QTest::addColumn<QString>("server");
    // Port 9 on the loopback: the request is refused at once, nothing leaves the machine.
    QTest::newRow("a notice server") << QStringLiteral("http://127.0.0.1:9");
    QTest::newRow("no notice server") << QString();
}

void TestForm1Layout::noticeFetchedOnceAfterLoad() {
#ifndef TDX2DZH_HAVE_NOTICE
    QSKIP("built without the notice panel");
#else
    QFETCH(QString, server);
    chrome::MakerSettings maker;
    maker.noticeServer = server;
    auto t = startForm(QString(), QString(), false, 15, nullptr, maker);
    auto* panel = t->form->findChild<notice::NoticePanel*>(QStringLiteral("WebBrowser1"));
    QVERIFY(panel);
    QCOMPARE(panel, t->form->controls().WebBrowser1);
    QCOMPARE(panel->serverAddress(), server);
    // 加载内容: one shot of 100 ms, armed when the window has loaded.
    QTimer* timer = panel->loadTimer();
    QVERIFY(timer);
    QCOMPARE(timer->objectName(), QStringLiteral("加载内容"));
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), 100);
    QVERIFY(timer->isActive());
    if (server.isEmpty()) {
        QTRY_VERIFY(!timer->isActive());
        QVERIFY(panel->noticeAddress().isEmpty());
    } else {
        QTRY_VERIFY(!panel->noticeAddress().isEmpty());
        QVERIFY2(panel->noticeAddress().toString().startsWith(server + QStringLiteral("/chenling.txt?t=")),
                 qPrintable(panel->noticeAddress().toString()));
    }
#endif
}

void TestForm1Layout::logTimeFormat_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");   // of 14:03:27
    QTest::newRow("C") << QStringLiteral("C") << QStringLiteral("14:03:27");
    QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << QStringLiteral("14:03:27");
    QTest::newRow("en_US") << QStringLiteral("en_US") << QStringLiteral("2:03:27 PM");
    QTest::newRow("de_DE") << QStringLiteral("de_DE") << QStringLiteral("14:03:27");
}

void TestForm1Layout::logTimeFormat() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(app::logTimeText(QTime(14, 3, 27), QLocale(locale)), text);
}

void TestForm1Layout::waitKeepsHandlingEvents() {
    auto t = startForm(QString(), QString(), false);
    bool fired = false;
    QTimer::singleShot(5, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    t->form->waitMilliseconds(60);
    QVERIFY(fired);
    QVERIFY(clock.elapsed() >= 55);
}

QTEST_MAIN(TestForm1Layout)
#include "test_form1_layout.moc"
