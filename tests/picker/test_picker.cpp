// Picture1 with a stand-in gatherer: design places, the list, choosing, closing, the log.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "locator/gatherer.h"
#include "picker/PickerPanel.h"

using locator::Target;
using locator::WindowInfo;

namespace {

// Plays a fixed desktop; the host folder is marked so the test sees it is the one used.
class StandInGatherer final : public locator::Gatherer {
public:
    std::vector<WindowInfo> windows;
    std::string unavailable;
    int gathered = 0;
    locator::GatherResult gather() override {
        ++gathered;
        return {unavailable.empty() ? windows : std::vector<WindowInfo>{}, unavailable};
    }
    std::string hostFolder(const locator::RunningProgramItem& item) const override {
        return "host:" + item.folder;
    }
};

constexpr int px(int twips) { return (twips + 7) / 15; }

}  // namespace

class TestPicker : public QObject {
    Q_OBJECT

    QWidget* m_window = nullptr;
    QPushButton* m_command5 = nullptr;
    QPushButton* m_command6 = nullptr;
    StandInGatherer* m_gatherer = nullptr;
    picker::PickerPanel* m_panel = nullptr;
    QStringList m_log;
    QList<QPair<Target, QString>> m_chosen;

    void clickRow(int row) {
        QListWidget* list = m_panel->list5();
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

private slots:
    void init() {
        m_window = new QWidget;
        m_window->resize(975, 588);
        m_command5 = new QPushButton(QStringLiteral("进程选择通达信目录"), m_window);
        m_command5->setGeometry(px(120), px(990), px(1935), px(375));
        m_command6 = new QPushButton(QStringLiteral("进程选择大智慧目录"), m_window);
        m_command6->setGeometry(px(120), px(1360), px(1935), px(375));
        auto gatherer = std::make_unique<StandInGatherer>();
        m_gatherer = gatherer.get();
        // Handles far from the small window ids of the offscreen platform, which the Windows
        // build leaves out of the list as the picker's own window.
        m_gatherer->windows = {
            {0x10001, true, "大智慧365 - 行情", "Afx:00400000:b", "D:\\DZH365\\dzh2.exe"},
            {0x10002, true, "通|达|信\\金融终端 V7.39", "TdxW_MainFrame_Class",
             "D:\\New Tdx\\TdxW.exe"},
            {0x10003, true, "资讯", "TdxW_MainFrame_Class", "D:\\New Tdx\\TdxW.exe"},
            {0x10004, true, "第二个通达信", "TdxW_MainFrame_Class", "E:\\tdx2\\tdxw.exe"},
        };
        m_panel = new picker::PickerPanel(m_window, std::move(gatherer));
        m_log.clear();
        m_chosen.clear();
        connect(m_panel, &picker::PickerPanel::logMessage, this,
                [this](const QString& m) { m_log << m; });
        connect(m_panel, &picker::PickerPanel::folderChosen, this,
                [this](Target t, const QString& f) {
                    m_chosen.append({t, f});
                });
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup() { delete m_window; }

    void designPlacesAndNames() {
        QCOMPARE(m_panel->objectName(), QStringLiteral("Picture1"));
        QVERIFY(!m_panel->isVisible());
        QCOMPARE(m_panel->size(), QSize(px(7695), px(3255)));
        QCOMPARE(m_panel->list5()->objectName(), QStringLiteral("List5"));
        QCOMPARE(m_panel->list5()->geometry(), QRect(px(120), px(120), px(7455), px(2910)));
        QCOMPARE(m_panel->command7()->objectName(), QStringLiteral("Command7"));
        QCOMPARE(m_panel->command7()->text(), QStringLiteral("X"));
        QCOMPARE(m_panel->command7()->geometry(), QRect(px(7440), 0, px(255), px(255)));
        QCOMPARE(m_gatherer->gathered, 0);  // nothing is gathered before the panel is opened

        // Opened level with the clicked button, at the design's left edge, above its siblings.
        m_panel->open(Target::Tongdaxin, m_command5);
        QVERIFY(m_panel->isVisible());
        QCOMPARE(m_panel->pos(), QPoint(px(1560), m_command5->y()));
        QCOMPARE(m_window->children().last(), m_panel);
        m_panel->open(Target::Dazhihui, m_command6);
        QCOMPARE(m_panel->pos(), QPoint(px(1560), m_command6->y()));
    }

    void fillsPerTargetInStackingOrder() {
        m_panel->open(Target::Tongdaxin, m_command5);
        QListWidget* list = m_panel->list5();
        QCOMPARE(list->property("Tag").toString(), QStringLiteral("2"));
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral("通|达|信\\金融终端|d:\\new tdx\\tdxw.exe"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("第二个通达信|e:\\tdx2\\tdxw.exe"));

        m_panel->open(Target::Dazhihui, m_command6);
        QCOMPARE(list->property("Tag").toString(), QStringLiteral("1"));
        QCOMPARE(list->count(), 1);  // emptied first, then filled for the new target
        QCOMPARE(list->item(0)->text(), QStringLiteral("大智慧365 - 行|d:\\dzh365\\dzh2.exe"));
        QVERIFY(m_log.isEmpty());
    }

    void choosingGivesTheFolderNotTheText() {
        m_panel->open(Target::Tongdaxin, m_command5);
        clickRow(0);  // a title full of "|" and "\" must not move the folder
        QCOMPARE(m_chosen.size(), 1);
        QCOMPARE(m_chosen[0].first, Target::Tongdaxin);
        QCOMPARE(m_chosen[0].second, QStringLiteral("host:d:\\new tdx"));
        QVERIFY(!m_panel->isVisible());
        QCOMPARE(m_panel->list5()->count(), 2);  // hiding keeps the list
        // Styles that activate on a single click send itemActivated after the click as well.
        emit m_panel->list5()->itemActivated(m_panel->list5()->item(0));
        QCOMPARE(m_chosen.size(), 1);

        m_panel->open(Target::Dazhihui, m_command6);
        m_panel->list5()->setCurrentRow(0);
        QTest::keyClick(m_panel->list5(), Qt::Key_Return);
        QCOMPARE(m_chosen.size(), 2);
        QCOMPARE(m_chosen[1], qMakePair(Target::Dazhihui, QStringLiteral("host:d:\\dzh365")));
    }

    void command7OnlyHides() {
        m_panel->open(Target::Tongdaxin, m_command5);
        QTest::mouseClick(m_panel->command7(), Qt::LeftButton);
        QVERIFY(!m_panel->isVisible());
        QVERIFY(m_chosen.isEmpty());
        QCOMPARE(m_panel->list5()->count(), 2);
        QCOMPARE(m_panel->target(), Target::Tongdaxin);
        QCOMPARE(m_gatherer->gathered, 1);
    }

    void anEmptyListSaysNothingWasFound() {
        struct Case {
            Target target;
            bool running;
            std::string unavailable;
            QString said;  // empty: no note
        };
        const Case cases[] = {
            {Target::Tongdaxin, true, "", QString()},
            {Target::Tongdaxin, false, "", QStringLiteral("没有找到正在运行的通达信。")},
            {Target::Dazhihui, false, "", QStringLiteral("没有找到正在运行的大智慧。")},
            {Target::Dazhihui, true, "未安装 wine", QStringLiteral("没有找到正在运行的大智慧。")},
        };
        const auto windows = m_gatherer->windows;
        for (const Case& c : cases) {
            m_gatherer->windows = c.running ? windows : decltype(windows){};
            m_gatherer->unavailable = c.unavailable;
            m_panel->open(c.target, c.target == Target::Tongdaxin ? m_command5 : m_command6);
            QLabel* note = m_panel->emptyNote();
            QCOMPARE(note->isVisible(), !c.said.isEmpty());
            if (c.said.isEmpty()) {
                QVERIFY(m_panel->list5()->count() > 0);
                continue;
            }
            QCOMPARE(m_panel->list5()->count(), 0);
            QVERIFY2(note->text().startsWith(c.said), qPrintable(note->text()));
            QCOMPARE(note->text().endsWith(QStringLiteral("未安装 wine")), !c.unavailable.empty());
            // The note is no item: a click on it chooses nothing.
            QTest::mouseClick(m_panel->list5()->viewport(), Qt::LeftButton, {}, note->geometry().center());
            QVERIFY(m_chosen.isEmpty());
            QVERIFY(m_panel->isVisible());
        }
    }

    void unavailableLogsItsReasonOnce() {
        m_gatherer->unavailable = "未安装 wine, 无法列出 Wine 中正在运行的程序";
        m_panel->open(Target::Tongdaxin, m_command5);
        QCOMPARE(m_panel->list5()->count(), 0);
        m_panel->open(Target::Dazhihui, m_command6);
        QCOMPARE(m_log,
                 QStringList{QStringLiteral(" 未安装 wine, 无法列出 Wine 中正在运行的程序")});
        // Wine came back and went again for another reason: that one is told too.
        m_gatherer->unavailable.clear();
        m_panel->open(Target::Tongdaxin, m_command5);
        QCOMPARE(m_panel->list5()->count(), 2);
        m_gatherer->unavailable = "wine 运行 tdx2dzh-wingather.exe 超时";
        m_panel->open(Target::Tongdaxin, m_command5);
        QCOMPARE(m_panel->list5()->count(), 0);
        QCOMPARE(m_log.size(), 2);
    }
};

QTEST_MAIN(TestPicker)
#include "test_picker.moc"
