#include "app/SyncPlan.h"

#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

#include "app/AppSettings.h"
#include "app/WindowHost.h"
#include "convert/engine.h"
#include "convert/run.h"
#include "settings/settings.h"
#include "sync/sync_run.h"

namespace app {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The plan of the settings file at `path` (none for an empty path).
syncplan::Plan planAt(const std::string& path) {
    if (path.empty()) return {};
    return syncplan::readPlan(io::systemFileSystem(), path);
}

// The pairs a menu lists: a menu taller than the screen is no use, and Qt builds every item.
constexpr std::size_t kMenuPairs = 20;

// The window as the sync's host: the log and events are the window's (the progress bar follows
// the pairs through PlanProgress).
class SyncHost final : public convert::Host {
public:
    explicit SyncHost(WindowHost& form) : m_form(form) {}
    void appendLog(std::string_view message) override { m_form.appendLog(message); }
    void pumpEvents() override { m_form.pumpEvents(); }
    void waitMilliseconds(int ms) override { m_form.waitMilliseconds(ms); }
    bool stopRequested() override { return m_form.stopRequested(); }
    void showMessage(std::string_view text) override { m_form.appendLog(" " + std::string(text)); }

private:
    WindowHost& m_form;
};

// The pairs' runs on the window's progress bar, as 开始转's run shows on it.
class PlanProgress final : public convert::RunEvents {
public:
    explicit PlanProgress(WindowHost& form) : m_form(form) {}
    void log(std::string_view) override {}  // the sync's host logs every line
    void progressStart(int count) override { show(convert::ProgressState{count, 0, m_bar.text, true}); }
    void stockStarted(const std::string&, std::string_view text) override {
        m_bar.text = std::string(text);
        show(m_bar);
    }
    void progress(int position) override {
        m_bar.value = position;
        show(m_bar);
    }
    void progressDone() override { hide(); }
    void dzhStringsShown(dzh::StringEntryList*) override { hide(); }

private:
    void show(const convert::ProgressState& bar) {
        m_bar = bar;
        m_form.showProgress(m_bar);
    }
    void hide() {
        m_bar.visible = false;
        m_form.showProgress(m_bar);
    }
    WindowHost& m_form;
    convert::ProgressState m_bar;
};

}  // namespace

SyncPlanMenu::SyncPlanMenu(WindowHost& window) : QObject(&window.window()), m_form(window) {
    QPushButton* start = &window.startButton();
    start->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(start, &QWidget::customContextMenuRequested, this, &SyncPlanMenu::showMenu);
}

std::string SyncPlanMenu::settingsPath() const {
    std::string path = m_form.settings().filePath();
    std::error_code ec;
    // Settings kept elsewhere than in a file (a test's memory) have no plan.
    if (!std::filesystem::path(path).is_absolute()) return {};
    return path;
}

std::vector<syncplan::Pair> SyncPlanMenu::plan() const { return planAt(settingsPath()).pairs; }

std::optional<syncplan::Pair> SyncPlanMenu::currentPair() const {
    convert::Engine& e = m_form.engine();
    if (e.tdxSelected() < 0 || e.dzhSelected() < 0) return std::nullopt;
    const std::string name = e.dzhDataName();
    if (name.empty() || name.find('|') != std::string::npos) return std::nullopt;
    return syncplan::Pair{e.tdxNames()[static_cast<std::size_t>(e.tdxSelected())].number, name};
}

bool SyncPlanMenu::addCurrentPair() {
    const auto pair = currentPair();
    const std::string path = settingsPath();
    if (!pair || path.empty()) return false;
    // The same refusal as 开始转's: a pair of different kinds would only ever be skipped.
    convert::Engine& e = m_form.engine();
    const bool tdxString = e.tdxNames()[static_cast<std::size_t>(e.tdxSelected())].isString();
    if (tdxString != e.dzhNames()[static_cast<std::size_t>(e.dzhSelected())].isString) {
        m_form.showMessage(tdxString ? "大智慧的类型也必须为 字符串" : "大智慧的类型也必须为 序列");
        return false;
    }
    if (!syncplan::roomFor(planAt(path), {*pair})) {
        m_form.appendLog(" 同步计划最多" + std::to_string(syncplan::kMaxPlanPairs) + "对, 未加入: " + pair->text());
        return false;
    }
    if (!syncplan::addPair(io::systemFileSystem(), path, *pair)) {
        m_form.appendLog(" 无法把 " + pair->text() + " 写入同步计划: " + path);
        return false;
    }
    m_form.appendLog(" 已加入同步计划: " + pair->text());
    return true;
}

bool SyncPlanMenu::removePair(const syncplan::Pair& pair) {
    const std::string path = settingsPath();
    if (path.empty() || !syncplan::removePair(io::systemFileSystem(), path, pair)) {
        m_form.appendLog(" 无法从同步计划中移除 " + pair.text() + ": " + path);
        return false;
    }
    m_form.appendLog(" 已从同步计划中移除: " + pair.text());
    return true;
}

namespace {
// The lock's events as the window shows them: its lines in the log, its waits handling events.
class WindowLockEvents final : public convert::RunEvents {
public:
    explicit WindowLockEvents(WindowHost& form) : m_form(form) {}
    void log(std::string_view line) override { m_form.appendLog(line); }
    void lockWaiting(int waitMs) override { m_form.appendLog(convert::lockWaitingLine(waitMs)); }
    void wait(int ms) override { m_form.waitMilliseconds(ms); }

private:
    WindowHost& m_form;
};
}  // namespace

int SyncPlanMenu::runPlan() {
    convert::Engine& e = m_form.engine();
    // Nor while an undo goes on: its events are handled while it writes, a click among them.
    if (m_form.running() || m_form.undoing() || !e.startEnabled()) return 1;
    syncplan::SyncOptions options;
    options.tdxFolder = e.tdxFolder();
    options.dzhFolder = e.dzhFolder();
    syncplan::Plan plan = planAt(settingsPath());
    for (const std::string& note : syncplan::planNotes(plan)) m_form.appendLog(" " + note);
    options.pairs = std::move(plan.pairs);
    if (plan.tooLarge) return 1;
    if (options.pairs.empty()) {
        m_form.appendLog(" 同步计划为空: 先用“加入同步计划”加入要同步的一对");
        return 1;
    }
    options.backupCount = settings::parseBackupCount(m_form.settings().readValue(settings::kBackupCountKey));
    // As 开始转: the controls that could change the folders stay disabled until it ends.
    WindowHost::BusyGuard busy(m_form, WindowHost::Busy::Run);
    const qsizetype logBefore = m_form.logLineCount();
    // The sync takes the folder's lock for all its pairs, as every run takes it itself.
    options.takeLock = true;
    options.lockWaitMs = lockWaitMs;
    WindowLockEvents lockEvents(m_form);
    SyncHost host(m_form);
    PlanProgress progress(m_form);
    syncplan::SyncHooks hooks;
    hooks.observer = &progress;
    hooks.lockEvents = &lockEvents;
    const syncplan::SyncResult result = syncplan::runSync(host, options, io::systemFileSystem(), hooks);
    // Held by another run (or no lock file could be made): nothing ran, as before the lock's wait.
    const int status = result.lockStatus != 0 ? 5 : result.exitStatus();
    if (result.lockStatus == 0) {
        m_form.hideProgress();
        busy.markIdle();
        // What the plan wrote is on screen as it is on disk now, as after 开始转.
        m_form.afterRunWrote(status == 0);
        m_form.summariseRun(QStringLiteral("同步计划 %1 对").arg(options.pairs.size()), logBefore);
    }
    busy.end();
    return status;
}

std::unique_ptr<QMenu> SyncPlanMenu::buildMenu() {
    auto menu = std::make_unique<QMenu>(&m_form.window());
    const syncplan::Plan plan = planAt(settingsPath());
    const std::vector<syncplan::Pair>& pairs = plan.pairs;
    const bool idle = !m_form.running() && !m_form.undoing() && m_form.engine().startEnabled();
    QAction* run = menu->addAction(QStringLiteral("运行整个同步计划"), this, [this] { runPlan(); });
    run->setEnabled(idle && !pairs.empty());
    menu->addSeparator();
    const auto current = currentPair();
    QAction* add = menu->addAction(
        current ? QStringLiteral("加入同步计划: ") + qs(current->text()) : QStringLiteral("加入同步计划"), this,
        [this] { addCurrentPair(); });
    const auto inPlan = current && std::find(pairs.begin(), pairs.end(), *current) != pairs.end();
    add->setEnabled(idle && current && !inPlan && !settingsPath().empty() && syncplan::roomFor(plan, {*current}));
    QMenu* remove = menu->addMenu(QStringLiteral("从同步计划移除"));
    remove->setEnabled(idle && !pairs.empty());
    menu->addSeparator();
    if (plan.tooLarge)
        menu->addAction(QStringLiteral("(同步计划多于%1对, 未用)").arg(syncplan::kMaxPlanPairs))->setEnabled(false);
    else if (pairs.empty())
        menu->addAction(QStringLiteral("(同步计划为空)"))->setEnabled(false);
    const std::size_t listed = std::min(pairs.size(), kMenuPairs);
    for (std::size_t i = 0; i < listed; ++i) {
        const syncplan::Pair& p = pairs[i];
        menu->addAction(QStringLiteral("同步: ") + qs(p.text()))->setEnabled(false);
        remove->addAction(qs(p.text()), this, [this, p] { removePair(p); });
    }
    if (listed < pairs.size()) {
        // The rest are in the settings file's [同步计划]; the plan still runs whole.
        const QString more = QStringLiteral("(另有%1对未列出, 共%2对)").arg(pairs.size() - listed).arg(pairs.size());
        menu->addAction(more)->setEnabled(false);
        remove->addAction(more)->setEnabled(false);
    }
    return menu;
}

void SyncPlanMenu::showMenu(const QPoint& at) {
    auto menu = buildMenu();
    menu->exec(m_form.startButton().mapToGlobal(at));
}

}  // namespace app
