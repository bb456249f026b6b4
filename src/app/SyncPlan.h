#pragma once
// The sync plan in the window: a context menu on 开始转 shows the plan of the settings file,
// adds the pair chosen in the two boxes, removes a pair and runs the whole plan, as
// tdx2dzh-cli sync runs it (one backup, the log lines with their pair, the progress bar per
// pair).
#include <QObject>
#include <QPoint>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync/lock.h"
#include "sync/plan.h"

class QMenu;

namespace app {

class WindowHost;

class SyncPlanMenu : public QObject {
    Q_OBJECT
public:
    explicit SyncPlanMenu(WindowHost& window);

    // How long a run of the window waits for another run in the same Dazhihui folder.
    static inline int lockWaitMs = syncplan::kDefaultLockWaitSeconds * 1000;

    // The plan of the settings file; none when the settings are not kept in a file.
    [[nodiscard]] std::vector<syncplan::Pair> plan() const;
    // The pair of the two boxes now (the Tongdaxin data set's number, the Dazhihui data name).
    [[nodiscard]] std::optional<syncplan::Pair> currentPair() const;
    bool addCurrentPair();
    bool removePair(const syncplan::Pair& pair);
    // The whole plan, as 开始转 runs one pair: the exit status tdx2dzh-cli sync would give.
    int runPlan();
    // The menu as the right click shows it (built afresh each time).
    [[nodiscard]] std::unique_ptr<QMenu> buildMenu();

private:
    [[nodiscard]] std::string settingsPath() const;
    void showMenu(const QPoint& at);

    WindowHost& m_form;
};

}  // namespace app
