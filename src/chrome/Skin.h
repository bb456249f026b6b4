#pragma once
// The title bar's pictures (skin, logo, badge) and how pieces of them are painted. Each picture
// exists at 1x, 2x and 3x; painting picks the one that matches the screen's scaling, so at
// 100 %, 200 % and 300 % every piece is copied pixel for pixel.
#include <QImage>
#include <QRectF>
#include <QString>

#include <map>
#include <tuple>
#include <vector>

#include "chrome/SkinLayout.h"

class QPainter;

namespace chrome {

// Twips of the window chrome in device-independent pixels (which follow the screen's scaling).
inline constexpr double twipsToPixels(double twips) { return twips / skin::kTwipsPerPixel; }
inline constexpr double pixelsToTwips(double pixels) { return pixels * skin::kTwipsPerPixel; }
// A twips measure as a whole number of pixels, rounded.
int twipsToWholePixels(double twips);
// The pixel ratio of the device a painter paints on in the end.
[[nodiscard]] double devicePixelRatioOf(const QPainter& painter);

class SkinPicture {
public:
    // ":/chrome/skin/<name>.png" and its @2x, @3x companions.
    explicit SkinPicture(const QString& name);

    static const SkinPicture& skin();
    static const SkinPicture& logo();
    static const SkinPicture& badge();

    [[nodiscard]] bool isNull() const { return m_variants.empty(); }
    // The picture at `scale` (1, 2 or 3); null when there is none.
    [[nodiscard]] QImage variant(int scale) const;
    // The variant to paint with on a device of this pixel ratio: the smallest one at least as
    // fine, or the finest there is.
    [[nodiscard]] int scaleFor(double devicePixelRatio) const;

    // Copies (or stretches) the picture's piece `source` (twips of the picture) to `target`
    // (twips of the painter's coordinates). Target edges are snapped to device pixels.
    void drawPiece(QPainter& painter, skin::TwipRect source, const QRectF& targetTwips) const;
    // Paints the whole picture into `target` (device-independent pixels).
    void drawWhole(QPainter& painter, const QRectF& target) const;

private:
    [[nodiscard]] const QImage& piece(int scale, skin::TwipRect source) const;

    std::vector<std::pair<int, QImage>> m_variants;  // by scale, ascending
    mutable std::map<std::tuple<int, int, int, int, int>, QImage> m_pieces;
};

}  // namespace chrome
