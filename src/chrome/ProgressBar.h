#pragma once
// The self-drawn progress bar: a rounded bar in two gradient halves, one of ten colour themes, an
// outline and a caption (value, percentage or free text) with an optional effect. The loading and
// conversion steps drive Max, Value, Text and visibility; everything is kept ready for painting
// when a property changes, so a repaint at the user's refresh rate only fills and blits.
#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <array>

namespace chrome {

class ProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // The caption of a new instance.
    static QString bannerText();

    [[nodiscard]] int max() const { return m_max; }
    [[nodiscard]] int min() const { return m_min; }
    [[nodiscard]] int value() const { return m_value; }
    [[nodiscard]] int roundedValue() const { return m_roundedValue; }
    [[nodiscard]] int theme() const { return m_theme; }
    [[nodiscard]] int textStyle() const { return m_textStyle; }
    [[nodiscard]] int orientations() const { return m_orientations; }
    [[nodiscard]] int textAlignment() const { return m_textAlignment; }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] QColor textEffectColor() const { return QColor(m_textEffectColor); }
    [[nodiscard]] int textEffect() const { return m_textEffect; }
    [[nodiscard]] QColor textForeColor() const { return QColor(m_textForeColor); }
    [[nodiscard]] QFont textFont() const { return font(); }
    [[nodiscard]] QColor pbsCustomeColor1() const { return QColor(m_customColor1); }
    [[nodiscard]] QColor pbsCustomeColor2() const { return QColor(m_customColor2); }
    // What the bar prints for the current TextStyle (empty when it prints nothing).
    [[nodiscard]] const QString& caption() const { return m_caption; }
    // Where the caption's top left is printed (the shadow goes one pixel right and down).
    [[nodiscard]] QPoint captionPos() const { return m_captionPos; }

    // Max ≥ 1 and above Min; Min ≥ 0 and below Max; Value within Min … Max.
    void setMax(int max);
    void setMin(int min);
    void setValue(int value);
    void setRoundedValue(int diameter);  // width and height of the corner ellipse, pixels
    void setTheme(int theme);            // 1 … 10; any other number keeps the last colours
    void setTextStyle(int style);        // 1 value, 2 percentage, 3 Text, other: no caption
    void setOrientations(int orientation);  // 1 fills from the left, 2 from the top
    void setTextAlignment(int alignment);   // 1 … 3 left, 4 … 6 centre, 7 … 9 right; each
                                            // top, middle, bottom; other: at (0, 0)
    void setText(const QString& text);
    void setTextEffectColor(const QColor& colour);
    void setTextEffect(int effect);  // 1 none, 2 raised, 3 sunken, 4 outline, 5 shadow
    void setTextForeColor(const QColor& colour);
    void setTextFont(const QFont& font);  // also the font the caption is measured in
    void setPBSCustomeColor1(const QColor& colour);  // fill colour of theme 10
    void setPBSCustomeColor2(const QColor& colour);  // background colour of theme 10
    // Enabled is QWidget's own: a disabled bar draws everything in grey.

    // Saved properties, keyed "Max", "Min", … "PBSCustomeColor1". Reading sets every property
    // through its setter in a fixed order, a missing key giving the stored default and an
    // unreadable one leaving the property as it is; writing leaves out what equals its default.
    // Colours are stored as 0xBBGGRR numbers (a QColor is read as well), the font as a QFont.
    void readProperties(const QVariantMap& saved);
    [[nodiscard]] QVariantMap writeProperties() const;

    [[nodiscard]] QSize sizeHint() const override { return {265, 17}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildShape();    // outline and the rounded shape the bar is cut to
    void rebuildLook();     // colours and gradient brushes; then the value-dependent part
    void rebuildValue();    // fill length, caption and its place
    void rebuildCaption();  // caption text and its place only

    int m_max = 100;
    int m_min = 0;
    int m_value = 50;
    int m_roundedValue = 5;
    int m_theme = 1;
    int m_textStyle = 3;
    int m_orientations = 1;
    int m_textAlignment = 5;
    QString m_text;
    QRgb m_textEffectColor = 0xFFFFFFFF;
    int m_textEffect = 5;
    QRgb m_textForeColor = 0xFF000000;
    QRgb m_customColor1 = 0xFF000000;
    QRgb m_customColor2 = 0xFF000000;

    // The theme's colours: background halves (start, end, start, end), fill halves (the same),
    // outline. A theme number outside 1 … 10 leaves them as the last theme set them.
    std::array<QRgb, 9> m_themeColours{};

    // Ready for paintEvent.
    QBrush m_background1, m_background2, m_fill1, m_fill2;
    QRect m_backgroundRect1, m_backgroundRect2;
    QRect m_fillRect1, m_fillRect2;  // empty when nothing is filled
    QPainterPath m_outline;
    QPen m_outlinePen;
    bool m_gradients = true;
    QString m_caption;
    QStaticText m_captionText;
    QPoint m_captionPos;
    QPen m_captionPen, m_effectPen, m_greyPen;
};

// One of the main window's two bars (ProgressBar1, ProgressBar2), as the window keeps them: the
// text caption "数据加载……" in 宋体 9 points, black with a white shadow, hidden.
ProgressBar* createWindowProgressBar(QWidget* parent, const QString& objectName);

}  // namespace chrome
