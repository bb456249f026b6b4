#pragma once
// WindowChrome: the chrome of a borderless main window in one piece: the window's properties,
// the chrome set-up, the answers to the title bar's requests, the maximise toggle and the
// closing path. How a host uses it:
//
//   // in the window's constructor, after its children exist and it has its design size:
//   const chrome::MakerSettings maker =
//       chrome::readMakerSettings(chrome::makerSettingsPath(appFolder));  // tdx2dzh_maker.ini
//   auto* bar = new chrome::BForm(this);                 // BForm1; raised above the content
//   m_chrome = new chrome::WindowChrome(this, bar, {
//       .caption = captionText(),                         // "...-1.0.0.35"
//       .maker = maker,                                   // forum and contact lines
//       .onClosing = [this] { m_stopRequested = true; },  // StopRequested
//   });
//   noticePanel->setServerAddress(maker.noticeServer);    // the same file names the server
//
//   // in resizeEvent, step 2 of the layout (after the minimum size of step 1):
//   m_chrome->layoutTitleBar();      // bar at top -1 twip, the window's width; frame; corners
//
// The window is then frameless, centred on its screen, with the hand pointer until the first
// move over it. The bar's close button, a double-click on the logo and a system close (Alt+F4,
// the taskbar, the window manager) all end in the window's close, which releases objStyle and
// runs onClosing once; the host does not refuse that close. The minimise button minimises; the
// maximise button and a double-click on the bar toggle the maximise to the screen's available
// geometry (and back to exactly the earlier geometry), and dragging by the bar works only while
// not maximised. A 5-pixel band along the window's left, right and bottom edges resizes it
// (keep content out of it); the host paints no background of its own (the frame is painted in
// its paint event) and sets no mask (the rounded region is the chrome's).
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "chrome/BForm.h"
#include "chrome/MakerSettings.h"
#include "chrome/SetStyle.h"

namespace chrome {

struct WindowChromeOptions {
    QString caption;                  // the bar's caption (also the window's title)
    MakerSettings maker;              // the forum and contact lines
    std::function<void()> onClosing;  // runs once when the window starts closing
    bool centre = true;               // centre the window on its screen now
};

// The window's own properties: no system frame, the hand pointer, centred on its screen.
void prepareFramelessWindow(QWidget* window, bool centre = true);

// MaxClick: toggles the work-area maximise; while maximised the bar drags nothing and shows
// the restore face. Returns whether the window is now maximised.
bool toggleMaximised(cSetStyle& style, BForm& bar, QWidget* window);

class WindowChrome : public QObject {
    Q_OBJECT
public:
    WindowChrome(QWidget* window, BForm* bar, WindowChromeOptions options);
    ~WindowChrome() override;

    [[nodiscard]] QWidget* window() const { return m_window; }
    [[nodiscard]] BForm* BForm1() const { return m_bar; }
    // The move/size helper; null from the close request on.
    [[nodiscard]] cSetStyle* objStyle() const { return m_objStyle; }

    // The title bar across the top (top -1 twip, the window's width), then the frame and the
    // rounded corners.
    void layoutTitleBar();
    bool toggleMaximised();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closing();

    QPointer<QWidget> m_window;
    QPointer<BForm> m_bar;
    QPointer<cSetStyle> m_objStyle;
    std::function<void()> m_onClosing;
    bool m_closing = false;
};

}  // namespace chrome
