#include "app/UndoFromWindow.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QMenu>

#include <algorithm>
#include <climits>

#include "app/SyncPlan.h"
#include "convert/engine.h"
#include "convert/run.h"

namespace app {

namespace {

using End = backup::UndoResult::End;

QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

const QString kBackupLine = QStringLiteral(" 原文件已备份到: ");
constexpr int kChangedShown = 5;   // changed files named in the question; the rest are counted

QString timeText(std::int64_t unix) {
    return QDateTime::fromSecsSinceEpoch(unix).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The run and every data set it wrote into (a sync writes into several).
QString runText(const backup::RunInfo& run) {
    return qs(run.name) + QStringLiteral(" (") + qs(backup::dataSetsText(run, backup::DataSetsText::Names)) +
           QLatin1Char(')');
}

}  // namespace

// The look's and the undo's events in the window: its events go on as during a run (the pump
// rate-limited by the window), the lock's lines go into the log as a run's do.
class UndoFromWindow::Events final : public backup::UndoEvents {
public:
    explicit Events(UndoFromWindow& undo) : m_undo(undo), m_form(undo.m_form) {}
    void lockWaiting(int waitMs) override { m_form.appendLog(convert::lockWaitingLine(waitMs)); }
    void lockRefused(const syncplan::RunLock::Attempt& attempt, const std::string& dzhFolder, int waitMs) override {
        m_form.appendLog(convert::lockRefusedLine(attempt, dzhFolder, waitMs));
    }
    // A window that is to close stops waiting for the folder: nothing is changed yet.
    void wait(int ms) override {
        if (!m_form.stopRequested()) m_form.waitMilliseconds(ms);
    }
    void started() override { m_undo.started(); }
    void filesDone(std::size_t done) override {
        // Some 200 steps on the bar, however many files.
        if (done % std::max<std::size_t>(m_undo.m_progressMax / 200, 1) == 0 || done >= m_undo.m_progressMax)
            m_undo.showProgress(done);
    }
    void pump() override { m_form.pumpEvents(); }

private:
    UndoFromWindow& m_undo;
    WindowHost& m_form;
};

UndoFromWindow::UndoFromWindow(WindowHost& window) : QObject(&window.window()), m_form(window) {
    QListView* log = &window.logView();
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(log, &QWidget::customContextMenuRequested, this, &UndoFromWindow::showMenu);
    connect(log, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const QString folder = backupFolderOf(index.data().toString());
        if (!folder.isEmpty()) openFolder(folder);
    });
}

UndoFromWindow::~UndoFromWindow() = default;

QString UndoFromWindow::backupFolderOf(const QString& logLine) {
    const qsizetype at = logLine.indexOf(kBackupLine);
    return at < 0 ? QString() : logLine.mid(at + kBackupLine.size());
}

QString UndoFromWindow::folderToOpen(int row) const {
    const QStringList lines = m_form.logLines();
    if (row >= 0 && row < lines.size()) {
        const QString folder = backupFolderOf(lines[row]);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    // Elsewhere in the log: the folder that holds the kept runs, when there is one.
    const std::string& dzh = m_form.engine().dzhFolder();
    if (dzh.empty()) return {};
    const QString root = qs(backup::backupRoot(dzh));
    return QFileInfo(root).isDir() ? root : QString();
}

QMenu* UndoFromWindow::makeMenu(int row) {
    auto* menu = new QMenu(&m_form.logView());
    menu->setObjectName(QStringLiteral("操作日志菜单"));
    QAction* undo = menu->addAction(QStringLiteral("撤销最近一次转换…"));
    // Once the menu's own handling of the click has returned: the undo goes on for a while, with
    // the window's events (and the menu's closing) handled meanwhile.
    connect(undo, &QAction::triggered, this, &UndoFromWindow::startUndo, Qt::QueuedConnection);
    undo->setObjectName(QStringLiteral("撤销转换"));
    undo->setEnabled(m_form.idleForUndo());
    const QString folder = folderToOpen(row);
    QAction* open = menu->addAction(QStringLiteral("打开备份文件夹"), this, [this, folder] { openFolder(folder); });
    open->setObjectName(QStringLiteral("打开备份文件夹"));
    open->setEnabled(!folder.isEmpty());
    return menu;
}

void UndoFromWindow::showMenu(const QPoint& pos) {
    QListView* log = &m_form.logView();
    QMenu* menu = makeMenu(log->indexAt(pos).row());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(log->viewport()->mapToGlobal(pos));
}

void UndoFromWindow::openFolder(const QString& folder) {
    if (folder.isEmpty()) return;
    if (!QFileInfo(folder).isDir()) {
        // The log's backup line of a run undone since, or of one removed to keep the count.
        const QString name = QFileInfo(folder).fileName();
        const QStringList lines = m_form.logLines();
        const bool undone = std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.contains(QStringLiteral(" 已撤销转换 ") + name + QStringLiteral(" (")) ||
                   line.contains(QStringLiteral(" 上次对 ") + name + QStringLiteral(" 的撤销已完成"));
        });
        const QString why = undone ? QStringLiteral(" 这次转换已撤销, 其备份已随撤销删除: ")
                                   : QStringLiteral(" 备份文件夹已不存在(转换已撤销, 或超出备份次数而被删除): ");
        m_form.appendLog((why + QDir::toNativeSeparators(folder)).toStdString());
        return;
    }
    if (!m_form.openFolder(folder))
        m_form.appendLog((QStringLiteral(" 无法打开文件夹: ") + QDir::toNativeSeparators(folder)).toStdString());
}

void UndoFromWindow::startUndo() {
    if (m_busy || !m_form.idleForUndo()) return;
    m_dzhFolder = m_form.engine().dzhFolder();
    if (m_dzhFolder.empty()) {
        message(QStringLiteral("请先设置大智慧目录"));
        m_form.undoEnded();
        return;
    }
    m_busy.emplace(m_form, WindowHost::Busy::Undo);
    Events events(*this);
    backup::UndoOptions look;
    look.preview = true;
    m_result = backup::undoNewest(m_form.fileSystem(), m_dzhFolder, look, events);
    if (!previewed()) return finish();
    m_progressMax = m_result.restored + m_result.removed;
    backup::UndoOptions undo;
    // One run at a time in a Dazhihui folder: a scheduled run or sync may be writing there. The
    // undo takes the folder's lock itself and, once it holds it, ends whole whatever the window
    // is asked meanwhile.
    undo.lockWaitMs = SyncPlanMenu::lockWaitMs;
    m_result = backup::undoNewest(m_form.fileSystem(), m_dzhFolder, undo, events);
    undone();
}

QString UndoFromWindow::question() const {
    const backup::UndoResult& r = m_result;
    QString text = QStringLiteral("撤销最近一次转换，把大智慧的数据恢复到转换之前？\n\n");
    text += QStringLiteral("转换时间: ") + timeText(r.run.startedUnix) + QLatin1Char('\n');
    text += QStringLiteral("数据名: ") + qs(backup::dataSetsText(r.run, backup::DataSetsText::NamesAndKinds)) +
            QLatin1Char('\n');
    if (!r.run.finished) text += QStringLiteral("这次转换没有正常结束。\n");
    text += QStringLiteral("转换替换了 %1 个文件，新建了 %2 个文件。\n").arg(r.run.replaced).arg(r.run.created);
    text += QStringLiteral("撤销将从备份放回 %1 个文件，删除 %2 个新建的文件。\n").arg(r.restored).arg(r.removed);
    if (r.unchanged > 0)
        text += QStringLiteral("另有 %1 个文件已与转换之前相同，不必改动。\n").arg(r.unchanged);
    if (!r.refused.empty())
        text += QStringLiteral("\n有 %1 项%2，不会跟随也不会改动，备份保留。\n")
                    .arg(r.refused.size())
                    .arg(qs(backup::refusedText(r)));
    if (!r.changed.empty()) {
        text += QStringLiteral("\n转换之后又被改动的文件: %1 个，保留原样，备份保留:\n").arg(r.changed.size());
        for (std::size_t i = 0; i < r.changed.size() && i < kChangedShown; ++i)
            text += QStringLiteral("  ") + qs(r.changed[i]) + QLatin1Char('\n');
        if (r.changed.size() > kChangedShown)
            text += QStringLiteral("  …… 另有 %1 个\n").arg(r.changed.size() - kChangedShown);
    }
    return text;
}

bool UndoFromWindow::previewed() {
    // Asked to close during the look: nothing is changed yet, and nothing will be.
    if (m_form.stopRequested()) return false;
    const backup::UndoResult& r = m_result;
    switch (r.end) {
        case End::NothingToUndo:
            message(QStringLiteral("没有可撤销的转换: ") + qs(backup::backupRoot(m_dzhFolder)) +
                    QStringLiteral(" 中没有备份"));
            return false;
        case End::Damaged:
            message(QStringLiteral("备份 %1 的清单有 %2 行已损坏，未做任何改动。").arg(runText(r.run)).arg(r.damagedLines));
            return false;
        case End::StillRunning:
            message(QStringLiteral("转换 %1 尚未结束，其程序仍在运行；等它结束后再撤销。").arg(runText(r.run)));
            return false;
        case End::Failed:
            message(QStringLiteral("无法读取备份: ") +
                    (r.problems.empty() ? QString() : qs(r.problems.front())));
            return false;
        case End::BackupRefused:   // no run to ask about
            message(QStringLiteral("无法读取备份，未做任何改动: ") +
                    (r.refused.empty() ? QString() : qs(r.refused.front())));
            return false;
        case End::NotNewest:
        case End::NoSuchRun:
            return false;   // only with a run's name, which the window never gives
        case End::Busy:
            return false;   // only for an undo: the look takes no lock
        case End::FinishedEarlier:   // nothing left to ask: the files are back already
        case End::Done:
        case End::ChangedLeft:
        case End::Refused:   // the rest is undone; the question says what stays
            break;
    }
    // Or while it asked.
    return (r.end == End::FinishedEarlier || m_form.ask(question())) && !m_form.stopRequested();
}

void UndoFromWindow::started() {
    if (m_result.end != End::FinishedEarlier)
        m_form.appendLog((QStringLiteral(" 开始撤销转换 ") + runText(m_result.run)).toStdString());
    showProgress(0);
}

void UndoFromWindow::undone() {
    const backup::UndoResult& r = m_result;
    auto log = [this](const QString& line) { m_form.appendLog(line.toStdString()); };
    for (const std::string& path : r.changed) log(QStringLiteral(" 转换后已被改动, 未恢复: ") + qs(path));
    for (const std::string& problem : r.problems) log(QStringLiteral(" 撤销失败: ") + qs(problem));
    for (const std::string& refused : r.refused) log(QStringLiteral(" 未跟随也未改动: ") + qs(refused));
    const QString counts = QStringLiteral("恢复 %1 个文件, 删除 %2 个新建的文件").arg(r.restored).arg(r.removed);
    switch (r.end) {
        case End::Done:
            log(QStringLiteral(" 已撤销转换 ") + runText(r.run) + QStringLiteral(": ") + counts +
                QStringLiteral(", 备份已删除"));
            break;
        case End::FinishedEarlier:
            log(QStringLiteral(" 上次对 ") + qs(r.run.name) + QStringLiteral(" 的撤销已完成, 其备份已删除"));
            break;
        case End::ChangedLeft:
            log(QStringLiteral(" 已") + counts + QStringLiteral("; 有 %1 个文件在转换 ").arg(r.changed.size()) +
                runText(r.run) + QStringLiteral(" 之后又被改动, 保留原样, 备份保留"));
            break;
        case End::Refused:
            log(QStringLiteral(" 已") + counts + QStringLiteral("; 有 %1 项%2, 未改动, 备份保留")
                                                     .arg(r.refused.size())
                                                     .arg(qs(backup::refusedText(r))));
            break;
        case End::BackupRefused:
            log(QStringLiteral(" 无法读取备份, 未做任何改动"));
            break;
        case End::Failed:
            log(QStringLiteral(" 撤销未完成, 再次撤销即可完成"));
            break;
        case End::NothingToUndo:
            log(QStringLiteral(" 没有可撤销的转换"));
            break;
        case End::Damaged:
        case End::StillRunning:
        case End::NotNewest:
        case End::NoSuchRun:
            log(QStringLiteral(" 未撤销转换 ") + runText(r.run));
            break;
        case End::Busy:   // the lock's line is in the log: nothing was looked at or changed
            break;
    }
    finish(r.restored + r.removed > 0 || r.end == End::FinishedEarlier);
}

void UndoFromWindow::showProgress(std::size_t done) {
    convert::ProgressState state;
    state.max = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(m_progressMax, 1), INT_MAX));
    state.value = static_cast<int>(std::min<std::size_t>(done, static_cast<std::size_t>(state.max)));
    state.text = QStringLiteral("撤销转换: %1/%2 个文件").arg(state.value).arg(m_progressMax).toStdString();
    state.visible = true;
    m_form.showProgress(state);
    m_progressShown = true;
}

void UndoFromWindow::finish(bool filesChanged) {
    if (m_progressShown) {
        m_form.hideProgress();
        m_progressShown = false;
    }
    if (m_busy) m_busy->markIdle();
    // A window that closes once the undo has ended reads nothing again.
    if (filesChanged && !m_form.stopRequested()) m_form.reloadDzhDataSet();
    m_busy.reset();
    m_form.undoEnded();
}

void UndoFromWindow::message(const QString& text) { m_form.tell(text); }

}  // namespace app
