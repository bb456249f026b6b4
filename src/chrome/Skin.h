#pragma once
// The title bar's pictures (skin, logo, badge) and how pieces of them are painted. Each picture
// exists at the common display scalings (100 % to 300 %); painting picks the one that matches
// the screen's scaling, so there every piece is copied pixel for pixel.
#include <QImage>
#include <QRectF>
#include <QSize>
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
    // The picture at `scale` (one of skin::kScales); null when there is none.
    [[nodiscard]] QImage variant(double scale) const;
    // The variant to paint with on a device of this pixel ratio: the smallest one at least as
    // fine, or the finest there is.
    [[nodiscard]] double scaleFor(double devicePixelRatio) const;

    // Copies (or stretches) the picture's piece `source` (twips of the picture) to `target`
    // (twips of the painter's coordinates). Target edges are snapped to device pixels. Where a
    // target is within two device pixels of the piece's own size (twips that are no whole
    // number of pixels), the piece is copied as it is and its last row or column repeated.
    void drawPiece(QPainter& painter, skin::TwipRect source, const QRectF& targetTwips) const;
    // Paints the whole picture into `target` (device-independent pixels).
    void drawWhole(QPainter& painter, const QRectF& target) const;

private:
    [[nodiscard]] const QImage& piece(double scale, skin::TwipRect source) const;
    [[nodiscard]] const QImage& fitted(double scale, skin::TwipRect source, QSize size) const;

    std::vector<std::pair<double, QImage>> m_variants;                  // by scale, ascending
    using PieceKey = std::tuple<double, int, int, int, int, int, int>;  // scale, source, size
    mutable std::map<PieceKey, QImage> m_pieces;
};

}  // namespace chrome
