/*
 * Draws the title bar's skin, the logo and the badge pixel by pixel into transparent images. A
 * picture is built from Region objects, which map design coordinates to device pixels and blend
 * colours into the image they share. Shapes are predicates that say whether a point lies inside,
 * and shaders are functions that give a colour for a point, so the shape helpers can be nested
 * freely. Order matters within a picture, since later fills are composited over earlier ones.
 * drawAll renders the three pictures at each scale, and fileName derives the name from picture and
 * scale.
 */
#include "SkinArt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "chrome/SkinLayout.h"

namespace skinart {
namespace {

using chrome::skin::TwipRect;

// Channels run from 0 to 255 but alpha from 0 to 1, and the channels are not premultiplied; blend
// relies on both.
struct Color {
    double r, g, b, a;
};

constexpr Color rgb(unsigned v, double a = 1.0) {
    return {static_cast<double>((v >> 16) & 0xFF), static_cast<double>((v >> 8) & 0xFF),
            static_cast<double>(v & 0xFF), a};
}

// Clamping t lets callers pass positions outside a gradient's span, which then take the nearer end
// colour.
Color mix(Color x, Color y, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
}

// The bar: a dark top line (the window's outline; its first row is cut by the window's
// region, so one row shows, as thick as the frame's outline) and a red gradient below it.
constexpr Color kOutline = rgb(0x7E1216);
constexpr Color kFrameRed = rgb(0xC8262C);
constexpr Color kGlyph = rgb(0xFFFFFF);
constexpr double kOutlineRows = 2.0;

// The gradient starts at row 2, just below the outline, and reaches its darkest red at row 57, so
// y = 29.5 gives the even mix. Faces and strips all use this function with y counted from their
// own top, which keeps their backgrounds matching the bar.
Color barColor(double y) {
    if (y < kOutlineRows) return kOutline;
    return mix(rgb(0xEE5257), rgb(0xB3161C), (y - kOutlineRows) / (57.0 - kOutlineRows));
}

using Inside = std::function<bool(double, double)>;
using Shader = std::function<Color(double, double)>;

// A rectangle of device pixels, drawn in design pixels local to its top-left corner.
class Region {
public:
    Region(QImage& image, double scale, TwipRect r)
        : m_image(image),
          m_scale(scale),
          m_x0(chrome::skin::pixelEdge(r.x, scale)),
          m_y0(chrome::skin::pixelEdge(r.y, scale)),
          m_x1(chrome::skin::pixelEdge(r.x + r.w, scale)),
          m_y1(chrome::skin::pixelEdge(r.y + r.h, scale)) {}
    // Both ends are rounded from the image's origin instead of rounding the width, so rectangles
    // that touch in design pixels also touch in device pixels. At scale 1.25, x = 22 and w = 72
    // give the edges 28 and 118.
    Region(QImage& image, double scale, int x, int y, int w, int h)
        : m_image(image),
          m_scale(scale),
          m_x0(edge(x, scale)),
          m_y0(edge(y, scale)),
          m_x1(edge(x + w, scale)),
          m_y1(edge(y + h, scale)) {}

    // Paints every pixel with the colour at its centre.
    void shade(const Shader& colorAt) {
        forEachPixel([&](int px, int py) {
            // Adding 0.5 samples the pixel's centre. At scale 2 the device columns 0 and 1 have
            // centres 0.25 and 0.75, so a test such as x < 1 takes exactly those two.
            const double s = m_scale;
            blend(px, py, colorAt((px - m_x0 + 0.5) / s, (py - m_y0 + 0.5) / s), 1.0);
        });
    }

    // Paints a shape, each pixel by how much of it the shape covers (4 x 4 samples).
    void fill(const Inside& inside, const Shader& colorAt) {
        constexpr int n = 4;
        forEachPixel([&](int px, int py) {
            // Counts the hits among 16 sample points spread evenly over the device pixel; 8 hits
            // blend the colour at half strength, which smooths slanted and curved edges. The
            // colour itself is taken once, at the centre.
            int hits = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    if (inside((px - m_x0 + (i + 0.5) / n) / m_scale,
                               (py - m_y0 + (j + 0.5) / n) / m_scale))
                        ++hits;
            if (hits > 0) {
                const double s = m_scale;
                blend(px, py, colorAt((px - m_x0 + 0.5) / s, (py - m_y0 + 0.5) / s),
                      hits / double(n * n));
            }
        });
    }
    void fill(const Inside& inside, Color c) {
        fill(inside, [c](double, double) { return c; });
    }

private:
    // Visits only this rectangle, so a shape reaching beyond it is cut off. Nothing clips against
    // the image, so the rectangle must lie within it.
    template <class F>
    void forEachPixel(F f) {
        for (int py = m_y0; py < m_y1; ++py)
            for (int px = m_x0; px < m_x1; ++px) f(px, py);
    }
    // Source-over compositing with straight alpha: the covered share of the new colour goes over
    // what is already there. On a clear pixel, half coverage of an opaque colour gives outA = 0.5
    // with the colour unchanged; on an opaque pixel outA stays 1 and the channels are averaged.
    void blend(int px, int py, Color c, double coverage) {
        const QColor under = QColor::fromRgba(m_image.pixel(px, py));
        const double a = c.a * coverage;
        const double ua = under.alphaF();
        const double outA = a + ua * (1.0 - a);
        auto channel = [&](double top, double bottom) {
            // With both layers clear outA is 0, and the division below must not run.
            return outA <= 0.0
                       ? 0
                       : static_cast<int>(std::lround((top * a + bottom * ua * (1.0 - a)) / outA));
        };
        m_image.setPixel(
            px, py,
            qRgba(channel(c.r, under.red()), channel(c.g, under.green()),
                  channel(c.b, under.blue()), static_cast<int>(std::lround(outA * 255.0))));
    }

    static int edge(int designPixels, double scale) {
        return static_cast<int>(std::lround(designPixels * scale));
    }

    QImage& m_image;
    double m_scale;
    // Device pixel edges, half-open: m_x1 and m_y1 are the first column and row outside.
    int m_x0, m_y0, m_x1, m_y1;
};

// ---- shapes (design pixels) -------------------------------------------------------------------

Inside box(double l, double t, double r, double b) {
    // The right and bottom edges are excluded, so two boxes that share an edge never both claim a
    // sample.
    return [=](double x, double y) { return x >= l && x < r && y >= t && y < b; };
}
Inside ring(Inside outer, Inside inner) {
    return [=](double x, double y) { return outer(x, y) && !inner(x, y); };
}
Inside circle(double cx, double cy, double radius) {
    return [=](double x, double y) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}
Inside ellipse(double cx, double cy, double rx, double ry) {
    return [=](double x, double y) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
}
Inside segment(double x0, double y0, double x1, double y1, double halfWidth) {
    return [=](double x, double y) {
        const double vx = x1 - x0, vy = y1 - y0;
        // Projects the point onto the line and clamps to its ends, so the distance below is to the
        // nearest point of the segment and the ends come out round. The two end points must
        // differ, or the divisor is zero.
        const double t =
            std::clamp(((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
        const double dx = x - (x0 + t * vx), dy = y - (y0 + t * vy);
        return dx * dx + dy * dy <= halfWidth * halfWidth;
    };
}
Inside triangle(double ax, double ay, double bx, double by, double cx, double cy) {
    return [=](double x, double y) {
        auto side = [](double px, double py, double qx, double qy, double rx, double ry) {
            return (qx - px) * (ry - py) - (qy - py) * (rx - px);
        };
        // Each value's sign tells on which side of an edge the point lies. The point is inside
        // unless the signs are mixed, so the corners may be given in either winding, and points on
        // an edge count as inside.
        const double d1 = side(ax, ay, bx, by, x, y), d2 = side(bx, by, cx, cy, x, y),
                     d3 = side(cx, cy, ax, ay, x, y);
        return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
    };
}
// A rectangle whose corners are rounded with radius `r` (only the bottom ones when topSquare).
Inside roundedBox(double l, double t, double rt, double b, double r, bool topSquare) {
    return [=](double x, double y) {
        if (x < l || x >= rt || y < t || y >= b) return false;
        // Moves the point to the nearest one of the box shrunk by r, then compares the distance
        // with r. In a box from (0, 0) with r = 5, the point (0.5, 0.5) maps to (5, 5); its
        // squared distance 40.5 exceeds 25, so the corner is cut. The box must be at least 2r
        // wide, and also 2r high unless topSquare is set, for the clamp bounds to stay in order.
        const double cx = std::clamp(x, l + r, rt - r);
        const double cy = topSquare ? std::min(y, b - r) : std::clamp(y, t + r, b - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
}
Inside any(std::initializer_list<Inside> parts) {
    // The list's elements live only as long as the call's arguments, so the shapes are copied into
    // a vector that the returned function owns.
    std::vector<Inside> v(parts);
    return [v](double x, double y) {
        return std::any_of(v.begin(), v.end(), [&](const Inside& p) { return p(x, y); });
    };
}

// ---- the caption buttons' glyphs, in a 17 x 22 face ------------------------------------------

enum class Glyph { Minimise, Maximise, Close, Restore };

// Shapes are placed relative to ox, the left edge of the 17 pixel wide face, while y counts from
// the face's top.
Inside glyph(Glyph g, double ox) {
    switch (g) {
        case Glyph::Minimise:
            return box(ox + 4, 14, ox + 13, 16);
        case Glyph::Maximise:
            // The inner box starts two rows down but one pixel in on the other sides, giving the
            // window a thicker title line.
            return ring(box(ox + 4, 7, ox + 13, 17), box(ox + 5, 9, ox + 12, 16));
        case Glyph::Close:
            return any({segment(ox + 4.5, 8.5, ox + 12.5, 16.5, 0.9),
                        segment(ox + 12.5, 8.5, ox + 4.5, 16.5, 0.9)});
        case Glyph::Restore: {
            const Inside front = box(ox + 3, 9, ox + 11, 16);
            const Inside frontLines = ring(front, box(ox + 4, 11, ox + 10, 15));
            const Inside backLines = ring(box(ox + 6, 6, ox + 14, 13), box(ox + 7, 8, ox + 13, 12));
            // The back window's lines are dropped wherever the front window's whole area lies, not
            // just its lines, so the front one looks opaque.
            return [=](double x, double y) {
                return frontLines(x, y) || (backLines(x, y) && !front(x, y));
            };
        }
    }
    // An empty box, which contains no point, for a value outside the enumeration.
    return box(0, 0, 0, 0);
}

// The lighter tab behind a highlighted button; hangs from below the outline.
void highlightFace(Region& r, double ox, Glyph g) {
    const bool close = g == Glyph::Close;
    // The plain bar goes first, so that the tab's rounded lower corners show bar colour instead of
    // transparency.
    r.fill(box(ox, 0, ox + 17, 22), [](double, double y) { return barColor(y); });
    r.fill(roundedBox(ox, kOutlineRows, ox + 17, 22, 3, true), [close](double, double y) {
        return mix(barColor(y), rgb(0xFFFFFF), close ? 0.42 : 0.28);
    });
    r.fill(glyph(g, ox), kGlyph);
}

void normalFace(Region& r, double ox, Glyph g) {
    r.fill(box(ox, 0, ox + 17, 22), [](double, double y) { return barColor(y); });
    r.fill(glyph(g, ox), kGlyph);
}

// ---- pixel letters for the badge (5 x 7) --------------------------------------------------------

constexpr std::array<const char*, 7> kLetterC{".###.", "#...#", "#....", "#....",
                                              "#....", "#...#", ".###."};
constexpr std::array<const char*, 7> kLetterH{"#...#", "#...#", "#...#", "#####",
                                              "#...#", "#...#", "#...#"};
constexpr std::array<const char*, 7> kLetterA{".###.", "#...#", "#...#", "#####",
                                              "#...#", "#...#", "#...#"};
constexpr std::array<const char*, 7> kLetterT{"#####", "..#..", "..#..", "..#..",
                                              "..#..", "..#..", "..#.."};

// Each character of the rows becomes a square of dot design pixels, so a letter at dot = 2 takes
// 10 x 14.
Inside letter(const std::array<const char*, 7>& rows, double ox, double oy, double dot) {
    return [=](double x, double y) {
        // Plain truncation would turn -0.5 into column 0 and smear the letter to the left; floor
        // gives -1, which the range test rejects.
        const int c = static_cast<int>(std::floor((x - ox) / dot));
        const int r = static_cast<int>(std::floor((y - oy) / dot));
        return c >= 0 && c < 5 && r >= 0 && r < 7 && rows[static_cast<size_t>(r)][c] == '#';
    };
}

// A transparent picture of w x h design pixels at `scale`, sized as the title bar cuts it.
QImage blank(int w, int h, double scale) {
    QImage img(static_cast<int>(std::lround(w * scale)), static_cast<int>(std::lround(h * scale)),
               QImage::Format_ARGB32);
    // A new QImage has undefined contents, and blend reads the pixel below, so it must be cleared
    // first.
    img.fill(Qt::transparent);
    return img;
}

}  // namespace

QImage drawSkin(double s) {
    namespace k = chrome::skin;
    QImage img = blank(k::kPicturePixelWidth, k::kPicturePixelHeight, s);

    // The bar's left end and the column stretched over its width.
    Region cap(img, s, k::kLeftCap);
    cap.shade([](double x, double y) {
        return x < 1.0 || y < kOutlineRows ? kOutline : x < 3.0 ? kFrameRed : barColor(y);
    });
    Region column(img, s, k::kBackgroundColumn);
    column.shade([](double, double y) { return barColor(y); });

    // The normal strip: the bar with the three glyphs one pixel right of each slot (where the
    // highlighted faces are drawn), and the bar's right end.
    Region strip(img, s, k::kStripNormal);
    // The shade is opaque and covers the whole strip, so it has to come before the glyphs.
    strip.shade([](double x, double y) {
        return y < kOutlineRows || x >= 71.0 ? kOutline : x >= 69.0 ? kFrameRed : barColor(y);
    });
    strip.fill(glyph(Glyph::Minimise, 1), kGlyph);
    strip.fill(glyph(Glyph::Maximise, 25), kGlyph);
    strip.fill(glyph(Glyph::Close, 49), kGlyph);

    // Highlighted faces, then the alternate (maximised) faces; the third alternate is unused.
    Region hot(img, s, 22, 30, 72, 22);
    // Faces are 17 wide and start every 24 pixels, the same spacing as the glyphs of the normal
    // strip.
    highlightFace(hot, 0, Glyph::Minimise);
    highlightFace(hot, 24, Glyph::Maximise);
    highlightFace(hot, 48, Glyph::Close);
    Region alt(img, s, 22, 56, 72, 22);
    normalFace(alt, 0, Glyph::Restore);
    highlightFace(alt, 24, Glyph::Restore);
    alt.fill(box(48, 0, 65, 22), [](double, double y) { return barColor(y); });

    // The frame: outline outside, red inside.
    Region rightEdge(img, s, k::kRightEdge);
    rightEdge.shade([](double x, double) { return x >= 2.0 ? kOutline : kFrameRed; });
    Region leftBorder(img, s, k::kLeftBorder);
    leftBorder.shade([](double x, double) { return x < 1.0 ? kOutline : kFrameRed; });
    Region rightBorder(img, s, k::kRightBorder);
    rightBorder.shade([](double x, double) { return x >= 2.0 ? kOutline : kFrameRed; });
    Region bottomLeft(img, s, k::kBottomLeft);
    bottomLeft.shade([](double x, double y) { return x < 1.0 || y >= 2.0 ? kOutline : kFrameRed; });
    Region bottom(img, s, k::kBottomEdge);
    bottom.shade([](double, double y) { return y >= 2.0 ? kOutline : kFrameRed; });
    Region bottomRight(img, s, k::kBottomRight);
    bottomRight.shade(
        [](double x, double y) { return x >= 2.0 || y >= 2.0 ? kOutline : kFrameRed; });
    return img;
}

QImage drawLogo(double s) {
    const int n = chrome::skin::kLogoPixels;
    QImage img = blank(n, n, s);
    Region r(img, s, 0, 0, n, n);
    r.fill(circle(24, 24, 22.5), rgb(0xF2C230));
    // The smaller circle leaves a gold rim of 2 pixels. Its gradient runs from y = 4 to y = 44,
    // and mix clamps the slivers beyond.
    r.fill(circle(24, 24, 20.5),
           [](double, double y) { return mix(rgb(0xFFFDF4), rgb(0xFBE9C0), (y - 4) / 40); });
    // A small bar chart with a rising arrow across it: data carried from one program into another.
    r.fill(box(11, 27, 16, 35), rgb(0x2F6FD0));
    r.fill(box(18, 22, 23, 35), rgb(0x2F6FD0));
    r.fill(box(25, 25, 30, 35), rgb(0xD32F2F));
    r.fill(box(32, 19, 37, 35), rgb(0xD32F2F));
    r.fill(box(9, 35, 39, 37), rgb(0x555555));
    // The shaft ends inside the arrowhead, and both share one opaque green, so the joint does not
    // show.
    r.fill(segment(11, 25, 31, 12, 1.4), rgb(0x2E9E48));
    r.fill(triangle(37, 8, 27.5, 9.5, 33, 16.5), rgb(0x2E9E48));
    return img;
}

QImage drawBadge(double s) {
    const int w = chrome::skin::kBadgePixelWidth, h = chrome::skin::kBadgePixelHeight;
    QImage img = blank(w, h, s);
    Region r(img, s, 0, 0, w, h);
    r.fill(roundedBox(0, 0, w, h, 5, false), rgb(0x5B86BD));
    // Inset by 1 with a radius smaller by 1, so both corner arcs have the same centre, (5, 5) at
    // the top left, and the border keeps an even width.
    r.fill(roundedBox(1, 1, w - 1, h - 1, 4, false),
           [h](double, double y) { return mix(rgb(0xFFFFFF), rgb(0xD6E6F8), y / h); });
    r.fill(circle(12, 11.5, 8), rgb(0x3A7BD5));
    r.fill(any({ellipse(12, 10.5, 5, 3.6), triangle(9, 12.5, 12.5, 13.5, 7.5, 17)}), rgb(0xFFFFFF));
    const Color ink = rgb(0x2B5C9E);
    // Letters of 10 pixels placed 12 apart leave a gap of 2, one dot.
    r.fill(letter(kLetterC, 25, 5, 2), ink);
    r.fill(letter(kLetterH, 37, 5, 2), ink);
    r.fill(letter(kLetterA, 49, 5, 2), ink);
    r.fill(letter(kLetterT, 61, 5, 2), ink);
    return img;
}

std::vector<Picture> drawAll() {
    std::vector<Picture> all;
    for (double s : chrome::skin::kScales) {
        all.push_back({QStringLiteral("skin"), s, drawSkin(s)});
        all.push_back({QStringLiteral("logo"), s, drawLogo(s)});
        all.push_back({QStringLiteral("badge"), s, drawBadge(s)});
    }
    return all;
}

QString fileName(const Picture& p) {
    return p.scale == 1.0 ? p.name + QStringLiteral(".png")
                          : p.name + QStringLiteral("@%1x.png").arg(QString::number(p.scale));
}

}  // namespace skinart
