/*
 * Lets the user resize a window by its borders and switches it between its own bounds and the work
 * area. An event filter on the watched window feeds the mouse to mouseMove, leftPress and
 * leftRelease: a press near a border fixes the zone, moves shift the edges of a dotted outline,
 * and the release gives that outline to the form. A drag therefore needs both setObjForm, the
 * window that is moved, and SetWindowStyle, the window that is watched and hit-tested. The
 * maximised state is kept here as a flag with saved bounds, and while it is set no drag starts.
 */
#include "chrome/SetStyle.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstdlib>

#include "chrome/SkinLayout.h"

namespace chrome {

// The dotted rectangle of a border drag: a small window of its own that shows only its one-pixel
// ring, above everything, never taking the mouse or the focus. (A window rather than drawing on
// the screen, which neither Wayland nor a compositor allows.)
class DragOutline final : public QWidget {
public:
    DragOutline()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                               Qt::X11BypassWindowManagerHint) {
        setObjectName(QStringLiteral("DragOutline"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void showAt(const QRect& r) {
        // An edge dragged past its opposite gives a negative size; normalising turns it into a
        // drawable rectangle.
        const QRect n = r.normalized();
        if (n.width() < 1 || n.height() < 1) {
            hide();
            return;
        }
        setGeometry(n);
        const QRect local(QPoint(0, 0), n.size());
        // The full area less its inside leaves the ring. At a width or height of 1 or 2 the inside
        // is empty and the whole rectangle shows.
        setMask(QRegion(local) - QRegion(local.adjusted(1, 1, -1, -1)));
        if (!isVisible()) show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Black dots over white stay visible on dark and light backgrounds alike.
        p.fillRect(rect(), Qt::white);
        p.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
    }
};

Qt::CursorShape zoneCursor(int zone) {
    switch (zone) {
        case ZoneTop:
        case ZoneBottom:
            return Qt::SizeVerCursor;
        case ZoneTopRight:
        case ZoneBottomLeft:
            return Qt::SizeBDiagCursor;
        case ZoneRight:
        case ZoneLeft:
            return Qt::SizeHorCursor;
        case ZoneBottomRight:
        case ZoneTopLeft:
            return Qt::SizeFDiagCursor;
        default:
            return Qt::ArrowCursor;
    }
}

// Measures the strip at the bottom edge, in twips: a screen 1080 high whose work area ends at 1040
// gives 40 * kTwipsPerPixel. A taskbar at the top or side gives 0, as does a null screen.
int ModGetTaskbarHei::GetTaskbarHeight(const QScreen* screen) {
    if (!screen) return 0;
    const QRect all = screen->geometry(), work = screen->availableGeometry();
    const int strip = (all.y() + all.height()) - (work.y() + work.height());
    return std::max(0, strip) * skin::kTwipsPerPixel;
}

cSetStyle::cSetStyle(QObject* parent) : QObject(parent) {}

// Ends a running drag and takes the filter off, so the mouse does not stay grabbed.
cSetStyle::~cSetStyle() { SetWindowStyle(nullptr); }

void cSetStyle::setObjForm(QWidget* form) { m_objForm = form; }

void cSetStyle::SetWindowStyle(QWidget* window) {
    if (m_watched == window) return;
    // Has to come before m_watched changes, since endDrag releases the mouse of the window that
    // grabbed it.
    if (m_isSizing) endDrag();
    if (m_watched) m_watched->removeEventFilter(this);
    m_watched = window;
    if (!window) return;
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // over a border.
    window->setMouseTracking(true);
    window->installEventFilter(this);
    for (QScreen* s : QGuiApplication::screens()) watchScreen(s);
    connect(qApp, &QGuiApplication::screenAdded, this, &cSetStyle::watchScreen,
            Qt::UniqueConnection);
}

void cSetStyle::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::availableGeometryChanged, this,
            [this, screen](const QRect&) { availableGeometryChanged(screen); });
}

void cSetStyle::availableGeometryChanged(QScreen* screen) {
    if (!m_objForm || m_objForm->screen() != screen) return;
    // A slot of SettingChange may delete this object, so its members are touched again only if it
    // is still there.
    const QPointer<cSetStyle> alive(this);
    emit SettingChange();
    if (alive) RefitMaximised();
}

void cSetStyle::setWorkAreaSource(std::function<QRect(const QWidget*)> source) {
    m_workAreaSource = std::move(source);
}

QRect cSetStyle::workArea() const {
    if (!m_objForm) return {};
    // A source that is set replaces the screen's own area; an empty function brings that area
    // back.
    if (m_workAreaSource) return m_workAreaSource(m_objForm);
    const QScreen* s = m_objForm->screen();
    return s ? s->availableGeometry() : QRect();
}

// Works with plain geometry, not with Qt's maximised window state. The bounds are saved before the
// form grows, and the flag is set before setGeometry, so code run by that resize already sees the
// new state.
bool cSetStyle::CallWindowStateChange() {
    if (!m_objForm) return m_isMaximised;
    if (m_isMaximised) {
        m_objForm->setGeometry(m_savedBounds);
        m_isMaximised = false;
    } else {
        m_savedBounds = m_objForm->geometry();
        m_isMaximised = true;
        m_objForm->setGeometry(workArea());
    }
    return m_isMaximised;
}

// The saved bounds stay untouched, so a later restore still returns to the size before maximising.
void cSetStyle::RefitMaximised() {
    if (m_objForm && m_isMaximised && !m_objForm->isMinimized()) m_objForm->setGeometry(workArea());
}

QRect cSetStyle::dragOutline() const {
    if (!m_isSizing) return {};
    // right and bottom lie one past the last pixel, so the plain difference is the size: 100 to
    // 500 is 400 wide.
    return QRect(QPoint(m_shown.left, m_shown.top),
                 QSize(m_shown.right - m_shown.left, m_shown.bottom - m_shown.top));
}

// The band reaches 5 pixels to both sides of an edge, and corners are tested before sides. For a
// window at (100, 100) of 400 by 300, the point (498, 397) is 2 from the right and 3 from the
// bottom edge, so bottom right; (300, 103) is the top.
int cSetStyle::HitTestBorder(const QRect& r, const QPoint& c) {
    const int l = r.x(), t = r.y(), rt = r.x() + r.width(), b = r.y() + r.height();
    const int x = c.x(), y = c.y();
    constexpr int band = 5;
    auto near = [](int edge, int v) { return std::abs(edge - v) <= band; };
    if (near(l, x) && near(b, y)) return ZoneBottomLeft;
    if (near(t, y) && near(l, x)) return ZoneTopLeft;
    if (near(rt, x) && near(b, y)) return ZoneBottomRight;
    if (near(rt, x) && near(t, y)) return ZoneTopRight;
    if (near(t, y) && l + band < x && x < rt - band) return ZoneTop;
    if (near(rt, x) && t + band < y && y < b - band) return ZoneRight;
    if (near(b, y) && l + band < x && x < rt - band) return ZoneBottom;
    if (near(l, x) && t + band < y && y < b - band) return ZoneLeft;
    return ZoneNone;
}

void cSetStyle::SetSizeCursor(int zone) {
    if (m_objForm) m_objForm->setCursor(zoneCursor(zone));
}

bool cSetStyle::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_watched.data()) return false;
    switch (event->type()) {
        case QEvent::Close:
            // Only a close of the system: the window's own close() is the host's closing path.
            if (event->spontaneous())
                emit CloseClick();  // may delete this instance: touch nothing after it
            break;
        case QEvent::MouseMove: {
            const auto* me = static_cast<QMouseEvent*>(event);
            mouseMove(me->globalPosition().toPoint(), me->buttons());
            break;
        }
        case QEvent::MouseButtonPress: {
            const auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton) leftPress(me->globalPosition().toPoint());
            break;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) leftRelease();
            break;
        default:
            break;
    }
    return false;  // the window's own handling always follows
}

// Outside a drag it reports the zone under the cursor, ZoneNone included. A slot of MouseSize may
// delete this object; false then tells the caller so.
bool cSetStyle::mouseMove(const QPoint& cursor, Qt::MouseButtons buttons) {
    m_cursor = cursor;
    if (!m_isSizing && !m_isMaximised && m_watched) {
        const int zone = HitTestBorder(m_watched->frameGeometry(), cursor);
        m_zone = zone;
        const QPointer<cSetStyle> alive(this);
        emit MouseSize(zone);
        if (!alive) return false;
        SetSizeCursor(zone);
        return true;
    }
    if (m_isSizing && (buttons & Qt::LeftButton)) {
        const int x = cursor.x(), y = cursor.y();
        // The zone stays as the press fixed it, so the same edges follow wherever the cursor goes.
        // The window itself keeps its size until the release.
        switch (m_zone) {
            case ZoneTop:
                m_new.top = y;
                break;
            case ZoneTopRight:
                m_new.top = y;
                m_new.right = x;
                break;
            case ZoneRight:
                m_new.right = x;
                break;
            case ZoneBottomRight:
                m_new.bottom = y;
                m_new.right = x;
                break;
            case ZoneBottom:
                m_new.bottom = y;
                break;
            case ZoneBottomLeft:
                m_new.bottom = y;
                m_new.left = x;
                break;
            case ZoneLeft:
                m_new.left = x;
                break;
            case ZoneTopLeft:
                m_new.top = y;
                m_new.left = x;
                break;
            default:
                break;
        }
        m_shown = m_new;
        if (m_outline) m_outline->showAt(dragOutline());
    }
    return true;
}

void cSetStyle::leftPress(const QPoint& cursor) {
    m_cursor = cursor;
    if (!m_watched || !m_objForm) return;
    // Tested afresh at the press, not taken from the last move.
    const int zone = HitTestBorder(m_watched->frameGeometry(), cursor);
    if (zone == ZoneNone || m_isSizing || m_isMaximised) return;
    m_zone = zone;
    m_isSizing = true;
    const QRect r = m_watched->frameGeometry();
    m_start = {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
    m_shown = m_new = m_start;
    m_outline = std::make_unique<DragOutline>();
    m_outline->showAt(dragOutline());
    // Hold the mouse until the release, wherever the cursor goes.
    m_watched->grabMouse(zoneCursor(zone));
}

void cSetStyle::leftRelease() {
    if (!m_isSizing) return;
    // Read before endDrag, after which dragOutline() is empty.
    const QRect outline = dragOutline();
    endDrag();
    placeWindow(outline);
}

// Leaves the window's size alone, so a drag cut short by SetWindowStyle changes nothing.
void cSetStyle::endDrag() {
    m_isSizing = false;
    m_outline.reset();
    if (m_watched) m_watched->releaseMouse();
}

// Gives the window the outer rectangle `frame`, held to its minimum size (the top-left
// corner stays where the outline put it).
void cSetStyle::placeWindow(const QRect& frame) {
    QWidget* w = m_objForm;
    if (!w) return;
    const QRect fg = w->frameGeometry(), g = w->geometry();
    // setGeometry takes the area without the frame, so the frame's widths are taken off: with 8 at
    // the sides and bottom and 30 at the top, an outline of 416 by 438 gives 400 by 400.
    const QMargins margins(g.left() - fg.left(), g.top() - fg.top(), fg.right() - g.right(),
                           fg.bottom() - g.bottom());
    const QPoint topLeft(frame.left() + margins.left(), frame.top() + margins.top());
    const QSize size = QSize(frame.width() - margins.left() - margins.right(),
                             frame.height() - margins.top() - margins.bottom())
                           .expandedTo(w->minimumSize())
                           .expandedTo(QSize(1, 1));
    w->setGeometry(QRect(topLeft, size));
}

}  // namespace chrome
