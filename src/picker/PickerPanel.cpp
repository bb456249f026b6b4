/*
 * Shows the running programs of one kind in a list and reports the folder of the row the user
 * picks. open() places the panel, stores the target and calls findAllApps, which refills the list
 * through the gatherer on the calling thread. Each row carries its folder as item data, which
 * choose() reads back and emits together with the stored target. Closing only hides the panel, so
 * the widgets and the gatherer are reused at the next open().
 */
#include "picker/PickerPanel.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "locator/gatherer.h"

namespace picker {
namespace {

// Design places are in twips: 15 twips are one pixel at 96 DPI (as the main window counts).
constexpr int px(int twips) { return (twips + 7) / 15; }

QString qs(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

constexpr int kFolderRole = Qt::UserRole;

}  // namespace

PickerPanel::PickerPanel(QWidget* parent, std::unique_ptr<locator::Gatherer> gatherer)
    : QFrame(parent), m_gatherer(gatherer ? std::move(gatherer) : locator::makeSystemGatherer()) {
    setObjectName(QStringLiteral("Picture1"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAutoFillBackground(true);
    setGeometry(px(1560), 0, px(7695), px(3255));

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("List5"));
    m_list->setGeometry(px(120), px(120), px(7455), px(2910));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_close = new QPushButton(QStringLiteral("X"), this);
    m_close->setObjectName(QStringLiteral("Command7"));
    // Flush with the panel's top right corner: 7440 twips are 496 pixels, and 496 + 17 is the
    // panel's width of 513.
    m_close->setGeometry(px(7440), 0, px(255), px(255));

    // A child of the viewport, so it lies over the rows' area; mouse events pass through it to the
    // list.
    m_empty = new QLabel(m_list->viewport());
    m_empty->setObjectName(QStringLiteral("没有找到"));
    m_empty->setGeometry(m_list->viewport()->rect().adjusted(px(120), px(120), -px(120), -px(120)));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_empty->hide();

    connect(m_close, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_list, &QListWidget::itemClicked, this, &PickerPanel::choose);
    connect(m_list, &QListWidget::itemActivated, this, &PickerPanel::choose);
    hide();
}

PickerPanel::~PickerPanel() = default;

void PickerPanel::open(locator::Target target, const QWidget* clickedButton) {
    int top = y();
    // Goes through global coordinates because the button may sit inside another container, while
    // move() counts from the panel's parent. Without a button or parent the panel keeps its
    // height.
    if (clickedButton && parentWidget())
        top = parentWidget()->mapFromGlobal(clickedButton->mapToGlobal(QPoint(0, 0))).y();
    move(px(1560), top);
    show();
    raise();
    // Must be set before findAllApps, which reads it for the search and for the wording of the
    // empty note.
    m_target = target;
    m_list->setProperty("Tag", QString::number(static_cast<int>(target)));
    findAllApps();
}

void PickerPanel::findAllApps() {
    m_list->clear();
    // Stays 0 except on Windows, where it is the handle of the top-level window holding the panel.
    std::uint64_t own = 0;
#ifdef Q_OS_WIN
    if (window()) own = static_cast<std::uint64_t>(window()->winId());
#endif
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const locator::LocateResult result = locator::locateRunning(*m_gatherer, m_target, own);
    QApplication::restoreOverrideCursor();
    for (const auto& item : result.items) {
        // Passing the list as parent appends the row and gives the list ownership; clear() deletes
        // it at the next fill.
        auto* row = new QListWidgetItem(qs(item.text), m_list);
        row->setData(kFolderRole, qs(item.folder));
    }
    if (m_list->count() == 0) {
        const bool tdx = m_target == locator::Target::Tongdaxin;
        QString note = tdx ? QStringLiteral("没有找到正在运行的通达信。\n请先启动通达信，或在通达信目录框中输入它的安装目录。")
                           : QStringLiteral("没有找到正在运行的大智慧。\n请先启动大智慧，或在大智慧目录框中输入它的安装目录。");
        if (!result.unavailable.empty()) note += QStringLiteral("\n\n") + qs(result.unavailable);
        m_empty->setText(note);
        // The label is in no layout, so it is fitted again to the viewport's present size, 8
        // pixels in from each side.
        m_empty->setGeometry(m_list->viewport()->rect().adjusted(px(120), px(120), -px(120), -px(120)));
        m_empty->show();
    } else {
        m_empty->hide();
    }
    // Checked apart from the row count: a reason is logged even when rows were found, though the
    // note shows it only over an empty list.
    if (!result.unavailable.empty()) {
        const QString reason = qs(result.unavailable);
        if (!m_loggedReasons.contains(reason)) {
            m_loggedReasons.insert(reason);
            emit logMessage(QLatin1Char(' ') + reason);
        }
    }
}

void PickerPanel::choose(QListWidgetItem* item) {
    // Hidden already: where the style activates items on a single click, one click sends both
    // signals, and the first has chosen.
    if (m_list->count() == 0 || !item || !isVisible()) return;
    // Copied before the signal goes out, since a receiver that reopens the panel would clear the
    // list and delete the item.
    const QString folder = item->data(kFolderRole).toString();
    // Hidden first: the folder box's change handling re-reads that side and keeps the window
    // responsive meanwhile, so a second click must not reach this list again.
    hide();
    emit folderChosen(m_target, folder);
}

}  // namespace picker
