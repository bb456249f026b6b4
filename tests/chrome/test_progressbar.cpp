// The drawn progress bar: setter limits, saved properties, and the picture checked pixel by
// pixel against the colour, fill and caption rules.
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "chrome/ProgressBar.h"

using chrome::ProgressBar;

namespace {

// Background halves (start, end, start, end), fill halves (start, end, start, end), outline.
using Colours = std::array<QRgb, 9>;

// Indexed by theme number minus one, so kThemes[0] is theme 1. Theme 10 takes its colours from two
// properties and has its own tables below.
constexpr std::array<Colours, 9> kThemes = {{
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
// Theme 1 disabled, worked out by hand from the grey rule.
constexpr Colours kTheme1Grey = {0xF6F6F6, 0xE0E0E0, 0xD0D0D0, 0xE6E6E6, 0xF0F0F0,
                                 0xC4C4C4, 0x8F8F8F, 0xD9D9D9, 0x919191};
// Theme 10 from fill #00C8C8 and background #C08040: lightened by 180, 50, 0, 80 and capped.
constexpr QRgb kCustomFill = 0x00C8C8, kCustomBack = 0xC08040;
// Each component is lightened alone. In the background, blue 64 plus 180 gives 244, 0xF4, while
// red 192 plus 180 passes 255 and stops at 0xFF. The ninth entry, the outline, is the fill colour
// unchanged.
constexpr Colours kTheme10 = {0xFFFFF4, 0xF2B272, 0xC08040, 0xFFD090, 0xB4FFFF,
                              0x32FAFA, 0x00C8C8, 0x50FFFF, 0x00C8C8};
// ... and disabled: #00C8C8 greys to 134, one above the plain mean of its components.
constexpr Colours kTheme10Grey = {0xFCFCFC, 0xB3B3B3, 0x818181, 0xCBCBCB, 0xE7E7E7,
                                  0xB8B8B8, 0x868686, 0xC5C5C5, 0x868686};

// Shows through wherever the bar's shape leaves the picture untouched.
constexpr QRgb kBelow = 0xFF00FF;

// Draws the bar without showing it, over a ground of kBelow, so a pixel that still has that colour
// was not painted. Pixels read from the picture carry a full alpha byte that the colour constants
// lack; mask it off before comparing.
QImage renderBar(ProgressBar& bar) {
    QImage img(bar.size(), QImage::Format_RGB32);
    img.fill(QColor(kBelow));
    bar.render(&img);
    return img;
}

// Drops the alpha byte, so a pixel and a plain colour constant give the same text. Failed
// comparisons then show readable colours.
QString hex(QRgb c) { return QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0')); }

// The tolerance applies to each component by itself, and alpha is ignored.
bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A gradient over n pixels starts exactly on its first colour and moves 1/n per pixel.
QRgb gradientAt(QRgb start, QRgb end, int pos, int n) {
    // Integer arithmetic, cut towards zero: from 248 to 233 over 8 pixels, position 4 gives 248 -
    // 60 / 8 = 241. As pos stays below n, the end colour itself is not reached; callers allow a
    // difference of 2 for rounding.
    auto mix = [&](int s, int e) { return s + (e - s) * pos / n; };
    return qRgb(mix(qRed(start), qRed(end)), mix(qGreen(start), qGreen(end)),
                mix(qBlue(start), qBlue(end)));
}

// A bar that prints no caption, so every pixel is gradient, outline or outside.
ProgressBar* plainBar(int w, int h) {
    // The caller owns the bar; the tests put it in a unique_ptr.
    auto* bar = new ProgressBar;
    bar->setTextStyle(0);
    bar->resize(w, h);
    return bar;
}

// Collects row by row, left to right. Two lists can therefore be compared with ==, and the first
// entry is the leftmost pixel of the topmost row.
std::vector<QPoint> inkOf(const QImage& img, QRgb colour) {
    std::vector<QPoint> ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                ink.emplace_back(x, y);
    return ink;
}

// One printing of the caption: its colour and its distance in pixels from the place of the plain
// text.
struct Layer {
    QRgb colour;
    int dx, dy;
};
using Layers = std::vector<Layer>;

// Places are whole pixels, halves to even.
int roundHalfEven(double x) { return static_cast<int>(std::nearbyint(x)); }

}  // namespace

// Lets these types serve as test data columns. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Colours)
Q_DECLARE_METATYPE(Layers)

class TestProgressBar : public QObject {
    Q_OBJECT
private slots:
    void newInstance();
    void setterLimits_data();
    void setterLimits();
    void captionText_data();
    void captionText();
    void savedProperties();
    void windowBars();
    void picture_data();
    void picture();
    void unknownThemeKeepsColours();
    void noOrientationDrawsNoGradient();
    void roundedShape_data();
    void roundedShape();
    void resizeRedraws();
    void captionEffects_data();
    void captionEffects();
    void captionAlignment_data();
    void captionAlignment();
    void savePicturesForReview();

private:
    static QFont inkFont() {
        // Without antialiasing every glyph pixel has exactly the caption colour.
        QFont f(QStringLiteral("DejaVu Sans"));
        // A size in pixels, not points, so the glyphs do not depend on the screen's resolution.
        f.setPixelSize(14);
        f.setStyleStrategy(QFont::NoAntialias);
        return f;
    }
    static ProgressBar* captionBar() {
        auto* bar = new ProgressBar;
        // captionAlignment() works out its places from this size and the text "Ab"; change them
        // together.
        bar->resize(240, 60);
        bar->setTheme(3);  // greens: never pure red, blue or grey 128
        bar->setTextStyle(3);
        bar->setText(QStringLiteral("Ab"));
        bar->setTextFont(inkFont());
        // inkOf() finds the glyphs by this exact colour, so nothing else in the bar may have it.
        // The theme is picked for that reason.
        bar->setTextForeColor(QColor::fromRgb(0xFF0000));
        bar->setTextEffectColor(QColor::fromRgb(0x0000FF));
        return bar;
    }
};

void TestProgressBar::newInstance() {
    ProgressBar bar;
    QCOMPARE(bar.max(), 100);
    QCOMPARE(bar.min(), 0);
    QCOMPARE(bar.value(), 50);
    QCOMPARE(bar.roundedValue(), 5);
    QVERIFY(bar.isEnabled());
    QCOMPARE(bar.theme(), 1);
    // The style and the effect of a new bar, 3 and 5, differ from the stored defaults of 1 and 1
    // that readProperties() falls back on; see savedProperties().
    QCOMPARE(bar.textStyle(), 3);
    QCOMPARE(bar.orientations(), 1);
    QCOMPARE(bar.textAlignment(), 5);
    QCOMPARE(bar.text(), ProgressBar::bannerText());
    QVERIFY(!bar.text().isEmpty());
    QCOMPARE(bar.textEffectColor(), QColor::fromRgb(0xFFFFFF));
    QCOMPARE(bar.textEffect(), 5);
    QCOMPARE(bar.textForeColor(), QColor::fromRgb(0x000000));
    QCOMPARE(bar.pbsCustomeColor1(), QColor::fromRgb(0x000000));
    QCOMPARE(bar.pbsCustomeColor2(), QColor::fromRgb(0x000000));
}

void TestProgressBar::setterLimits_data() {
    QTest::addColumn<int>("startMin");
    QTest::addColumn<int>("startMax");
    QTest::addColumn<int>("startValue");
    QTest::addColumn<QString>("setter");
    QTest::addColumn<int>("argument");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    const QString max = QStringLiteral("Max"), min = QStringLiteral("Min"),
                  value = QStringLiteral("Value");
    QTest::newRow("value inside") << 0 << 100 << 50 << value << 73 << 0 << 100 << 73;
    QTest::newRow("value above max") << 0 << 100 << 50 << value << 101 << 0 << 100 << 100;
    QTest::newRow("value below min") << 20 << 100 << 50 << value << 5 << 20 << 100 << 20;
    QTest::newRow("value negative") << 0 << 100 << 50 << value << -1 << 0 << 100 << 0;
    // The maximum cannot go below 1, and the value of 50 is pulled down with it.
    QTest::newRow("max negative") << 0 << 100 << 50 << max << -5 << 0 << 1 << 1;
    QTest::newRow("max zero") << 0 << 100 << 0 << max << 0 << 0 << 1 << 0;
    QTest::newRow("max below value") << 0 << 100 << 80 << max << 60 << 0 << 60 << 60;
    QTest::newRow("max above value") << 0 << 100 << 80 << max << 5000 << 0 << 5000 << 80;
    // The maximum stays at least one above the minimum: 20 asked for with a minimum of 20 gives
    // 21, and the value follows to 21.
    QTest::newRow("max equal to min") << 20 << 100 << 50 << max << 20 << 20 << 21 << 21;
    QTest::newRow("max below min") << 20 << 100 << 50 << max << 10 << 20 << 21 << 21;
    // Here the minimum gives way, not the maximum: 100 becomes 99, and the value of 50 is lifted
    // to 99.
    QTest::newRow("min at max") << 0 << 100 << 50 << min << 100 << 99 << 100 << 99;
    QTest::newRow("min above max") << 0 << 100 << 50 << min << 150 << 99 << 100 << 99;
    QTest::newRow("min negative") << 10 << 100 << 50 << min << -5 << 0 << 100 << 50;
    QTest::newRow("min above value") << 0 << 100 << 10 << min << 30 << 30 << 100 << 30;
    QTest::newRow("min below value") << 0 << 100 << 60 << min << 30 << 30 << 100 << 60;
    // The maximum less one is 0, so a minimum of 5 ends at 0 and the value stays at 1.
    QTest::newRow("min with max 1") << 0 << 1 << 1 << min << 5 << 0 << 1 << 1;
}

void TestProgressBar::setterLimits() {
    QFETCH(int, startMin);
    QFETCH(int, startMax);
    QFETCH(int, startValue);
    QFETCH(QString, setter);
    QFETCH(int, argument);
    ProgressBar bar;
    // Each setter limits itself by the other properties and may move the value, so the value is
    // set last. The three checks that follow make sure the row really begins where it says.
    bar.setMax(startMax);
    bar.setMin(startMin);
    bar.setValue(startValue);
    QCOMPARE(bar.min(), startMin);
    QCOMPARE(bar.max(), startMax);
    QCOMPARE(bar.value(), startValue);
    if (setter == QLatin1String("Max"))
        bar.setMax(argument);
    else if (setter == QLatin1String("Min"))
        bar.setMin(argument);
    else
        bar.setValue(argument);
    // QTEST compares with the column of that name in the current row.
    QTEST(bar.min(), "min");
    QTEST(bar.max(), "max");
    QTEST(bar.value(), "value");
}

void TestProgressBar::captionText_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("caption");
    QTest::newRow("value") << 1 << 0 << 1000 << 37 << QStringLiteral("37");
    QTest::newRow("value zero") << 1 << 0 << 100 << 0 << QStringLiteral("0");
    QTest::newRow("percent whole") << 2 << 0 << 100 << 50 << QStringLiteral("50%");
    QTest::newRow("percent zero") << 2 << 0 << 100 << 0 << QStringLiteral("0%");
    // The percentage is written with 15 significant digits, and trailing zeros are left out, as
    // the row for 50% shows.
    QTest::newRow("percent third") << 2 << 0 << 3 << 1 << QStringLiteral("33.3333333333333%");
    QTest::newRow("percent two thirds") << 2 << 0 << 3 << 2 << QStringLiteral("66.6666666666667%");
    QTest::newRow("percent seventh") << 2 << 0 << 7 << 1 << QStringLiteral("14.2857142857143%");
    QTest::newRow("percent half") << 2 << 0 << 8 << 4 << QStringLiteral("50%");
    // The percentage is the value over the maximum; the minimum is not subtracted. A value of 20
    // in a range from 20 to 100 reads 20%, not 0%.
    QTest::newRow("percent ignores min") << 2 << 20 << 100 << 20 << QStringLiteral("20%");
    // 1 / 2000000000 × 100 is 0.00000005, which is written with an exponent of at least two
    // digits.
    QTest::newRow("percent tiny") << 2 << 0 << 2000000000 << 1 << QStringLiteral("5E-08%");
    QTest::newRow("text") << 3 << 0 << 100 << 10 << QStringLiteral("更新:1_600000");
    // Styles 0 and 4 lie outside 1 to 3 and print no caption, even though a text is set.
    QTest::newRow("none") << 4 << 0 << 100 << 10 << QString();
    QTest::newRow("none zero") << 0 << 0 << 100 << 10 << QString();
}

void TestProgressBar::captionText() {
    QFETCH(int, style);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, value);
    ProgressBar bar;
    bar.setText(QStringLiteral("更新:1_600000"));
    bar.setTextStyle(style);
    // The range comes first, because narrowing it moves the value: a maximum of 3 pulls the
    // starting 50 down to 3, and the row's own value is then set on top.
    bar.setMax(max);
    bar.setMin(min);
    bar.setValue(value);
    QTEST(bar.caption(), "caption");
}

void TestProgressBar::savedProperties() {
    {  // Nothing saved: the stored defaults, and the bar's own name as its text.
        ProgressBar bar;
        bar.setObjectName(QStringLiteral("ProgressBar7"));
        bar.setTheme(4);
        bar.setMax(300);
        // An empty map is not a no-op: properties without an entry go back to their stored
        // defaults, so theme 4 and maximum 300 are lost.
        bar.readProperties({});
        QCOMPARE(bar.max(), 100);
        QCOMPARE(bar.value(), 50);
        QCOMPARE(bar.theme(), 1);
        QCOMPARE(bar.textStyle(), 1);
        QCOMPARE(bar.textEffect(), 1);
        QCOMPARE(bar.textEffectColor(), QColor::fromRgb(0xC8C8C8));
        QCOMPARE(bar.text(), QStringLiteral("ProgressBar7"));
        // Only the text is saved then: its stored default for writing is empty.
        QCOMPARE(bar.writeProperties().keys(), QStringList{QStringLiteral("Text")});
        // An empty text counts as no text, and the object name takes its place again.
        bar.readProperties({{QStringLiteral("Text"), QString()}});
        QCOMPARE(bar.text(), QStringLiteral("ProgressBar7"));
    }
    {  // A new instance differs from the stored defaults in four properties.
        ProgressBar bar;
        // A QVariantMap keeps its keys sorted, so the expected names are in alphabetical order.
        // Properties equal to their stored default are left out of the map.
        const QStringList keys = bar.writeProperties().keys();
        QCOMPARE(keys,
                 (QStringList{QStringLiteral("Text"), QStringLiteral("TextEffect"),
                              QStringLiteral("TextEffectColor"), QStringLiteral("TextStyle")}));
    }
    {  // Everything changed survives a write and a read.
        QWidget parent;
        // Both bars belong to the parent, which deletes them at the end of the block.
        auto* a = new ProgressBar(&parent);
        a->setMax(500);
        // Limits apply here as well: maximum, minimum and value go in this order so that each is
        // accepted as given.
        a->setMin(20);
        a->setValue(321);
        a->setRoundedValue(9);
        a->setEnabled(false);
        a->setTheme(10);
        a->setTextStyle(2);
        a->setOrientations(2);
        a->setText(QStringLiteral("更新:0_000001"));
        a->setTextEffectColor(QColor::fromRgb(0x123456));
        a->setTextEffect(4);
        a->setTextAlignment(9);
        QFont font(QStringLiteral("DejaVu Serif"), 13);
        a->setTextFont(font);
        a->setTextForeColor(QColor::fromRgb(0xABCDEF));
        a->setPBSCustomeColor1(QColor::fromRgb(0x010203));
        a->setPBSCustomeColor2(QColor::fromRgb(0x0A0B0C));
        const QVariantMap saved = a->writeProperties();
        // Colours are saved with red in the lowest byte: 0x123456 has red 0x12, green 0x34 and
        // blue 0x56, and is stored as 0x563412.
        QCOMPARE(saved.value(QStringLiteral("TextEffectColor")).toLongLong(), 0x563412LL);
        auto* b = new ProgressBar(&parent);
        b->readProperties(saved);
        QCOMPARE(b->max(), 500);
        QCOMPARE(b->min(), 20);
        QCOMPARE(b->value(), 321);
        QCOMPARE(b->roundedValue(), 9);
        QVERIFY(!b->isEnabled());
        QCOMPARE(b->theme(), 10);
        QCOMPARE(b->textStyle(), 2);
        QCOMPARE(b->orientations(), 2);
        QCOMPARE(b->text(), QStringLiteral("更新:0_000001"));
        QCOMPARE(b->textEffectColor(), QColor::fromRgb(0x123456));
        QCOMPARE(b->textEffect(), 4);
        QCOMPARE(b->textAlignment(), 9);
        QCOMPARE(b->textFont(), font);
        QCOMPARE(b->textForeColor(), QColor::fromRgb(0xABCDEF));
        QCOMPARE(b->pbsCustomeColor1(), QColor::fromRgb(0x010203));
        QCOMPARE(b->pbsCustomeColor2(), QColor::fromRgb(0x0A0B0C));
        // Writing the copy again has to give the same map, which also catches a property that is
        // written but not compared above.
        QCOMPARE(b->writeProperties(), saved);
    }
    {  // Read in order through the setters; an unreadable entry leaves its property alone.
        ProgressBar bar;
        // The order decides the outcome: the maximum becomes 10, the minimum of 20 is cut to 9,
        // one below it, and the value of 15 is cut to 10.
        bar.readProperties({{QStringLiteral("Max"), 10}, {QStringLiteral("Min"), 20},
                            {QStringLiteral("Value"), 15}});
        QCOMPARE(bar.max(), 10);
        QCOMPARE(bar.min(), 9);
        QCOMPARE(bar.value(), 10);
        bar.setTheme(6);
        bar.setTextForeColor(QColor::fromRgb(0x00FF00));
        // Three cases at once: "gold" is no number and -1 no colour, so both properties keep what
        // was set just before, while the text "7" is read as the number 7. The maximum has no
        // entry and returns from 10 to 100.
        bar.readProperties({{QStringLiteral("Theme"), QStringLiteral("gold")},
                            {QStringLiteral("TextForeColor"), -1},
                            {QStringLiteral("TextAlignment"), QStringLiteral("7")}});
        QCOMPARE(bar.theme(), 6);
        QCOMPARE(bar.textForeColor(), QColor::fromRgb(0x00FF00));
        QCOMPARE(bar.textAlignment(), 7);
        QCOMPARE(bar.max(), 100);
    }
}

void TestProgressBar::windowBars() {
    QWidget window;
    ProgressBar* bar = chrome::createWindowProgressBar(&window, QStringLiteral("ProgressBar1"));
    QCOMPARE(bar->parentWidget(), &window);
    QCOMPARE(bar->objectName(), QStringLiteral("ProgressBar1"));
    // The bar starts hidden; whoever creates it has to show it.
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->text(), QStringLiteral("数据加载……"));
    // Style 3 prints the text as it is, so caption and text agree.
    QCOMPARE(bar->caption(), QStringLiteral("数据加载……"));
    QCOMPARE(bar->textStyle(), 3);
    QCOMPARE(bar->textEffect(), 5);
    QCOMPARE(bar->textEffectColor(), QColor::fromRgb(0xFFFFFF));
    QCOMPARE(bar->textForeColor(), QColor::fromRgb(0x000000));
    QCOMPARE(bar->textFont().pointSize(), 9);
    QCOMPARE(bar->theme(), 1);
    QCOMPARE(bar->orientations(), 1);
    QCOMPARE(bar->textAlignment(), 5);
    QCOMPARE(bar->max(), 100);
    QCOMPARE(bar->value(), 50);
    const QVariantMap saved = bar->writeProperties();
    // White, 0xFFFFFF, in decimal; it reads the same in either byte order.
    QCOMPARE(saved.value(QStringLiteral("TextEffectColor")).toLongLong(), 16777215LL);
    // A plain new bar does not save its font, as savedProperties() shows; this one does, because
    // its font differs from the stored default.
    QVERIFY(saved.contains(QStringLiteral("TextFont")));
}

void TestProgressBar::picture_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("theme");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Colours>("colours");
    QTest::addColumn<int>("split");  // first pixel row (column) of the second half
    QTest::addColumn<int>("fill");   // filled pixel columns (rows)

    // The window's bars are 265 × 17 pixels: halves at row 8, half a bar is 132.5 → 132.
    const QSize bar(265, 17);
    QTest::newRow("theme 1 half") << bar << 1 << 1 << 0 << 50 << true << kThemes[0] << 8 << 132;
    QTest::newRow("value 0") << bar << 1 << 1 << 0 << 0 << true << kThemes[0] << 8 << 0;
    // One percent of 265 is 2.65 columns, which rounds to 3.
    QTest::newRow("value 1") << bar << 1 << 1 << 0 << 1 << true << kThemes[0] << 8 << 3;
    QTest::newRow("value max") << bar << 1 << 1 << 0 << 100 << true << kThemes[0] << 8 << 265;
    // The fill follows value over maximum, like the percentage: 20% of 265 is 53 columns although
    // the value is at its minimum.
    QTest::newRow("min 20 value 20")
        << bar << 1 << 1 << 20 << 20 << true << kThemes[0] << 8 << 53;
    // Both halves fall on .5 and go to the even neighbour above: 133.5 to 134 columns and 9.5 to
    // row 10. With 265 × 17 the even neighbour lies below.
    QTest::newRow("half rounds up to even")
        << QSize(267, 19) << 1 << 1 << 0 << 50 << true << kThemes[0] << 10 << 134;
    QTest::newRow("disabled") << bar << 1 << 1 << 0 << 50 << false << kTheme1Grey << 8 << 132;
    // Here the fill runs down the height, 50.5 rows rounded to 50, and the two gradient halves lie
    // side by side, split at column 20.
    QTest::newRow("vertical half")
        << QSize(40, 101) << 2 << 1 << 0 << 50 << true << kThemes[0] << 20 << 50;
    QTest::newRow("vertical full")
        << QSize(41, 60) << 2 << 7 << 0 << 100 << true << kThemes[6] << 20 << 60;
    QTest::newRow("vertical value 0")
        << QSize(40, 60) << 2 << 8 << 0 << 0 << true << kThemes[7] << 20 << 0;
    // 30% of 265 is 79.5, which rounds to 80. Theme 1 has its own rows above.
    for (int theme = 2; theme <= 9; ++theme)
        QTest::addRow("theme %d", theme)
            << bar << 1 << theme << 0 << 30 << true << kThemes[static_cast<std::size_t>(theme - 1)]
            << 8 << 80;
    // 75% of 265 is 198.75, so 199 columns are filled.
    QTest::newRow("theme 10") << bar << 1 << 10 << 0 << 75 << true << kTheme10 << 8 << 199;
    QTest::newRow("theme 10 disabled")
        << bar << 1 << 10 << 0 << 75 << false << kTheme10Grey << 8 << 199;
}

// Every pixel of the bar against the rules; only the four rounded corners are left out here
// (roundedShape looks at them).
void TestProgressBar::picture() {
    QFETCH(QSize, size);
    QFETCH(int, orientation);
    QFETCH(int, theme);
    QFETCH(int, min);
    QFETCH(int, value);
    QFETCH(bool, enabled);
    QFETCH(Colours, colours);
    QFETCH(int, split);
    QFETCH(int, fill);

    std::unique_ptr<ProgressBar> bar(plainBar(size.width(), size.height()));
    bar->setOrientations(orientation);
    // Set in every row, though theme 10 alone takes its colours from them; the other rows would
    // fail if these leaked into a fixed theme.
    bar->setPBSCustomeColor1(QColor(kCustomFill));
    bar->setPBSCustomeColor2(QColor(kCustomBack));
    bar->setTheme(theme);
    bar->setMin(min);
    bar->setValue(value);
    bar->setEnabled(enabled);
    const QImage img = renderBar(*bar);

    const int w = size.width(), h = size.height();
    int failures = 0;
    // Both loops stop after five wrong pixels, which keeps the log short when a whole area is off.
    for (int y = 0; y < h && failures < 5; ++y) {
        for (int x = 0; x < w && failures < 5; ++x) {
            // The outline ends at w - 2 and h - 2, so a corner takes in its last three columns and
            // rows, plus the untouched last one.
            const bool corner = (x < 3 || x > w - 5) && (y < 3 || y > h - 5);
            if (corner)
                continue;
            QRgb expected;
            int tolerance = 2;
            // The last column and row lie outside the shape and must still have the ground colour
            // exactly. This test comes before the outline's, since the left and top edges would
            // otherwise claim their ends.
            if (x == w - 1 || y == h - 1) {
                expected = kBelow;
                tolerance = 0;
            } else if (x == 0 || y == 0 || x == w - 2 || y == h - 2) {
                // The outline is one flat colour, so no tolerance is given.
                expected = colours[8];
                tolerance = 0;
            } else {
                // Orientation 1 fills from the left, the other rows' 2 from the top; the gradients
                // run across the fill.
                const int along = orientation == 1 ? x : y;  // the direction of the fill
                const int across = orientation == 1 ? y : x;
                const int extent = orientation == 1 ? h : w;
                const bool first = across < split;
                const bool filled = along < fill;
                // Picks a pair of colours: 0 and 2 are the background halves, 4 and 6 the fill
                // halves. Pixel (10, 12) of the half-full 265 × 17 bar is filled and in the second
                // half: base 6, position 12 - 8 = 4 out of 17 - 8 = 9.
                const std::size_t base = (filled ? 4 : 0) + (first ? 0 : 2);
                const int pos = first ? across : across - split;
                const int n = first ? split : extent - split;
                expected = gradientAt(colours[base], colours[base + 1], pos, n);
            }
            const QRgb got = img.pixel(x, y);
            if (!near(got, expected, tolerance)) {
                ++failures;
                qWarning("pixel (%d, %d) is %s, expected %s", x, y, qPrintable(hex(got)),
                         qPrintable(hex(expected)));
            }
        }
    }
    // The wrong pixels are already in the log by now; this makes the row fail.
    QCOMPARE(failures, 0);
}

void TestProgressBar::unknownThemeKeepsColours() {
    {  // A new instance starts on theme 1, and keeps its colours.
        std::unique_ptr<ProgressBar> bar(plainBar(100, 20));
        const QImage theme1 = renderBar(*bar);
        // There is no theme 11, so the picture must not change.
        bar->setTheme(11);
        QCOMPARE(renderBar(*bar), theme1);
    }
    {  // Later on it keeps the last theme's colours, and greys them only for the picture.
        std::unique_ptr<ProgressBar> bar(plainBar(100, 20));
        bar->setTheme(3);
        const QImage theme3 = renderBar(*bar);
        bar->setTheme(0);
        QCOMPARE(renderBar(*bar), theme3);
        bar->setEnabled(false);
        const QImage grey = renderBar(*bar);
        // Drawing twice must not grey twice or otherwise alter the kept colours.
        QCOMPARE(renderBar(*bar), grey);
        // Changing the value and changing it back gives the bar reason to redraw while disabled;
        // the picture has to come out the same.
        bar->setValue(40);
        bar->setValue(50);
        QCOMPARE(renderBar(*bar), grey);
        bar->setEnabled(true);
        // The colours of theme 3 are back without setting a theme, so the greys did not replace
        // them.
        QCOMPARE(renderBar(*bar), theme3);
    }
}

void TestProgressBar::noOrientationDrawsNoGradient() {
    std::unique_ptr<ProgressBar> bar(plainBar(100, 20));
    // Neither 1 nor 2: fill and background are both left out, but the outline is still drawn.
    bar->setOrientations(3);
    const QImage img = renderBar(*bar);
    // The inside then shows the palette's window colour. One point lies in the upper half and one
    // in the lower, the second where a half-full horizontal bar would be filled.
    const QRgb clear = bar->palette().window().color().rgb() & 0xFFFFFF;
    QCOMPARE(img.pixel(50, 5) & 0xFFFFFF, clear);
    QCOMPARE(img.pixel(10, 15) & 0xFFFFFF, clear);
    QCOMPARE(img.pixel(50, 0) & 0xFFFFFF, kThemes[0][8]);
    // Column 98 is the right edge of the outline in a bar 100 pixels wide.
    QCOMPARE(img.pixel(98, 10) & 0xFFFFFF, kThemes[0][8]);
}

void TestProgressBar::roundedShape_data() {
    QTest::addColumn<int>("diameter");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("outline");  // true: the outline colour; false: outside the bar
    // The outline runs through (0, 0) … (98, 18) of a 100 × 20 bar.
    QTest::newRow("5: corner cut") << 5 << QPoint(0, 0) << false;
    QTest::newRow("5: top edge") << 5 << QPoint(3, 0) << true;
    QTest::newRow("5: left edge") << 5 << QPoint(0, 3) << true;
    QTest::newRow("5: bottom-right corner cut") << 5 << QPoint(98, 18) << false;
    QTest::newRow("5: right edge") << 5 << QPoint(98, 10) << true;
    QTest::newRow("5: last column") << 5 << QPoint(99, 10) << false;
    QTest::newRow("5: last row") << 5 << QPoint(50, 19) << false;
    QTest::newRow("0: square corner") << 0 << QPoint(0, 0) << true;
    QTest::newRow("0: square far corner") << 0 << QPoint(98, 18) << true;
    QTest::newRow("0: last column") << 0 << QPoint(99, 0) << false;
    // A negative diameter gives the same square corner as 0.
    QTest::newRow("negative: square") << -4 << QPoint(0, 0) << true;
    // The larger diameter also cuts points beside the corner, while the top edge is reached
    // further in, at column 12.
    QTest::newRow("20: wide cut") << 20 << QPoint(2, 1) << false;
    QTest::newRow("20: wide cut far") << 20 << QPoint(96, 17) << false;
    QTest::newRow("20: top edge") << 20 << QPoint(12, 0) << true;
}

void TestProgressBar::roundedShape() {
    QFETCH(int, diameter);
    QFETCH(QPoint, at);
    QFETCH(bool, outline);
    std::unique_ptr<ProgressBar> bar(plainBar(100, 20));
    bar->setRoundedValue(diameter);
    const QImage img = renderBar(*bar);
    // Compared as text, so a failure prints both colours and the alpha byte plays no part.
    QCOMPARE(hex(img.pixel(at)), hex(outline ? kThemes[0][8] : kBelow));
    // Mouse clicks follow the same shape.
    QCOMPARE(bar->mask().contains(at), outline);
}

void TestProgressBar::resizeRedraws() {
    std::unique_ptr<ProgressBar> bar(plainBar(265, 17));
    bar->setValue(25);
    (void)renderBar(*bar);
    // The bar was drawn once at its old size, so this also catches a picture kept from before the
    // resize.
    bar->resize(120, 30);
    const QImage img = renderBar(*bar);
    // 120 × 25 % = 30 columns filled; halves at row 15; outline and shape follow the new size.
    QVERIFY(near(img.pixel(29, 20), gradientAt(kThemes[0][6], kThemes[0][7], 5, 15), 2));
    // Column 30 is the first one past the fill, so the background pair applies; row 20 is position
    // 5 of the 15 in the lower half.
    QVERIFY(near(img.pixel(30, 20), gradientAt(kThemes[0][2], kThemes[0][3], 5, 15), 2));
    // Row 14 is the last of the upper half, position 14 of 15.
    QVERIFY(near(img.pixel(29, 14), gradientAt(kThemes[0][4], kThemes[0][5], 14, 15), 2));
    QCOMPARE(hex(img.pixel(118, 10)), hex(kThemes[0][8]));
    QCOMPARE(hex(img.pixel(60, 28)), hex(kThemes[0][8]));
    // Column 119 and row 29 are the new last ones and stay outside the shape.
    QCOMPARE(hex(img.pixel(119, 10)), hex(kBelow));
    QCOMPARE(hex(img.pixel(60, 29)), hex(kBelow));
}

void TestProgressBar::captionEffects_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("effect");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Layers>("layers");  // painted in this order over the bar
    // Red and blue are the caption and effect colours that captionBar() sets; grey is fixed and
    // belongs to the raised and sunken effects.
    constexpr QRgb red = 0xFF0000, blue = 0x0000FF, grey = 0x808080;
    QTest::newRow("none") << 3 << 1 << true << Layers{{red, 0, 0}};
    // Later layers cover earlier ones, so the caption itself comes last in each list.
    QTest::newRow("raised") << 3 << 2 << true
                            << Layers{{blue, -1, -1}, {grey, 1, 1}, {red, 0, 0}};
    QTest::newRow("sunken") << 3 << 3 << true
                            << Layers{{blue, 1, 1}, {grey, -1, 0}, {red, 0, 0}};
    QTest::newRow("outline") << 3 << 4 << true
                             << Layers{{blue, 1, 0}, {blue, -1, 0}, {blue, 0, -1},
                                                   {blue, 0, 1}, {red, 0, 0}};
    QTest::newRow("shadow") << 3 << 5 << true << Layers{{blue, 1, 1}, {red, 0, 0}};
    // Effects outside 1 to 5 suppress the caption altogether, whatever the style; effect 1 is the
    // one that prints it plain. captionEffects() uses effect 0 to get a bar without text.
    QTest::newRow("effect 0 prints nothing") << 3 << 0 << true << Layers{};
    QTest::newRow("effect 6 prints nothing") << 3 << 6 << true << Layers{};
    QTest::newRow("effect 6, value style") << 1 << 6 << true << Layers{};
    QTest::newRow("effect 0, percent style") << 2 << 0 << true << Layers{};
    // Red greys to 85, the effect colour #C8C8C8 to 201; the mid grey stays.
    QTest::newRow("disabled raised")
        << 3 << 2 << false
        << Layers{{0xC9C9C9, -1, -1}, {grey, 1, 1}, {0x555555, 0, 0}};
}

// The caption is the same glyphs printed once per layer at an offset: build the expected
// picture from the bare bar and the glyph pixels, and compare every pixel.
void TestProgressBar::captionEffects() {
    QFETCH(int, style);
    QFETCH(int, effect);
    QFETCH(bool, enabled);
    QFETCH(Layers, layers);

    std::unique_ptr<ProgressBar> bar(captionBar());
    bar->setTextStyle(style);
    // With the plain effect, the red pixels are exactly the glyphs of this style's caption.
    bar->setTextEffect(1);
    const std::vector<QPoint> glyphs = inkOf(renderBar(*bar), 0xFF0000);
    // Without glyphs, the expected picture would equal the bare bar and prove nothing about the
    // effects.
    QVERIFY(glyphs.size() > 20);

    // Done after the glyphs were collected: a disabled bar prints the caption in grey, and the
    // search for red would find nothing.
    bar->setEnabled(enabled);
    if (!enabled)
        bar->setTextEffectColor(QColor::fromRgb(0xC8C8C8));
    bar->setTextEffect(0);
    // The bare bar in the same enabled state; the layers are then painted onto it by hand. The
    // text is centred in a large bar, so shifting by one pixel stays within the picture.
    QImage expected = renderBar(*bar);
    for (const Layer& layer : layers)
        for (const QPoint& g : glyphs)
            expected.setPixel(g + QPoint(layer.dx, layer.dy), layer.colour | 0xFF000000u);

    bar->setTextEffect(effect);
    const QImage got = renderBar(*bar);
    // Every difference is counted, but the first five alone are logged.
    int differences = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != expected.pixel(x, y) && ++differences <= 5)
                qWarning("pixel (%d, %d) is %s, expected %s", x, y,
                         qPrintable(hex(got.pixel(x, y))), qPrintable(hex(expected.pixel(x, y))));
    QCOMPARE(differences, 0);
}

void TestProgressBar::captionAlignment_data() {
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("column");  // 0 left, 1 centre, 2 right, -1 at 0
    QTest::addColumn<int>("row");     // 0 top, 1 middle, 2 bottom, -1 at 0
    // The numbers run down a column before moving to the next. Number 8 less one is 7: 7 / 3 = 2
    // is the right column, and the remainder 1 is the middle row.
    QTest::newRow("1 top left") << 1 << 0 << 0;
    QTest::newRow("2 middle left") << 2 << 0 << 1;
    QTest::newRow("3 bottom left") << 3 << 0 << 2;
    QTest::newRow("4 top centre") << 4 << 1 << 0;
    QTest::newRow("5 centre") << 5 << 1 << 1;
    QTest::newRow("6 bottom centre") << 6 << 1 << 2;
    QTest::newRow("7 top right") << 7 << 2 << 0;
    QTest::newRow("8 middle right") << 8 << 2 << 1;
    QTest::newRow("9 bottom right") << 9 << 2 << 2;
    // Numbers outside 1 to 9 print at the top-left corner, (0, 0), without the margin of one pixel
    // that number 1 has.
    QTest::newRow("0 origin") << 0 << -1 << -1;
    QTest::newRow("10 origin") << 10 << -1 << -1;
}

// The caption's cell lands where the alignment table puts it: compare its glyph pixels with
// the same text printed by QPainter with its cell's top-left corner at that place.
void TestProgressBar::captionAlignment() {
    QFETCH(int, alignment);
    QFETCH(int, column);
    QFETCH(int, row);

    std::unique_ptr<ProgressBar> bar(captionBar());
    bar->setTextEffect(1);
    bar->setTextAlignment(alignment);
    const std::vector<QPoint> got = inkOf(renderBar(*bar), 0xFF0000);

    const QFontMetricsF m(inkFont());
    // The cell is as wide as the text's advance and as high as the font, not as its visible ink,
    // so the places do not depend on the letters' shapes.
    const double tw = m.horizontalAdvance(QStringLiteral("Ab")), th = m.height();
    const double w = 240, h = 60;
    // The margins are uneven: 1 at the left, 1 to the left of centre, 3 at the right. A text 20
    // pixels wide would start at 1, 109 or 217.
    const std::array<double, 3> xs = {1, w / 2 - tw / 2 - 1, w - tw - 3};
    const std::array<double, 3> ys = {0, h / 2 - th / 2 - 1, h - th - 1};
    // The test for -1 also keeps it from being turned into an array index.
    const int x = column < 0 ? 0 : roundHalfEven(xs[static_cast<std::size_t>(column)]);
    const int y = row < 0 ? 0 : roundHalfEven(ys[static_cast<std::size_t>(row)]);

    QImage ref(240, 60, QImage::Format_RGB32);
    ref.fill(Qt::white);
    {
        // The block ends the painter before the picture is read.
        QPainter p(&ref);
        p.setFont(inkFont());
        p.setPen(QColor::fromRgb(0xFF0000));
        // The box is larger than the text, so its top-left corner alone sets the place.
        p.drawText(QRectF(x, y, 200, 60), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Ab"));
    }
    const std::vector<QPoint> expected = inkOf(ref, 0xFF0000);
    QVERIFY(!expected.empty());
    // Logged before the check, which by itself would say no more than that the lists differ. An
    // empty list has no first pixel, hence the guard.
    if (got != expected) {
        const QPoint g = got.empty() ? QPoint() : got.front();
        qWarning("first glyph pixel at (%d, %d), expected (%d, %d)", g.x(), g.y(),
                 expected.front().x(), expected.front().y());
    }
    QVERIFY(got == expected);
}

// Not a check: leaves pictures of the window's bar in the temporary folder for a look by eye.
void TestProgressBar::savePicturesForReview() {
    // Skipped in a normal run. The pictures go to the folder named by the variable, which has to
    // exist, since saving an image does not create it.
    if (qEnvironmentVariableIsEmpty("TDX2DZH_SAVE_PICTURES"))
        QSKIP("set TDX2DZH_SAVE_PICTURES to a folder to save the pictures");
    const QString dir = qEnvironmentVariable("TDX2DZH_SAVE_PICTURES");
    QWidget window;
    ProgressBar* bar = chrome::createWindowProgressBar(&window, QStringLiteral("ProgressBar1"));
    bar->resize(265, 17);
    // A failed QVERIFY leaves just this lambda: the test is marked as failed, but the pictures
    // after it are still attempted.
    const auto save = [&](const QString& name) {
        const QImage img = renderBar(*bar);
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        // Four times the size each way, without smoothing, so every pixel of the bar shows as a
        // clear block.
        QVERIFY(img.scaled(img.size() * 4).save(file));
    };
    save(QStringLiteral("window-bar"));
    bar->setText(QStringLiteral("更新:1_600000"));
    // The maximum goes up first; with the old limit of 100, the value of 1234 would be cut to 100.
    bar->setMax(5000);
    bar->setValue(1234);
    save(QStringLiteral("window-bar-run"));
    bar->setEnabled(false);
    save(QStringLiteral("window-bar-disabled"));
    bar->setEnabled(true);
    bar->setTextStyle(2);
    bar->setTheme(8);
    bar->setTextEffect(4);
    save(QStringLiteral("theme8-percent-outline"));
    // The bar turns vertical and gets a tall shape to match; the colours and the outline effect
    // carry over from the picture before.
    bar->setOrientations(2);
    bar->resize(40, 120);
    bar->setTextStyle(1);
    save(QStringLiteral("vertical"));
}

// Supplies main() and runs the private slots above, with each _data slot feeding the rows of its
// namesake.
QTEST_MAIN(TestProgressBar)
#include "test_progressbar.moc"
