#pragma once
// Undo of the newest conversion from the window, for users who never open a console. The
// operation log's context menu offers it, and opening the backup folder (also a double-click on
// the log's backup line). What the undo would do is looked at first and shown in a question;
// both the look and the undo itself run off the window's thread, through the same core calls
// as `tdx2dzh-cli undo`, and what was done goes into the log.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backup/backup.h"
#include "app/WindowHost.h"
#include "sync/lock.h"

class QMenu;
class QPoint;
class QThread;
class QTimer;

namespace app {

class CountingFileSystem;

class UndoFromWindow : public QObject {
    Q_OBJECT
public:
    explicit UndoFromWindow(WindowHost& window);
    ~UndoFromWindow() override;   // waits for a step under way: it may be writing a file

    [[nodiscard]] bool busy() const { return m_busy.has_value(); }
    // The context menu of the log at a row (-1: below the last line), as it would be shown.
    [[nodiscard]] QMenu* makeMenu(int row);
    // The menu's "撤销最近一次转换…": look, ask, undo.
    void startUndo();
    // The folder named by a log line " 原文件已备份到: <folder>", or empty.
    [[nodiscard]] static QString backupFolderOf(const QString& logLine);
    // The folder the menu's "打开备份文件夹" opens for a row, or empty (the item is disabled).
    [[nodiscard]] QString folderToOpen(int row) const;
    void openFolder(const QString& folder);

private:
    void showMenu(const QPoint& pos);
    void offThread(std::function<void()> work, std::function<void()> then);
    void previewed();
    void undone();
    void finish(bool filesChanged = false);
    [[nodiscard]] QString question() const;
    void message(const QString& text);
    // The progress bar during the undo: files put back or removed so far, of those the look
    // counted.
    void showProgress();

    WindowHost& m_form;
    std::optional<WindowHost::BusyGuard> m_busy;   // the window's, from the look to the end
    QThread* m_thread = nullptr;
    std::string m_dzhFolder;       // the folder the undo works on, fixed when it starts
    backup::UndoResult m_result;   // written by the step off the thread, read when it has ended
    std::unique_ptr<syncplan::RunLock> m_lock;   // the Dazhihui folder's, while the undo writes
    std::unique_ptr<CountingFileSystem> m_counting;   // the undo's file system, counting its steps
    QTimer* m_progressTimer = nullptr;
    std::size_t m_progressMax = 0;
};

}  // namespace app
