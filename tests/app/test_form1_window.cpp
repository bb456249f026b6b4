// The window as a resizable Windows window and what it shows after the user's actions: the
// place it is put back to, the log that keeps its newest line in view, the sync plan's run read
// back, a Tongdaxin folder that is gone, the undo's progress, the notice panel's own text and
// the message boxes' words.
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include "AppTestSupport.h"
#include "app/ListModels.h"
#include "app/SyncPlan.h"
#include "app/UndoFromWindow.h"
#include "app/WindowProgressBar.h"
#include "chrome/BForm.h"
#include "picker/PickerPanel.h"
#include "codec/text.h"
#include "settings/settings.h"

using namespace apptest;

namespace {

using Values = std::map<std::string, std::string, std::less<>>;

// A window started on settings held in memory, with what they say of its place.
struct PlacedWindow {
    MemorySettings* settings = nullptr;
    std::unique_ptr<app::Form1> form;
    explicit PlacedWindow(const Values& values) {
        auto s = std::make_unique<MemorySettings>();
        s->values = values;
        settings = s.get();
        app::Form1Options o;
        o.appFolder = QDir::tempPath();
        o.settings = std::move(s);
        o.messageBox = [](QWidget*, const QString&, const QString&) {};
        o.maker = chrome::MakerSettings{};
        o.gatherer = std::make_unique<StandInGatherer>();
        form = std::make_unique<app::Form1>(std::move(o));
        form->show();
    }
};

bool rowInView(const QListView* list, int row) {
    const QRect r = list->visualRect(list->model()->index(row, 0));
    return r.isValid() && list->viewport()->rect().contains(r.topLeft());
}

}  // namespace

class TestForm1Window : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placePutBackOnlyWhereAScreenShowsIt_data();
    void placePutBackOnlyWhereAScreenShowsIt();
    void placeKeptOnlyWhenChanged();
    void logKeepsItsNewestLineInView();
    void cutLinesReadWholeInTheirTooltip();
    void logShowsCraftedNamesEscaped();
    void planRunReadsTheDazhihuiSideAgain();
    void planRunShowsItsProgress();
    void planRefusesAPairOfDifferentKinds();
    void tongdaxinFolderGoneClearsItsSide();
    void runLeavesListFourOnTheStockItShows();
    void undoShowsItsProgress();
    void noticePanelShowsTheWindowsOwnText();
    void notWrittenBoxNamesTheStocks();
    void boxesBreakLinesOnlyBetweenWords();
    void pickedFolderSpelledAsTheSystemDoes();
};

void TestForm1Window::placePutBackOnlyWhereAScreenShowsIt_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QRect>("expected");   // empty: anywhere inside the screen, at the stored size
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("inside the screen") << QStringLiteral("100,80,1100,700") << QRect(100, 80, 1100, 700);
    // Wider than the screen at x = -176 (the design size at 200 % on a 1600 x 1200 screen).
    QTest::newRow("wider than the screen, left of it")
        << QStringLiteral("-176,0,%1,700").arg(screen.width() + 400) << QRect(screen.left(), 0, screen.width(), 700);
    // The bottom under the taskbar: moved up, not cut.
    QTest::newRow("bottom below the screen")
        << QStringLiteral("50,%1,1000,700").arg(screen.bottom() - 300)
        << QRect(50, screen.bottom() + 1 - 700, 1000, 700);
    QTest::newRow("on a screen no longer there") << QStringLiteral("5000,4000,1000,650") << QRect();
    QTest::newRow("no number") << QStringLiteral("a,b,c,d") << QRect();
}

void TestForm1Window::placePutBackOnlyWhereAScreenShowsIt() {
    QFETCH(QString, stored);
    QFETCH(QRect, expected);
    PlacedWindow w(Values{{std::string(app::Form1::kGeometryKey), stored.toStdString()}});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect g = w.form->geometry();
    QVERIFY2(screen.contains(g), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
    if (!expected.isEmpty())
        QCOMPARE(g, expected);
    // The content is laid out for the place it got.
    QCOMPARE(w.form->controls().BForm1->width(), g.width());
    QCOMPARE(w.form->controls().WebBrowser1->geometry().bottom(), g.height() - (120 + 7) / 15 - 1);
}

void TestForm1Window::placeKeptOnlyWhenChanged() {
    {
        // Never moved: the settings file is left as it is.
        PlacedWindow w(Values{});
        w.form->close();
        QVERIFY(w.settings->writes.empty());
    }
    Values kept;
    {
        PlacedWindow w(Values{});
        w.form->setGeometry(120, 90, 1200, 760);
        QTRY_COMPARE(w.form->geometry(), QRect(120, 90, 1200, 760));
        // Maximised: the place before it is what is kept, with the state.
        emit w.form->controls().BForm1->MaxClick();
        QTRY_VERIFY(w.form->geometry() != QRect(120, 90, 1200, 760));
        w.form->close();
        kept = w.settings->values;
        QCOMPARE(kept[std::string(app::Form1::kGeometryKey)], std::string("120,90,1200,760"));
        QCOMPARE(kept[std::string(app::Form1::kMaximisedKey)], std::string("1"));
    }
    // Started again: maximised to the screen's available area, and restored to that place.
    PlacedWindow w(kept);
    QCOMPARE(w.form->geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    QCOMPARE(w.form->controls().BForm1->frmHwnd(), nullptr);
    emit w.form->controls().BForm1->MaxClick();
    QTRY_COMPARE(w.form->geometry(), QRect(120, 90, 1200, 760));
    // The lists took the extra height.
    QVERIFY(w.form->controls().List3->height() > (1140 + 7) / 15);
}

void TestForm1Window::logKeepsItsNewestLineInView() {
    auto t = startForm(QString(), QString());
    auto& f = *t->form;
    QListView* log = f.controls().任务完成度;
    for (int i = 0; i < 60; ++i)
        f.appendLog(" 第" + std::to_string(i) + "行");
    QVERIFY(rowInView(log, 0));
    QCOMPARE(f.listItem(log, 0).endsWith(QStringLiteral("第59行")), true);
    // Scrolled down to read an older line: that line stays where it is as new lines come.
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum() / 2);
    const QModelIndex top = log->indexAt(QPoint(2, 2));
    const QString read = top.data().toString();
    for (int i = 0; i < 5; ++i)
        f.appendLog(" 又一行");
    QCOMPARE(log->indexAt(QPoint(2, 2)).data().toString(), read);
    QVERIFY(!rowInView(log, 0));
    // Back at the top: the newest line is in view again with every new line.
    log->verticalScrollBar()->setValue(0);
    f.appendLog(" 最新的一行");
    QVERIFY(rowInView(log, 0));
    QVERIFY(f.listItem(log, 0).endsWith(QStringLiteral("最新的一行")));
}

// A name from a crafted installation can neither break a log line nor reorder it on screen.
void TestForm1Window::logShowsCraftedNamesEscaped() {
    auto t = startForm(QString(), QString());
    auto& f = *t->form;
    QListView* log = f.controls().任务完成度;
    f.appendLog(" 更新数据:1_600000\x1b[3A\n\xe2\x80\xae\tSH");
    QVERIFY(f.listItem(log, 0).endsWith(QStringLiteral(" 更新数据:1_600000\\x1B[3A\\x0A\\u{202E}\tSH")));
}

void TestForm1Window::cutLinesReadWholeInTheirTooltip() {
    auto t = startForm(QString(), QString());
    auto& f = *t->form;
    QListView* log = f.controls().任务完成度;
    const std::string path(300, 'x');
    f.appendLog(" 短的一行");
    f.appendLog(" SH600002.Dat 被其他程序占用, 未写入: D:\\dzh365\\USERDATA\\SelfData\\日线指标\\" + path);
    auto* tip = log->findChild<app::CutLineToolTip*>();
    QVERIFY(tip);
    const QPoint first = log->visualRect(log->model()->index(0, 0)).center();
    const QPoint second = log->visualRect(log->model()->index(1, 0)).center();
    QCOMPARE(tip->textAt(first), f.listItem(log, 0));
    QVERIFY(tip->textAt(first).endsWith(QString::fromStdString(path)));
    QCOMPARE(tip->textAt(second), QString());
}

// A plan run shows each pair's stocks on the progress bar as 开始转 does, and puts it away.
void TestForm1Window::planRunShowsItsProgress() {
    WindowOnFile w(makeInstallation(Layout::Sample), /*refreshIntervalMs=*/0);
    auto& f = *w.form;
    const auto& u = f.controls();
    chooseItem(u.数据名, findItem(u.数据名, QStringLiteral("日线指标")));
    QVERIFY(f.syncPlan().addCurrentPair());   // 1=日线指标
    QStringList texts;
    int highest = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &f, [&] {
        if (!u.ProgressBar1->isVisible()) return;
        if (texts.isEmpty() || texts.back() != u.ProgressBar1->text()) texts.push_back(u.ProgressBar1->text());
        highest = std::max(highest, u.ProgressBar1->value());
        QCOMPARE(u.ProgressBar1->max(), 40);
    });
    watch.start(0);
    QCOMPARE(f.syncPlan().runPlan(), 0);
    watch.stop();
    QVERIFY2(!texts.isEmpty(), "no progress shown");
    QVERIFY2(texts.front().startsWith(QStringLiteral("更新:")), qPrintable(texts.front()));
    QVERIFY(highest > 0);
    QVERIFY(!u.ProgressBar1->isVisible());
}

void TestForm1Window::planRunReadsTheDazhihuiSideAgain() {
    WindowOnFile w(makeInstallation(Layout::Sample));
    auto& f = *w.form;
    const auto& u = f.controls();
    chooseItem(u.数据名, findItem(u.数据名, QStringLiteral("题材")));
    QCOMPARE(u.大智慧数据名->currentText(), QStringLiteral("题材"));
    QVERIFY(f.syncPlan().addCurrentPair());                       // 3=题材
    QCOMPARE(f.listCount(u.List1), 3);
    chooseItem(u.数据名, findItem(u.数据名, QStringLiteral("日线指标")));
    QCOMPARE(u.大智慧数据名->currentText(), QStringLiteral("日线指标"));
    QVERIFY(f.syncPlan().addCurrentPair());                       // 1=日线指标
    QCOMPARE(u.Frame1->title(), QStringLiteral("大智慧数据(20)"));
    QCOMPARE(f.syncPlan().runPlan(), 0);
    // The sequence data set on screen as the plan wrote it: 40 stocks, each with its count.
    QCOMPARE(u.Frame1->title(), QStringLiteral("大智慧数据(40)"));
    QCOMPARE(f.listCount(u.List3), 40);
    QVERIFY(items(f, u.List3).contains(QStringLiteral("SH600000 共250条")));
    // And the string one.
    chooseItem(u.大智慧数据名, findItem(u.大智慧数据名, QStringLiteral("题材")));
    QCOMPARE(f.listCount(u.List1), 41);
    // The notice panel sums the run up.
    QVERIFY2(f.noticeText().contains(QStringLiteral("[1=日线指标] 同步完成")), qPrintable(f.noticeText()));
    QVERIFY2(f.noticeText().contains(QStringLiteral("[3=题材] 同步完成: 字符串数据新增38条")), qPrintable(f.noticeText()));
    QVERIFY(f.noticeText().contains(QStringLiteral("原文件已备份到: ")));
}

void TestForm1Window::planRefusesAPairOfDifferentKinds() {
    WindowOnFile w(makeInstallation(Layout::Sample));
    auto& f = *w.form;
    const auto& u = f.controls();
    struct Case {
        const char* tdx;
        const char* dzh;
        const char* message;
    };
    for (const Case& c : {Case{"日线指标", "题材", "大智慧的类型也必须为 序列"},
                          Case{"题材", "日线指标", "大智慧的类型也必须为 字符串"}}) {
        w.messages.texts.clear();
        chooseItem(u.数据名, findItem(u.数据名, QString::fromUtf8(c.tdx)));
        chooseItem(u.大智慧数据名, findItem(u.大智慧数据名, QString::fromUtf8(c.dzh)));
        QVERIFY(!f.syncPlan().addCurrentPair());
        QCOMPARE(w.messages.texts, QStringList{QString::fromUtf8(c.message)});
        QVERIFY(f.syncPlan().plan().empty());
        // 开始转 says the same.
        w.messages.texts.clear();
        QTest::mouseClick(u.Command4, Qt::LeftButton);
        QCOMPARE(w.messages.texts, QStringList{QString::fromUtf8(c.message)});
    }
}

void TestForm1Window::tongdaxinFolderGoneClearsItsSide() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    clickRow(u.List4, 2);
    QVERIFY(f.listCount(u.List2) > 0);
    QCOMPARE(u.Frame2->title(), QStringLiteral("通达信数据(40)"));
    u.通达信目录->setText(inst->tdx + QStringLiteral("-gone"));
    QCOMPARE(u.数据名->count(), 0);
    QCOMPARE(f.listCount(u.List4), 0);
    QCOMPARE(f.listCount(u.List2), 0);
    QCOMPARE(u.Frame2->title(), QStringLiteral("通达信数据"));
    // Back to the folder: its stocks again.
    u.通达信目录->setText(inst->tdx);
    QCOMPARE(f.listCount(u.List4), 40);
    QCOMPARE(u.Frame2->title(), QStringLiteral("通达信数据(40)"));
}

void TestForm1Window::runLeavesListFourOnTheStockItShows() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    clickRow(u.List4, 5);
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QVERIFY(f.lastRunEnd() == convert::RunResult::End::Completed);
    // The stock the run ended on: its log line is the newest of its kind.
    QString shown;
    for (const QString& m : messages(f))
        if (m.startsWith(QStringLiteral(" 更新数据:"))) {
            shown = m.mid(6);
            break;
        }
    QVERIFY(!shown.isEmpty());
    const QModelIndex current = u.List4->currentIndex();
    QVERIFY(current.isValid());
    QVERIFY2(current.data().toString().startsWith(shown + u' '), qPrintable(current.data().toString() + u'|' + shown));
    QCOMPARE(u.List4->selectionModel()->selectedIndexes(), QModelIndexList{current});
    // Both sides show that stock: its Dazhihui stock selected, its records in both lists.
    const QString code = QString::fromStdString(codec::tdxKeyToStockCode(shown.toStdString()));
    QVERIFY(u.List3->currentIndex().isValid());
    QVERIFY2(u.List3->currentIndex().data().toString().startsWith(code + u' '), qPrintable(code));
    QCOMPARE(f.listCount(u.List2), 250);
    QCOMPARE(f.listCount(u.List1), 250);
    // The notice panel has the run's counts.
    QVERIFY2(f.noticeText().contains(QStringLiteral("1=日线指标 股票40只, 更新40只")), qPrintable(f.noticeText()));
}

void TestForm1Window::undoShowsItsProgress() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    t->settings->values.erase(std::string(settings::kBackupCountKey));   // backups on
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    auto* undo = f.findChild<app::UndoFromWindow*>();
    QVERIFY(undo);
    QStringList texts;
    int highest = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &f, [&] {
        if (!f.undoing() || !u.ProgressBar1->isVisible())
            return;
        if (texts.isEmpty() || texts.back() != u.ProgressBar1->text())
            texts.push_back(u.ProgressBar1->text());
        highest = std::max(highest, u.ProgressBar1->value());
        QCOMPARE(u.ProgressBar1->max(), 40);
    });
    watch.start(0);
    QSignalSpy finished(&f, &app::Form1::undoFinished);
    undo->startUndo();
    QVERIFY(finished.count() > 0 || finished.wait(10000));
    watch.stop();
    QVERIFY2(!texts.isEmpty(), "no progress shown");
    QVERIFY2(texts.front().startsWith(QStringLiteral("撤销转换: ")), qPrintable(texts.front()));
    QVERIFY(texts.back().endsWith(QStringLiteral("/40 个文件")));
    QVERIFY(!u.ProgressBar1->isVisible());
    // The line that says it is done is in view.
    QVERIFY(messages(f).front().startsWith(QStringLiteral(" 已撤销转换 ")));
    QVERIFY(rowInView(u.任务完成度, 0));
}

void TestForm1Window::noticePanelShowsTheWindowsOwnText() {
    // No notice server: never a blank box.
    auto t = startForm(QString(), QString());
    QVERIFY(!t->form->noticeText().trimmed().isEmpty());
    QVERIFY(t->form->noticeText().contains(QStringLiteral("开始转")));
    // Nothing of the maker's set: the title bar shows no empty lines and no dead badge.
    for (const char* name : {"Label2", "Label3", "Image1"})
        QVERIFY2(t->form->controls().BForm1->findChild<QWidget*>(QString::fromLatin1(name))->isHidden(), name);
}

void TestForm1Window::notWrittenBoxNamesTheStocks() {
    struct Case {
        int failed;
        QString names;
    };
    for (const Case& c : {Case{2, QStringLiteral("未写入: SH600001、SH600002\n")},
                          Case{7, QStringLiteral("未写入: SH600001、SH600002、SH600003、SH600004、SH600005 等7只\n")}}) {
        convert::RunResult r;
        r.stocks.push_back({"1_600000", "SH600000", 3, true, false});
        for (int i = 1; i <= c.failed; ++i)
            r.stocks.push_back({"1_60000" + std::to_string(i), "SH60000" + std::to_string(i), 2, false, true});
        const QString text = app::notWrittenMessage(r);
        QVERIFY2(text.startsWith(QStringLiteral("有 %1 只股票的数据未能写入").arg(c.failed)), qPrintable(text));
        QVERIFY2(text.contains(c.names), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("SH600000")));
    }
}

void TestForm1Window::boxesBreakLinesOnlyBetweenWords() {
    const QString text = QStringLiteral("有 3 只股票的数据未能写入（文件被其他程序占用、只读、是链接或管道、过大，或写入出错），原文件保持原样，"
                                        "下次转换时会再试。");
    const QString joined = app::keepWordsWhole(text);
    QCOMPARE(QString(joined).remove(QChar(0x2060)), text);
    // A path keeps its breaks at its separators.
    const QString path = app::keepWordsWhole(QStringLiteral("D:\\dzh365\\日线指标\\SH600000.Dat"));
    QVERIFY(!path.contains(QStringLiteral("\\") + QChar(0x2060)));
    QVERIFY(!path.contains(QChar(0x2060) + QStringLiteral("\\")));
    QVERIFY(path.contains(QStringLiteral("日") + QChar(0x2060) + QStringLiteral("线")));
    // At any width a line ends only at a blank or after punctuation, never inside 原样.
    QFont font;
    font.setPixelSize(12);
    for (int width = 60; width <= 400; width += 7) {
        QTextLayout layout(joined, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
        }
        layout.endLayout();
        for (int i = 0; i + 1 < layout.lineCount(); ++i) {
            const int end = layout.lineAt(i).textStart() + layout.lineAt(i).textLength();
            QString before = joined.left(end);
            while (before.endsWith(QChar(0x2060)) || before.endsWith(u' '))
                before.chop(1);
            const QChar last = before.back();
            QVERIFY2(QStringLiteral("，。、）").contains(last) || joined.at(end - 1) == u' ' ||
                         QStringLiteral("（“").contains(joined.at(end)),
                     qPrintable(QStringLiteral("%1: %2|").arg(width).arg(before)));
        }
    }
}

void TestForm1Window::pickedFolderSpelledAsTheSystemDoes() {
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("New_Tdx/T0002")));
    const QString real = root.path() + QStringLiteral("/New_Tdx/T0002");
    const QString lowered = root.path() + QStringLiteral("/new_tdx/t0002");
    for (auto native : {false, true}) {
        auto n = [native](const QString& p) { return native ? QDir::toNativeSeparators(p) : p; };
        QCOMPARE(app::systemSpelling(n(lowered)), n(real));
        QCOMPARE(app::systemSpelling(n(real)), n(real));
        // A part that is not there is kept as given; the parts before it are spelled.
        QCOMPARE(app::systemSpelling(n(lowered + QStringLiteral("/gone"))), n(real + QStringLiteral("/gone")));
    }
    // In the window: the box gets the spelled folder.
    auto t = startForm(QString(), QString());
    const auto& u = t->form->controls();
    t->gatherer->windows = {{2, true, "通达信金融终端V7.39", "TdxW_MainFrame_Class", "E:\\new tdx\\TdxW.exe"}};
    t->gatherer->hostFolders = {{"e:\\new tdx", lowered.toStdString()}};
    QTest::mouseClick(u.Command5, Qt::LeftButton);
    QListWidget* list5 = u.Picture1->list5();
    QCOMPARE(list5->count(), 1);
    QTest::mouseClick(list5->viewport(), Qt::LeftButton, {}, list5->visualItemRect(list5->item(0)).center());
    QCOMPARE(u.通达信目录->text(), real);
}

QTEST_MAIN(TestForm1Window)
#include "test_form1_window.moc"
