// chrome_demo: a borderless window with the chrome, set up the way WindowChrome.h tells a host
// to, with stand-ins for the main window's content. For looking at the chrome by eye (under
// Xvfb or on a desktop); not a test.
//
//   chrome_demo [--maker <tdx2dzh_maker.ini>] [--maximise] [--quit-after <ms>]
//
// Prints the window's geometry and the chrome's requests on standard output.
#include <QApplication>
#include <QCommandLineParser>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "chrome/Skin.h"
#include "chrome/WindowChrome.h"

namespace {

// Sizes in this window are written in twips and turned into pixels in this one place.
int px(int twips) { return chrome::twipsToWholePixels(twips); }

class DemoWindow : public QWidget {
public:
    explicit DemoWindow(const chrome::MakerSettings& maker) {
        setObjectName(QStringLiteral("Form1"));
        // The window is still hidden here, so Qt holds the resize event back until it is shown.
        // That matters because resizeEvent() uses m_chrome and m_web, which are set further down.
        resize(px(14625), px(8820));
        for (const auto& [title, top] : {std::pair{QStringLiteral("通达信数据"), 1800},
                                         std::pair{QStringLiteral("大智慧数据"), 3480},
                                         std::pair{QStringLiteral("操作日志"), 5160}}) {
            auto* frame = new QGroupBox(title, this);
            // The tops are 1680 twips apart and a frame is 1575 high, which leaves 105 between
            // frames.
            frame->setGeometry(px(240), px(top), px(8895), px(1575));
            auto* list = new QListWidget(frame);
            list->setGeometry(px(120), px(240), px(8655), px(1140));
            list->addItem(QStringLiteral(" %1").arg(title));
            m_frames.push_back(frame);
        }
        auto* start = new QPushButton(QStringLiteral("开始转"), this);
        start->setGeometry(px(9600), px(1080), px(855), px(615));
        m_web = new QLabel(QStringLiteral("notice"), this);
        m_web->setAutoFillBackground(true);
        m_web->setStyleSheet(QStringLiteral("background: white; color: grey;"));
        m_web->setGeometry(px(240), px(6840), px(7695), px(1815));

        auto* bar = new chrome::BForm(this);
        m_chrome = new chrome::WindowChrome(
            this, bar,
            {.caption = QStringLiteral("晨岭论坛-洛岑 通达信 转 大智慧 自定义数据-1.0.0.35"),
             .maker = maker,
             .onClosing = [] { std::puts("closing: StopRequested"); }});
        connect(bar, &chrome::BForm::MaxClick, this, [this] { report("MaxClick"); });
        connect(bar, &chrome::BForm::MinClick, this, [] { std::puts("MinClick"); });
    }

    chrome::WindowChrome* chrome() const { return m_chrome; }

    // The pointer is kept until the event loop runs the timer, so pass a string literal or other
    // text that lives that long. With the window as context, the call is dropped if the window
    // goes first.
    void report(const char* what) const {
        // Queued: printed once the window has taken its new place.
        QTimer::singleShot(0, this, [this, what] {
            const QRect g = geometry();
            std::printf("%s: %d,%d %dx%d\n", what, g.x(), g.y(), g.width(), g.height());
            // Output to a pipe or file is buffered; without the flush these lines would turn up
            // late.
            std::fflush(stdout);
        });
    }

protected:
    // A resize() in here raises a nested resizeEvent, which ends because the size then meets the
    // minimum. The outer call carries on afterwards, so one drag below the minimum can print more
    // than one "size" line.
    void resizeEvent(QResizeEvent*) override {
        // The main window's layout in short: its minimum, the bar, then the content.
        if (width() < px(9285)) resize(px(9285), height());
        if (height() < px(8820)) resize(width(), px(8820));
        m_chrome->layoutTitleBar();
        // The top-left corner stays put; the label grows to leave 120 twips at the right and at
        // the bottom.
        m_web->resize(width() - m_web->x() - px(120), height() - m_web->y() - px(120));
        for (QGroupBox* f : m_frames) {
            // Takes the label's new width, so the label has to be resized before this loop.
            f->resize(m_web->width(), f->height());
            // The list was made a child of its frame, which is how it is found here. The 240 twips
            // are its left offset of 120 and the same again on the right.
            if (auto* list = f->findChild<QListWidget*>())
                list->resize(f->width() - px(240), list->height());
        }
        report("size");
    }
    void moveEvent(QMoveEvent*) override { report("move"); }

private:
    chrome::WindowChrome* m_chrome = nullptr;
    QLabel* m_web = nullptr;
    std::vector<QGroupBox*> m_frames;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser args;
    const QCommandLineOption maker(QStringLiteral("maker"), QStringLiteral("maker settings file"),
                                   QStringLiteral("file"));
    const QCommandLineOption maximise(QStringLiteral("maximise"),
                                      QStringLiteral("start maximised"));
    const QCommandLineOption quitAfter(QStringLiteral("quit-after"),
                                       QStringLiteral("quit after ms"), QStringLiteral("ms"));
    args.addOptions({maker, maximise, quitAfter});
    // Prints an error and ends the program on an unknown option, so no window appears then.
    args.process(app);

    DemoWindow w(args.isSet(maker) ? chrome::readMakerSettings(args.value(maker))
                                   : chrome::MakerSettings{});
    w.show();
    // Waits until the window is up, so the toggle starts from a shown window at its normal size.
    if (args.isSet(maximise)) QTimer::singleShot(200, &w, [&w] { w.chrome()->toggleMaximised(); });
    // Text that is not a number reads as 0, which quits as soon as the event loop runs.
    if (args.isSet(quitAfter))
        QTimer::singleShot(args.value(quitAfter).toInt(), &app, &QApplication::quit);
    return app.exec();
}
