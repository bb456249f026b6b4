#include "chrome/WindowChrome.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include "chrome/Skin.h"

namespace chrome {

void prepareFramelessWindow(QWidget* window, bool centre) {
    if (!window) return;
    // The minimise and system-menu hints keep the taskbar's minimise and close working for a
    // window without a frame; they draw nothing.
    const Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint |
                                  Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint;
    if ((window->windowFlags() & flags) != flags) {
        const bool shown = window->isVisible();
        window->setWindowFlags(window->windowFlags() | flags);
        if (shown) window->show();
    }
    window->setCursor(Qt::PointingHandCursor);
    if (centre) {
        if (const QScreen* s = window->screen()) {
            QRect r(QPoint(0, 0), window->size());
            r.moveCenter(s->geometry().center());
            window->move(r.topLeft());
        }
    }
}

bool toggleMaximised(cSetStyle& style, BForm& bar, QWidget* window) {
    const bool maximised = style.CallWindowStateChange();
    if (maximised) {
        bar.setFrmHwnd(nullptr);
        bar.改变最大化(1);
    } else {
        bar.setFrmHwnd(window);
        bar.改变最大化(2);
    }
    return maximised;
}

WindowChrome::WindowChrome(QWidget* window, BForm* bar, WindowChromeOptions options)
    : QObject(window), m_window(window), m_bar(bar), m_onClosing(std::move(options.onClosing)) {
    prepareFramelessWindow(window, options.centre);
    // Installed before objStyle's filter, so it sees a close after objStyle (filters installed
    // later run first): objStyle reports a system close before this closing path releases it.
    window->installEventFilter(this);

    m_objStyle = new cSetStyle(this);
    m_objStyle->setObjForm(window);
    m_objStyle->SetWindowStyle(window);
    // A system close: the closing path now; the window's own close handling, which follows,
    // closes the window (a close() from inside it would only nest a second one).
    connect(m_objStyle, &cSetStyle::CloseClick, this, &WindowChrome::closing);

    bar->setObjectName(QStringLiteral("BForm1"));
    bar->setBackColor(QStringLiteral("14606046"));  // #DEDEDE
    bar->setMakerSettings(options.maker);
    bar->setCaption(options.caption);
    window->setWindowTitle(options.caption);
    bar->setFrmHwnd(window);
    bar->raise();

    connect(bar, &BForm::CloseClick, window, &QWidget::close);
    connect(bar, &BForm::MinClick, window, &QWidget::showMinimized);
    connect(bar, &BForm::MaxClick, this, &WindowChrome::toggleMaximised);
}

WindowChrome::~WindowChrome() = default;

void WindowChrome::layoutTitleBar() {
    if (!m_window || !m_bar) return;
    const int w = m_window->width();
    // Top -1 twip: the bar starts on the window's first pixel row (which the region cuts).
    m_bar->setGeometry(0, twipsToWholePixels(-1), w, m_bar->height());
    m_bar->Printform(m_window);
    m_bar->处理皮肤(m_window);
}

bool WindowChrome::toggleMaximised() {
    if (!m_objStyle || !m_bar) return false;
    return chrome::toggleMaximised(*m_objStyle, *m_bar, m_window);
}

bool WindowChrome::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window.data() && event->type() == QEvent::Close) closing();
    return false;
}

// Releases objStyle and runs onClosing, once. objStyle may be the one reporting the close right
// now: it stops watching at once and goes when its report is over.
void WindowChrome::closing() {
    if (m_closing) return;
    m_closing = true;
    if (cSetStyle* style = m_objStyle.data()) {
        m_objStyle = nullptr;
        style->SetWindowStyle(nullptr);
        style->deleteLater();
    }
    if (m_onClosing) m_onClosing();
}

}  // namespace chrome
