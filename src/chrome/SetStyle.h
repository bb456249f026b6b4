#pragma once
// cSetStyle: edge sizing, the work-area maximise and the system close for a borderless
// top-level window (the main window's objStyle). It watches the window's events before the
// window handles them (an event filter) and never takes one away from it.
//
// A host wires it up like this (WindowChrome does all of it):
//
//   auto* objStyle = new chrome::cSetStyle(window);
//   objStyle->setObjForm(window);          // the window moved, sized and given cursors
//   objStyle->SetWindowStyle(window);      // start watching: edge zones, border drag
//   connect(objStyle, &chrome::cSetStyle::CloseClick, window, [..] {
//       // the system close (Alt+F4, the taskbar): the same path as the bar's close button;
//       // set StopRequested here. Deleting objStyle here is safe.
//   });
//   // MaxClick of the title bar:
//   const bool maximised = objStyle->CallWindowStateChange();
//
// Zones: a band of 5 pixels along each edge and around each corner; a left press there starts
// a border drag that shows a dotted outline following the mouse (the mouse is held by the
// window from the press to the release); on the release the window takes the outline's place
// and size, held to its minimum size. Maximised means the window fills its screen's available
// geometry (not the platform's maximised state); it returns to exactly its earlier geometry,
// and it is fitted again when the available geometry changes, unless it is minimised.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QScreen;
class QWidget;

namespace chrome {

// BorderZone: where on the window's edge the cursor is.
enum BorderZone : int {
    ZoneNone = -1,
    ZoneTop = 0,
    ZoneTopRight = 1,
    ZoneRight = 2,
    ZoneBottomRight = 3,
    ZoneBottom = 4,
    ZoneBottomLeft = 5,
    ZoneLeft = 6,
    ZoneTopLeft = 7,
};

// The sizing cursor of a zone; the arrow for anything outside 0 to 7.
[[nodiscard]] Qt::CursorShape zoneCursor(int zone);

namespace ModGetTaskbarHei {
// The height, in twips, of the strip of the screen below its available geometry (0 when the
// taskbar is on another side).
[[nodiscard]] int GetTaskbarHeight(const QScreen* screen);
}  // namespace ModGetTaskbarHei

class DragOutline;

class cSetStyle : public QObject {
    Q_OBJECT
public:
    explicit cSetStyle(QObject* parent = nullptr);
    // Stops watching. Safe while the instance is reporting an event (from a CloseClick slot).
    ~cSetStyle() override;

    [[nodiscard]] QWidget* objForm() const { return m_objForm; }
    void setObjForm(QWidget* form);
    // Starts watching `window` (null stops, ending a border drag). Turns its mouse tracking on, so
    // moves without a button reach the zones.
    void SetWindowStyle(QWidget* window);
    // Toggles between maximised to the available geometry and restored; the new state.
    bool CallWindowStateChange();
    // Fits a maximised window that is not minimised to the available geometry again.
    void RefitMaximised();

    [[nodiscard]] bool IsMaximised() const { return m_isMaximised; }
    [[nodiscard]] bool IsSizing() const { return m_isSizing; }
    // The window's geometry before maximising.
    [[nodiscard]] QRect SavedBounds() const { return m_savedBounds; }
    // The outline shown during a border drag (screen pixels, right and bottom exclusive as
    // left + width, top + height); null when no drag runs.
    [[nodiscard]] QRect dragOutline() const;

    // The zone of a screen point for a window rectangle; the rectangle's right and bottom are
    // taken as left + width and top + height.
    [[nodiscard]] static int HitTestBorder(const QRect& windowRect, const QPoint& cursor);
    // Gives objForm the zone's cursor.
    void SetSizeCursor(int zone);

    // Where a maximised window goes: its screen's available geometry, or what `source` says
    // (tests put another work area in).
    void setWorkAreaSource(std::function<QRect(const QWidget*)> source);
    [[nodiscard]] QRect workArea() const;

signals:
    // A close request of the system (window manager, taskbar, Alt+F4); the window's own close
    // handling follows.
    void CloseClick();
    // The screen's available geometry changed (the taskbar moved or changed its size).
    void SettingChange();
    // The zone under the cursor, on every move over the window while it is neither being
    // sized nor maximised.
    void MouseSize(int zone);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Box {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    void watchScreen(QScreen* screen);
    void availableGeometryChanged(QScreen* screen);
    bool mouseMove(const QPoint& cursor, Qt::MouseButtons buttons);
    void leftPress(const QPoint& cursor);
    void leftRelease();
    void endDrag();
    void placeWindow(const QRect& frame);

    QPointer<QWidget> m_objForm;
    QPointer<QWidget> m_watched;
    bool m_isSizing = false;
    bool m_isMaximised = false;
    QPoint m_cursor;
    int m_zone = ZoneNone;
    Box m_start, m_shown, m_new;
    std::unique_ptr<DragOutline> m_outline;  // exists exactly while a drag runs
    QRect m_savedBounds;
    std::function<QRect(const QWidget*)> m_workAreaSource;
};

}  // namespace chrome
