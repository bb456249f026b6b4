/*
 * Keeps a progress bar ready to paint: the setters check a new value, store it and rebuild the
 * parts that depend on it, so that paintEvent fills prepared rectangles and prints a prepared
 * caption. The parts build on one another: rebuildLook sets the colours and the two background
 * halves, then calls rebuildValue, which cuts the fill from those halves, and rebuildCaption,
 * which makes the text, its place and its pens. rebuildShape stands apart and makes the outline
 * and mask from size and corner diameter. readProperties and writeProperties carry the settings
 * from and to a map and must agree on its defaults.
 */
#include "chrome/ProgressBar.h"

#include <QImage>
#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRegion>

#include <cmath>
#include <cstdlib>

namespace chrome {

namespace {

// Whole pixels are taken to the nearest, halves to even: a 17-pixel bar splits at row 8.
int roundHalfEven(double x) { return static_cast<int>(std::nearbyint(x)); }

// Background halves (start, end, start, end), fill halves (the same), outline.
constexpr std::array<std::array<QRgb, 9>, 9> kThemes = {{
    {0xF8F6F2, 0xE9E3D3, 0xE2D7B6, 0xEFE9D7, 0xFBF4DF, 0xEFD585, 0xCBA639, 0xEDE0BB, 0xCCA83E},
    {0xF7F8F2, 0xE7E9D3, 0xDEE2B6, 0xEDEFD7, 0xF9FBDF, 0xE6EF85, 0xBECB39, 0xE9EDBB, 0xC0CC3E},
    {0xF2F8F3, 0xD3E9D5, 0xB6E2BA, 0xD7EFD9, 0xDFFBE1, 0x85EF8E, 0x39CB46, 0xBBEDBF, 0x3ECC4A},
    {0xF2F8F7, 0xD3E9E7, 0xB6E2DE, 0xD7EFED, 0xDFFBF9, 0x85EFE6, 0x39CBBE, 0xBBEDE9, 0x3ECCC0},
    {0xF3F2F8, 0xD5D3E9, 0xBAB6E2, 0xD9D7EF, 0xE1DFFB, 0x8E85EF, 0x4639CB, 0xBFBBED, 0x4A3ECC},
    {0xF8F2F7, 0xE9D3E7, 0xE2B6DE, 0xEFD7ED, 0xFBDFF9, 0xEF85E6, 0xCB39BE, 0xEDBBE9, 0xCC3EC0},
    {0xF8F2F2, 0xE9D3D3, 0xE2B6B6, 0xEFD7D7, 0xFBDFDF, 0xEF8585, 0xCB3939, 0xEDBBBB, 0xCC3E3E},
    {0xFAFDFE, 0xE4F3FC, 0xC7E6F9, 0xEDF7FD, 0xE1F7FF, 0x43D0FF, 0x3F70E9, 0x3FE2F6, 0x178BD3},
    {0xE7F3E8, 0xE1DBE1, 0xB3BDB3, 0xE2EEE2, 0xDFFBDF, 0x6CFF6C, 0x1AE41A, 0xD9F4D9, 0xBCB8BC},
}};

// Stops at 255, so a channel of 100 lightened by 180 gives 255, not 280, which qRgb would wrap
// round to 24; lightened by 50 it gives 150.
QRgb lighten(QRgb c, int n) {
    auto up = [n](int component) { return std::min(std::abs(component + n), 255); };
    return qRgb(up(qRed(c)), up(qGreen(c)), up(qBlue(c)));
}

// The grey of the disabled bar is worked out on the colour as one number (red lowest), which
// lands close to, but not always on, the mean of the three components.
QRgb toGrey(QRgb colour) {
    // The quotients below keep the lower components as a fraction, which can round them up by one:
    // with all three at 200, both come to 200.78 and round to 201, and the level is 602 / 3 =
    // 200.67, so 201.
    const long c = qRed(colour) + 256L * qGreen(colour) + 65536L * qBlue(colour);
    const int q1 = roundHalfEven(static_cast<double>(c % 65536) / 256.0);
    const int q2 = roundHalfEven(static_cast<double>(c) / 65536.0);
    // White needs the cap: both quotients round to 256, and the mean of 255.67 would give 256.
    const int level = std::min(roundHalfEven((qRed(colour) + q1 + q2) / 3.0), 255);
    return qRgb(level, level, level);
}

// Colours are saved as 0xBBGGRR numbers.
long toSavedColour(QRgb c) { return qRed(c) + 256L * qGreen(c) + 65536L * qBlue(c); }

// Takes a QColor or a number and writes *out only on success, so the caller's colour survives a
// bad value. Red is the lowest byte: 255 is pure red, 16711680 pure blue. Numbers below 0 or above
// 0xFFFFFF are refused.
bool readColour(const QVariant& v, QRgb* out) {
    if (v.metaType().id() == QMetaType::QColor) {
        const QColor c = v.value<QColor>();
        if (!c.isValid())
            return false;
        *out = c.rgb();
        return true;
    }
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < 0 || n > 0xFFFFFF)
        return false;
    *out = qRgb(static_cast<int>(n & 0xFF), static_cast<int>((n >> 8) & 0xFF),
                static_cast<int>((n >> 16) & 0xFF));
    return true;
}

// A two-colour gradient over [from, to) in whole pixels: the first pixel row (or column) has the
// start colour exactly and each later one moves a 1/n step towards the end colour.
QBrush gradientBrush(Qt::Orientation direction, QRgb start, QRgb end, int from, int to) {
    // The half pixel puts the stops on pixel centres. From 0 to 8, row 0 has its centre at 0.5, on
    // the start colour, and row 7 at 7.5 is 7/8 of the way; the full end colour would fall on row
    // 8, the first row of the next half.
    const qreal a = from + 0.5, b = to + 0.5;
    QLinearGradient g = direction == Qt::Vertical ? QLinearGradient(0, a, 0, b)
                                                  : QLinearGradient(a, 0, b, 0);
    g.setColorAt(0, QColor(start));
    g.setColorAt(1, QColor(end));
    return QBrush(g);
}

// These three say what a missing key means, not how a new bar starts: the members start with style
// 3, a white effect colour and effect 5. Changing one here alters the meaning of maps already
// saved without that key.
constexpr int kStoredTextStyle = 1;
constexpr QRgb kStoredEffectColour = 0xFFC8C8C8;
constexpr int kStoredTextEffect = 1;

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent), m_text(bannerText()) {
    // Every pixel inside the shape is painted each time.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_greyPen = QPen(QColor(128, 128, 128));
    m_captionText.setTextFormat(Qt::PlainText);  // a caption is never markup
    rebuildShape();
    rebuildLook();
}

QString ProgressBar::bannerText() { return QStringLiteral("ProgressBar 进度条"); }

// A limit at or below Min becomes Min + 1 and pulls Value down with it: with Min 10 and Value 50,
// setMax(5) gives Max 11 and Value 11. Max so stays at 1 or more, which the divisions in
// rebuildValue and rebuildCaption rely on.
void ProgressBar::setMax(int max) {
    if (max <= 0)
        max = 1;
    const int newMax = max > m_min ? max : m_min + 1;
    const int newValue = std::min(m_value, newMax);
    if (newMax == m_max && newValue == m_value)
        return;
    m_max = newMax;
    m_value = newValue;
    rebuildValue();
    // A percentage changes with Max even when Value does not: 50 of 100 is 50%, 50 of 200 is 25%.
    rebuildCaption();
    update();
}

void ProgressBar::setMin(int min) {
    if (min >= m_max)
        min = m_max - 1;
    if (min < 0)
        min = 0;
    if (min == m_min)
        return;
    m_min = min;
    // Neither the fill nor the caption depends on Min, so nothing is redrawn unless Value had to
    // be lifted to it.
    if (m_value < m_min) {
        m_value = m_min;
        rebuildValue();
        rebuildCaption();
        update();
    }
}

void ProgressBar::setValue(int value) {
    // std::clamp needs its bounds in order; setMax and setMin see to that by keeping Min below
    // Max.
    value = std::clamp(value, m_min, m_max);
    if (value == m_value)
        return;
    m_value = value;
    rebuildValue();
    // Styles 1 and 2 print the value; a free text stays the same, so its layout is not redone at
    // each step.
    if (m_textStyle == 1 || m_textStyle == 2)
        rebuildCaption();
    update();
}

void ProgressBar::setRoundedValue(int diameter) {
    if (diameter == m_roundedValue)
        return;
    m_roundedValue = diameter;
    rebuildShape();
    update();
}

void ProgressBar::setTheme(int theme) {
    // A number outside 1 to 10 is stored and written out like the others, though rebuildLook finds
    // no colours for it.
    m_theme = theme;
    rebuildLook();
    update();
}

void ProgressBar::setTextStyle(int style) {
    m_textStyle = style;
    rebuildCaption();
    update();
}

void ProgressBar::setOrientations(int orientation) {
    m_orientations = orientation;
    rebuildLook();
    update();
}

void ProgressBar::setTextAlignment(int alignment) {
    m_textAlignment = alignment;
    rebuildCaption();
    update();
}

void ProgressBar::setText(const QString& text) {
    if (text == m_text)
        return;
    // The text is kept in any style but printed in style 3; elsewhere it waits until the style is
    // switched.
    m_text = text;
    if (m_textStyle == 3) {
        rebuildCaption();
        update();
    }
}

void ProgressBar::setTextEffectColor(const QColor& colour) {
    m_textEffectColor = colour.rgb();
    // The text pens are made in rebuildCaption, so a mere change of colour has to go through it.
    rebuildCaption();
    update();
}

void ProgressBar::setTextEffect(int effect) {
    m_textEffect = effect;
    // paintEvent picks the effect from the number itself, so there is nothing to rebuild.
    update();
}

void ProgressBar::setTextForeColor(const QColor& colour) {
    m_textForeColor = colour.rgb();
    rebuildCaption();
    update();
}

void ProgressBar::setTextFont(const QFont& font) { setFont(font); }  // FontChange does the rest

void ProgressBar::setPBSCustomeColor1(const QColor& colour) {
    m_customColor1 = colour.rgb();
    rebuildLook();
    update();
}

void ProgressBar::setPBSCustomeColor2(const QColor& colour) {
    m_customColor2 = colour.rgb();
    rebuildLook();
    update();
}

void ProgressBar::readProperties(const QVariantMap& saved) {
    // Values go through the setters, not straight to the members, so the limits also hold for
    // whatever was saved.
    auto readInt = [&saved](const char* key, int storedDefault, auto set) {
        const QString k = QString::fromLatin1(key);
        if (!saved.contains(k))
            return set(storedDefault);
        bool ok = false;
        const int v = saved.value(k).toInt(&ok);
        if (ok)
            set(v);
    };
    auto readColourKey = [&saved](const char* key, QRgb storedDefault, auto set) {
        const QString k = QString::fromLatin1(key);
        QRgb c = storedDefault;
        if (!saved.contains(k) || readColour(saved.value(k), &c))
            set(QColor(c));
    };

    // Max and Min come before Value because setValue clamps to them: with Max still at 100, a
    // saved Value of 150 would come back as 100.
    readInt("Max", 100, [this](int v) { setMax(v); });
    readInt("Min", 0, [this](int v) { setMin(v); });
    readInt("Value", 50, [this](int v) { setValue(v); });
    readInt("RoundedValue", 5, [this](int v) { setRoundedValue(v); });
    if (const QVariant e = saved.value(QStringLiteral("Enabled")); !e.isValid()) {
        setEnabled(true);
    } else if (e.metaType().id() == QMetaType::Bool) {
        setEnabled(e.toBool());
    } else {
        bool ok = false;
        const int n = e.toInt(&ok);
        if (ok)
            setEnabled(n != 0);
    }
    readInt("Theme", 1, [this](int v) { setTheme(v); });
    readInt("TextStyle", kStoredTextStyle, [this](int v) { setTextStyle(v); });
    readInt("Orientations", 1, [this](int v) { setOrientations(v); });
    // An empty text is never saved, so it comes back as the bar's own name.
    const QString text = saved.value(QStringLiteral("Text")).toString();
    setText(text.isEmpty() ? objectName() : text);
    readColourKey("TextEffectColor", kStoredEffectColour, [this](const QColor& c) {
        setTextEffectColor(c);
    });
    readInt("TextEffect", kStoredTextEffect, [this](int v) { setTextEffect(v); });
    readInt("TextAlignment", 5, [this](int v) { setTextAlignment(v); });
    if (const QVariant f = saved.value(QStringLiteral("TextFont")); !f.isValid()) {
        // A default QFont lets the widget inherit its font again, and writeProperties then leaves
        // the key out.
        setTextFont(QFont());  // the container's font
    } else if (f.metaType().id() == QMetaType::QFont) {
        setTextFont(f.value<QFont>());
    } else if (f.metaType().id() == QMetaType::QString) {
        if (QFont font; font.fromString(f.toString()))
            setTextFont(font);
    }
    readColourKey("TextForeColor", 0xFF000000, [this](const QColor& c) { setTextForeColor(c); });
    readColourKey("PBSCustomeColor2", 0xFF000000, [this](const QColor& c) {
        setPBSCustomeColor2(c);
    });
    readColourKey("PBSCustomeColor1", 0xFF000000, [this](const QColor& c) {
        setPBSCustomeColor1(c);
    });
}

// The defaults here must match those in readProperties, since a key left out now is filled in from
// there later.
QVariantMap ProgressBar::writeProperties() const {
    QVariantMap out;
    auto put = [&out](const char* key, auto v, auto storedDefault) {
        if (v != storedDefault)
            out.insert(QString::fromLatin1(key), QVariant::fromValue(v));
    };
    auto putColour = [&out](const char* key, QRgb v, QRgb storedDefault) {
        if ((v & 0xFFFFFF) != (storedDefault & 0xFFFFFF))
            out.insert(QString::fromLatin1(key), QVariant::fromValue(toSavedColour(v)));
    };
    put("Max", m_max, 100);
    put("Min", m_min, 0);
    put("Value", m_value, 50);
    put("RoundedValue", m_roundedValue, 5);
    // WA_ForceDisabled tells whether the bar itself was disabled. isEnabled() is also false under
    // a disabled parent, and that would be saved as the bar's own state.
    put("Enabled", !testAttribute(Qt::WA_ForceDisabled), true);
    put("Theme", m_theme, 1);
    put("TextStyle", m_textStyle, kStoredTextStyle);
    put("Orientations", m_orientations, 1);
    put("Text", m_text, QString());
    putColour("TextEffectColor", m_textEffectColor, kStoredEffectColour);
    put("TextEffect", m_textEffect, kStoredTextEffect);
    put("TextAlignment", m_textAlignment, 5);
    const QFont container = parentWidget() ? parentWidget()->font() : QFont();
    if (testAttribute(Qt::WA_SetFont) && font() != container)
        out.insert(QStringLiteral("TextFont"), font());
    putColour("TextForeColor", m_textForeColor, 0xFF000000);
    putColour("PBSCustomeColor2", m_customColor2, 0xFF000000);
    putColour("PBSCustomeColor1", m_customColor1, 0xFF000000);
    return out;
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The two halves cover the whole widget. Without gradients the window colour has to do so,
    // because Qt clears nothing beforehand under WA_OpaquePaintEvent.
    if (m_gradients) {
        p.fillRect(m_backgroundRect1, m_background1);
        p.fillRect(m_backgroundRect2, m_background2);
        if (!m_fillRect1.isEmpty())
            p.fillRect(m_fillRect1, m_fill1);
        if (!m_fillRect2.isEmpty())
            p.fillRect(m_fillRect2, m_fill2);
    } else {
        p.fillRect(rect(), palette().window());
    }

    p.setPen(m_outlinePen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(m_outline);

    // Effect 1 prints the plain caption; a number outside 1 to 5 prints none, though caption()
    // still returns the text.
    if (m_caption.isEmpty() || m_textEffect < 1 || m_textEffect > 5)
        return;
    const QPointF at(m_captionPos);
    auto print = [&](const QPen& pen, qreal dx, qreal dy) {
        p.setPen(pen);
        p.drawStaticText(at + QPointF(dx, dy), m_captionText);
    };
    // The effect copies go down first, shifted by a pixel, and the caption itself last, so that it
    // lies on top.
    switch (m_textEffect) {
    case 2:  // raised
        print(m_effectPen, -1, -1);
        print(m_greyPen, 1, 1);
        break;
    case 3:  // sunken
        print(m_effectPen, 1, 1);
        print(m_greyPen, -1, 0);
        break;
    case 4:  // outline
        print(m_effectPen, 1, 0);
        print(m_effectPen, -1, 0);
        print(m_effectPen, 0, -1);
        print(m_effectPen, 0, 1);
        break;
    case 5:  // shadow
        print(m_effectPen, 1, 1);
        break;
    default:
        break;
    }
    print(m_captionPen, 0, 0);
}

void ProgressBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mask, the halves, the fill and the caption's place all depend on the size. Qt repaints
    // after a resize, so update() is not needed.
    rebuildShape();
    rebuildLook();
}

void ProgressBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This also arrives when a parent is enabled or disabled. rebuildLook reads isEnabled() and
    // greys the bar and, through rebuildCaption, the text.
    if (event->type() == QEvent::EnabledChange) {
        rebuildLook();
        update();
    } else if (event->type() == QEvent::FontChange) {
        // The caption's place comes from its measured size, so a new font, set here or inherited,
        // moves it.
        rebuildCaption();
        update();
    }
}

void ProgressBar::rebuildShape() {
    const int w = width(), h = height();
    // The outline runs on the bar's last pixels but one at the right and bottom, and the shape
    // ends with it: the outermost column and row show what lies below the bar.
    const qreal radius = std::max(m_roundedValue, 0) / 2.0;
    m_outline = QPainterPath();
    m_outline.addRoundedRect(QRectF(0, 0, std::max(w - 2, 0), std::max(h - 2, 0)), radius, radius);
    // Too small to cut to a shape: the mask of an earlier, larger size is taken off.
    if (w < 2 || h < 2) {
        clearMask();
        return;
    }
    // Painted in colour and read back run by run: painting a one-bit bitmap leaves stray holes
    // in the outline now and then.
    QImage shape(w, h, QImage::Format_RGB32);
    shape.fill(Qt::black);
    {
        // The block ends the painter before the pixels are read. Without antialiasing a pixel is
        // plain white or black, so testing red is enough.
        QPainter p(&shape);
        p.setPen(QPen(Qt::white));
        p.setBrush(Qt::white);
        p.drawPath(m_outline);
    }
    QRegion region;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < w;) {
            if (qRed(line[x]) == 0) {
                ++x;
                continue;
            }
            // Each run of white becomes a rectangle one row high: white in columns 2 to 5 leaves x
            // at 6 and gives a width of 4.
            const int start = x;
            while (x < w && qRed(line[x]) != 0)
                ++x;
            region += QRect(start, y, x - start, 1);
        }
    }
    setMask(region);
}

void ProgressBar::rebuildLook() {
    if (m_theme >= 1 && m_theme <= 9) {
        for (std::size_t i = 0; i < m_themeColours.size(); ++i)
            m_themeColours[i] = kThemes[static_cast<std::size_t>(m_theme - 1)][i] | 0xFF000000u;
    } else if (m_theme == 10) {
        // The places match a row of kThemes: four background shades, four fill shades, outline.
        const QRgb fill = m_customColor1, back = m_customColor2;
        m_themeColours = {lighten(back, 180), lighten(back, 50), back, lighten(back, 80),
                          lighten(fill, 180), lighten(fill, 50), fill, lighten(fill, 80), fill};
    }
    // Greyed on a copy: the table itself stays as the theme left it, so a bar with an unknown
    // theme number does not drift paler with each redraw while disabled.
    std::array<QRgb, 9> c = m_themeColours;
    if (!isEnabled()) {
        for (QRgb& x : c)
            x = toGrey(x);
    }

    const int w = width(), h = height();
    m_gradients = m_orientations == 1 || m_orientations == 2;
    if (m_orientations == 1) {
        // The second half takes what the rounding leaves, so 17 rows split into 8 and 9. Fill and
        // background gradients span the same rows, which keeps the shading in place while the fill
        // grows.
        const int half = roundHalfEven(h / 2.0);
        m_backgroundRect1 = QRect(0, 0, w, half);
        m_backgroundRect2 = QRect(0, half, w, h - half);
        m_background1 = gradientBrush(Qt::Vertical, c[0], c[1], 0, half);
        m_background2 = gradientBrush(Qt::Vertical, c[2], c[3], half, h);
        m_fill1 = gradientBrush(Qt::Vertical, c[4], c[5], 0, half);
        m_fill2 = gradientBrush(Qt::Vertical, c[6], c[7], half, h);
    } else if (m_orientations == 2) {
        const int half = roundHalfEven(w / 2.0);
        m_backgroundRect1 = QRect(0, 0, half, h);
        m_backgroundRect2 = QRect(half, 0, w - half, h);
        m_background1 = gradientBrush(Qt::Horizontal, c[0], c[1], 0, half);
        m_background2 = gradientBrush(Qt::Horizontal, c[2], c[3], half, w);
        m_fill1 = gradientBrush(Qt::Horizontal, c[4], c[5], 0, half);
        m_fill2 = gradientBrush(Qt::Horizontal, c[6], c[7], half, w);
    }
    m_outlinePen = QPen(QColor(c[8]));
    // Has to follow the rectangles set above, as the fill is cut from them.
    rebuildValue();
    rebuildCaption();
}

void ProgressBar::rebuildValue() {
    m_fillRect1 = m_fillRect2 = QRect();
    if (!m_gradients || m_value <= 0)
        return;
    // Min plays no part: the fill is Value out of Max.
    const double ratio = 100.0 * m_value / m_max;
    if (m_orientations == 1) {
        const int f = roundHalfEven(width() * ratio / 100.0);
        m_fillRect1 = QRect(0, m_backgroundRect1.top(), f, m_backgroundRect1.height());
        m_fillRect2 = QRect(0, m_backgroundRect2.top(), f, m_backgroundRect2.height());
    } else {
        const int f = roundHalfEven(height() * ratio / 100.0);
        m_fillRect1 = QRect(m_backgroundRect1.left(), 0, m_backgroundRect1.width(), f);
        m_fillRect2 = QRect(m_backgroundRect2.left(), 0, m_backgroundRect2.width(), f);
    }
}

void ProgressBar::rebuildCaption() {
    QString caption;
    switch (m_textStyle) {
    case 1:
        caption = QString::number(m_value);
        break;
    case 2: {
        // Fifteen significant digits, no trailing zeros: one third is 33.3333333333333%.
        caption = QString::number(100.0 * m_value / m_max, 'g', 15);
        // Very small shares come in exponent form: 1 of 10000000 prints as 1E-05%.
        caption.replace(QLatin1Char('e'), QLatin1Char('E'));
        caption += QLatin1Char('%');
        break;
    }
    case 3:
        caption = m_text;
        break;
    default:
        break;
    }
    m_caption = caption;
    m_captionText.setText(m_caption);
    // Laid out now in the widget's font, which a painter on the widget starts with, so painting
    // can reuse the layout.
    m_captionText.prepare(QTransform(), font());

    const QFontMetricsF metrics(font(), this);
    const double tw = metrics.horizontalAdvance(m_caption), th = metrics.height();
    const double w = width(), h = height();
    const int left = 1;
    // A caption 60 wide on a bar 265 wide starts at 132.5 - 30 - 1 = 101.5, rounded to 102, when
    // centred, and at 265 - 60 - 3 = 202 on the right. One wider than the bar gets a negative
    // start and is cut at the edge.
    const int centre = roundHalfEven(w / 2 - tw / 2 - 1);
    const int right = roundHalfEven(w - tw - 3);
    const int top = 0;
    const int middle = roundHalfEven(h / 2 - th / 2 - 1);
    const int bottom = roundHalfEven(h - th - 1);
    switch (m_textAlignment) {
    case 1: m_captionPos = {left, top}; break;
    case 2: m_captionPos = {left, middle}; break;
    case 3: m_captionPos = {left, bottom}; break;
    case 4: m_captionPos = {centre, top}; break;
    case 5: m_captionPos = {centre, middle}; break;
    case 6: m_captionPos = {centre, bottom}; break;
    case 7: m_captionPos = {right, top}; break;
    case 8: m_captionPos = {right, middle}; break;
    case 9: m_captionPos = {right, bottom}; break;
    default: m_captionPos = {0, 0}; break;
    }

    // Greyed here and not in the setters, so the chosen colours come back once the bar is enabled.
    const bool grey = !isEnabled();
    m_captionPen = QPen(QColor(grey ? toGrey(m_textForeColor) : m_textForeColor));
    m_effectPen = QPen(QColor(grey ? toGrey(m_textEffectColor) : m_textEffectColor));
}

// Goes through readProperties, so keys not listed take the stored defaults, such as Max 100, Value
// 50 and theme 1. TextStyle has to be listed: its stored default would print the value instead of
// the text.
ProgressBar* createWindowProgressBar(QWidget* parent, const QString& objectName) {
    auto* bar = new ProgressBar(parent);
    bar->setObjectName(objectName);
    QFont font;
    font.setFamilies(
        {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun")});
    font.setPointSize(9);
    bar->readProperties({
        {QStringLiteral("TextStyle"), 3},
        {QStringLiteral("TextFont"), font},
        {QStringLiteral("Text"), QStringLiteral("数据加载……")},
        {QStringLiteral("TextEffectColor"), 16777215},
        {QStringLiteral("TextEffect"), 5},
    });
    // An explicit hide keeps the bar hidden when its parent is shown.
    bar->hide();
    return bar;
}

}  // namespace chrome
