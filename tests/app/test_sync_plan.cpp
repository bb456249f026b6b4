// The sync plan in the window: the context menu of 开始转 adds the pair of the two boxes, runs
// the whole plan as tdx2dzh-cli sync does and removes a pair; every run of the window waits for
// another run in the same Dazhihui folder and gives up with a log line.
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <map>

#include "AppTestSupport.h"
#include "app/SyncPlan.h"
#include "settings/settings.h"
#include "sync/lock.h"
#include "test_support.h"

using namespace apptest;

class TestSyncPlan : public QObject {
    Q_OBJECT
private slots:
    void planFromTheMenuRunsAndIsRemoved();
    void runsOfTheWindowGiveUpWhileAnotherRunHoldsTheFolder();
    void aLongPlanGivesAShortMenuAndAnOversizedOneIsRefused();
};

namespace {

// The plan's window on a small installation, with what the tests look at.
struct PlanWindow : WindowOnFile {
    PlanWindow() : WindowOnFile(makeInstallation(Layout::SequenceFirst, 6, 5)) {}
    // Every file of the Dazhihui data set.
    std::map<std::string, std::string> dzhFiles() const {
        std::map<std::string, std::string> files;
        const auto dir = testing_support::fsPath(inst->dzhSequenceFile("SH600000")).parent_path();
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            const std::u8string utf8 = e.path().u8string();
            const std::string path(utf8.begin(), utf8.end());
            files[path] = testing_support::readFile(path);
        }
        return files;
    }
    QStringList actions(QMenu& menu, bool enabledOnly) const {
        QStringList texts;
        for (QAction* a : menu.actions())
            if (!a->isSeparator() && (!enabledOnly || a->isEnabled())) texts << a->text();
        return texts;
    }
};

}  // namespace

void TestSyncPlan::planFromTheMenuRunsAndIsRemoved() {
    PlanWindow w;
    app::SyncPlanMenu& plan = w.form->syncPlan();
    QCOMPARE(w.form->controls().Command4->contextMenuPolicy(), Qt::CustomContextMenu);
    {
        auto menu = plan.buildMenu();
        QVERIFY(w.actions(*menu, true).contains(QStringLiteral("加入同步计划: 1=日线指标")));
        QVERIFY(!w.actions(*menu, true).contains(QStringLiteral("运行整个同步计划")));
    }
    QVERIFY(plan.addCurrentPair());
    QCOMPARE(plan.plan(), (std::vector<syncplan::Pair>{{1, "日线指标"}}));
    {
        auto menu = plan.buildMenu();
        const QStringList enabled = w.actions(*menu, true);
        QVERIFY(enabled.contains(QStringLiteral("运行整个同步计划")));
        QVERIFY(!enabled.contains(QStringLiteral("加入同步计划: 1=日线指标")));
        QVERIFY(w.actions(*menu, false).contains(QStringLiteral("同步: 1=日线指标")));
    }
    const auto before = w.dzhFiles();
    QCOMPARE(plan.runPlan(), 0);
    QCOMPARE(countStartingWith(*w.form, QStringLiteral(" [1=日线指标] 同步完成: 股票6只, 更新")), 1);
    QVERIFY(countStartingWith(*w.form, QStringLiteral(" [1=日线指标] 更新数据:")) > 0);
    QVERIFY(w.dzhFiles() != before);
    QVERIFY(w.form->engine().startEnabled());

    QVERIFY(plan.removePair({1, "日线指标"}));
    QVERIFY(plan.plan().empty());
    QCOMPARE(plan.runPlan(), 1);
}

void TestSyncPlan::runsOfTheWindowGiveUpWhileAnotherRunHoldsTheFolder() {
    PlanWindow w;
    QVERIFY(w.form->syncPlan().addCurrentPair());
    auto held = syncplan::RunLock::acquire(w.inst->dzh.toStdString(), 0, {});
    QVERIFY(held.outcome == syncplan::RunLock::Outcome::Acquired);
    app::SyncPlanMenu::lockWaitMs = 200;
    const auto before = w.dzhFiles();
    w.form->controls().Command4->click();
    QVERIFY(w.form->lastRunEnd() == convert::RunResult::End::Failed);
    QCOMPARE(w.form->syncPlan().runPlan(), 5);
    QCOMPARE(countStartingWith(*w.form, QStringLiteral(" 另一个转换正在使用这个大智慧目录 (进程 ")), 2);
    QVERIFY(w.dzhFiles() == before);
    QVERIFY(w.form->engine().startEnabled());
    held.lock.reset();
    w.form->controls().Command4->click();
    QVERIFY(w.form->lastRunEnd() == convert::RunResult::End::Completed);
    app::SyncPlanMenu::lockWaitMs = syncplan::kDefaultLockWaitSeconds * 1000;
}

// A plan of 100 pairs lists 20 and says how many more (a plan of 180003 items once froze the
// window); one at the limit takes no more; one beyond it is neither listed nor run.
void TestSyncPlan::aLongPlanGivesAShortMenuAndAnOversizedOneIsRefused() {
    PlanWindow w;
    const std::string ini = settings::settingsFilePath(w.appDir.path().toStdString());
    const auto writePlan = [&](int pairs) {
        std::string names;
        for (int i = 0; i < pairs; ++i) names += (i ? "|" : "") + std::string("数据") + std::to_string(i);
        QVERIFY(settings::writeIniValue(io::systemFileSystem(), ini, syncplan::kPlanSection, "1", names));
    };
    writePlan(100);
    {
        auto menu = w.form->syncPlan().buildMenu();
        const QStringList all = w.actions(*menu, false);
        QCOMPARE(all.filter(QStringLiteral("同步: ")).size(), 20);
        QVERIFY(all.contains(QStringLiteral("(另有80对未列出, 共100对)")));
        QVERIFY(w.actions(*menu, true).contains(QStringLiteral("运行整个同步计划")));
        QMenu* remove = nullptr;
        for (QAction* a : menu->actions())
            if (a->menu()) remove = a->menu();
        QVERIFY(remove);
        QCOMPARE(remove->actions().size(), 21);
    }
    // A plan at its limit takes no pair more: one more would make the whole plan unusable.
    writePlan(static_cast<int>(syncplan::kMaxPlanPairs));
    {
        auto menu = w.form->syncPlan().buildMenu();
        QVERIFY(w.actions(*menu, true).filter(QStringLiteral("加入同步计划")).isEmpty());
        QVERIFY(!w.form->syncPlan().addCurrentPair());
        QCOMPARE(countStartingWith(*w.form, QStringLiteral(" 同步计划最多256对, 未加入: ")), 1);
        QCOMPARE(syncplan::readPlan(io::systemFileSystem(), ini).pairs.size(), syncplan::kMaxPlanPairs);
    }
    writePlan(300);
    auto menu = w.form->syncPlan().buildMenu();
    const QStringList all = w.actions(*menu, false);
    QVERIFY(all.filter(QStringLiteral("同步: ")).isEmpty());
    QVERIFY(all.contains(QStringLiteral("(同步计划多于256对, 未用)")));
    QVERIFY(!w.actions(*menu, true).contains(QStringLiteral("运行整个同步计划")));
    QCOMPARE(w.form->syncPlan().runPlan(), 1);
    QCOMPARE(countStartingWith(*w.form, QStringLiteral(" 同步计划多于256对")), 1);
}

QTEST_MAIN(TestSyncPlan)
#include "test_sync_plan.moc"
