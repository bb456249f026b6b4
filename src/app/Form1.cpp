#include "app/Form1.h"
#include "app/SyncPlan.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ListModels.h"
#include "app/LogTime.h"
#include "app/UndoFromWindow.h"
#include "chrome/BForm.h"
#include "chrome/MakerSettings.h"
#include "chrome/SetStyle.h"
#include "chrome/WindowChrome.h"
#include "codec/gbk.h"
#include "codec/text.h"
#ifdef TDX2DZH_HAVE_NOTICE
#include "notice/NoticePanel.h"
#endif
#include "picker/PickerPanel.h"
#include "settings/settings.h"

namespace app {
namespace {

QString qs(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Design places are in twips; 15 twips are one pixel at 96 DPI, and Qt's device-independent
// pixels already follow the screen's scaling.
constexpr int px(int twips) { return (twips + 7) / 15; }

void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(px(left), px(top), px(width), px(height));
}

constexpr int kDesignWidth = 14625, kDesignHeight = 8820;
constexpr int kMinWidth = 9285, kMinHeight = 8820;
constexpr int kTitleBarHeight = 855;

// The design width of the stock lists fits "1_600000 共250条" in the fonts it was drawn with,
// not a five-digit count in Microsoft YaHei UI or in Wine's fonts: the list gets the width
// such an item needs beside its scroll bar, and the record list beside it starts that much
// later (its right edge stays where the layout puts it).
void widenStockList(QListView* stocks, QListView* records) {
    const QStyle* style = stocks->style();
    // The widest item of either side, with the widest digit in every place of a number.
    const QFontMetrics fm(stocks->font());
    int widestDigit = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d)
        widestDigit = std::max(widestDigit, fm.horizontalAdvance(QChar(d)));
    int text = 0;
    for (const QString& item : {QStringLiteral("0_000000 共00000条"), QStringLiteral("SH000000 共00000条"),
                                QStringLiteral("SZ000000 共00000条")})
        text = std::max(text, fm.horizontalAdvance(item) +
                                  static_cast<int>(item.count(u'0')) * (widestDigit - fm.horizontalAdvance(u'0')));
    const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, stocks) + 1) +
                        2 * stocks->frameWidth() + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, stocks) + 2;
    const int grow = text + margins - stocks->width();
    if (grow <= 0)
        return;
    stocks->resize(stocks->width() + grow, stocks->height());
    records->move(records->x() + grow, records->y());
}

// The caption is printed centred with its shadow one pixel below it: the bar is two pixels
// taller than the font's line, as the design's 宋体 line is and a fallback font's (Wine's, or
// a larger one at 200 %) need not be. It grows downwards; its top stays at the layout's place.
void fitToCaption(ProgressBar* bar) {
    // 宋体 is the design's caption font. Where it is missing (Wine, Linux) the window's Chinese
    // UI font comes next, so that the caption is measured in the font that draws its Chinese:
    // measured in a Latin font and drawn in a taller fallback, it was cut at the bottom.
    QFont f = bar->font();
    QStringList families = f.families();
    for (const QString& family : bar->parentWidget()->font().families())
        if (!families.contains(family))
            families.push_back(family);
    f.setFamilies(families);
    bar->setTextFont(f);
    const int need = static_cast<int>(std::ceil(QFontMetricsF(bar->font()).height())) + 2;
    if (bar->height() < need)
        bar->resize(bar->width(), need);
}

// Starts the first click's handling at the press, before the view moves its current item, so a
// later click on the same row is never taken for the second half of a keyboard move.
class PressWatcher : public QObject {
public:
    PressWatcher(QObject* parent, std::function<void()> onPress)
        : QObject(parent), m_onPress(std::move(onPress)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
            m_onPress();
        return false;
    }

private:
    std::function<void()> m_onPress;
};

}  // namespace

QString keepWordsWhole(const QString& text) {
    // Chinese text may break between any two characters, and a box broke 原样 in two: a word
    // joiner between the characters of a clause leaves the breaks after its punctuation (and at
    // blanks) alone. A clause of these boxes is short enough to fit their width whole.
    auto isHan = [](char32_t c) {
        return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF);
    };
    static const QString breakAfter = QStringLiteral("，。；：！？、）」”");
    static const QString breakBefore = QStringLiteral("（「“");
    // A path keeps its own breaks: only Han beside Han, a letter or a digit is joined.
    auto wordChar = [&isHan](char32_t x) { return isHan(x) || QChar::isLetterOrNumber(x); };
    const QList<uint> chars = text.toUcs4();
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (i > 0) {
            const char32_t before = chars[i - 1];
            const bool joined = (isHan(before) && wordChar(c)) || (wordChar(before) && isHan(c)) ||
                                (isHan(before) && c < 0x10000 && breakAfter.contains(QChar(char16_t(c))));
            if (joined && !(c < 0x10000 && breakBefore.contains(QChar(char16_t(c)))))
                out += QChar(0x2060);   // WORD JOINER
        }
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

void showOkMessageBox(QWidget* parent, const QString& caption, const QString& text) {
    // Every box of the program tells of a failure or a refusal.
    QMessageBox box(QMessageBox::Warning, caption, keepWordsWhole(text), QMessageBox::Ok, parent);
    // A window of its own does not take its parent's font: the window's Chinese UI font, not
    // the platform's Latin default for the paths in the text.
    if (parent)
        box.setFont(parent->font());
    box.exec();
}

bool askYesNo(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, keepWordsWhole(text), QMessageBox::Yes | QMessageBox::No, parent);
    if (parent)
        box.setFont(parent->font());
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

namespace {

QFont chineseUiFont(QFont f) {
    // The design places fit the Chinese Windows UI fonts. A Latin first font draws digits so
    // wide that "1_600000 共250条" no longer fits its list, and its Chinese comes from a taller
    // fallback font that the frame captions cut off at their top. So the first font is the
    // system's own message font where it has Chinese (Microsoft YaHei UI on a Chinese Windows),
    // else the first Chinese UI font installed.
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    const QStringList candidates = {QApplication::font("QMessageBox").family(),
                                    QStringLiteral("Microsoft YaHei UI"),
                                    QStringLiteral("Microsoft YaHei"),
                                    QStringLiteral("Noto Sans CJK SC"),
                                    QStringLiteral("Source Han Sans SC"),
                                    QStringLiteral("WenQuanYi Micro Hei"),
                                    QStringLiteral("SimSun")};
    for (const QString& family : candidates) {
        if (chinese.contains(family, Qt::CaseInsensitive)) {
            f.setFamilies({family, f.family()});
            return f;
        }
    }
    return f;
}

}  // namespace

QString notWrittenMessage(const convert::RunResult& result) {
    constexpr std::size_t kNamed = 5;   // the rest are counted: the log names every one
    QStringList named;
    for (const convert::StockOutcome& s : result.stocks)
        if (s.writeFailed && static_cast<std::size_t>(named.size()) < kNamed)
            named.push_back(qs(s.code.empty() ? s.key : s.code));
    const std::size_t count = result.notWritten();
    QString list = named.join(QStringLiteral("、"));
    if (count > static_cast<std::size_t>(named.size()))
        list += QStringLiteral(" 等%1只").arg(count);
    return QStringLiteral("有 %1 只股票的数据未能写入（文件被其他程序占用、只读、是链接或管道、过大，或写入出错），"
                          "原文件保持原样，下次转换时会再试。\n\n未写入: %2\n\n原因见操作日志中这些股票的行。")
        .arg(count)
        .arg(list);
}

QString systemSpelling(const QString& path) {
    // Only the letters change: the separators and every part not found stay as given.
    auto isSeparator = [](QChar c) { return c == u'/' || c == u'\\'; };
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
        return path;   // a share: its server names its parts
    QString out;
    qsizetype i = 0;
    while (i < path.size() && !isSeparator(path[i]))
        ++i;
    out = path.left(i);
    if (out.size() == 2 && out[1] == u':')
        out[0] = out[0].toUpper();   // "d:" as Explorer shows it
    while (i < path.size()) {
        const qsizetype sep = i;
        while (i < path.size() && isSeparator(path[i]))
            ++i;
        const qsizetype start = i;
        while (i < path.size() && !isSeparator(path[i]))
            ++i;
        const QString part = path.mid(start, i - start);
        QString spelled = part;
        if (!part.isEmpty() && part != QStringLiteral(".") && part != QStringLiteral("..")) {
            const QString folder = out.isEmpty() ? QStringLiteral("/") : out + u'/';
            const QStringList names =
                QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            if (!names.contains(part))
                for (const QString& name : names)
                    if (name.compare(part, Qt::CaseInsensitive) == 0) {
                        spelled = name;
                        break;
                    }
        }
        out += path.mid(sep, start - sep) + spelled;
    }
    return out;
}

QString runSummaryText(const QString& pair, const convert::RunResult& result) {
    using End = convert::RunResult::End;
    QString text = pair + QStringLiteral(" ");
    if (result.end == End::Stopped)
        return text + QStringLiteral("转换已中止");
    if (result.end != End::Completed)
        return text + QStringLiteral("转换未完成，原因见操作日志");
    if (!result.sequence)
        return text + QStringLiteral("字符串数据新增%1条, 覆盖%2条, %3")
                          .arg(result.stringEntriesAdded)
                          .arg(result.stringEntriesReplaced)
                          .arg(result.stringFileWritten      ? QStringLiteral("已写入")
                               : result.stringFileNotWritten ? QStringLiteral("未能写入")
                                                             : QStringLiteral("与文件相同, 未写入"));
    std::size_t updated = 0, records = 0, unchanged = 0;
    for (const convert::StockOutcome& s : result.stocks) {
        if (s.written) {
            ++updated;
            records += s.added;
        } else if (s.added == 0 && !s.writeFailed && !s.tooLarge) {
            ++unchanged;
        }
    }
    return text + QStringLiteral("股票%1只, 更新%2只, 新增记录%3条, 无更新%4只, 未写入%5只")
                      .arg(result.stocks.size())
                      .arg(updated)
                      .arg(records)
                      .arg(unchanged)
                      .arg(result.notWritten());
}

QString Form1::captionText() {
    return QStringLiteral("晨岭论坛-洛岑 通达信 转 大智慧 自定义数据-" TDX2DZH_VERSION);
}

Form1::Form1(Form1Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("Form1"));
    setFont(chineseUiFont(font()));
    // 1. AppFolder
    m_appFolder = m_options.appFolder.isEmpty() ? programFolder() : withTrailingSeparator(m_options.appFolder);
    m_settings = m_options.settings ? std::move(m_options.settings) : makeIniSettings(m_appFolder);
    m_logTimeFormat = logTimeFormat(QLocale::system());
    m_messageBox = m_options.messageBox ? m_options.messageBox : MessageBoxFn(showOkMessageBox);
    m_maker = m_options.maker ? *m_options.maker : chrome::readMakerSettings(chrome::makerSettingsPath(m_appFolder));
    m_fs = m_options.fileSystem ? m_options.fileSystem : &io::systemFileSystem();
    m_engine = std::make_unique<convert::Engine>(*this, *m_fs);

    createControls();
    connectHandlers();
    m_syncPlan = new SyncPlanMenu(*this);
    startUp();
}

Form1::~Form1() {
    // The undo's busy guard, if any, ends while the window it marks is whole.
    m_undo.reset();
}

void Form1::createControls() {
    resize(px(kDesignWidth), px(kDesignHeight));
    setMinimumSize(px(kMinWidth), px(kMinHeight));

    auto& u = m_ui;
    auto named = [](QWidget* w, const QString& name) {
        w->setObjectName(name);
        return w;
    };

    // The title bar; the chrome set-up at start-up gives it its caption and its requests.
    u.BForm1 = new chrome::BForm(this);
    named(u.BForm1, QStringLiteral("BForm1"));
    place(u.BForm1, 0, 0, 9135, kTitleBarHeight);

    u.Command5 = new QPushButton(QStringLiteral("进程选择通达信目录"), this);
    named(u.Command5, QStringLiteral("Command5"));
    place(u.Command5, 120, 990, 1935, 375);
    u.Command6 = new QPushButton(QStringLiteral("进程选择大智慧目录"), this);
    named(u.Command6, QStringLiteral("Command6"));
    place(u.Command6, 120, 1360, 1935, 375);

    u.通达信目录 = new QLineEdit(QStringLiteral("D:\\金融终端V7.39"), this);
    named(u.通达信目录, QStringLiteral("通达信目录"));
    place(u.通达信目录, 2280, 1080, 4215, 270);
    u.大智慧根目录 = new QLineEdit(QStringLiteral("D:\\dzh365"), this);
    named(u.大智慧根目录, QStringLiteral("大智慧根目录"));
    place(u.大智慧根目录, 2280, 1440, 4215, 270);

    u.数据名 = new QComboBox(this);
    named(u.数据名, QStringLiteral("数据名"));
    u.数据名->setEditable(true);
    u.数据名->setInsertPolicy(QComboBox::NoInsert);   // typing never adds a data name
    u.数据名->setEditText(QStringLiteral("数据名"));
    place(u.数据名, 6600, 1080, 1695, 300);
    u.大智慧数据名 = new QComboBox(this);
    named(u.大智慧数据名, QStringLiteral("大智慧数据名"));
    place(u.大智慧数据名, 6600, 1440, 1695, 300);

    u.数据号 = new QLineEdit(QStringLiteral("99"), this);
    named(u.数据号, QStringLiteral("数据号"));
    u.数据号->setEnabled(false);
    place(u.数据号, 8280, 1080, 615, 270);

    u.Label5 = new QLabel(QStringLiteral("字符串"), this);
    named(u.Label5, QStringLiteral("Label5"));
    u.Label5->move(px(9000), px(1080));
    u.Label5->adjustSize();
    u.大智慧描述 = new QLabel(QStringLiteral("字符串"), this);
    named(u.大智慧描述, QStringLiteral("大智慧描述"));
    u.大智慧描述->move(px(9000), px(1440));
    u.大智慧描述->adjustSize();

    u.Command4 = new QPushButton(QStringLiteral("开始转"), this);
    named(u.Command4, QStringLiteral("Command4"));
    u.Command4->setEnabled(false);
    place(u.Command4, 9600, 1080, 855, 615);

    auto makeList = [this](QWidget* parent, const QString& name, QAbstractItemModel* model) {
        auto* v = new QListView(parent);
        v->setObjectName(name);
        v->setModel(model);
        v->setUniformItemSizes(true);   // 10000 rows lay out as fast as ten
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->setTextElideMode(Qt::ElideNone);
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);   // as the lists users know: long items are cut
        return v;
    };
    auto& e = *m_engine;
    // A Tongdaxin folder without definitions shows no stock or record of the folder before.
    m_list4Model = new EngineListModel([this, &e] { return tdxShown() ? e.list4Count() : 0; },
                                       [&e](std::size_t i) { return e.list4Item(i); }, this);
    m_list2Model = new EngineListModel([this, &e] { return tdxShown() ? e.list2Count() : 0; },
                                       [&e](std::size_t i) { return e.list2Item(i); }, this);
    m_list3Model = new EngineListModel([&e] { return e.list3Count(); },
                                       [&e](std::size_t i) { return e.list3Item(i); }, this);
    m_list1Model = new EngineListModel([&e] { return e.list1Count(); },
                                       [&e](std::size_t i) { return e.list1Item(i); }, this);
    m_logModel = new LogModel(this);

    u.Frame2 = new QGroupBox(QStringLiteral("通达信数据"), this);
    named(u.Frame2, QStringLiteral("Frame2"));
    place(u.Frame2, 240, 1800, 8895, 1575);
    u.List4 = makeList(u.Frame2, QStringLiteral("List4"), m_list4Model);
    place(u.List4, 120, 240, 1935, 1140);
    u.List2 = makeList(u.Frame2, QStringLiteral("List2"), m_list2Model);
    place(u.List2, 2040, 240, 6735, 1140);
    widenStockList(u.List4, u.List2);

    u.Frame1 = new QGroupBox(QStringLiteral("大智慧数据"), this);
    named(u.Frame1, QStringLiteral("Frame1"));
    place(u.Frame1, 240, 3480, 8895, 1575);
    u.List3 = makeList(u.Frame1, QStringLiteral("List3"), m_list3Model);
    place(u.List3, 120, 240, 1935, 1140);
    u.List1 = makeList(u.Frame1, QStringLiteral("List1"), m_list1Model);
    place(u.List1, 2040, 240, 6735, 1140);
    widenStockList(u.List3, u.List1);

    u.Frame3 = new QGroupBox(QStringLiteral("操作日志"), this);
    named(u.Frame3, QStringLiteral("Frame3"));
    place(u.Frame3, 240, 5160, 8895, 1575);
    u.任务完成度 = makeList(u.Frame3, QStringLiteral("任务完成度"), m_logModel);
    place(u.任务完成度, 120, 240, 8655, 1140);
    // A line cut at a list's right edge is read whole in its tooltip.
    for (QListView* l : {u.List1, u.List2, u.List3, u.List4, u.任务完成度})
        new CutLineToolTip(l);

    // The notice panel: the maker's notice, fetched once after the window has loaded.
#ifdef TDX2DZH_HAVE_NOTICE
    auto* notice = new notice::NoticePanel(this);
    notice->setServerAddress(m_maker.noticeServer);
#else
    // Built without Qt Network: the panel shows the window's own text only.
    auto* notice = new QLabel(this);
    notice->setAutoFillBackground(true);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notice->setMargin(4);
    QPalette pal = notice->palette();
    pal.setColor(QPalette::Window, Qt::white);
    notice->setPalette(pal);
#endif
    named(notice, QStringLiteral("WebBrowser1"));
    place(notice, 240, 6840, 7695, 1815);
    u.WebBrowser1 = notice;
    // Until a notice or a run gives it more: what to do first, never a blank box.
    showRunSummary(QStringLiteral("使用方法：设置通达信目录和大智慧目录（或用左边的按钮从正在运行的程序选取），"
                                  "选好两边同类型的数据名，按“开始转”。\n"
                                  "右键点“开始转”：同步计划；右键点操作日志：撤销最近一次转换、打开备份文件夹。"));

    u.ProgressBar1 = createProgressBar(this, QStringLiteral("ProgressBar1"));
    place(u.ProgressBar1, 2520, 3480, 3975, 255);
    fitToCaption(u.ProgressBar1);
    u.ProgressBar1->hide();
    u.ProgressBar2 = createProgressBar(this, QStringLiteral("ProgressBar2"));
    place(u.ProgressBar2, 2520, 3960, 3975, 255);
    fitToCaption(u.ProgressBar2);
    u.ProgressBar2->hide();

    // The folder picker, over the frames when it is open.
    u.Picture1 = new picker::PickerPanel(this, std::move(m_options.gatherer));
    place(u.Picture1, 1560, 3720, 7695, 3255);
    u.Picture1->hide();

    // Frame captions and label texts are black whatever the style says.
    for (QWidget* w : std::initializer_list<QWidget*>{u.Frame1, u.Frame2, u.Frame3, u.Label5, u.大智慧描述}) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        w->setPalette(p);
    }

    u.延时读取 = new QTimer(this);
    u.延时读取->setObjectName(QStringLiteral("延时读取"));
    u.延时读取->setSingleShot(true);
    u.延时读取->setInterval(m_options.firstReadDelayMs);

    // A typed folder is stored and read once typing pauses: every keystroke would log a failed
    // read and rewrite the settings file.
    auto pause = [this](const char* name) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromUtf8(name));
        t->setSingleShot(true);
        t->setInterval(m_options.folderPauseMs);
        return t;
    };
    m_tdxFolderPause = pause("通达信目录停顿");
    m_dzhFolderPause = pause("大智慧目录停顿");
}

void Form1::connectHandlers() {
    auto& u = m_ui;
    connect(u.延时读取, &QTimer::timeout, this, [this] { 延时读取_Timer(); });
    connect(u.通达信目录, &QLineEdit::textChanged, this, [this](const QString& t) { 通达信目录_Change(t); });
    connect(u.大智慧根目录, &QLineEdit::textChanged, this, [this](const QString& t) { 大智慧根目录_Change(t); });
    // textEdited comes before textChanged, and only for the user's own editing.
    connect(u.通达信目录, &QLineEdit::textEdited, this, [this] { m_tdxTyped = true; });
    connect(u.大智慧根目录, &QLineEdit::textEdited, this, [this] { m_dzhTyped = true; });
    connect(m_tdxFolderPause, &QTimer::timeout, this, [this] { applyTdxFolder(); });
    connect(m_dzhFolderPause, &QTimer::timeout, this, [this] { applyDzhFolder(); });
    connect(u.数据名, &QComboBox::activated, this, [this](int i) { 数据名_Click(i); });
    connect(u.大智慧数据名, &QComboBox::activated, this, [this](int i) { 大智慧数据名_Click(i); });
    connect(u.Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    // Command5 / Command6: the picker opens level with the clicked button; the chosen folder
    // goes into the box, whose change handling stores it and re-reads that side.
    connect(u.Command5, &QPushButton::clicked, this,
            [this] { m_ui.Picture1->open(locator::Target::Tongdaxin, m_ui.Command5); });
    connect(u.Command6, &QPushButton::clicked, this,
            [this] { m_ui.Picture1->open(locator::Target::Dazhihui, m_ui.Command6); });
    connect(u.Picture1, &picker::PickerPanel::folderChosen, this,
            [this](locator::Target target, const QString& folder) {
                // A run keeps the folders it started with and the boxes stay as they are.
                if (m_running)
                    return;
                // The folder as the file system spells it, not as a running program's path
                // was lowered (d:\new_tdx for D:\New_Tdx).
                (target == locator::Target::Dazhihui ? m_ui.大智慧根目录 : m_ui.通达信目录)->setText(systemSpelling(folder));
            });
    connect(u.Picture1, &picker::PickerPanel::logMessage, this,
            [this](const QString& message) { appendLog(message.toStdString()); });
    m_undo = std::make_unique<UndoFromWindow>(static_cast<WindowHost&>(*this));

    for (QListView* list : {u.List1, u.List2, u.List3, u.List4}) {
        // A list's click runs when the user moves its current item (mouse or keys) and when
        // the user clicks the row that is current already.
        list->viewport()->installEventFilter(new PressWatcher(list, [this] {
            m_handledList = nullptr;
            m_handledRow = -1;
        }));
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, list](const QModelIndex& current) {
                    if (m_showingEngineState > 0 || !current.isValid())
                        return;
                    m_handledList = list;
                    m_handledRow = current.row();
                    listClicked(list, current.row());
                });
        connect(list, &QAbstractItemView::clicked, this, [this, list](const QModelIndex& index) {
            if (!index.isValid())
                return;
            if (m_handledList == list && m_handledRow == index.row()) {
                m_handledList = nullptr;
                m_handledRow = -1;
                return;
            }
            listClicked(list, index.row());
        });
    }
}

void Form1::startUp() {
    // 2. chrome set-up: frameless, centred, objStyle on the window, the versioned caption, the
    //    title bar's requests; a close by any path sets StopRequested
    m_chrome = new chrome::WindowChrome(
        this, m_ui.BForm1,
        {.caption = captionText(),
         .maker = m_maker,
         .onClosing = [this] { m_stopRequested = true; }});
    // The least size: 开始转 whole with a margin, and the caption's version clear of the badge;
    // the lists two lines high, the notice panel three, and the folder picker whole.
    {
        const auto& u = m_ui;
        const int line = QFontMetrics(u.List4->font()).height() + 4;
        m_listMinHeight = 2 * line + 2 * u.List4->frameWidth();
        const auto* web = qobject_cast<const QFrame*>(u.WebBrowser1);
        m_noticeMinHeight =
            3 * QFontMetrics(u.WebBrowser1->font()).lineSpacing() + 8 + (web ? 2 * web->frameWidth() : 0);
        const int designWeb = px(kDesignHeight) - px(6840) - px(120);
        const int leastForLists = px(kDesignHeight) - std::max(0, designWeb - m_noticeMinHeight) -
                                  3 * std::max(0, px(1140) - m_listMinHeight);
        const int leastForPicker = u.Command6->y() + u.Picture1->height() + px(120);
        setMinimumSize(std::max({px(kMinWidth), u.Command4->geometry().right() + 1 + px(120),
                                 u.BForm1->minimumHostWidth()}),
                       std::min(px(kMinHeight), std::max(leastForLists, leastForPicker)));
    }
    restoreGeometry();
    // 3. the folders from the settings file; the change handlers do nothing yet
    m_ui.通达信目录->setText(qs(m_settings->readValue(kTdxFolderKey)));
    m_ui.大智慧根目录->setText(qs(m_settings->readValue(kDzhFolderKey)));
    // The boxes may have held these texts already (no change signal then): the engine follows
    // the boxes in any case.
    m_engine->setTdxFolder(m_ui.通达信目录->text().toStdString());
    m_engine->setDzhFolder(m_ui.大智慧根目录->text().toStdString());
    // 4. the notice panel starts empty
    // 5.
    m_formLoaded = true;
    if (const std::string notice = m_settings->takeNotice(); !notice.empty())
        appendLog(notice);
    // Both start-up timers run from the moment the window has loaded.
    m_ui.延时读取->start();
#ifdef TDX2DZH_HAVE_NOTICE
    static_cast<notice::NoticePanel*>(m_ui.WebBrowser1)->startLoadTimer();   // 加载内容
#endif
}

// ---- handlers ---------------------------------------------------------------------------------

void Form1::延时读取_Timer() {
    m_ui.延时读取->stop();
    // A folder never set has nothing to read: a first start greets the user with no error line.
    if (!m_engine->tdxFolder().empty())
        engineCall([this] { m_engine->readTdxDefinitions(); });
    if (!m_engine->dzhFolder().empty())
        engineCall([this] { m_engine->refreshDzhCatalogue(true, rememberedDzhChoice()); });
    m_firstReadDone = true;
    emit firstReadFinished();
}

void Form1::通达信目录_Change(const QString& text) {
    if (!m_formLoaded) {
        m_engine->setTdxFolder(text.toStdString());
        return;
    }
    // Until the pause the lists and the engine stay with the folder they were read from.
    if (std::exchange(m_tdxTyped, false)) {
        m_tdxFolderPause->start();
        return;
    }
    applyTdxFolder();
}

void Form1::大智慧根目录_Change(const QString& text) {
    if (!m_formLoaded) {
        m_engine->setDzhFolder(text.toStdString());
        return;
    }
    if (std::exchange(m_dzhTyped, false)) {
        m_dzhFolderPause->start();
        return;
    }
    applyDzhFolder();
}

void Form1::applyTdxFolder() {
    m_tdxFolderPause->stop();
    const QString text = m_ui.通达信目录->text();
    m_engine->setTdxFolder(text.toStdString());
    storeSetting(kTdxFolderKey, text, QStringLiteral("通达信目录"));
    engineCall([this] { m_engine->readTdxDefinitions(); });
    followTdxSelection();
}

void Form1::applyDzhFolder() {
    m_dzhFolderPause->stop();
    const QString text = m_ui.大智慧根目录->text();
    m_engine->setDzhFolder(text.toStdString());
    storeSetting(kDzhFolderKey, text, QStringLiteral("大智慧目录"));
    engineCall([this] { m_engine->refreshDzhCatalogue(true, rememberedDzhChoice()); });
}

void Form1::flushTypedFolders() {
    if (m_tdxFolderPause->isActive())
        applyTdxFolder();
    if (m_dzhFolderPause->isActive())
        applyDzhFolder();
}

void Form1::storeSetting(std::string_view key, const QString& value, const QString& what) {
    const std::string utf8 = value.toStdString();
    const bool stored = m_settings->writeValue(key, utf8);
    if (const std::string notice = m_settings->takeNotice(); !notice.empty())
        appendLog(notice);
    if (stored) {
        m_lastUnstorable.clear();
        return;
    }
    const QString said = what + QLatin1Char('\n') + value;
    if (said == m_lastUnstorable)
        return;
    m_lastUnstorable = said;
    // The settings file is GBK, as the profile functions of a Chinese Windows write it.
    if (!codec::encodeGbk(utf8).allEncoded)
        appendLog((QLatin1Char(' ') + what + QStringLiteral("“") + value +
                   QStringLiteral("”含有GBK编码无法表示的字符: 本次运行中可以使用，但不能保存到设置文件，"
                                  "设置文件保持原样"))
                      .toStdString());
    else
        appendLog((QLatin1Char(' ') + what + QStringLiteral("无法保存到设置文件: ") + qs(m_settings->filePath()))
                      .toStdString());
}

std::string Form1::rememberedDzhKey() const {
    const int i = m_engine->tdxSelected();
    if (i < 0 || static_cast<std::size_t>(i) >= m_engine->tdxNames().size())
        return {};
    return "数据号" + std::to_string(m_engine->tdxNames()[static_cast<std::size_t>(i)].number) + "的大智慧数据名";
}

std::string Form1::rememberedDzhChoice() {
    const std::string key = rememberedDzhKey();
    return key.empty() ? std::string() : m_settings->readValue(key);
}

void Form1::followTdxSelection() {
    const int want = m_engine->preferredDzhDataSet(rememberedDzhChoice());
    if (want >= 0 && want != m_engine->dzhSelected())
        engineCall([this, want] { m_engine->selectDzhDataName(want); });
}

void Form1::数据名_Click(int index) {
    if (m_running || undoing() || index < 0)
        return;
    engineCall([this, index] { m_engine->selectTdxDataName(index); });
    followTdxSelection();
}

void Form1::大智慧数据名_Click(int index) {
    if (m_running || undoing() || index < 0)
        return;
    engineCall([this, index] { m_engine->selectDzhDataName(index); });
    // The user's own choice for this Tongdaxin data set, for the next start and the next time
    // it is chosen.
    if (const std::string key = rememberedDzhKey(); !key.empty() && index < static_cast<int>(m_engine->dzhNames().size()))
        storeSetting(key, qs(m_engine->dzhNames()[static_cast<std::size_t>(index)].name), QStringLiteral("大智慧数据名"));
}

void Form1::listClicked(QListView* list, int row) {
    // While a run goes on its stock's lists are the run's working lists: a click would read
    // another stock into them between two steps of the run; an undo changes the files under them.
    if (m_running || undoing())
        return;
    if (list == m_ui.List4)
        engineCall([this, row] { m_engine->clickList4(row); });
    else if (list == m_ui.List2)
        engineCall([this, row] { m_engine->clickList2(row); });
    else if (list == m_ui.List3)
        engineCall([this, row] { m_engine->clickList3(row); });
}

void Form1::Command4_Click() {
    if (m_running || undoing())
        return;
    // A folder typed just before the click is read first: the run works on what the boxes say.
    flushTypedFolders();
    if (!m_engine->startEnabled())
        return;
    // The run works on the folders, data number and data name it started with; the controls
    // that could change them stay disabled until it ends, however it ends.
    m_running = true;
    m_ui.Picture1->hide();
    updateEnabled();
    // Read at each run, so a count changed in the settings file counts from the next run on.
    convert::RunOptions options;
    options.backupCount = settings::parseBackupCount(m_settings->readValue(settings::kBackupCountKey));
    convert::RunResult result;
    const qsizetype logBefore = static_cast<qsizetype>(m_logModel->size());
    const QString pair = qs(m_engine->dataNumberText()) + QLatin1Char('=') + qs(m_engine->dzhDataName());
    // One run at a time in a Dazhihui folder (a scheduled sync, another window): the run waits.
    options.lockWaitMs = SyncPlanMenu::lockWaitMs;
    options.pumpsRedraw = true;   // its pumps redraw the lists and the log
    engineCall([this, options, &result] { result = m_engine->runConversion(options); });
    m_lastRunEnd = result.end;
    m_running = false;
    // What the run wrote is on screen as it is on disk now: counts, new stocks, the texts.
    if (result.end != convert::RunResult::End::CheckFailed && result.end != convert::RunResult::End::AlreadyRunning)
        afterRunWrote(result.end == convert::RunResult::End::Completed);
    updateEnabled();
    // A string run's counts, as a sync logs them for a string pair (a file not written keeps
    // its failure line on top).
    if (!result.sequence && result.end == convert::RunResult::End::Completed && !result.stringFileNotWritten)
        appendLog(" 字符串数据新增" + std::to_string(result.stringEntriesAdded) + "条, 覆盖" +
                  std::to_string(result.stringEntriesReplaced) + "条, " +
                  (result.stringFileWritten ? "已写入" : "与文件相同, 未写入"));
    if (result.end != convert::RunResult::End::CheckFailed && result.end != convert::RunResult::End::AlreadyRunning)
        summariseRun(runSummaryText(pair, result), logBefore);
    // The log's end line says it too, but a run that looks finished must not hide it.
    if (const std::size_t notWritten = result.notWritten(); result.sequence && notWritten > 0 && !m_stopRequested)
        m_messageBox(this, qs(settings::kAppTitle), notWrittenMessage(result));
    emit runFinished();
}

void Form1::showRunSummary(const QString& summary) {
#ifdef TDX2DZH_HAVE_NOTICE
    static_cast<notice::NoticePanel*>(m_ui.WebBrowser1)->setLocalText(summary);
#else
    static_cast<QLabel*>(m_ui.WebBrowser1)->setText(summary);
#endif
}

QString Form1::noticeText() const {
#ifdef TDX2DZH_HAVE_NOTICE
    return static_cast<notice::NoticePanel*>(m_ui.WebBrowser1)->toPlainText();
#else
    return static_cast<QLabel*>(m_ui.WebBrowser1)->text();
#endif
}

void Form1::summariseRun(const QString& what, qsizetype logLinesBefore) {
    // The lines the run added (the log is newest first): its pairs' summaries and its backup.
    const QStringList lines = m_logModel->lines();
    const qsizetype added = lines.size() - logLinesBefore;
    QStringList out{QStringLiteral("上次转换 (") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                    QStringLiteral(")：") + what};
    QString backup;
    for (qsizetype i = added - 1; i >= 0; --i) {
        const QString& line = lines[i];
        if (const QString folder = UndoFromWindow::backupFolderOf(line); !folder.isEmpty())
            backup = folder;
        else if (line.contains(QStringLiteral("] 同步")) || line.contains(QStringLiteral("] 已跳过: ")))
            out.push_back(line.mid(line.indexOf(u'[')));
    }
    out.push_back(backup.isEmpty() ? QStringLiteral("没有替换文件，未建备份。")
                                   : QStringLiteral("原文件已备份到: ") + backup +
                                         QStringLiteral("（右键点操作日志可撤销这次转换）"));
    showRunSummary(out.join(u'\n'));
}

bool Form1::tdxShown() const { return !m_engine->tdxNames().empty(); }

void Form1::afterRunWrote(bool completed) {
    // A sequence run shows each stock's records in List2 as it goes: the stock left there is
    // the one List4 highlights (a row the user clicked before the run would name another), and
    // the Dazhihui lists show the same stock.
    const std::string shown = m_engine->currentKey();
    engineCall([this] { m_engine->reloadDzhDataSet(); });
    if (m_engine->label5() != "序列" || shown.empty())
        return;
    for (std::size_t i = 0; i < m_engine->list4Count(); ++i) {
        const std::string& item = m_engine->list4Item(i);
        if (item.size() > shown.size() && item.compare(0, shown.size(), shown) == 0 && item[shown.size()] == ' ') {
            // As a click on it: its records as they are now on both sides, and List3 on it.
            const int row = static_cast<int>(i);
            showSelection(m_ui.List4, row);
            // (A run that failed on it would only log its failure again.)
            if (completed)
                engineCall([this, row] { m_engine->clickList4(row); });
            return;
        }
    }
}

bool Form1::undoing() const { return m_undoing; }

void Form1::undoEnded() {
    emit undoFinished();
    if (m_closeAfterUndo) {
        m_closeAfterUndo = false;
        close();
    }
}

bool Form1::idleForUndo() const {
    return !m_running && !m_engine->running() && !m_engine->tdxLoading() && !m_engine->dzhLoading() && !undoing();
}

void Form1::reloadDzhDataSet() { engineCall([this] { m_engine->reloadDzhDataSet(); }); }

void Form1::hideProgress() { m_ui.ProgressBar1->setVisible(false); }

void Form1::tell(const QString& text) { m_messageBox(this, qs(settings::kAppTitle), text); }

bool Form1::ask(const QString& question) {
    const auto ask = m_options.question ? m_options.question : QuestionFn(askYesNo);
    return ask(this, qs(settings::kAppTitle), question);
}

bool Form1::openFolder(const QString& folder) {
    if (m_options.openFolder) {
        m_options.openFolder(folder);
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing is never refused; a running conversion ends before its next stock.
    m_stopRequested = true;
    // An undo is never left half done: the close waits for its end (one that has not begun to
    // write ends at once, changing nothing).
    if (undoing()) {
        if (!m_closeAfterUndo) appendLog(" 正在撤销转换, 撤销结束后关闭窗口");
        m_closeAfterUndo = true;
        event->ignore();
        return;
    }
    // A folder typed just before the close is kept, as if the pause had come (nothing is read).
    if (m_tdxFolderPause->isActive())
        storeSetting(kTdxFolderKey, m_ui.通达信目录->text(), QStringLiteral("通达信目录"));
    if (m_dzhFolderPause->isActive())
        storeSetting(kDzhFolderKey, m_ui.大智慧根目录->text(), QStringLiteral("大智慧目录"));
    m_tdxFolderPause->stop();
    m_dzhFolderPause->stop();
    storeGeometry();
    event->accept();
}

// ---- layout -----------------------------------------------------------------------------------

void Form1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutOnResize();
}

void Form1::layoutOnResize() {
    auto& u = m_ui;
    // 1. the minimum size
    const int minW = minimumWidth(), minH = minimumHeight();
    if (width() < minW || height() < minH)
        resize(std::max(width(), minW), std::max(height(), minH));
    const int w = std::max(width(), minW);
    const int h = std::max(height(), minH);
    // 2. the title bar across the top, the frame and the rounded corners
    if (m_chrome)
        m_chrome->layoutTitleBar();
    // 3. heights: at the design size every control has its design place. Extra height goes to
    //    the three frames (their lists and the log), a third each; a window lower than the
    //    design takes it first from the notice panel, then from the lists, down to two lines.
    const int designWeb = px(kDesignHeight) - px(6840) - px(120);
    int lists = h - px(kDesignHeight);
    if (lists < 0)
        lists = std::min(0, lists + designWeb - m_noticeMinHeight);
    const int shareFrame2 = lists / 3, shareFrame1 = lists / 3, shareFrame3 = lists - 2 * (lists / 3);
    u.Frame2->setGeometry(px(240), px(1800), u.Frame2->width(), px(1575) + shareFrame2);
    u.Frame1->setGeometry(px(240), px(3480) + shareFrame2, u.Frame1->width(), px(1575) + shareFrame1);
    u.Frame3->setGeometry(px(240), px(5160) + shareFrame2 + shareFrame1, u.Frame3->width(), px(1575) + shareFrame3);
    for (QListView* l : {u.List4, u.List2})
        l->resize(l->width(), px(1140) + shareFrame2);
    for (QListView* l : {u.List3, u.List1})
        l->resize(l->width(), px(1140) + shareFrame1);
    u.任务完成度->resize(u.任务完成度->width(), px(1140) + shareFrame3);
    u.WebBrowser1->move(px(240), px(6840) + lists);
    // 4. the notice panel takes the rest of the window
    const QRect web = u.WebBrowser1->geometry();
    u.WebBrowser1->resize(w - web.x() - px(120), h - web.y() - px(120));
    // 5. the frames as wide as the notice panel
    for (QGroupBox* f : {u.Frame1, u.Frame2, u.Frame3})
        f->resize(u.WebBrowser1->width(), f->height());
    // 6. the record lists fill their frames
    u.List1->resize(u.Frame1->width() - px(120) - u.List1->x(), u.List1->height());
    u.List2->resize(u.Frame2->width() - px(120) - u.List2->x(), u.List2->height());
    // 7. the log
    u.任务完成度->resize(u.WebBrowser1->width() - px(240), u.任务完成度->height());
    // 8. the progress bars: the bar's own left enters the formula, so each size change moves it
    //    (towards a third of the free width), the way users know the bar to sit. It sits in the
    //    caption row of the Dazhihui frame, clear of its caption, so that it covers no line of
    //    either list (over the record list it hid the dates of a run's stock).
    int barLeft = (w - u.ProgressBar1->x() - u.ProgressBar1->width()) / 2;
    const QFontMetrics captionFont(u.Frame1->font());
    const int captionEnd = u.Frame1->x() + px(240) + captionFont.horizontalAdvance(QStringLiteral("大智慧数据(正在加载数据)"));
    barLeft = std::max(barLeft, captionEnd);
    const int barTop = u.Frame1->y() + u.List1->y() - u.ProgressBar1->height();
    u.ProgressBar1->move(barLeft, barTop);
    u.ProgressBar2->move(u.ProgressBar1->pos());
    rememberGeometry();
}

void Form1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    rememberGeometry();
}

namespace {

QString geometryText(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

std::optional<QRect> parseGeometry(const QString& text) {
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

// The rectangle moved (and, where it must be, shrunk) to lie wholly inside `area`.
QRect fitInto(QRect r, const QRect& area, const QSize& least) {
    r.setWidth(std::max(least.width(), std::min(r.width(), area.width())));
    r.setHeight(std::max(least.height(), std::min(r.height(), area.height())));
    r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() + 1 - r.width())));
    r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() + 1 - r.height())));
    return r;
}

}  // namespace

void Form1::restoreGeometry() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    const QString stored = qs(m_settings->readValue(kGeometryKey));
    const bool maximised = m_settings->readValue(kMaximisedKey) == "1";
    m_geometryAtStart = stored + QLatin1Char('|') + (maximised ? QLatin1Char('1') : QLatin1Char('0'));
    QRect place = geometry();   // the design size, centred by the chrome set-up
    QScreen* screen = this->screen() ? this->screen() : screens.front();
    if (const auto r = parseGeometry(stored)) {
        place = *r;
        // The screen that shows the whole window, else the one that shows most of it (a
        // screen unplugged since, a smaller scaling): it is put wholly onto that one.
        QScreen* best = nullptr;
        qint64 bestArea = 0;
        for (QScreen* s : screens) {
            const QRect shown = s->availableGeometry().intersected(place);
            const qint64 area = shown.isEmpty() ? 0 : qint64(shown.width()) * shown.height();
            if (area > bestArea) {
                best = s;
                bestArea = area;
            }
        }
        if (best)
            screen = best;
        else   // on no screen at all: centred on the window's own screen
            place.moveCenter(screen->availableGeometry().center());
    }
    // At 200 % on a 1600 x 1200 screen the design size is wider than the screen, and on a
    // laptop its bottom lies under the taskbar: the window is fitted into the available area.
    place = fitInto(place, screen->availableGeometry(), minimumSize());
    setGeometry(place);
    m_normalGeometry = place;
    if (!parseGeometry(stored))
        m_geometryAtStart = geometryText(place) + QStringLiteral("|0");
    m_geometryRestored = true;
    if (maximised && m_chrome)
        m_chrome->toggleMaximised();
    rememberGeometry();
}

void Form1::rememberGeometry() {
    if (!m_geometryRestored || isMinimized())
        return;
    const chrome::cSetStyle* style = m_chrome ? m_chrome->objStyle() : nullptr;
    if (!style)
        return;   // closing: the place it had is kept
    m_maximised = style->IsMaximised();
    m_normalGeometry = m_maximised ? style->SavedBounds() : geometry();
}

void Form1::storeGeometry() {
    if (!m_geometryRestored || m_normalGeometry.isEmpty())
        return;
    const QString text = geometryText(m_normalGeometry);
    const QString now = text + QLatin1Char('|') + (m_maximised ? QLatin1Char('1') : QLatin1Char('0'));
    // A window never moved, sized or maximised leaves the settings file as it is (or uncreated).
    if (now == m_geometryAtStart)
        return;
    (void)m_settings->writeValue(kGeometryKey, text.toStdString());
    (void)m_settings->writeValue(kMaximisedKey, m_maximised ? "1" : "0");
}

// ---- host -------------------------------------------------------------------------------------

QString Form1::logTimeNow() {
    // A run logs thousands of lines a second: the time's text is made once a second (a format
    // with milliseconds is made every time).
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != m_logTimeSecond || m_logTimeFormat.contains(u'z')) {
        m_logTimeText = QLocale::system().toString(QTime::currentTime(), m_logTimeFormat);
        m_logTimeSecond = second;
    }
    return m_logTimeText;
}

void Form1::appendLog(std::string_view message) {
    // As the terminal shows it: a crafted name can neither reorder the line nor break it.
    m_logModel->append(logTimeNow() + qs(codec::printableLine(message)));
    if (m_engineDepth == 0)
        publishLog();
}

void Form1::pumpEvents() {
    // Called after every record of an image, where reading the clock each time would cost as
    // much as the records: once it said "not yet", the next 31 calls are let pass unread.
    if (m_pumpCallsToSkip > 0) {
        --m_pumpCallsToSkip;
        return;
    }
    if (m_sincePump.isValid() && m_sincePump.elapsed() < m_options.refreshIntervalMs) {
        m_pumpCallsToSkip = 31;
        return;
    }
    // Repainting the record lists and the log is most of what a pump costs: the screen follows
    // at every second pump, while timers and input are served at each one.
    if (!m_sinceFlush.isValid() || m_sinceFlush.elapsed() >= 2 * m_options.refreshIntervalMs) {
        flush();
        m_sinceFlush.start();
    }
    QCoreApplication::processEvents();
    m_sincePump.start();
}

void Form1::waitMilliseconds(int ms) {
    flush();
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 0), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::processEvents();
    m_sincePump.start();
}

void Form1::showMessage(std::string_view text) {
    flush();
    m_messageBox(this, qs(settings::kAppTitle), qs(text));
}

void Form1::changed(unsigned changes) {
    m_dirty |= changes;
    if (m_engineDepth == 0)
        flush();
}

template <class F>
void Form1::engineCall(F&& f) {
    ++m_engineDepth;
    std::forward<F>(f)();
    --m_engineDepth;
    flush();
}

void Form1::publishLog() {
    QListView* log = m_ui.任务完成度;
    QScrollBar* bar = log->verticalScrollBar();
    // The newest line is on top: a user at the top keeps seeing it; one who scrolled down to
    // read an older line keeps that line where it is.
    const bool atNewest = bar->value() == bar->minimum();
    const int rowsBefore = m_logModel->rowCount();
    if (!m_logModel->publish())
        return;
    log->doItemsLayout();
    if (atNewest) {
        bar->setValue(bar->minimum());
    } else {
        const int added = m_logModel->rowCount() - rowsBefore;
        const int step = log->verticalScrollMode() == QAbstractItemView::ScrollPerPixel
                             ? std::max(1, log->sizeHintForRow(0))
                             : 1;
        bar->setValue(bar->value() + added * step);
    }
}

void Form1::flush() {
    publishLog();
    if (const unsigned changes = std::exchange(m_dirty, 0u); changes != 0)
        refresh(changes);
}

void Form1::refresh(unsigned changes) {
    using namespace convert;
    auto& u = m_ui;
    auto& e = *m_engine;
    ++m_showingEngineState;
    if (changes & TdxNames) {
        const QSignalBlocker block(u.数据名);
        u.数据名->clear();
        for (const auto& d : e.tdxNames())
            u.数据名->addItem(qs(d.name), static_cast<int>(d.number));
    }
    if (changes & (TdxNames | TdxSelection)) {
        const QSignalBlocker block(u.数据名);
        if (e.tdxSelected() >= 0 && e.tdxSelected() < u.数据名->count())
            u.数据名->setCurrentIndex(e.tdxSelected());
        u.数据号->setText(qs(e.dataNumberText()));
        u.Label5->setText(qs(e.label5()));
        u.Label5->adjustSize();
    }
    if (changes & DzhNames) {
        const QSignalBlocker block(u.大智慧数据名);
        u.大智慧数据名->clear();
        for (const auto& d : e.dzhNames())
            u.大智慧数据名->addItem(qs(d.name));
    }
    if (changes & (DzhNames | DzhSelection)) {
        const QSignalBlocker block(u.大智慧数据名);
        if (e.dzhSelected() >= 0 && e.dzhSelected() < u.大智慧数据名->count())
            u.大智慧数据名->setCurrentIndex(e.dzhSelected());
        u.大智慧描述->setText(qs(e.dzhDescription()));
        u.大智慧描述->adjustSize();
    }
    if (changes & TdxNames)
        changes |= List4Changed | List2Changed | Frame2Caption;
    if (changes & Frame2Caption)
        u.Frame2->setTitle(tdxShown() ? qs(e.frame2Caption()) : QStringLiteral("通达信数据"));
    if (changes & Frame1Caption)
        u.Frame1->setTitle(qs(e.frame1Caption()));
    // A view lays out a changed model on a zero timer; during a load or a run the next refresh
    // would come before that timer, so the lists are laid out here and show every refresh.
    auto syncList = [](EngineListModel* model, QListView* view) {
        model->sync();
        view->doItemsLayout();
    };
    if (changes & List4Changed)
        syncList(m_list4Model, u.List4);
    if (changes & List2Changed)
        syncList(m_list2Model, u.List2);
    if (changes & List3Changed)
        syncList(m_list3Model, u.List3);
    if (changes & List1Changed)
        syncList(m_list1Model, u.List1);
    if ((changes & List3Selection) || ((changes & List3Changed) && e.list3Selected() >= 0))
        showSelection(u.List3, e.list3Selected());
    if (changes & Progress1)
        applyProgress(u.ProgressBar1, e.progress1());
    if (changes & Progress2)
        applyProgress(u.ProgressBar2, e.progress2());
    if (changes & BusyChanged)
        updateEnabled();
    --m_showingEngineState;
}

void Form1::updateEnabled() {
    auto& u = m_ui;
    const bool idle = !m_running && !m_engine->running() && !undoing();
    u.Command4->setEnabled(idle && m_engine->startEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{u.通达信目录, u.大智慧根目录, u.数据名, u.大智慧数据名,
                                                      u.Command5, u.Command6})
        w->setEnabled(idle);
}

void Form1::applyProgress(ProgressBar* bar, const convert::ProgressState& state) {
    bar->setMax(state.max);
    bar->setValue(state.value);
    bar->setText(qs(state.text));
    bar->setVisible(state.visible);
    if (state.visible)
        bar->raise();
}

void Form1::showSelection(QListView* list, int row) {
    ++m_showingEngineState;
    const QModelIndex index = list->model()->index(row, 0);
    if (index.isValid()) {
        list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list->scrollTo(index);
    } else {
        list->selectionModel()->clearCurrentIndex();
    }
    --m_showingEngineState;
}

// ---- for tests and the chrome -----------------------------------------------------------------

QStringList Form1::logLines() const { return m_logModel->lines(); }

qsizetype Form1::logLineCount() const { return static_cast<qsizetype>(m_logModel->size()); }

int Form1::listCount(const QListView* list) const { return list->model()->rowCount(); }

QString Form1::listItem(const QListView* list, int row) const {
    return list->model()->data(list->model()->index(row, 0)).toString();
}

}  // namespace app
