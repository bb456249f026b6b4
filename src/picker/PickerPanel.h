#pragma once
// Picture1: the panel that lists the running Tongdaxin or Dazhihui main windows (List5) and
// gives the main window the folder of the one the user clicks. It gathers and filters through
// tdx2dzh_locator (the Win32 walk on Windows; the Wine gatherer on Linux) and knows nothing of
// the folder boxes: the main window wires it up.
//
// Use from Form1 (object names and places are the design's; the panel is hidden until opened):
//
//     auto* picker = new picker::PickerPanel(this);          // child of the main window
//     connect(u.Command5, &QPushButton::clicked, picker,
//             [=] { picker->open(locator::Target::Tongdaxin, u.Command5); });
//     connect(u.Command6, &QPushButton::clicked, picker,
//             [=] { picker->open(locator::Target::Dazhihui, u.Command6); });
//     connect(picker, &picker::PickerPanel::folderChosen, this,
//             [=](locator::Target target, const QString& folder) {
//                 // setText raises the box's change handling: store, re-read that side
//                 auto* box = target == locator::Target::Dazhihui ? u.大智慧根目录
//                                                                 : u.通达信目录;
//                 box->setText(folder);
//             });
//     // the message carries its leading blank, as every log message
//     connect(picker, &picker::PickerPanel::logMessage, this, &Form1::appendLog);
//
// open() shows the panel at its design place with its top level with the clicked button, raises
// it above its siblings, and fills List5 at once (the walk is synchronous; under Wine it starts
// the gatherer program and waits for it, seconds at most). Clicking an item (or Enter on it)
// hides the panel and then emits folderChosen with that item's folder: kept apart from the
// text shown, so a "|" in a window title cannot give a wrong folder. Command7 ("X") only hides
// the panel. The list and the target stay until the next open(). When nothing can be gathered
// (no wine, no gatherer program, no Wine prefix) the list stays empty and logMessage reports
// why, once per reason for the panel's life.
//
// Link tdx2dzh_picker. Tests pass a stand-in locator::Gatherer to the constructor.
#include <QFrame>
#include <QSet>
#include <QString>

#include <memory>

#include "locator/gatherer.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace picker {

class PickerPanel : public QFrame {
    Q_OBJECT
public:
    // gatherer null: locator::makeSystemGatherer().
    explicit PickerPanel(QWidget* parent, std::unique_ptr<locator::Gatherer> gatherer = nullptr);
    ~PickerPanel() override;

    // Command5 (Tongdaxin) / Command6 (Dazhihui): show, place, remember the target, fill List5.
    void open(locator::Target target, const QWidget* clickedButton);

    [[nodiscard]] locator::Target target() const { return m_target; }
    [[nodiscard]] QListWidget* list5() const { return m_list; }
    [[nodiscard]] QPushButton* command7() const { return m_close; }
    // Over the empty list: that no such program was found (and why, when nothing could be
    // gathered); hidden while the list has items.
    [[nodiscard]] QLabel* emptyNote() const { return m_empty; }

signals:
    void folderChosen(locator::Target target, const QString& folder);
    void logMessage(const QString& message);

private:
    void findAllApps();
    void choose(QListWidgetItem* item);

    std::unique_ptr<locator::Gatherer> m_gatherer;
    QListWidget* m_list = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_empty = nullptr;
    locator::Target m_target = locator::Target::Tongdaxin;
    QSet<QString> m_loggedReasons;
};

}  // namespace picker
