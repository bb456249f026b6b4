#pragma once
// What the parts of the window that work beside it (the sync plan's menu on 开始转, the undo
// from the operation log) may do with the window: a narrow view of Form1, so that they reach
// none of its insides and the window alone keeps what is going on.
#include <QString>
#include <QStringList>

#include <string_view>

class QListView;
class QPushButton;
class QWidget;
namespace convert {
class Engine;
struct ProgressState;
}  // namespace convert
namespace io {
class FileSystem;
}  // namespace io

namespace app {

class SettingsStore;

class WindowHost {
public:
    // What keeps the window busy: a run (the sync plan's) or an undo. While it is busy, the
    // controls that could change the folders and the data sets are disabled.
    enum class Busy { Run, Undo };

    // Marks the window busy for as long as it lives, and restores it when it ends.
    class BusyGuard {
    public:
        BusyGuard(WindowHost& window, Busy what) : m_window(&window), m_what(what) {
            m_window->setBusy(m_what, true);
            m_window->updateEnabled();
        }
        ~BusyGuard() { end(); }
        BusyGuard(const BusyGuard&) = delete;
        BusyGuard& operator=(const BusyGuard&) = delete;

        // The window counts as idle from here on, for what it shows of the result next; its
        // controls come back when the guard ends.
        void markIdle() {
            if (m_window) m_window->setBusy(m_what, false);
        }
        void end() {
            if (!m_window) return;
            m_window->setBusy(m_what, false);
            m_window->updateEnabled();
            m_window = nullptr;
        }

    private:
        WindowHost* m_window;
        Busy m_what;
    };

    virtual ~WindowHost() = default;

    // The window: the parent of menus and boxes.
    [[nodiscard]] virtual QWidget& window() = 0;
    // 开始转 (the sync plan's menu is its context menu) and the operation log (the undo's).
    [[nodiscard]] virtual QPushButton& startButton() = 0;
    [[nodiscard]] virtual QListView& logView() = 0;
    [[nodiscard]] virtual convert::Engine& engine() = 0;
    [[nodiscard]] virtual SettingsStore& settings() = 0;
    // The file system the window's engine works through.
    [[nodiscard]] virtual io::FileSystem& fileSystem() = 0;

    // A run started by 开始转 or the sync plan is going on.
    [[nodiscard]] virtual bool running() const = 0;
    // An undo started from the log's menu is going on.
    [[nodiscard]] virtual bool undoing() const = 0;
    // Nothing runs, loads or undoes: an undo may start.
    [[nodiscard]] virtual bool idleForUndo() const = 0;

    // The operation log and the window's events, as the engine's host has them: waits keep the
    // events going (a lock wait), a line goes into the log.
    virtual void appendLog(std::string_view message) = 0;
    virtual void pumpEvents() = 0;
    virtual void waitMilliseconds(int ms) = 0;
    virtual bool stopRequested() = 0;
    virtual void showMessage(std::string_view text) = 0;
    // The log, newest line first, and its count of lines.
    [[nodiscard]] virtual QStringList logLines() const = 0;
    [[nodiscard]] virtual qsizetype logLineCount() const = 0;

    // The progress bar of a run or an undo: shown as `state` says, or hidden.
    virtual void showProgress(const convert::ProgressState& state) = 0;
    virtual void hideProgress() = 0;

    // A message box, and a yes/no question (true for yes), both under the program's title.
    virtual void tell(const QString& text) = 0;
    [[nodiscard]] virtual bool ask(const QString& question) = 0;
    // Shows a folder in the file manager; false when it could not be opened.
    virtual bool openFolder(const QString& folder) = 0;

    // After a run that may have written: the Dazhihui side read again, the stock its lists show
    // highlighted; then the notice panel's summary of the run's log lines since logLinesBefore.
    virtual void afterRunWrote(bool completed) = 0;
    virtual void summariseRun(const QString& what, qsizetype logLinesBefore) = 0;
    // After an undo that changed files: the Dazhihui data set read again.
    virtual void reloadDzhDataSet() = 0;
    // An undo has ended (or was not confirmed).
    virtual void undoEnded() = 0;

protected:
    // For the busy guard: the mark itself, and the controls following it.
    virtual void setBusy(Busy what, bool busy) = 0;
    virtual void updateEnabled() = 0;
};

}  // namespace app
