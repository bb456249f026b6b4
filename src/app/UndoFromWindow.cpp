#include "app/UndoFromWindow.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>

#include "app/SyncPlan.h"
#include "convert/engine.h"

namespace app {

// The file system of an undo, counting the files it puts back or removes in the data sets (not
// its own steps in the backup folder), so the window can show how far it is.
class CountingFileSystem final : public io::FileSystem {
public:
    CountingFileSystem(io::FileSystem& inner, std::string backupRoot)
        : m_inner(inner), m_backupRoot(std::move(backupRoot)) {}
    [[nodiscard]] std::size_t done() const { return m_done.load(std::memory_order_relaxed); }

    std::expected<std::vector<io::DirEntry>, io::Error> list(const std::string& dir) override { return m_inner.list(dir); }
    std::expected<std::vector<std::string>, io::Error> listNames(const std::string& dir) override {
        return m_inner.listNames(dir);
    }
    std::expected<io::FileStatus, io::Error> stat(const std::string& path) override { return m_inner.stat(path); }
    std::expected<std::string, io::Error> readAll(const std::string& path) override { return m_inner.readAll(path); }
    std::expected<std::string, io::Error> readAllAtMost(const std::string& path, std::uint64_t maxBytes) override {
        return m_inner.readAllAtMost(path, maxBytes);
    }
    std::expected<std::unique_ptr<io::WriteFile>, io::Error> openWrite(const std::string& path, bool exclusive) override {
        return m_inner.openWrite(path, exclusive);
    }
    std::expected<void, io::Error> rename(const std::string& from, const std::string& to) override {
        auto r = m_inner.rename(from, to);
        count(r.has_value(), to);
        return r;
    }
    std::expected<void, io::Error> remove(const std::string& path) override {
        auto r = m_inner.remove(path);
        count(r.has_value(), path);
        return r;
    }
    std::expected<void, io::Error> keepPermissions(const std::string& existing, const std::string& replacement) override {
        return m_inner.keepPermissions(existing, replacement);
    }
    std::expected<void, io::Error> link(const std::string& existing, const std::string& newName) override {
        return m_inner.link(existing, newName);
    }
    std::expected<void, io::Error> makeDirectory(const std::string& path) override { return m_inner.makeDirectory(path); }
    std::expected<void, io::Error> removeDirectory(const std::string& path) override {
        return m_inner.removeDirectory(path);
    }
    bool caseSensitive() const override { return m_inner.caseSensitive(); }

private:
    void count(bool ok, const std::string& path) {
        if (ok && path.compare(0, m_backupRoot.size(), m_backupRoot) != 0) m_done.fetch_add(1, std::memory_order_relaxed);
    }
    io::FileSystem& m_inner;
    std::string m_backupRoot;
    std::atomic<std::size_t> m_done{0};
};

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

UndoFromWindow::UndoFromWindow(WindowHost& window) : QObject(&window.window()), m_form(window) {
    QListView* log = &window.logView();
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(log, &QWidget::customContextMenuRequested, this, &UndoFromWindow::showMenu);
    connect(log, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const QString folder = backupFolderOf(index.data().toString());
        if (!folder.isEmpty()) openFolder(folder);
    });
}

UndoFromWindow::~UndoFromWindow() {
    if (m_thread) {
        m_thread->disconnect(this);
        m_thread->wait();
        delete m_thread;
    }
}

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
    QAction* undo = menu->addAction(QStringLiteral("撤销最近一次转换…"), this, &UndoFromWindow::startUndo);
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

void UndoFromWindow::offThread(std::function<void()> work, std::function<void()> then) {
    m_thread = QThread::create(std::move(work));
    connect(m_thread, &QThread::finished, this, [this, then = std::move(then)] {
        m_thread->deleteLater();
        m_thread = nullptr;
        then();
    });
    m_thread->start();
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
    io::FileSystem& fs = m_form.fileSystem();
    offThread(
        [this, &fs] {
            backup::UndoOptions look;
            look.preview = true;
            m_result = backup::undoNewest(fs, m_dzhFolder, look);
        },
        [this] { previewed(); });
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

void UndoFromWindow::previewed() {
    const backup::UndoResult& r = m_result;
    switch (r.end) {
        case End::NothingToUndo:
            message(QStringLiteral("没有可撤销的转换: ") + qs(backup::backupRoot(m_dzhFolder)) +
                    QStringLiteral(" 中没有备份"));
            return finish();
        case End::Damaged:
            message(QStringLiteral("备份 %1 的清单有 %2 行已损坏，未做任何改动。").arg(runText(r.run)).arg(r.damagedLines));
            return finish();
        case End::StillRunning:
            message(QStringLiteral("转换 %1 尚未结束，其程序仍在运行；等它结束后再撤销。").arg(runText(r.run)));
            return finish();
        case End::Failed:
            message(QStringLiteral("无法读取备份: ") +
                    (r.problems.empty() ? QString() : qs(r.problems.front())));
            return finish();
        case End::BackupRefused:   // no run to ask about
            message(QStringLiteral("无法读取备份，未做任何改动: ") +
                    (r.refused.empty() ? QString() : qs(r.refused.front())));
            return finish();
        case End::NotNewest:
        case End::NoSuchRun:
            return finish();   // only with a run's name, which the window never gives
        case End::FinishedEarlier:   // nothing left to ask: the files are back already
        case End::Done:
        case End::ChangedLeft:
        case End::Refused:   // the rest is undone; the question says what stays
            break;
    }
    if (r.end != End::FinishedEarlier) {
        if (!m_form.ask(question())) return finish();
    }
    // One run at a time in a Dazhihui folder: a scheduled run or sync may be writing there.
    m_lock = SyncPlanMenu::takeRunLock(m_form, m_dzhFolder);
    if (!m_lock) return finish();
    if (r.end != End::FinishedEarlier)
        m_form.appendLog((QStringLiteral(" 开始撤销转换 ") + runText(r.run)).toStdString());
    m_counting = std::make_unique<CountingFileSystem>(m_form.fileSystem(), backup::backupRoot(m_dzhFolder));
    m_progressMax = r.restored + r.removed;
    if (!m_progressTimer) {
        m_progressTimer = new QTimer(this);
        m_progressTimer->setInterval(50);
        connect(m_progressTimer, &QTimer::timeout, this, &UndoFromWindow::showProgress);
    }
    showProgress();
    m_progressTimer->start();
    offThread([this, fs = m_counting.get()] { m_result = backup::undoNewest(*fs, m_dzhFolder); }, [this] { undone(); });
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
    }
    finish(r.restored + r.removed > 0 || r.end == End::FinishedEarlier);
}

void UndoFromWindow::showProgress() {
    if (!m_counting) return;
    convert::ProgressState state;
    state.max = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(m_progressMax, 1), INT_MAX));
    state.value = static_cast<int>(std::min<std::size_t>(m_counting->done(), static_cast<std::size_t>(state.max)));
    state.text = QStringLiteral("撤销转换: %1/%2 个文件").arg(state.value).arg(m_progressMax).toStdString();
    state.visible = true;
    m_form.showProgress(state);
}

void UndoFromWindow::finish(bool filesChanged) {
    if (m_progressTimer) m_progressTimer->stop();
    if (m_counting) {
        m_form.hideProgress();
        m_counting.reset();
    }
    m_lock.reset();
    if (m_busy) m_busy->markIdle();
    if (filesChanged) m_form.reloadDzhDataSet();
    m_busy.reset();
    m_form.undoEnded();
}

void UndoFromWindow::message(const QString& text) { m_form.tell(text); }

}  // namespace app
