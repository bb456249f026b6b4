// The Dazhihui side after a run, an undo or a change of folder shows what is on disk; undo of
// the newest run from the operation log's menu, and the backup folder opened from the log.
#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "settings/settings.h"
#include "test_support.h"

using namespace apptest;

namespace {

const QString kRunDone = QStringLiteral(" 转换数据完成");
const QString kBackupLine = QStringLiteral(" 原文件已备份到: ");

std::uintmax_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(
        std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size())), ec);
    return ec ? 0 : n;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size())),
                  std::ios::binary | std::ios::trunc)
        << bytes;
}

// The log's context menu as a right click at a row opens it (-1: below the last line).
QMenu* openLogMenu(app::Form1& f, int row) {
    QListView* log = f.controls().任务完成度;
    const QPoint at = row >= 0 ? log->visualRect(log->model()->index(row, 0)).center()
                               : QPoint(5, log->viewport()->height() - 3);
    emit log->customContextMenuRequested(at);
    const auto menus = log->findChildren<QMenu*>(QStringLiteral("操作日志菜单"));
    return menus.isEmpty() ? nullptr : menus.back();
}

QAction* action(QMenu* menu, const char* name) {
    return menu ? menu->findChild<QAction*>(QString::fromUtf8(name)) : nullptr;
}

// Chooses undo in the log's menu and waits for the undo to end.
bool undoFromMenu(app::Form1& f) {
    QMenu* menu = openLogMenu(f, -1);
    QAction* undo = action(menu, "撤销转换");
    if (!undo || !undo->isEnabled()) return false;
    QSignalSpy finished(&f, &app::Form1::undoFinished);
    undo->trigger();
    menu->close();
    return finished.count() > 0 || finished.wait(10000);
}

int backupRow(const app::Form1& f) {
    const QStringList m = messages(f);
    for (int i = 0; i < m.size(); ++i)
        if (m[i].startsWith(kBackupLine)) return i;
    return -1;
}

}  // namespace

class TestForm1Undo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dazhihuiSideAfterARun();
    void aStringFileThatCouldNotBeWrittenShowsWhatIsOnDisk();
    void dazhihuiSideAfterTheFolderChanges();
    void stocksNotWrittenAreShown();
    void undoShowsAsksAndRunsWithoutFreezing();
    void undoLeavesChangedFilesAndCanBeDeclined();
    void undoWithNothingToUndoAndWhileBusy();
    void backupLineOpensTheBackupFolder();
};

void TestForm1Undo::dazhihuiSideAfterARun() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    QCOMPARE(u.Frame1->title(), QStringLiteral("大智慧数据(20)"));
    QCOMPARE(f.listCount(u.List3), 20);
    QVERIFY(items(f, u.List3).contains(QStringLiteral("SH600000 共200条")));
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    // The run's end stays the log's newest line: the list is read again without lines of its own.
    QCOMPARE(messages(f).front(), kRunDone);
    QCOMPARE(u.Frame1->title(), QStringLiteral("大智慧数据(40)"));
    QCOMPARE(f.listCount(u.List3), 40);
    QVERIFY(items(f, u.List3).contains(QStringLiteral("SH600000 共250条")));
    QVERIFY(items(f, u.List3).contains(QStringLiteral("SZ000001 共250条")));
    // The stock the run handled last stays in view, selected.
    QCOMPARE(f.listCount(u.List1), 250);
    QCOMPARE(f.listItem(u.List1, 0).left(9), QStringLiteral("SZ000001\t"));
    QCOMPARE(u.List3->currentIndex().data().toString(), QStringLiteral("SZ000001 共250条"));
    QVERIFY(u.Command4->isEnabled());
}

void TestForm1Undo::aStringFileThatCouldNotBeWrittenShowsWhatIsOnDisk() {
    auto inst = makeInstallation(Layout::Sample);
    testing_support::FaultyFileSystem faulty;
    auto t = startForm(inst->tdx, inst->dzh, true, 0, &faulty);
    auto& f = *t->form;
    const auto& u = f.controls();
    chooseItem(u.数据名, findItem(u.数据名, QStringLiteral("题材")));
    QCOMPARE(u.大智慧数据名->currentText(), QStringLiteral("题材"));
    QCOMPARE(f.listCount(u.List1), 3);
    faulty.failPath(testing_support::FaultyFileSystem::Op::OpenWrite, "题材");
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QVERIFY(messages(f).front().startsWith(QStringLiteral(" 写入字符串数据失败，文件保持原样")));
    // The 38 merged texts never reached the file, so they are not shown as if they had.
    QCOMPARE(f.listCount(u.List1), 3);
}

void TestForm1Undo::dazhihuiSideAfterTheFolderChanges() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    clickRow(u.List3, 0);
    QVERIFY(f.listCount(u.List1) > 0);
    QTemporaryDir other;
    QVERIFY(QDir(other.path()).mkpath(QStringLiteral("USERDATA/SelfData")));
    u.大智慧根目录->setText(other.path());
    QCOMPARE(u.大智慧数据名->count(), 0);
    QCOMPARE(f.listCount(u.List3), 0);
    QCOMPARE(f.listCount(u.List1), 0);
    QCOMPARE(u.Frame1->title(), QStringLiteral("大智慧数据"));
    // And back: the first installation's data set of the same name as the Tongdaxin one.
    u.大智慧根目录->setText(inst->dzh);
    QCOMPARE(u.大智慧数据名->currentText(), QStringLiteral("日线指标"));
    QCOMPARE(f.listCount(u.List3), 20);
}

void TestForm1Undo::stocksNotWrittenAreShown() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    testing_support::FaultyFileSystem faulty;
    auto t = startForm(inst->tdx, inst->dzh, true, 0, &faulty);
    auto& f = *t->form;
    faulty.failPath(testing_support::FaultyFileSystem::Op::Rename, "SH600002.Dat", io::ErrorCode::DiskFull);
    QTest::mouseClick(f.controls().Command4, Qt::LeftButton);
    QCOMPARE(t->messages.texts.size(), 1);
    QVERIFY2(t->messages.texts.front().startsWith(QStringLiteral("有 1 只股票的数据未能写入")),
             qPrintable(t->messages.texts.front()));
    // The others were written, and the list shows the one that was not as it is on disk.
    QCOMPARE(fileSize(inst->dzhSequenceFile("SH600000")), 250u * 8);
    QVERIFY(items(f, f.controls().List3).contains(QStringLiteral("SH600002 共200条")));
}

void TestForm1Undo::undoShowsAsksAndRunsWithoutFreezing() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    t->settings->values.erase(std::string(settings::kBackupCountKey));   // as a user has it
    const std::string old600000 = readBytes(inst->dzhSequenceFile("SH600000"));
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QCOMPARE(f.listCount(u.List3), 40);

    // While the undo goes on, the window handles its events and the controls are locked.
    bool sawLocked = false;
    int ticks = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &f, [&] {
        ++ticks;
        if (f.undoing()) sawLocked = sawLocked || (!u.Command4->isEnabled() && !u.大智慧根目录->isEnabled());
    });
    watch.start(0);
    QVERIFY(undoFromMenu(f));
    watch.stop();
    QVERIFY(ticks > 0);
    QVERIFY(sawLocked);

    QCOMPARE(t->questions.size(), 1);
    const QString& asked = t->questions.front();
    for (const QString& part : {QStringLiteral("转换时间: "), QStringLiteral("数据名: 日线指标 (序列)"),
                                QStringLiteral("转换替换了 20 个文件，新建了 20 个文件"),
                                QStringLiteral("撤销将从备份放回 20 个文件，删除 20 个新建的文件")})
        QVERIFY2(asked.contains(part), qPrintable(asked));
    QVERIFY2(!asked.contains(QStringLiteral("又被改动")), qPrintable(asked));

    const QStringList m = messages(f);
    QVERIFY2(m.front().startsWith(QStringLiteral(" 已撤销转换 ")), qPrintable(m.front()));
    QVERIFY2(m.front().endsWith(QStringLiteral("(日线指标): 恢复 20 个文件, 删除 20 个新建的文件, 备份已删除")),
             qPrintable(m.front()));
    QVERIFY(m.at(1).startsWith(QStringLiteral(" 开始撤销转换 ")));
    QCOMPARE(readBytes(inst->dzhSequenceFile("SH600000")), old600000);
    QCOMPARE(fileSize(inst->dzhSequenceFile("SZ000001")), 0u);
    // The Dazhihui side shows the data set as it is again, and the window is free.
    QCOMPARE(u.Frame1->title(), QStringLiteral("大智慧数据(20)"));
    QCOMPARE(f.listCount(u.List3), 20);
    QVERIFY(!f.undoing());
    QVERIFY(u.Command4->isEnabled());
    QVERIFY(u.大智慧根目录->isEnabled());
    QVERIFY(t->messages.texts.isEmpty());
}

void TestForm1Undo::undoLeavesChangedFilesAndCanBeDeclined() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    t->settings->values.erase(std::string(settings::kBackupCountKey));
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    const std::string changed = inst->dzhSequenceFile("SH600018");
    writeBytes(changed, std::string(8, '\x01'));   // Dazhihui wrote the file since

    // Declined: asked, nothing done, nothing logged.
    t->answerYes = false;
    const QStringList before = f.logLines();
    const std::string sz = readBytes(inst->dzhSequenceFile("SZ000001"));
    QVERIFY(undoFromMenu(f));
    QCOMPARE(t->questions.size(), 1);
    QVERIFY2(t->questions.front().contains(QStringLiteral("转换之后又被改动的文件: 1 个，保留原样，备份保留")),
             qPrintable(t->questions.front()));
    QVERIFY2(t->questions.front().contains(q(changed)), qPrintable(t->questions.front()));
    QCOMPARE(f.logLines(), before);
    QCOMPARE(readBytes(inst->dzhSequenceFile("SZ000001")), sz);

    // Accepted: the others are put back, the changed one stays, and the backup with it.
    t->answerYes = true;
    QVERIFY(undoFromMenu(f));
    const QStringList m = messages(f);
    QVERIFY2(m.front().startsWith(QStringLiteral(" 已恢复 19 个文件, 删除 20 个新建的文件; 有 1 个文件在转换 ")),
             qPrintable(m.front()));
    QCOMPARE(m.at(1), QStringLiteral(" 转换后已被改动, 未恢复: ") + q(changed));
    QCOMPARE(readBytes(changed), std::string(8, '\x01'));
    QCOMPARE(fileSize(inst->dzhSequenceFile("SH600000")), 200u * 8);
    QVERIFY(QDir(inst->dzh + QStringLiteral("/tdx2dzh-backup")).exists());
}

void TestForm1Undo::undoWithNothingToUndoAndWhileBusy() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh, true, /*refreshIntervalMs=*/0);
    auto& f = *t->form;
    const auto& u = f.controls();
    QVERIFY(undoFromMenu(f));
    QCOMPARE(t->messages.texts.size(), 1);
    QVERIFY2(t->messages.texts.front().startsWith(QStringLiteral("没有可撤销的转换: ")), qPrintable(t->messages.texts.front()));
    QVERIFY(t->questions.isEmpty());

    // During a run the menu's undo is disabled.
    bool disabledDuringRun = false;
    auto* timer = new QTimer(&f);
    QObject::connect(timer, &QTimer::timeout, &f, [&, timer] {
        if (!f.running()) return;
        timer->stop();
        QAction* undo = action(openLogMenu(f, -1), "撤销转换");
        disabledDuringRun = undo && !undo->isEnabled();
    });
    timer->start(0);
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QVERIFY(disabledDuringRun);
    QVERIFY(action(openLogMenu(f, -1), "撤销转换")->isEnabled());
}

void TestForm1Undo::backupLineOpensTheBackupFolder() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    // No backup yet: nothing to open.
    QVERIFY(!action(openLogMenu(f, -1), "打开备份文件夹")->isEnabled());
    t->settings->values.erase(std::string(settings::kBackupCountKey));
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    const int row = backupRow(f);
    QVERIFY(row >= 0);
    const QString folder = messages(f).at(row).mid(kBackupLine.size());

    QListView* log = u.任务完成度;
    const QPoint at = log->visualRect(log->model()->index(row, 0)).center();
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(log->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(t->openedFolders, QStringList{folder});
    // Double-clicking another line opens nothing.
    const QPoint other = log->visualRect(log->model()->index(row + 1, 0)).center();
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, other);
    QTest::mouseDClick(log->viewport(), Qt::LeftButton, {}, other);
    QCOMPARE(t->openedFolders.size(), 1);

    // The menu: the run's folder at its line, the folder of all kept runs elsewhere.
    action(openLogMenu(f, row), "打开备份文件夹")->trigger();
    action(openLogMenu(f, row + 1), "打开备份文件夹")->trigger();
    QCOMPARE(t->openedFolders, (QStringList{folder, folder, inst->dzh + QDir::separator() + QStringLiteral("tdx2dzh-backup")}));
}

QTEST_MAIN(TestForm1Undo)
#include "test_form1_undo.moc"
