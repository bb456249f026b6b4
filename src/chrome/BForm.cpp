#include "chrome/BForm.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>

#include "chrome/ShellOpen.h"
#include "chrome/Skin.h"

namespace chrome {
namespace {

namespace k = skin;

constexpr int kLogoLeft = 120, kLogoTop = 60, kLogoSize = 720;
constexpr int kCaptionX = kLogoSize + 240;
constexpr int kForumLeft = 960, kForumTop = 495;
constexpr int kContactTop = 120, kContactRightGap = 1180;
constexpr int kBadgeGap = 30, kBadgeTop = 30;
const QColor kCaptionColor(0xFF, 0xFF, 0xFF);
const QColor kLineColor(0xFF, 0xFF, 0x80);

QFont barFont() {
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC")});
    f.setPointSize(9);
    return f;
}

// A decimal colour number with red in the low byte; the default colour for anything else.
QColor colorFromNumber(const QString& text) {
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok);
    if (!ok || v > 0xFFFFFF) return colorFromNumber(QString::fromUtf16(BForm::kDefaultBackColor));
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

// The children take the mouse themselves: what happens over them never reaches the bar.
void keepMouse(QWidget* w) { w->setAttribute(Qt::WA_NoMousePropagation); }

// A child that takes its own clicks: a click is a left press and release over it.
template <typename Base>
class Clickable : public Base {
public:
    using Base::Base;
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        m_pressed = e->button() == Qt::LeftButton;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool click =
            m_pressed && e->button() == Qt::LeftButton && this->rect().contains(e->position().toPoint());
        m_pressed = false;
        e->accept();
        if (click && onClick) onClick();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }

private:
    bool m_pressed = false;
};

// A picture child (the logo, the badge).
class PictureView final : public Clickable<QWidget> {
public:
    PictureView(const SkinPicture& picture, QSize size, QWidget* parent)
        : Clickable<QWidget>(parent), m_picture(picture) {
        resize(size);
        keepMouse(this);
    }
    std::function<void()> onDoubleClick;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_picture.drawWhole(p, QRectF(rect()));
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() == Qt::LeftButton && onDoubleClick) onDoubleClick();
    }

private:
    const SkinPicture& m_picture;
};

class LinkLabel final : public Clickable<QLabel> {
public:
    explicit LinkLabel(QWidget* parent) : Clickable<QLabel>(parent) {
        keepMouse(this);
        setCursor(Qt::PointingHandCursor);
        setTextFormat(Qt::PlainText);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, kLineColor);
        setPalette(pal);
    }
};

// The region of a rectangle whose corners are cut like a rounded rectangle with a corner
// ellipse of ex by ey pixels.
QRegion roundRectRegion(const QRect& r, int ex, int ey) {
    const double rx = ex / 2.0, ry = ey / 2.0;
    const int rows = std::min(static_cast<int>(std::ceil(ry)), r.height() / 2);
    QRegion region(r.adjusted(0, rows, 0, -rows));
    for (int i = 0; i < rows; ++i) {
        const double t = (ry - i) / ry;
        const int cut =
            static_cast<int>(rx - std::floor(rx * std::sqrt(std::max(0.0, 1.0 - t * t))));
        const int c = std::min(cut, r.width() / 2);
        region += QRect(r.left() + c, r.top() + i, r.width() - 2 * c, 1);
        region += QRect(r.left() + c, r.bottom() - i, r.width() - 2 * c, 1);
    }
    return region;
}

}  // namespace

BForm::BForm(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFont(barFont());
    resize(width(), twipsToWholePixels(k::kBarHeight));

    auto* logo = new PictureView(SkinPicture::logo(), QSize(k::kLogoPixels, k::kLogoPixels), this);
    logo->setObjectName(QStringLiteral("ucAPNG1"));
    logo->move(twipsToWholePixels(kLogoLeft), twipsToWholePixels(kLogoTop));
    logo->onDoubleClick = [this] { emit CloseClick(); };
    logo->hide();
    m_logo = logo;

    auto* forum = new LinkLabel(this);
    forum->setObjectName(QStringLiteral("Label2"));
    forum->move(twipsToWholePixels(kForumLeft), twipsToWholePixels(kForumTop));
    forum->onClick = [this] { openForum(); };
    m_forumLine = forum;

    auto* contact = new LinkLabel(this);
    contact->setObjectName(QStringLiteral("Label3"));
    contact->move(contact->x(), twipsToWholePixels(kContactTop));
    contact->onClick = [this] { openContact(); };
    m_contactLine = contact;

    auto* badge = new PictureView(SkinPicture::badge(),
                                  QSize(k::kBadgePixelWidth, k::kBadgePixelHeight), this);
    badge->setObjectName(QStringLiteral("Image1"));
    badge->setCursor(Qt::PointingHandCursor);
    badge->onClick = [this] { openContact(); };
    m_badge = badge;

    setMakerSettings({});
}

BForm::~BForm() = default;

void BForm::setCaption(const QString& caption) {
    m_caption = caption;
    DrawTitleBar(m_caption);
}

void BForm::setBackColor(const QString& colorNumber) {
    m_backColor = colorNumber;
    DrawTitleBar(m_caption);
}

void BForm::setFrmHwnd(QWidget* window) { m_frmHwnd = window; }

void BForm::setMakerSettings(const MakerSettings& settings) {
    m_maker = settings;
    m_forumLine->setText(forumLineText(m_maker));
    m_forumLine->adjustSize();
    m_contactLine->setText(contactLineText(m_maker));
    m_contactLine->adjustSize();
    // A line with nothing to show or open is not shown: no forum address, no contact number
    // ("联系QQ： 承接…" with no number), no chat action behind the badge.
    m_forumLine->setVisible(!m_maker.forumUrl.isEmpty());
    m_contactLine->setVisible(!m_maker.contactNumber.isEmpty());
    const bool chat = !messengerAddress(m_maker.contactNumber, m_maker).isEmpty();
    m_badge->setVisible(chat);
    m_contactLine->setCursor(chat ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void BForm::openForum() { ShellOpen(m_maker.forumUrl); }

void BForm::openContact() { OpenMessengerContact(m_maker.contactNumber, m_maker); }

double BForm::widthTwips() const { return pixelsToTwips(width()); }

int BForm::minimumHostWidth() const {
    constexpr int kCaptionGap = 120;
    const double caption = twipsToPixels(kCaptionX) + QFontMetricsF(font()).horizontalAdvance(m_caption);
    // Only what is shown of the badge and the contact line counts (isHidden: the bar itself may
    // not be shown yet).
    const double right = twipsToPixels(kCaptionGap + kBadgeGap + kContactRightGap) +
                         (m_badge->isHidden() ? 0 : m_badge->width()) +
                         (m_contactLine->isHidden() ? 0 : m_contactLine->width());
    return static_cast<int>(std::ceil(caption + right));
}

// ---- painting ---------------------------------------------------------------------------------

void BForm::DrawTitleBar(const QString& caption) {
    m_paintedCaption = caption;
    m_face = Face{};
    update();
}

void BForm::DrawTitleBarHover(int button) {
    m_face = Face{true, button, m_frmHwnd.isNull(), false};
    update();
}

void BForm::改变最大化(int how) {
    if (how != 1) return;
    m_face.maximisedOverlay = true;
    update();
}

void BForm::paintEvent(QPaintEvent*) {
    const SkinPicture& skin = SkinPicture::skin();
    const double w = widthTwips();
    // The bar's pieces reach down to the bar's last pixel row: 850 twips is not a whole number
    // of pixels, and at 200 % a row of BackColor would show under them.
    const double barHeight = std::max<double>(k::kBarHeight, pixelsToTwips(height()));
    QPainter p(this);
    p.fillRect(rect(), colorFromNumber(m_backColor));
    skin.drawPiece(p, k::kBackgroundColumn, {255, 0, w - 2 * k::kButtonTop, barHeight});
    skin.drawPiece(p, k::kLeftCap, {0, 0, k::kLeftCap.w, barHeight});
    skin.drawPiece(p, k::kStripNormal,
                   {w - k::kStripWidth, 0, k::kStripNormal.w, k::kStripNormal.h});

    auto face = [&](k::TwipRect source, double x) {
        skin.drawPiece(p, source, {x, 0, k::kButtonWidth, k::kFaceHeight});
    };
    auto highlight = [&](int b) {
        face(k::highlightFace(b), w - k::kButtonPitch * b + k::kHighlightOffset);
    };
    if (!m_face.hover) {
        skin.drawPiece(p, k::kRightEdge, {w - 46, 400, k::kEdge, k::kBarHeight});
    } else {
        skin.drawPiece(p, k::kRightEdge, {w - 46, 100, k::kEdge, k::kBarHeight});
        const int b = m_face.button;
        if (m_face.maximisedLook) {
            face(k::alternateFace(1), w - 705);
            if (b == 2)
                face(k::alternateFace(2), w - 705);
            else if (b == 1 || b == 3)
                highlight(b);
        } else if (b >= 1 && b <= 3) {
            highlight(b);
        }
    }

    // The caption, its top at the caption position, on a whole device pixel.
    const double dpr = devicePixelRatioOf(p);
    const QFontMetricsF fm(font());
    const double baseline = std::round((twipsToPixels(k::kCaptionY) + fm.ascent()) * dpr) / dpr;
    p.setPen(kCaptionColor);
    p.setFont(font());
    p.drawText(QPointF(std::round(twipsToPixels(kCaptionX) * dpr) / dpr, baseline),
               m_paintedCaption);

    if (m_face.maximisedOverlay) face(k::alternateFace(1), w - 720);
}

bool BForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched == m_skinnedHost.data())
        paintHostFrame(m_skinnedHost);
    return QWidget::eventFilter(watched, event);
}

void BForm::处理皮肤(QWidget* host) {
    if (!host) return;
    if (m_skinnedHost != host) {
        if (m_skinnedHost) m_skinnedHost->removeEventFilter(this);
        m_skinnedHost = host;
        host->installEventFilter(this);
    }
    host->update();
    设置圆角(host, 4, 4);
}

// Runs inside the host's paint event, before the host paints its own content.
void BForm::paintHostFrame(QWidget* host) {
    const SkinPicture& skin = SkinPicture::skin();
    const double w = pixelsToTwips(host->width()), h = pixelsToTwips(host->height());
    QPainter p(host);
    p.fillRect(host->rect(), host->palette().window());
    skin.drawPiece(p, k::kLeftBorder, {0, k::kBarHeight, k::kEdge, h - 2 * k::kEdge});
    skin.drawPiece(p, k::kRightBorder, {w - 46, k::kBarHeight, k::kEdge, h - 2 * k::kEdge});
    skin.drawPiece(p, k::kRightEdge, {w - 46, 400, k::kEdge, k::kBarHeight});
    skin.drawPiece(p, k::kBottomEdge, {46, h - k::kEdge, w - 2 * k::kEdge, k::kEdge});
    skin.drawPiece(p, k::kBottomLeft, {0, h - k::kEdge, k::kEdge, k::kEdge});
    skin.drawPiece(p, k::kBottomRight, {w - 46, h - k::kEdge, k::kEdge, k::kEdge});
}

void BForm::设置圆角(QWidget* window, int x, int y) {
    if (!window) return;
    // From the second pixel row down to 200 twips below the window: the top row is cut and
    // only the top corners are rounded where they can be seen.
    const int bottom = twipsToWholePixels(pixelsToTwips(window->height()) + 200);
    window->setMask(roundRectRegion(QRect(0, 1, window->width(), bottom - 1), x, y));
}

// ---- size -------------------------------------------------------------------------------------

void BForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int barHeight = twipsToWholePixels(k::kBarHeight);
    if (height() != barHeight) resize(width(), barHeight);
    DrawTitleBar(m_caption);

    QWidget* host = parentWidget() ? window() : nullptr;
    if (host && host->screen()) {
        const QSize screen = host->screen()->geometry().size();
        if (host->width() > screen.width()) host->resize(screen.width(), host->height());
        if (host->height() > screen.height()) host->resize(host->width(), screen.height());
    }
    const double hostWidth = pixelsToTwips(host ? host->width() : width());
    const int contactLeft =
        twipsToWholePixels(hostWidth - pixelsToTwips(m_contactLine->width()) - kContactRightGap);
    m_contactLine->move(contactLeft, m_contactLine->y());
    m_badge->move(twipsToWholePixels(pixelsToTwips(contactLeft - m_badge->width()) - kBadgeGap),
                  twipsToWholePixels(kBadgeTop));
    m_logo->show();
}

// ---- mouse ------------------------------------------------------------------------------------

int BForm::判断鼠标所在位置(double xTwips, double yTwips) {
    setCursor(Qt::ArrowCursor);
    if (yTwips < k::kButtonTop || yTwips > k::kButtonTop + k::kButtonHeight) return 0;
    const double d = std::round(widthTwips() - xTwips);
    int button = 0;
    if (d >= 5 && d <= k::kButtonPitch)
        button = 1;
    else if (d > k::kButtonPitch && d <= 2 * k::kButtonPitch)
        button = 2;
    else if (d > 2 * k::kButtonPitch && d <= 3 * k::kButtonPitch)
        button = 3;
    if (button != 0) setCursor(Qt::PointingHandCursor);
    return button;
}

void BForm::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const QPointF at = event->position() * k::kTwipsPerPixel;
    switch (判断鼠标所在位置(at.x(), at.y())) {
        case 1:
            emit CloseClick();
            return;
        case 2:
            emit MaxClick();
            return;
        case 3:
            emit MinClick();
            return;
        default:
            break;
    }
    if (event->button() == Qt::LeftButton && m_frmHwnd) {
        // The drag starts with the first move: the second press of a double-click is no drag.
        m_dragging = true;
        m_triedSystemMove = false;
        m_dragStartGlobal = event->globalPosition();
        m_dragStartWindow = m_frmHwnd->pos();
        m_dragButton = event->button();
        m_dragModifiers = event->modifiers();
        m_dragPressTwips = at;
        return;
    }
    emit MouseDown(event->button(), event->modifiers(), at);
}

void BForm::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (m_dragging && !(event->buttons() & m_dragButton)) {
        // The release went elsewhere (another window took the mouse): the drag has ended.
        m_dragging = false;
        emit MouseDown(m_dragButton, m_dragModifiers, m_dragPressTwips);
    }
    if (m_dragging) {
        if (!m_frmHwnd) return;
        if (!m_triedSystemMove) {
            m_triedSystemMove = true;
            // The platform's own move where there is one (it knows the window manager's rules);
            // without one (no window manager, offscreen) the bar follows the mouse itself.
            QWindow* handle = m_frmHwnd->window()->windowHandle();
            if (handle && handle->startSystemMove()) {
                m_dragging = false;
                emit MouseDown(m_dragButton, m_dragModifiers, m_dragPressTwips);
                return;
            }
        }
        m_frmHwnd->move(m_dragStartWindow +
                        (event->globalPosition() - m_dragStartGlobal).toPoint());
        return;
    }
    const QPointF at = event->position() * k::kTwipsPerPixel;
    DrawTitleBarHover(判断鼠标所在位置(at.x(), at.y()));
}

void BForm::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (m_dragging && event->button() == m_dragButton) {
        m_dragging = false;
        emit MouseDown(m_dragButton, m_dragModifiers, m_dragPressTwips);
    }
}

void BForm::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    const QPointF at = event->position() * k::kTwipsPerPixel;
    // A widget gets the second press of a double-click as the double-click itself: over a caption
    // button it is that button's press again (a double-click on close never maximises).
    if (判断鼠标所在位置(at.x(), at.y()) != 0) {
        mousePressEvent(event);
        return;
    }
    m_dragging = false;
    emit MaxClick();
}

}  // namespace chrome
