// The Dazhihui side after a run, an undo or a change of folder shows what is on disk; undo of
// the newest run from the operation log's menu, and the backup folder opened from the log.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "AppTestSupport.h"
#include "app/SyncPlan.h"
#include "backup/backup.h"
#include "backup/manifest.h"
#include "io/paths.h"
#include "io/save.h"
#include "io/temporaries.h"
#include "settings/settings.h"
#include "sync/lock.h"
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

// Every file of the Dazhihui side's sequence data set, by content.
std::map<std::string, std::string> dataSetFiles(const Installation& inst) {
    std::map<std::string, std::string> out;
    const QString set = inst.dzh + QStringLiteral("/USERDATA/SelfData/日线指标");
    for (const QString& name : QDir(set).entryList(QDir::Files))
        out[name.toStdString()] = readBytes((set + QLatin1Char('/') + name).toStdString());
    return out;
}

// A window on a sequence installation of `stocks` stocks whose run by 开始转 is kept for undo;
// its events are handled at every pump, so a test sees each step of a long undo.
struct RunToUndo {
    std::unique_ptr<Installation> inst;
    std::map<std::string, std::string> beforeRun, afterRun;
    std::unique_ptr<FormUnderTest> t;
    explicit RunToUndo(int stocks = 40)
        : inst(makeInstallation(Layout::SequenceFirst, stocks)), beforeRun(dataSetFiles(*inst)),
          t(startForm(inst->tdx, inst->dzh, true, /*refreshIntervalMs=*/0)) {
        t->settings->values.erase(std::string(settings::kBackupCountKey));
        QTest::mouseClick(t->form->controls().Command4, Qt::LeftButton);
        afterRun = dataSetFiles(*inst);
    }
    [[nodiscard]] app::Form1& form() const { return *t->form; }
    [[nodiscard]] std::size_t keptRuns() const {
        const auto runs = backup::listRuns(io::systemFileSystem(), inst->dzh.toStdString());
        return runs ? runs->size() : 0;
    }
};

// The undo's "k/N" on the progress bar, or -1.
int undoneOnBar(const app::Form1& f) {
    const QString text = f.controls().ProgressBar1->text();
    if (!f.controls().ProgressBar1->isVisible() || !text.startsWith(QStringLiteral("撤销转换: "))) return -1;
    return text.mid(6).section(QLatin1Char('/'), 0, 0).toInt();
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
    void undoNamesEveryDataSetAndWhatIsAsBeforeAlready();
    void aBackupLineOfARunUndoneSaysSo();
    void undoTakesTheFoldersLockItselfAndTheLookNone();
    void aLongUndoKeepsTheWindowGoingAndStartsNothingElse();
    void aCloseDuringTheUndoWaitsForItsEnd();
    void aCloseDuringTheLookAsksNothingAndChangesNothing();
    void aCloseWhileTheUndoWaitsForTheFolderGivesUp();
#ifndef Q_OS_WIN
    void undoOfACraftedManifestBelowALinkedSelfDataTouchesNothingThere();
    void undoOverALinkedBackupFolderSaysSoAndAsksNothing();
#endif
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

// A run of two data sets (as a sync makes one): the question and the log name both; a file
// already as before the run is said to be so, apart from what is deleted.
void TestForm1Undo::undoNamesEveryDataSetAndWhatIsAsBeforeAlready() {
    auto inst = makeInstallation(Layout::Sample, 4, 5);
    const std::string dzh = inst->dzh.toStdString();
    // Spelled as the engine spells them: UTF-8, the folder text, then the platform's separator.
    const std::vector<std::string> files = {io::joinPath(dzh, {"USERDATA", "SelfData", "日线指标", "SH600000.Dat"}),
                                            io::joinPath(dzh, {"USERDATA", "SelfData", "题材.str"})};
    const std::string oldStrings = readBytes(files[1]);
    std::string name;
    {
        backup::RunBackup b(io::systemFileSystem(), dzh, {{"日线指标", false}, {"题材", true}}, 5);
        for (const std::string& path : files) {
            const std::string image = "written by the run " + path;
            QVERIFY(io::saveFileAtomically(io::systemFileSystem(), path, image, [&] { return b.keepOld(path, image); }));
            b.done(path);
        }
        name = std::filesystem::path(b.finish()).filename().string();
    }
    writeBytes(files[1], oldStrings);   // put back by hand since
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    QVERIFY(undoFromMenu(f));
    QCOMPARE(t->questions.size(), 1);
    const QString& asked = t->questions.front();
    for (const QString& part : {QStringLiteral("数据名: 日线指标 (序列)、题材 (字符串)\n"),
                                QStringLiteral("转换替换了 2 个文件，新建了 0 个文件"),
                                QStringLiteral("撤销将从备份放回 1 个文件，删除 0 个新建的文件。\n"),
                                QStringLiteral("另有 1 个文件已与转换之前相同，不必改动。")})
        QVERIFY2(asked.contains(part), qPrintable(asked));
    const QStringList m = messages(f);
    QCOMPARE(m.front(), QStringLiteral(" 已撤销转换 ") + q(name) +
                            QStringLiteral(" (日线指标、题材): 恢复 1 个文件, 删除 0 个新建的文件, 备份已删除"));
    QCOMPARE(m.at(1), QStringLiteral(" 开始撤销转换 ") + q(name) + QStringLiteral(" (日线指标、题材)"));
}

// The log's backup line of a run undone since: the double-click says why there is no folder.
void TestForm1Undo::aBackupLineOfARunUndoneSaysSo() {
    auto inst = makeInstallation(Layout::SequenceFirst, 4, 5);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    t->settings->values.erase(std::string(settings::kBackupCountKey));
    QTest::mouseClick(f.controls().Command4, Qt::LeftButton);
    QVERIFY(backupRow(f) >= 0);
    const QString folder = messages(f).at(backupRow(f)).mid(kBackupLine.size());
    QVERIFY(undoFromMenu(f));
    QVERIFY(!QFileInfo::exists(folder));
    QListView* log = f.controls().任务完成度;
    const QPoint at = log->visualRect(log->model()->index(backupRow(f), 0)).center();
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(log->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(t->openedFolders.isEmpty());
    QCOMPARE(messages(f).front(), QStringLiteral(" 这次转换已撤销, 其备份已随撤销删除: ") + QDir::toNativeSeparators(folder));
}

// Another run holds the Dazhihui folder: the undo, asked and confirmed, waits for it, says so as
// a run says it, and gives up changing nothing; the look took no lock and made no lock file.
void TestForm1Undo::undoTakesTheFoldersLockItselfAndTheLookNone() {
    {
        auto inst = makeInstallation(Layout::SequenceFirst, 4, 5);
        auto t = startForm(inst->tdx, inst->dzh);
        QVERIFY(undoFromMenu(*t->form));
        QVERIFY(t->messages.texts.front().startsWith(QStringLiteral("没有可撤销的转换: ")));
        QVERIFY(!QFileInfo::exists(inst->dzh + QStringLiteral("/tdx2dzh-backup")));
    }
    RunToUndo r;
    app::Form1& f = r.form();
    const std::string dzh = r.inst->dzh.toStdString();
    // A backup made without the lock (as a run of an older version): the look does not make one.
    QVERIFY(QFile::remove(QString::fromStdString(syncplan::RunLock::lockPath(dzh))));
    r.t->answerYes = false;
    QVERIFY(undoFromMenu(f));
    QCOMPARE(r.t->questions.size(), 1);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(syncplan::RunLock::lockPath(dzh))));

    r.t->answerYes = true;
    auto held = syncplan::RunLock::acquire(dzh, 0, {});
    QVERIFY(held.outcome == syncplan::RunLock::Outcome::Acquired);
    app::SyncPlanMenu::lockWaitMs = 200;
    const qsizetype linesBefore = f.logLines().size();
    QVERIFY(undoFromMenu(f));
    app::SyncPlanMenu::lockWaitMs = syncplan::kDefaultLockWaitSeconds * 1000;
    QCOMPARE(r.t->questions.size(), 2);
    const QStringList m = messages(f);
    QCOMPARE(f.logLines().size() - linesBefore, 2);
    QCOMPARE(m.at(1), QStringLiteral(" 另一个转换正在使用这个大智慧目录, 最多等待1秒"));
    QCOMPARE(m.at(0), QStringLiteral(" 另一个转换正在使用这个大智慧目录 (进程 %1), 等待1秒后放弃, 未写入任何文件")
                          .arg(io::currentProcessId()));
    QVERIFY(dataSetFiles(*r.inst) == r.afterRun);
    QCOMPARE(r.keptRuns(), std::size_t{1});
    QVERIFY(!f.controls().ProgressBar1->isVisible());
    QVERIFY(!f.undoing());
    QVERIFY(f.controls().Command4->isEnabled());

    held.lock.reset();
    QVERIFY(undoFromMenu(f));
    QVERIFY2(messages(f).front().startsWith(QStringLiteral(" 已撤销转换 ")), qPrintable(messages(f).front()));
    QVERIFY(dataSetFiles(*r.inst) == r.beforeRun);
}

// A close while the undo waits for another run's folder: it stops waiting (a minute here, longer
// than the test waits for its end), changes nothing, and the window closes.
void TestForm1Undo::aCloseWhileTheUndoWaitsForTheFolderGivesUp() {
    RunToUndo r;
    app::Form1& f = r.form();
    auto held = syncplan::RunLock::acquire(r.inst->dzh.toStdString(), 0, {});
    QVERIFY(held.outcome == syncplan::RunLock::Outcome::Acquired);
    app::SyncPlanMenu::lockWaitMs = 60000;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &f, [&] {
        if (f.undoing() && messages(f).front() == QStringLiteral(" 另一个转换正在使用这个大智慧目录, 最多等待60秒"))
            (void)f.close();
    });
    watch.start(0);
    QElapsedTimer clock;
    clock.start();
    const bool ended = undoFromMenu(f);
    watch.stop();
    app::SyncPlanMenu::lockWaitMs = syncplan::kDefaultLockWaitSeconds * 1000;
    QVERIFY(ended);
    QVERIFY2(clock.elapsed() < 30000, "it gave up instead of waiting its minute");
    QVERIFY(!f.isVisible());
    QVERIFY(messages(f).front().startsWith(QStringLiteral(" 另一个转换正在使用这个大智慧目录 (进程 ")));
    QVERIFY(dataSetFiles(*r.inst) == r.afterRun);
    QCOMPARE(r.keptRuns(), std::size_t{1});
}

// While a long undo goes on its events are handled: the bar counts its files, and a click on
// 开始转, the log's menu and the sync plan's run start nothing beside it.
void TestForm1Undo::aLongUndoKeepsTheWindowGoingAndStartsNothingElse() {
    RunToUndo r(240);
    app::Form1& f = r.form();
    QSet<int> counts;
    bool startedAnother = false, menuOffered = false, planRan = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &f, [&] {
        if (!f.undoing()) return;
        if (const int n = undoneOnBar(f); n >= 0) counts.insert(n);
        emit f.controls().Command4->clicked();   // as a click that got through
        startedAnother = startedAnother || f.running();
        if (QAction* undo = action(openLogMenu(f, -1), "撤销转换")) menuOffered = menuOffered || undo->isEnabled();
        planRan = planRan || f.syncPlan().runPlan() != 1;
    });
    watch.start(0);
    QVERIFY(undoFromMenu(f));
    watch.stop();
    QVERIFY2(messages(f).front().endsWith(QStringLiteral("(日线指标): 恢复 120 个文件, 删除 120 个新建的文件, 备份已删除")),
             qPrintable(messages(f).front()));
    QVERIFY(dataSetFiles(*r.inst) == r.beforeRun);
    // The bar went through the undo, not only its two ends.
    QVERIFY2(std::count_if(counts.begin(), counts.end(), [](int n) { return n > 0 && n < 240; }) >= 10,
             qPrintable(QString::number(counts.size())));
    QVERIFY(!startedAnother);
    QVERIFY(!menuOffered);
    QVERIFY(!planRan);
    QCOMPARE(countStartingWith(f, QStringLiteral(" 同步计划为空")), 0);   // refused before it looked
    QCOMPARE(r.t->questions.size(), 1);
    QVERIFY(!f.controls().ProgressBar1->isVisible());
}

// A close while the undo writes: the window stays until the undo has put every file back and
// removed the backup, then closes.
void TestForm1Undo::aCloseDuringTheUndoWaitsForItsEnd() {
    RunToUndo r(200);
    app::Form1& f = r.form();
    QSignalSpy ended(&f, &app::Form1::undoFinished);
    bool asked = false, closedAtOnce = true, shownToTheEnd = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &f, [&] {
        if (!f.undoing()) return;
        if (!asked && undoneOnBar(f) > 20) {
            asked = true;
            closedAtOnce = f.close();
        } else if (asked) {
            shownToTheEnd = shownToTheEnd && f.isVisible();
        }
    });
    watch.start(0);
    QVERIFY(undoFromMenu(f));
    watch.stop();
    QVERIFY(asked);
    QVERIFY(!closedAtOnce);
    QVERIFY(shownToTheEnd);
    QCOMPARE(ended.count(), 1);
    QVERIFY(!f.isVisible());
    const QStringList m = messages(f);
    QVERIFY2(m.front().endsWith(QStringLiteral("恢复 100 个文件, 删除 100 个新建的文件, 备份已删除")), qPrintable(m.front()));
    QCOMPARE(m.count(QStringLiteral(" 正在撤销转换, 撤销结束后关闭窗口")), 1);
    QVERIFY(dataSetFiles(*r.inst) == r.beforeRun);
    QCOMPARE(r.keptRuns(), std::size_t{0});
}

// A close while the undo only looks: nothing is asked or changed, and the window closes.
void TestForm1Undo::aCloseDuringTheLookAsksNothingAndChangesNothing() {
    RunToUndo r(200);
    app::Form1& f = r.form();
    bool asked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &f, [&] {
        if (f.undoing() && !asked) {
            asked = true;
            (void)f.close();
        }
    });
    watch.start(0);
    QVERIFY(undoFromMenu(f));
    watch.stop();
    QVERIFY(asked);
    QVERIFY(r.t->questions.isEmpty());
    QVERIFY(r.t->messages.texts.isEmpty());
    QVERIFY(!f.isVisible());
    QVERIFY(dataSetFiles(*r.inst) == r.afterRun);
    QCOMPARE(r.keptRuns(), std::size_t{1});
}

#ifndef Q_OS_WIN
namespace {
std::filesystem::path fsPathOf(const QString& path) {
    const QByteArray utf8 = path.toUtf8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                               static_cast<std::size_t>(utf8.size())));
}

// Every file below `dir`, by content (links by their targets).
std::map<std::string, std::string> filesBelow(const QString& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fsPathOf(dir))) {
        const std::string rel = e.path().lexically_relative(fsPathOf(dir)).string();
        out[rel] = e.is_symlink() ? "-> " + std::filesystem::read_symlink(e.path()).string()
                   : e.is_regular_file() ? readBytes(e.path().string())
                                         : std::string("<dir>");
    }
    return out;
}
}  // namespace

// SelfData a link to the user's home, as the README allows a SelfData moved elsewhere, and a
// crafted run that names the files there: the question says they are left alone, and they are.
void TestForm1Undo::undoOfACraftedManifestBelowALinkedSelfDataTouchesNothingThere() {
    auto inst = makeInstallation(Layout::SequenceFirst, 4, 5);
    const QString home = inst->root.filePath(QStringLiteral("home"));
    std::filesystem::create_directories(fsPathOf(home) / ".ssh");
    writeBytes((fsPathOf(home) / ".profile").string(), "the user's own");
    std::filesystem::remove_all(fsPathOf(inst->dzh) / "USERDATA" / "SelfData");
    std::filesystem::create_directory_symlink("../../home", fsPathOf(inst->dzh) / "USERDATA" / "SelfData");
    namespace m = backup::manifest;
    const auto run = fsPathOf(inst->dzh) / "tdx2dzh-backup" / "20250101-000000";
    std::filesystem::create_directories(run / ".ssh");
    writeBytes((run / ".profile").string(), "crafted");
    writeBytes((run / ".ssh" / "authorized_keys").string(), "ssh-rsa CRAFTED");
    const auto entry = [](m::EntryKind kind, const std::string& relative, const std::string& backupRelative,
                          const std::string& written) {
        return m::entryLine({kind, relative, backupRelative, written.size(), backup::contentHash(written)});
    };
    writeBytes((run / std::string(backup::kManifestName)).string(),
               m::headerLine({1, 1700000000, false, 1, "日线指标"}) +
                   entry(m::EntryKind::Replaced, "USERDATA/SelfData/.profile", ".profile", "the user's own") +
                   entry(m::EntryKind::Replaced, "USERDATA/SelfData/.ssh/authorized_keys", ".ssh/authorized_keys",
                         "x") +
                   m::endLine({2, 0}));
    const auto before = filesBelow(home);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    QVERIFY(undoFromMenu(f));
    QCOMPARE(t->questions.size(), 1);
    QVERIFY2(t->questions.front().contains(QStringLiteral("有 2 项不是转换所写的文件，不会跟随也不会改动，备份保留")),
             qPrintable(t->questions.front()));
    QVERIFY(filesBelow(home) == before);
    const QStringList lines = messages(f);
    QVERIFY2(lines.front().endsWith(QStringLiteral("有 2 项不是转换所写的文件, 未改动, 备份保留")), qPrintable(lines.front()));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral(" 未跟随也未改动: 不是转换所写的文件")), qPrintable(lines.at(1)));
}

// A backup folder that is a link: nothing is looked at through it, and there is no run to ask
// about.
void TestForm1Undo::undoOverALinkedBackupFolderSaysSoAndAsksNothing() {
    auto inst = makeInstallation(Layout::SequenceFirst, 4, 5);
    const QString elsewhere = inst->root.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    std::filesystem::create_directory_symlink(fsPathOf(elsewhere), fsPathOf(inst->dzh) / "tdx2dzh-backup");
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    QVERIFY(undoFromMenu(f));
    QVERIFY(t->questions.isEmpty());
    QCOMPARE(t->messages.texts.size(), 1);
    QVERIFY2(t->messages.texts.front().startsWith(QStringLiteral("无法读取备份，未做任何改动: 是链接")),
             qPrintable(t->messages.texts.front()));
    QVERIFY(QDir(elsewhere).isEmpty());
}
#endif

QTEST_MAIN(TestForm1Undo)
#include "test_form1_undo.moc"
