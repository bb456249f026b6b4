#pragma once
// The main window Form1: the controls at their design places, the start-up, the handlers of the
// user's gestures, and the host side of the engine (log, event pumping, waits, message boxes,
// refreshing what changed). Every read, merge and write happens in convert::Engine.
#include <QElapsedTimer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/AppSettings.h"
#include "app/WindowHost.h"
#include "app/WindowProgressBar.h"
#include "chrome/MakerSettings.h"
#include "convert/engine.h"
#include "locator/gatherer.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;

namespace chrome {
class BForm;
class WindowChrome;
}  // namespace chrome
namespace picker {
class PickerPanel;
}  // namespace picker

namespace app {

class EngineListModel;
class UndoFromWindow;
class LogModel;
class SyncPlanMenu;

// Shows one message box with an OK button; tests put their own in so that nothing blocks.
using MessageBoxFn = std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
void showOkMessageBox(QWidget* parent, const QString& caption, const QString& text);

// The text with word joiners inside its Chinese words and numbers, so that a box breaks its
// lines only at blanks and after punctuation.
[[nodiscard]] QString keepWordsWhole(const QString& text);

// The box after a run that left stocks unwritten: how many, the first few by code, "等N只".
[[nodiscard]] QString notWrittenMessage(const convert::RunResult& result);

// One line on a run for the notice panel: its pair, then its counts (as a sync's summary has
// them) or how it ended.
[[nodiscard]] QString runSummaryText(const QString& pair, const convert::RunResult& result);

// A path with each of its parts spelled as its folder lists it (letter case), where one is
// found; its separators and the rest as given.
[[nodiscard]] QString systemSpelling(const QString& path);

// Asks a question with a yes and a no button; true for yes.
using QuestionFn = std::function<bool(QWidget* parent, const QString& caption, const QString& text)>;
bool askYesNo(QWidget* parent, const QString& caption, const QString& text);

inline constexpr int kFolderPauseMs = 500;

struct Form1Options {
    QString appFolder;                         // empty: the program's own folder
    std::unique_ptr<SettingsStore> settings;   // null: the INI file in appFolder
    MessageBoxFn messageBox;                   // null: showOkMessageBox
    io::FileSystem* fileSystem = nullptr;      // null: the real file system
    int firstReadDelayMs = 100;                // 延时读取
    int refreshIntervalMs = 40;                // the least time between two event pumps (25 a second)
    // The maker's values (title bar lines, notice server); empty: tdx2dzh_maker.ini in appFolder.
    std::optional<chrome::MakerSettings> maker;
    // What the folder picker lists; null: the running programs of this desktop.
    std::unique_ptr<locator::Gatherer> gatherer;
    // A folder typed into its box is stored and read once typing has paused this long.
    int folderPauseMs = kFolderPauseMs;
    // Asks a yes/no question (undo); null: askYesNo. Tests answer it themselves.
    QuestionFn question;
    // Shows a folder in the file manager (the backup folder); null: the desktop's own.
    std::function<void(const QString& folder)> openFolder;
};

// The controls, named as the user and the tests know them.
struct Form1Controls {
    chrome::BForm* BForm1 = nullptr;   // the drawn title bar
    QPushButton* Command5 = nullptr;
    QPushButton* Command6 = nullptr;
    QLineEdit* 通达信目录 = nullptr;
    QLineEdit* 大智慧根目录 = nullptr;
    QComboBox* 数据名 = nullptr;
    QComboBox* 大智慧数据名 = nullptr;
    QLineEdit* 数据号 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* 大智慧描述 = nullptr;
    QPushButton* Command4 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QListView* List4 = nullptr;
    QListView* List2 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QListView* List3 = nullptr;
    QListView* List1 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QListView* 任务完成度 = nullptr;
    QWidget* WebBrowser1 = nullptr;   // the notice panel (notice::NoticePanel where it is built)
    ProgressBar* ProgressBar1 = nullptr;
    ProgressBar* ProgressBar2 = nullptr;
    picker::PickerPanel* Picture1 = nullptr;   // the running-program folder picker, hidden
    QTimer* 延时读取 = nullptr;
};

// The parts beside it (the sync plan's menu, the undo) see the window as a WindowHost only.
class Form1 : public QWidget, public convert::Host, private WindowHost {
    Q_OBJECT
public:
    explicit Form1(Form1Options options = {}, QWidget* parent = nullptr);
    ~Form1() override;

    // ---- convert::Host ---------------------------------------------------------------------
    void appendLog(std::string_view message) override;
    void pumpEvents() override;
    void waitMilliseconds(int ms) override;
    bool stopRequested() override { return m_stopRequested; }
    void showMessage(std::string_view text) override;
    void changed(unsigned changes) override;

    [[nodiscard]] const Form1Controls& controls() const { return m_ui; }
    // The frameless window's chrome: title bar requests, move/size helper objStyle, closing.
    [[nodiscard]] chrome::WindowChrome* windowChrome() const { return m_chrome; }
    [[nodiscard]] convert::Engine& engine() override { return *m_engine; }
    [[nodiscard]] const QString& appFolder() const { return m_appFolder; }
    [[nodiscard]] SettingsStore& settings() override { return *m_settings; }
    [[nodiscard]] bool formLoaded() const { return m_formLoaded; }
    [[nodiscard]] bool firstReadDone() const { return m_firstReadDone; }
    [[nodiscard]] bool running() const override { return m_running; }
    // An undo started from the log's menu is going on.
    [[nodiscard]] bool undoing() const override;
    // How the last run started by 开始转 ended; empty before the first.
    [[nodiscard]] std::optional<convert::RunResult::End> lastRunEnd() const { return m_lastRunEnd; }
    // The operation log, newest line first.
    [[nodiscard]] QStringList logLines() const override;
    [[nodiscard]] QString listItem(const QListView* list, int row) const;
    [[nodiscard]] int listCount(const QListView* list) const;

    // The window caption: title, "-", major.minor.0.revision.
    [[nodiscard]] static QString captionText();
    // The sync plan's menu on 开始转 (SyncPlan.h).
    [[nodiscard]] SyncPlanMenu& syncPlan() { return *m_syncPlan; }

signals:
    // The first read of both sides (the tick of 延时读取) is done.
    void firstReadFinished();
    // A run started by 开始转 has ended, however it ended.
    void runFinished();
    // An undo started from the log's menu has ended (or was not confirmed).
    void undoFinished();

public:
    // The keys of the window's place in the settings file: "left,top,width,height" of the
    // normal (not maximised) window in device-independent pixels, and "1" while maximised.
    static constexpr std::string_view kGeometryKey = "窗口位置";
    static constexpr std::string_view kMaximisedKey = "窗口最大化";
    // The least height of a list (two lines) and of the notice panel; the window's least height
    // follows from them.
    [[nodiscard]] int listMinimumHeight() const { return m_listMinHeight; }
    [[nodiscard]] int noticeMinimumHeight() const { return m_noticeMinHeight; }
    // What the notice panel shows now, as plain text.
    [[nodiscard]] QString noticeText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // ---- WindowHost (the rest of it) -------------------------------------------------------
    [[nodiscard]] QWidget& window() override { return *this; }
    [[nodiscard]] QPushButton& startButton() override { return *m_ui.Command4; }
    [[nodiscard]] QListView& logView() override { return *m_ui.任务完成度; }
    [[nodiscard]] io::FileSystem& fileSystem() override { return *m_fs; }
    [[nodiscard]] qsizetype logLineCount() const override;
    void showProgress(const convert::ProgressState& state) override { applyProgress(m_ui.ProgressBar1, state); }
    void hideProgress() override;
    void tell(const QString& text) override;
    [[nodiscard]] bool ask(const QString& question) override;
    bool openFolder(const QString& folder) override;
    void reloadDzhDataSet() override;
    void undoEnded() override;
    void setBusy(Busy what, bool busy) override { (what == Busy::Run ? m_running : m_undoing) = busy; }

    void createControls();
    void connectHandlers();
    void startUp();
    void layoutOnResize();
    // The window's place: the stored one when a screen shows it whole, else the design size
    // centred; either way inside the screen's available area.
    void restoreGeometry();
    void rememberGeometry();
    void storeGeometry();
    // New log lines on screen; the newest stays in view unless the user scrolled away.
    void publishLog();
    // The Tongdaxin side shows nothing of an earlier folder once its definitions are gone.
    [[nodiscard]] bool tdxShown() const;
    // After a run: the stock the record list shows is the one highlighted in List4.
    void showTdxCurrentStock();
    // The notice panel's text when there is no notice server: the last run's summary.
    void showRunSummary(const QString& summary);
    // The summary of a run that just ended: `what` (its outcome), then from the log lines it
    // added its pairs' summaries and where its backup is.
    void summariseRun(const QString& what, qsizetype logLinesBefore) override;

    // handlers
    void 延时读取_Timer();
    void 通达信目录_Change(const QString& text);
    void 大智慧根目录_Change(const QString& text);
    void 数据名_Click(int index);
    void 大智慧数据名_Click(int index);
    void listClicked(QListView* list, int row);
    void Command4_Click();
    // The folder boxes: a typed change waits for the pause, a set one is applied at once.
    void applyTdxFolder();
    void applyDzhFolder();
    void flushTypedFolders();
    // Stores a value; when it cannot be stored, says so in the log (once per value).
    void storeSetting(std::string_view key, const QString& value, const QString& what);
    // The Dazhihui data set the user chose for the selected Tongdaxin one, or empty.
    [[nodiscard]] std::string rememberedDzhChoice();
    [[nodiscard]] std::string rememberedDzhKey() const;
    // After the Tongdaxin selection changed: the Dazhihui data set that goes with it.
    void followTdxSelection();
    // After a run that may have written (开始转, the sync plan): the Dazhihui side read again,
    // and the Tongdaxin list's highlight on the stock its record list shows.
    void afterRunWrote(bool completed) override;
    [[nodiscard]] bool idleForUndo() const override;

    // Runs one engine operation; what it changed is shown when it returns.
    template <class F>
    void engineCall(F&& f);
    void flush();
    void refresh(unsigned changes);
    void updateEnabled() override;
    [[nodiscard]] QString logTimeNow();
    void applyProgress(ProgressBar* bar, const convert::ProgressState& state);
    void showSelection(QListView* list, int row);

    Form1Options m_options;
    io::FileSystem* m_fs = nullptr;
    QTimer* m_tdxFolderPause = nullptr;
    QTimer* m_dzhFolderPause = nullptr;
    bool m_tdxTyped = false, m_dzhTyped = false;   // the next text change is a typed one
    QString m_lastUnstorable;                       // the value last logged as not storable
    std::unique_ptr<UndoFromWindow> m_undo;
    QString m_appFolder;
    QString m_logTimeFormat;        // the locale's, looked up once
    QString m_logTimeText;          // the time of day as logged in the second m_logTimeSecond
    qint64 m_logTimeSecond = -1;
    std::unique_ptr<SettingsStore> m_settings;
    chrome::MakerSettings m_maker;
    MessageBoxFn m_messageBox;
    std::unique_ptr<convert::Engine> m_engine;
    Form1Controls m_ui;
    SyncPlanMenu* m_syncPlan = nullptr;   // a child object
    chrome::WindowChrome* m_chrome = nullptr;
    EngineListModel* m_list1Model = nullptr;
    EngineListModel* m_list2Model = nullptr;
    EngineListModel* m_list3Model = nullptr;
    EngineListModel* m_list4Model = nullptr;
    LogModel* m_logModel = nullptr;

    int m_listMinHeight = 0;
    int m_noticeMinHeight = 0;
    QRect m_normalGeometry;         // the window's place when not maximised, as last seen
    bool m_maximised = false;
    QString m_geometryAtStart;      // what the keys said (or the window had) when it started
    bool m_geometryRestored = false;

    bool m_formLoaded = false;      // FormLoaded
    bool m_stopRequested = false;   // StopRequested
    bool m_firstReadDone = false;
    bool m_running = false;         // a conversion started by 开始转 or the sync plan is going on
    bool m_undoing = false;         // an undo started from the log's menu is going on
    bool m_closeAfterUndo = false;  // a close came during the undo: the window closes when it ends
    std::optional<convert::RunResult::End> m_lastRunEnd;
    int m_engineDepth = 0;
    int m_showingEngineState = 0;   // selections set from the engine, not by the user
    unsigned m_dirty = 0;
    QElapsedTimer m_sincePump;
    QElapsedTimer m_sinceFlush;  // the screen's last refresh by a pump
    int m_pumpCallsToSkip = 0;  // calls before the clock is read again
    // The row a list handled when the user moved its current item, so that the click that
    // follows on the same row does not read it twice.
    const QListView* m_handledList = nullptr;
    int m_handledRow = -1;
};

}  // namespace app
