// The window used as a user would: start-up on sample installations, clicks in the lists, both
// kinds of conversion started with 开始转, the message boxes, closing during a run and a folder
// typed key by key.
#include <QComboBox>
#include <QDir>
#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX   // std::max below
#endif
#include <windows.h>
#else
#include <time.h>
#endif

#include "AppTestSupport.h"
#include "app/LogTime.h"
#include "app/WindowProgressBar.h"
#include "app/WinePlatform.h"
#include "chrome/BForm.h"
#include "picker/PickerPanel.h"
#include "settings/settings.h"
#include "codec/values.h"
#include "test_support.h"

using namespace apptest;

namespace {

const QString kTdxFail = QStringLiteral(" 通达信目录设置错误，或未创建数据号。");
const QString kDzhFail = QStringLiteral(" 读取大智慧数据名失败,未正确设置大智慧目录或自定义数据");
const QString kTdxDone = QStringLiteral(" 读取通达信数据名完成");
const QString kDzhDone = QStringLiteral(" 读取大智慧数据名完成");
const QString kRunDone = QStringLiteral(" 转换数据完成");

QString dateDigits(int record) { return QString::number(sample::recordDate(record)); }
QString dateText(int record) {
    const unsigned d = sample::recordDate(record);
    return QStringLiteral("%1-%2-%3")
        .arg(d / 10000)
        .arg(d / 100 % 100, 2, 10, QLatin1Char('0'))
        .arg(d % 100, 2, 10, QLatin1Char('0'));
}
QString valueText(int stock, int record) { return q(codec::FormatValueText(sample::recordValue(stock, record))); }

// Runs `during` once, from inside the conversion, as soon as the window says it is running.
void whileRunning(app::Form1& form, std::function<void()> during) {
    auto* timer = new QTimer(&form);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, &form, [&form, timer, during] {
        if (!form.running())
            return;
        timer->stop();
        timer->deleteLater();
        during();
    });
    timer->start();
}

std::uintmax_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(std::filesystem::path(std::u8string(
                                                  reinterpret_cast<const char8_t*>(path.data()), path.size())),
                                              ec);
    return ec ? 0 : n;
}

}  // namespace

class TestForm1Flows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUpWithoutSettings();
    void startUpLogAndLists();
    void startUpChangesNeitherStoreNorRead();
    void clicksShowRecordsAndMatchTheStock();
    void sequenceRunByClickingStart();
    void controlsLockedDuringRun();
    void controlsBackAfterFailedRun_data();
    void controlsBackAfterFailedRun();
    void stringRunByClickingStart();
    void kindMismatch_data();
    void kindMismatch();
    void emptyDataNameLists();
    void closingDuringRunStopsBeforeNextStock_data();
    void closingDuringRunStopsBeforeNextStock();
    void timersFireDuringRun();
    void folderTypedKeyByKey();
    void dataNameChosenByUser();
    void folderPickedFromRunningProgram();
};

void TestForm1Flows::startUpWithoutSettings() {
    auto t = startForm(QString(), QString());
    // Folders never set are not read: no error line before the user has done anything.
    QCOMPARE(messages(*t->form), QStringList());
    QVERIFY(t->settings->writes.empty());
    QVERIFY(!t->form->controls().Command4->isEnabled());
    // A folder that is wrong is said so.
    t->form->controls().大智慧根目录->setText(QDir::tempPath() + QStringLiteral("/no such folder"));
    QCOMPARE(messages(*t->form), QStringList{kDzhFail});
    // The log line is the time of day in the user's long time format (14:03:27, or 2:03:27 PM in
    // an English locale), then the message.
    const QString line = t->form->logLines().front();
    const qsizetype at = line.indexOf(QStringLiteral(" 读取大智慧"));
    QVERIFY2(at > 0, qPrintable(line));
    QVERIFY2(QLocale::system().toTime(line.left(at), app::logTimeFormat(QLocale::system())).isValid(),
             qPrintable(line));
}

void TestForm1Flows::startUpLogAndLists() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    const auto& u = t->form->controls();
    QCOMPARE(messages(*t->form), (QStringList{kDzhDone, QStringLiteral(" 完成大智慧数据读取序列“日线指标”"),
                                              QStringLiteral(" 开始大智慧数据读取序列“日线指标”"), kTdxDone,
                                              QStringLiteral(" 完成通达信读取序列“日线指标”数据"),
                                              QStringLiteral(" 开始通达信读取序列“日线指标”数据")}));
    QCOMPARE(u.通达信目录->text(), inst->tdx);
    QCOMPARE(u.大智慧根目录->text(), inst->dzh);
    QCOMPARE(u.数据名->count(), 2);
    QCOMPARE(u.数据名->itemText(0), QStringLiteral("日线指标"));
    QCOMPARE(u.数据名->itemText(1), QStringLiteral("题材"));
    QCOMPARE(u.数据名->currentIndex(), 0);
    QCOMPARE(u.数据号->text(), QStringLiteral("1"));
    QCOMPARE(u.Label5->text(), QStringLiteral("序列"));
    const QStringList list4 = items(*t->form, u.List4);
    QCOMPARE(list4.size(), 40);
    QCOMPARE(list4.front(), QStringLiteral("1_600019 共250条"));
    QCOMPARE(list4.back(), QStringLiteral("0_000001 共250条"));
    QCOMPARE(u.Frame2->title(), QStringLiteral("通达信数据(40)"));

    QCOMPARE(u.大智慧数据名->count(), 1);
    QCOMPARE(u.大智慧数据名->currentText(), QStringLiteral("日线指标"));
    QCOMPARE(u.大智慧描述->text(), QStringLiteral("序列"));
    const QStringList list3 = items(*t->form, u.List3);
    QCOMPARE(list3.size(), 20);   // every second stock has Dazhihui data already
    QCOMPARE(list3.front(), QStringLiteral("SH600019 共200条"));
    QCOMPARE(u.Frame1->title(), QStringLiteral("大智慧数据(20)"));
    QCOMPARE(t->form->listCount(u.List1), 0);

    QVERIFY(u.Command4->isEnabled());
    QVERIFY(!u.ProgressBar1->isVisible());
    QVERIFY(!u.ProgressBar2->isVisible());
    QVERIFY(t->settings->writes.empty());
}

void TestForm1Flows::startUpChangesNeitherStoreNorRead() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh, /*waitFirstRead=*/false);
    // The boxes were filled, but only the timer's first read reads.
    QVERIFY(t->form->formLoaded());
    QVERIFY(t->form->logLines().isEmpty());
    QCOMPARE(t->form->listCount(t->form->controls().List4), 0);
    QVERIFY(waitForFirstRead(*t->form));
    QVERIFY(t->settings->writes.empty());
    QCOMPARE(countMessages(*t->form, kTdxDone), 1);
}

void TestForm1Flows::clicksShowRecordsAndMatchTheStock() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    // List4 shows the files in descending order: 1_600019 … 1_600000, 0_000020 … 0_000001.
    const int row600000 = 19;
    QCOMPARE(f.listItem(u.List4, row600000), QStringLiteral("1_600000 共250条"));
    clickRow(u.List4, row600000);
    QStringList list2 = items(f, u.List2);
    QCOMPARE(list2.size(), 250);
    QCOMPARE(list2.front(), QStringLiteral("1_600000\t") + dateDigits(249) + u'\t' + valueText(0, 249));
    QCOMPARE(list2.back(), QStringLiteral("1_600000\t") + dateDigits(0) + u'\t' + valueText(0, 0));
    // The same stock is selected on the Dazhihui side and its records shown.
    QCOMPARE(u.List3->currentIndex().row(), 19);
    QCOMPARE(f.listItem(u.List3, 19), QStringLiteral("SH600000 共200条"));
    QVERIFY(u.List3->selectionModel()->isRowSelected(19, {}));
    const QStringList list1 = items(f, u.List1);
    QCOMPARE(list1.size(), 200);
    QCOMPARE(list1.front(), QStringLiteral("SH600000\t") + dateText(199) + u'\t' + valueText(0, 199));
    QCOMPARE(q(f.engine().currentKey()), QStringLiteral("SH600000"));

    // A stock without Dazhihui data leaves the Dazhihui side alone.
    clickRow(u.List4, 39);
    QCOMPARE(f.listItem(u.List2, 0).left(9), QStringLiteral("0_000001\t"));
    QCOMPARE(q(f.engine().currentKey()), QStringLiteral("0_000001"));
    QCOMPARE(u.List3->currentIndex().row(), 19);
    QCOMPARE(items(f, u.List1), list1);

    // The arrow keys move through the stocks like clicks.
    u.List4->setFocus();
    QTest::keyClick(u.List4, Qt::Key_Up);
    QCOMPARE(u.List4->currentIndex().row(), 38);
    QCOMPARE(f.listItem(u.List2, 0).left(9), QStringLiteral("0_000002\t"));

    // Clicking a record makes it the current stock and record text.
    clickRow(u.List2, 0);
    QCOMPARE(q(f.engine().currentKey()), QStringLiteral("0_000002"));
    QCOMPARE(q(f.engine().text31()), dateDigits(249) + u',' + valueText(3, 249));

    // Clicking the current row again reads it again (once).
    clickRow(u.List3, 0);
    QCOMPARE(f.listItem(u.List1, 0).left(9), QStringLiteral("SH600019\t"));
    QCOMPARE(q(f.engine().currentKey()), QStringLiteral("SH600019"));
    clickRow(u.List4, 38);
    QCOMPARE(q(f.engine().currentKey()), QStringLiteral("0_000002"));
    clickRow(u.List4, 38);
    QCOMPARE(f.listItem(u.List2, 0).left(9), QStringLiteral("0_000002\t"));
}

void TestForm1Flows::sequenceRunByClickingStart() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    t->settings->values.erase(std::string(settings::kBackupCountKey));   // as a user has it: 5 kept
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    // Where the replaced files are kept comes after the run's last line.
    const QString kept = QStringLiteral(" 原文件已备份到: ") + inst->dzh + QDir::separator() + QStringLiteral("tdx2dzh-backup");
    QVERIFY2(messages(f).front().startsWith(kept), qPrintable(messages(f).front()));
    QCOMPARE(messages(f).at(1), kRunDone);
    QVERIFY(QDir(messages(f).front().mid(QStringLiteral(" 原文件已备份到: ").size())).exists());
    QCOMPARE(countStartingWith(f, QStringLiteral(" 更新数据:")), 40);
    QCOMPARE(countMessages(f, QStringLiteral(" 更新数据:1_600000")), 1);
    QCOMPARE(countMessages(f, QStringLiteral(" 更新数据:0_000001")), 1);
    // A stock that had 200 of its records gets the other 50; one that had none gets all 250.
    QCOMPARE(fileSize(inst->dzhSequenceFile("SH600000")), 250u * 8);
    QCOMPARE(fileSize(inst->dzhSequenceFile("SZ000001")), 250u * 8);
    QVERIFY(!u.ProgressBar1->isVisible());
    QVERIFY(u.Command4->isEnabled());
    QVERIFY(u.通达信目录->isEnabled());
    // After the run the lists show the last stock handled.
    QCOMPARE(f.listItem(u.List2, 0).left(9), QStringLiteral("0_000001\t"));
    QCOMPARE(t->form->listCount(u.List1), 250);

    // A second run finds nothing new and writes nothing.
    const std::string before = readBytes(inst->dzhSequenceFile("SH600000"));
    const qsizetype lines = f.logLines().size();
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QCOMPARE(f.logLines().size(), lines + 41);
    QCOMPARE(messages(f).front(), kRunDone);
    QCOMPARE(messages(f).at(1), QStringLiteral(" SZ000001 数据无更新"));
    QCOMPARE(countMessages(f, QStringLiteral(" SH600000 数据无更新")), 1);
    QCOMPARE(readBytes(inst->dzhSequenceFile("SH600000")), before);
    QVERIFY(t->messages.texts.isEmpty());
}

void TestForm1Flows::controlsLockedDuringRun() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh, true, /*refreshIntervalMs=*/0);
    auto& f = *t->form;
    const auto& u = f.controls();
    const QList<QWidget*> locked{u.Command4, u.通达信目录, u.大智慧根目录, u.数据名, u.大智慧数据名, u.Command5, u.Command6};
    QList<bool> enabledDuring;
    bool progressShown = false, pickerShown = true;
    QString barText;
    QTest::mouseClick(u.Command5, Qt::LeftButton);   // the picker open when the run starts
    QVERIFY(u.Picture1->isVisible());
    whileRunning(f, [&] {
        for (QWidget* w : locked)
            enabledDuring.push_back(w->isEnabled());
        progressShown = u.ProgressBar1->isVisible();
        pickerShown = u.Picture1->isVisible();
        barText = u.ProgressBar1->text();
        // Typing into a locked box changes nothing, nor does a folder the picker gives.
        QTest::keyClicks(u.通达信目录, QStringLiteral("x"));
        emit u.Picture1->folderChosen(locator::Target::Dazhihui, QStringLiteral("/elsewhere"));
    });
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QCOMPARE(enabledDuring, QList<bool>(locked.size(), false));
    QVERIFY(progressShown);
    QVERIFY(!pickerShown);
    QCOMPARE(u.大智慧根目录->text(), inst->dzh);
    QVERIFY2(barText.startsWith(QStringLiteral("更新:")) && barText.endsWith(QStringLiteral("/40)")), qPrintable(barText));
    for (QWidget* w : locked)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    QCOMPARE(u.通达信目录->text(), inst->tdx);
    QVERIFY(t->settings->writes.empty());
    QCOMPARE(messages(f).front(), kRunDone);
}

void TestForm1Flows::stringRunByClickingStart() {
    auto inst = makeInstallation(Layout::Sample);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    chooseItem(u.数据名, findItem(u.数据名, QStringLiteral("题材")));
    QCOMPARE(u.数据号->text(), QStringLiteral("3"));
    QCOMPARE(u.Label5->text(), QStringLiteral("字符串"));
    QCOMPARE(f.listCount(u.List2), 40);
    QCOMPARE(f.listItem(u.List2, 0), QStringLiteral("SZ000020\t银行\t4"));   // the last line first
    QCOMPARE(u.大智慧数据名->currentText(), QStringLiteral("题材"));
    QCOMPARE(u.大智慧描述->text(), QStringLiteral("字符串"));
    QCOMPARE(items(f, u.List1), (QStringList{QStringLiteral("SH600000\t旧题材,0"), QStringLiteral("SZ000001\t旧题材,1"),
                                            QStringLiteral("SH688001\t科创板,2")}));

    const qsizetype lines = f.logLines().size();
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    // The run's line, then its counts as a sync gives them for a string pair.
    QCOMPARE(f.logLines().size(), lines + 2);
    QCOMPARE(messages(f).mid(0, 2), (QStringList{QStringLiteral(" 字符串数据新增38条, 覆盖2条, 已写入"),
                                                 QStringLiteral(" 写入字符串数据完成")}));
    const std::string file = readBytes(inst->dzhStringFile());
    QCOMPARE(file.size(), std::size_t{41} * 256);   // 38 new stocks and the three it had
    QCOMPARE(file.substr(0, 8), std::string("SH600001"));   // new stocks first, in line order
    QCOMPARE(f.listCount(u.List1), 41);
    QVERIFY(items(f, u.List1).contains(QStringLiteral("SH600000\t人工智能,0")));
    QVERIFY(items(f, u.List1).contains(QStringLiteral("SH688001\t科创板,2")));
    QVERIFY(t->messages.texts.isEmpty());
}

void TestForm1Flows::controlsBackAfterFailedRun_data() {
    using Op = testing_support::FaultyFileSystem::Op;
    QTest::addColumn<bool>("sequence");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("pathPart");
    QTest::addColumn<QString>("logged");
    // The second stock of the list cannot be read: the run ends there, on an error.
    QTest::newRow("sequence, a Tongdaxin file unreadable")
        << true << int(Op::ReadAll) << QStringLiteral("1_600018.dat") << QStringLiteral(" 读取通达信数据失败，转换中止");
    QTest::newRow("sequence, a Dazhihui file unreadable")
        << true << int(Op::ReadAll) << QStringLiteral("SH600018.Dat") << QStringLiteral(" 读取大智慧数据失败，转换中止");
    QTest::newRow("string, the file cannot be written")
        << false << int(Op::OpenWrite) << QStringLiteral("题材") << QStringLiteral(" 写入字符串数据失败，文件保持原样");
}

void TestForm1Flows::controlsBackAfterFailedRun() {
    QFETCH(bool, sequence);
    QFETCH(int, op);
    QFETCH(QString, pathPart);
    QFETCH(QString, logged);
    auto inst = makeInstallation(sequence ? Layout::SequenceFirst : Layout::Sample);
    testing_support::FaultyFileSystem faulty;
    auto t = startForm(inst->tdx, inst->dzh, true, /*refreshIntervalMs=*/0, &faulty);
    auto& f = *t->form;
    const auto& u = f.controls();
    if (!sequence) {
        chooseItem(u.数据名, findItem(u.数据名, QStringLiteral("题材")));
        chooseItem(u.大智慧数据名, findItem(u.大智慧数据名, QStringLiteral("题材")));
    }
    faulty.failPath(static_cast<testing_support::FaultyFileSystem::Op>(op), pathPart.toStdString());
    const QList<QWidget*> locked{u.Command4, u.通达信目录, u.大智慧根目录, u.数据名, u.大智慧数据名, u.Command5, u.Command6};
    QList<bool> enabledDuring;
    if (sequence)
        whileRunning(f, [&] {
            for (QWidget* w : locked)
                enabledDuring.push_back(w->isEnabled());
        });
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QVERIFY2(messages(f).front().startsWith(logged), qPrintable(messages(f).front()));
    QCOMPARE(countMessages(f, kRunDone), 0);
    if (sequence) {
        QCOMPARE(enabledDuring, QList<bool>(locked.size(), false));
        QCOMPARE(countStartingWith(f, QStringLiteral(" 更新数据:")), 1);
    }
    QVERIFY(!f.running());
    for (QWidget* w : locked)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(t->messages.texts.isEmpty());
}

void TestForm1Flows::kindMismatch_data() {
    QTest::addColumn<QString>("tdxName");
    QTest::addColumn<QString>("dzhName");
    QTest::addColumn<QString>("message");
    QTest::newRow("sequence into string") << QStringLiteral("日线指标") << QStringLiteral("题材")
                                          << QStringLiteral("大智慧的类型也必须为 序列");
    QTest::newRow("string into sequence") << QStringLiteral("题材") << QStringLiteral("日线指标")
                                          << QStringLiteral("大智慧的类型也必须为 字符串");
}

void TestForm1Flows::kindMismatch() {
    QFETCH(QString, tdxName);
    QFETCH(QString, dzhName);
    QFETCH(QString, message);
    auto inst = makeInstallation(Layout::Sample);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    chooseItem(u.数据名, findItem(u.数据名, tdxName));
    chooseItem(u.大智慧数据名, findItem(u.大智慧数据名, dzhName));
    QCOMPARE(u.数据名->currentText(), tdxName);
    QCOMPARE(u.大智慧数据名->currentText(), dzhName);
    const std::string strBefore = readBytes(inst->dzhStringFile());
    const std::string seqBefore = readBytes(inst->dzhSequenceFile("SH600000"));
    const QStringList logBefore = f.logLines();
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QCOMPARE(t->messages.texts, QStringList{message});
    QCOMPARE(t->messages.captions, QStringList{QStringLiteral("洛岑_通达信_转_大智慧_自定义数据")});
    QCOMPARE(f.logLines(), logBefore);
    QCOMPARE(readBytes(inst->dzhStringFile()), strBefore);
    QCOMPARE(readBytes(inst->dzhSequenceFile("SH600000")), seqBefore);
}

void TestForm1Flows::emptyDataNameLists() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    // Both folders emptied: both sides read nothing, and 开始转 stays as the last load left it.
    u.通达信目录->clear();
    u.大智慧根目录->clear();
    QCOMPARE(messages(f).mid(0, 2), (QStringList{kDzhFail, kTdxFail}));
    QCOMPARE(u.数据名->count(), 0);
    QCOMPARE(u.大智慧数据名->count(), 0);
    QVERIFY(u.Command4->isEnabled());
    const QStringList logBefore = f.logLines();
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QCOMPARE(t->messages.texts, (QStringList{QStringLiteral("请先设置通达信路径或通达信自定义数据库"),
                                             QStringLiteral("请先设置大智慧路径或大智慧自定义数据库")}));
    QCOMPARE(f.logLines(), logBefore);

    // Only the Dazhihui side missing: one box.
    t->messages.texts.clear();
    u.通达信目录->setText(inst->tdx);
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QCOMPARE(t->messages.texts, QStringList{QStringLiteral("请先设置大智慧路径或大智慧自定义数据库")});
}

void TestForm1Flows::closingDuringRunStopsBeforeNextStock_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("the window closed") << 0;
    QTest::newRow("the title bar's close button") << 1;
    QTest::newRow("a close from the system") << 2;
}

void TestForm1Flows::closingDuringRunStopsBeforeNextStock() {
    QFETCH(int, how);
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(inst->tdx, inst->dzh, true, /*refreshIntervalMs=*/0);
    auto& f = *t->form;
    const auto& u = f.controls();
    whileRunning(f, [&] {
        if (how == 0)
            f.close();
        else if (how == 1)
            emit u.BForm1->CloseClick();
        else
            f.windowHandle()->close();
    });
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QVERIFY(f.stopRequested());
    QVERIFY(!f.isVisible());
    QCOMPARE(countMessages(f, kRunDone), 0);
    // The stock in hand was finished, the next one never started.
    QCOMPARE(countStartingWith(f, QStringLiteral(" 更新数据:")), 1);
    QCOMPARE(countMessages(f, QStringLiteral(" 更新数据:1_600019")), 1);
    QCOMPARE(fileSize(inst->dzhSequenceFile("SH600018")), 200u * 8);
    QVERIFY(!f.running());
}

namespace {

// The processor time this thread has had. Between two refreshes of the window it is the window's
// own work; the wall clock adds whatever a loaded machine (or Wine's server) kept it waiting.
qint64 threadProcessorMicroseconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& t) {
        return static_cast<qint64>((static_cast<quint64>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10;
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
#endif
}

}  // namespace

void TestForm1Flows::timersFireDuringRun() {
    // A timer posted while a run goes on fires at the window's next refresh (every 40 ms), in
    // every part of the run: each one posts the next until the run ends. Each fires at the first
    // pass of the event loop after its post, within 100 ms of the window thread's processor
    // time and, but under Wine, of the clock. Under Wine every file call of the run is a round
    // trip to a server that all the Wine programs of the test leg share, so the clock there
    // holds their waits as well; it is reported beside the processor time.
    auto inst = makeInstallation(Layout::SequenceFirst, 2000, 1000);
    auto t = startForm(inst->tdx, inst->dzh, true, /*refreshIntervalMs=*/40);
    auto& f = *t->form;
    int passes = 0, passesAtPost = 0, mostPasses = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &f, [&] { ++passes; });
    QElapsedTimer posted;
    qint64 processorAtPost = 0, longestProcessor = 0, longestClock = 0;
    int firedDuringRun = 0;
    std::function<void()> post = [&] {
        posted.start();
        processorAtPost = threadProcessorMicroseconds();
        passesAtPost = passes;
        QTimer::singleShot(0, &f, [&] {
            if (!f.running()) return;
            mostPasses = std::max(mostPasses, passes - passesAtPost);
            longestProcessor = std::max(longestProcessor, (threadProcessorMicroseconds() - processorAtPost) / 1000);
            longestClock = std::max(longestClock, posted.elapsed());
            ++firedDuringRun;
            post();
        });
    };
    whileRunning(f, post);
    QTest::mouseClick(f.controls().Command4, Qt::LeftButton);
    QCOMPARE(messages(f).front(), kRunDone);
    QCOMPARE(countStartingWith(f, QStringLiteral(" 更新数据:")), 2000);
    QVERIFY(firedDuringRun >= 1);
    QCOMPARE(mostPasses, 1);
    const QString waited = QStringLiteral("a timer waited %1 ms of the window thread's processor time, %2 ms on the clock")
                               .arg(longestProcessor)
                               .arg(longestClock);
    QVERIFY2(longestProcessor < 100, qPrintable(waited));
    if (!app::runningUnderWine())
        QVERIFY2(longestClock < 100, qPrintable(waited));
}

void TestForm1Flows::folderTypedKeyByKey() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(QString(), QString());
    auto& f = *t->form;
    const auto& u = f.controls();
    QCOMPARE(messages(f), QStringList());
    u.通达信目录->setFocus();
    QTest::keyClicks(u.通达信目录, inst->tdx);
    // While the keys come, nothing is stored and nothing is read.
    QVERIFY(t->settings->writes.empty());
    QCOMPARE(messages(f), QStringList());
    QElapsedTimer sinceLastKey;
    sinceLastKey.start();
    QTRY_COMPARE(messages(f).value(0), kTdxDone);
    QVERIFY2(sinceLastKey.elapsed() >= app::kFolderPauseMs * 9 / 10, qPrintable(QString::number(sinceLastKey.elapsed())));
    // Once the typing paused: the whole text stored once and the definitions read once.
    QCOMPARE(t->settings->writes,
             (std::vector<std::pair<std::string, std::string>>{{"通达信目录", inst->tdx.toStdString()}}));
    QCOMPARE(countMessages(f, kTdxFail), 0);
    QCOMPARE(f.listCount(u.List4), 40);
    // The Dazhihui side was not read.
    QCOMPARE(countMessages(f, kDzhFail), 0);
    QCOMPARE(countStartingWith(f, QStringLiteral(" 读取大智慧")), 0);

    // The text is stored as it is, blanks and all.
    QTest::keyClick(u.通达信目录, Qt::Key_Space);
    QTRY_COMPARE(q(t->settings->values[std::string(app::kTdxFolderKey)]), inst->tdx + u' ');
    QCOMPARE(messages(f).front(), kTdxFail);

    // A folder typed and 开始转 pressed before the pause: the click reads the typed folder first.
    QTest::keyClick(u.通达信目录, Qt::Key_Backspace);
    QVERIFY(u.Command4->isEnabled());
    QTest::mouseClick(u.Command4, Qt::LeftButton);
    QCOMPARE(q(t->settings->values[std::string(app::kTdxFolderKey)]), inst->tdx);
    QVERIFY(messages(f).contains(kTdxDone));
    QCOMPARE(t->messages.texts, QStringList{QStringLiteral("请先设置大智慧路径或大智慧自定义数据库")});

    // A folder typed and the window closed before the pause: the folder is kept all the same.
    QTest::keyClicks(u.大智慧根目录, inst->dzh);
    f.close();
    QCOMPARE(q(t->settings->values[std::string(app::kDzhFolderKey)]), inst->dzh);
}

void TestForm1Flows::dataNameChosenByUser() {
    auto inst = makeInstallation(Layout::Sample);
    auto t = startForm(inst->tdx, inst->dzh);
    auto& f = *t->form;
    const auto& u = f.controls();
    // A string data set: its number and kind, its texts, no load lines.
    qsizetype before = f.logLines().size();
    chooseItem(u.数据名, findItem(u.数据名, QStringLiteral("题材")));
    QCOMPARE(u.数据名->currentText(), QStringLiteral("题材"));
    QCOMPARE(u.数据号->text(), QStringLiteral("3"));
    QCOMPARE(u.Label5->text(), QStringLiteral("字符串"));
    QCOMPARE(f.listCount(u.List2), 40);
    // No stock list of the sequence data set stays beside the texts.
    QCOMPARE(f.listCount(u.List4), 0);
    QCOMPARE(u.Frame2->title(), QStringLiteral("通达信数据"));
    // The Dazhihui side follows to the string data set of the same name, which logs nothing.
    QCOMPARE(u.大智慧数据名->currentText(), QStringLiteral("题材"));
    QCOMPARE(f.logLines().size(), before);
    // A sequence data set: its stock list, with the two load lines, and the Dazhihui data set
    // of the same name with its two.
    chooseItem(u.数据名, findItem(u.数据名, QStringLiteral("日线指标")));
    QCOMPARE(u.数据号->text(), QStringLiteral("1"));
    QCOMPARE(u.Label5->text(), QStringLiteral("序列"));
    QCOMPARE(f.logLines().size(), before + 4);
    QCOMPARE(messages(f).mid(0, 4), (QStringList{QStringLiteral(" 完成大智慧数据读取序列“日线指标”"),
                                                 QStringLiteral(" 开始大智慧数据读取序列“日线指标”"),
                                                 QStringLiteral(" 完成通达信读取序列“日线指标”数据"),
                                                 QStringLiteral(" 开始通达信读取序列“日线指标”数据")}));
    QCOMPARE(u.大智慧数据名->currentText(), QStringLiteral("日线指标"));
    QCOMPARE(f.listCount(u.List4), 40);
    QCOMPARE(f.listCount(u.List2), 0);
    // Dazhihui: string data sets first, then the sequence ones.
    QCOMPARE(u.大智慧数据名->itemText(0), QStringLiteral("题材"));
    chooseItem(u.大智慧数据名, findItem(u.大智慧数据名, QStringLiteral("空数据")));
    QCOMPARE(u.大智慧描述->text(), QStringLiteral("序列"));
    QCOMPARE(u.Frame1->title(), QStringLiteral("大智慧数据(0)"));
    QCOMPARE(f.listCount(u.List3), 0);
    before = f.logLines().size();
    chooseItem(u.大智慧数据名, findItem(u.大智慧数据名, QStringLiteral("题材")));
    QCOMPARE(u.大智慧描述->text(), QStringLiteral("字符串"));
    QCOMPARE(f.listCount(u.List1), 3);
    QCOMPARE(f.logLines().size(), before);
}

void TestForm1Flows::folderPickedFromRunningProgram() {
    auto inst = makeInstallation(Layout::SequenceFirst);
    auto t = startForm(QString(), QString());
    auto& f = *t->form;
    const auto& u = f.controls();
    t->gatherer->windows = {
        {1, true, "大智慧365 - 行情", "Afx:00400000:b", "D:\\DZH365\\dzh2.exe"},
        {2, true, "通达信金融终端V7.39", "TdxW_MainFrame_Class", "E:\\new tdx\\TdxW.exe"},
    };
    t->gatherer->hostFolders = {{"e:\\new tdx", inst->tdx.toStdString()}, {"d:\\dzh365", inst->dzh.toStdString()}};
    struct Case {
        QPushButton* button;
        QLineEdit* box;
        const char* key;
        QString done;
        QListView* stocks;
        int count;
    };
    for (const Case& c : {Case{u.Command5, u.通达信目录, "通达信目录", kTdxDone, u.List4, 40},
                          Case{u.Command6, u.大智慧根目录, "大智慧目录", kDzhDone, u.List3, 20}}) {
        QTest::mouseClick(c.button, Qt::LeftButton);
        QVERIFY(u.Picture1->isVisible());
        QCOMPARE(u.Picture1->pos(), QPoint(u.Picture1->x(), c.button->y()));   // level with the button
        QListWidget* list5 = u.Picture1->list5();
        QCOMPARE(list5->count(), 1);
        QTest::mouseClick(list5->viewport(), Qt::LeftButton, {}, list5->visualItemRect(list5->item(0)).center());
        QVERIFY(!u.Picture1->isVisible());
        QCOMPARE(c.box->text(), c.button == u.Command5 ? inst->tdx : inst->dzh);
        QCOMPARE(t->settings->writes.back(), (std::pair<std::string, std::string>{c.key, c.box->text().toStdString()}));
        QVERIFY(messages(f).contains(c.done));
        QCOMPARE(f.listCount(c.stocks), c.count);
    }
    QCOMPARE(t->settings->writes.size(), std::size_t{2});

    // Nothing to gather: the picker's reason goes into the log.
    t->gatherer->windows.clear();
    t->gatherer->unavailable = "找不到 wine";
    QTest::mouseClick(u.Command5, Qt::LeftButton);
    QCOMPARE(messages(f).front(), QStringLiteral(" 找不到 wine"));
    QCOMPARE(u.Picture1->list5()->count(), 0);
}

QTEST_MAIN(TestForm1Flows)
#include "test_form1_flows.moc"
