#pragma once
// Undo of the newest conversion from the window, for users who never open a console. The
// operation log's context menu offers it, and opening the backup folder (also a double-click on
// the log's backup line). What the undo would do is looked at first and shown in a question;
// both the look and the undo itself run as the window's run does, on its thread with its events
// going on, through the same core call as `tdx2dzh-cli undo`, and what was done goes into the log.
#include <QObject>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>

#include "app/WindowHost.h"
#include "backup/undo.h"

class QMenu;
class QPoint;

namespace app {

class UndoFromWindow : public QObject {
    Q_OBJECT
public:
    explicit UndoFromWindow(WindowHost& window);
    ~UndoFromWindow() override;

    [[nodiscard]] bool busy() const { return m_busy.has_value(); }
    // The context menu of the log at a row (-1: below the last line), as it would be shown.
    [[nodiscard]] QMenu* makeMenu(int row);
    // The menu's "撤销最近一次转换…": look, ask, undo. It returns when the undo has ended; the
    // window's busy guard keeps a second undo or a run from starting meanwhile.
    void startUndo();
    // The folder named by a log line " 原文件已备份到: <folder>", or empty.
    [[nodiscard]] static QString backupFolderOf(const QString& logLine);
    // The folder the menu's "打开备份文件夹" opens for a row, or empty (the item is disabled).
    [[nodiscard]] QString folderToOpen(int row) const;
    void openFolder(const QString& folder);

private:
    class Events;

    void showMenu(const QPoint& pos);
    // After the look: true when the undo is to go on (asked and confirmed, or nothing to ask).
    [[nodiscard]] bool previewed();
    // The undo holds the folder's lock and begins.
    void started();
    void undone();
    void finish(bool filesChanged = false);
    [[nodiscard]] QString question() const;
    void message(const QString& text);
    // The progress bar during the undo: files put back or removed so far, of those the look
    // counted.
    void showProgress(std::size_t done);

    WindowHost& m_form;
    std::optional<WindowHost::BusyGuard> m_busy;   // the window's, from the look to the end
    std::string m_dzhFolder;       // the folder the undo works on, fixed when it starts
    backup::UndoResult m_result;   // the look's, then (once it has returned) the undo's
    std::size_t m_progressMax = 0;
    bool m_progressShown = false;
};

}  // namespace app
