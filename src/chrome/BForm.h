#pragma once
// BForm: the skinned title bar of a borderless window (the main window's BForm1). It paints
// the red bar from the skin picture, prints the caption, shows the logo, the forum line, the
// contact line and the badge, draws the three caption buttons with their highlight, turns
// presses on them into requests, and lets the user drag the window by the bar. It also paints
// the host window's thin frame and gives the host its rounded top corners.
//
// A host (the window that contains the bar) wires it up like this; WindowChrome does all of it:
//
//   auto* bar = new chrome::BForm(window);                  // child of the window
//   bar->setObjectName("BForm1");
//   bar->setBackColor(QStringLiteral("14606046"));
//   bar->setMakerSettings(chrome::readMakerSettings(chrome::makerSettingsPath(appFolder)));
//   bar->setCaption(versionedCaption);
//   bar->setFrmHwnd(window);                                // enables dragging by the bar
//   connect(bar, &chrome::BForm::CloseClick, window, &QWidget::close);
//   connect(bar, &chrome::BForm::MinClick, window, &QWidget::showMinimized);
//   connect(bar, &chrome::BForm::MaxClick, ...);            // chrome::toggleMaximised
//   // on every size change of the window:
//   bar->setGeometry(0, 0, window->width(), bar->height());   // top -1 twip
//   bar->处理皮肤(window);                                    // frame and rounded corners
//
// Measures are twips (15 twips are one pixel at 96 DPI), taken in Qt's device-independent
// pixels, so they follow the screen's scaling.
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "chrome/MakerSettings.h"

class QLabel;

namespace chrome {

class BForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QString BackColor READ BackColor WRITE setBackColor)

public:
    // Stored defaults of a new bar.
    static constexpr char16_t kDefaultCaption[] = u"NewForm";
    static constexpr char16_t kDefaultBackColor[] = u"14346732";  // #ECE9DA

    explicit BForm(QWidget* parent = nullptr);
    ~BForm() override;

    // The caption printed in the bar; setting it repaints the bar.
    [[nodiscard]] QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    // The least width of the window (pixels) at which the printed caption ends left of the
    // badge and the contact line, with a small gap, in the bar's font.
    [[nodiscard]] int minimumHostWidth() const;
    // The bar's colour before painting, as a decimal colour number (red in the low byte);
    // setting it repaints the bar. A text that is no colour number paints the default.
    [[nodiscard]] QString BackColor() const { return m_backColor; }
    void setBackColor(const QString& colorNumber);
    // The window a drag on the bar moves; null disables dragging and selects the maximised
    // look of the middle button.
    [[nodiscard]] QWidget* frmHwnd() const { return m_frmHwnd; }
    void setFrmHwnd(QWidget* window);
    // The forum line, the contact line and what a click on them opens.
    void setMakerSettings(const MakerSettings& settings);
    [[nodiscard]] const MakerSettings& makerSettings() const { return m_maker; }

    // Paints `host`'s frame from the skin (on every later repaint of the host as well) and
    // gives it the rounded region. The host's layout calls this on every size change.
    void 处理皮肤(QWidget* host);
    // 1 draws the maximised face of the middle button; any other value draws nothing.
    void 改变最大化(int how);
    // Kept for the host's layout, which calls it before 处理皮肤; it does nothing.
    void Printform(QWidget*) {}
    // Gives `window` a region with rounded top corners (corner ellipse x by y pixels): the
    // topmost pixel row is cut, and the region reaches 200 twips below the window, so the
    // bottom corners stay square.
    static void 设置圆角(QWidget* window, int x, int y);
    // The caption button under a point of the bar (twips): 0 none, 1 close, 2 maximise or
    // restore, 3 minimise. Sets the pointer: the hand over a button, the arrow elsewhere.
    int 判断鼠标所在位置(double xTwips, double yTwips);
    // The two painters: the plain bar, and the bar with `button`'s highlight.
    void DrawTitleBar(const QString& caption);
    void DrawTitleBarHover(int button);

signals:
    void CloseClick();
    void MinClick();
    void MaxClick();
    // Any other press on the bar's own surface (position in twips), after the drag it started.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF positionTwips);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // What was last painted on the bar's surface; paintEvent paints it again.
    struct Face {
        bool hover = false;
        int button = 0;                 // the highlighted button of a hover face
        bool maximisedLook = false;     // frmHwnd was null when the hover face was drawn
        bool maximisedOverlay = false;  // 改变最大化(1) drew over it
    };

    void paintHostFrame(QWidget* host);
    void openForum();
    void openContact();
    [[nodiscard]] double widthTwips() const;

    QString m_caption = QString::fromUtf16(kDefaultCaption);
    QString m_paintedCaption = m_caption;
    QString m_backColor = QString::fromUtf16(kDefaultBackColor);
    QPointer<QWidget> m_frmHwnd;
    QPointer<QWidget> m_skinnedHost;
    MakerSettings m_maker;
    Face m_face;

    QWidget* m_logo = nullptr;        // ucAPNG1
    QLabel* m_forumLine = nullptr;    // Label2
    QLabel* m_contactLine = nullptr;  // Label3
    QWidget* m_badge = nullptr;       // Image1

    // A drag of the window by the bar, from the press to the release.
    bool m_dragging = false;
    bool m_triedSystemMove = false;
    QPointF m_dragStartGlobal;
    QPoint m_dragStartWindow;
    Qt::MouseButton m_dragButton = Qt::NoButton;
    Qt::KeyboardModifiers m_dragModifiers;
    QPointF m_dragPressTwips;
};

}  // namespace chrome
