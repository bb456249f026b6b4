#include "chrome/Skin.h"

#include <QFile>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

// The pictures are compiled into this static library; its users never name the resource file.
static void initChromeResources() { Q_INIT_RESOURCE(chrome); }

namespace chrome {
namespace {

double snap(double logical, double dpr) { return std::round(logical * dpr) / dpr; }

QRectF snapped(const QRectF& r, double dpr) {
    const double l = snap(r.left(), dpr), t = snap(r.top(), dpr);
    return {l, t, snap(r.right(), dpr) - l, snap(r.bottom(), dpr) - t};
}

}  // namespace

double devicePixelRatioOf(const QPainter& painter) {
    // A widget painted through render() or into a backing store is redirected; only the engine
    // knows the device painted on in the end.
    const QPaintDevice* d = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!d) d = painter.device();
    return d ? d->devicePixelRatioF() : 1.0;
}

int twipsToWholePixels(double twips) { return static_cast<int>(std::lround(twipsToPixels(twips))); }

SkinPicture::SkinPicture(const QString& name) {
    static const bool ready = (initChromeResources(), true);
    (void)ready;
    for (double scale : skin::kScales) {
        const QString path =
            scale == 1.0
                ? QStringLiteral(":/chrome/skin/%1.png").arg(name)
                : QStringLiteral(":/chrome/skin/%1@%2x.png").arg(name, QString::number(scale));
        QImage img(path);
        if (img.isNull()) continue;
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(1.0);  // pieces are placed by their target rectangles
        m_variants.emplace_back(scale, img);
    }
}

const SkinPicture& SkinPicture::skin() {
    static const SkinPicture p(QStringLiteral("skin"));
    return p;
}
const SkinPicture& SkinPicture::logo() {
    static const SkinPicture p(QStringLiteral("logo"));
    return p;
}
const SkinPicture& SkinPicture::badge() {
    static const SkinPicture p(QStringLiteral("badge"));
    return p;
}

QImage SkinPicture::variant(double scale) const {
    for (const auto& [s, img] : m_variants)
        if (s == scale) return img;
    return {};
}

double SkinPicture::scaleFor(double devicePixelRatio) const {
    if (m_variants.empty()) return 1.0;
    for (const auto& [s, img] : m_variants)
        if (s >= devicePixelRatio - 1e-6) return s;
    return m_variants.back().first;
}

const QImage& SkinPicture::piece(double scale, skin::TwipRect r) const {
    const PieceKey key{scale, r.x, r.y, r.w, r.h, -1, -1};
    auto it = m_pieces.find(key);
    if (it == m_pieces.end()) {
        const int x0 = skin::pixelEdge(r.x, scale), y0 = skin::pixelEdge(r.y, scale);
        const int x1 = skin::pixelEdge(r.x + r.w, scale), y1 = skin::pixelEdge(r.y + r.h, scale);
        // A piece of its own: stretching never samples the pixels next to it.
        it = m_pieces.emplace(key, variant(scale).copy(x0, y0, x1 - x0, y1 - y0)).first;
    }
    return it->second;
}

// The piece at `size`: its pixels as they are from the top-left, cut where `size` is smaller,
// the last column and row repeated where it is larger.
const QImage& SkinPicture::fitted(double scale, skin::TwipRect r, QSize size) const {
    const PieceKey key{scale, r.x, r.y, r.w, r.h, size.width(), size.height()};
    auto it = m_pieces.find(key);
    if (it == m_pieces.end()) {
        const QImage& src = piece(scale, r);
        QImage out(size, src.format());
        for (int y = 0; y < size.height(); ++y) {
            const auto* in =
                reinterpret_cast<const QRgb*>(src.constScanLine(std::min(y, src.height() - 1)));
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < size.width(); ++x) line[x] = in[std::min(x, src.width() - 1)];
        }
        it = m_pieces.emplace(key, std::move(out)).first;
    }
    return it->second;
}

void SkinPicture::drawPiece(QPainter& painter, skin::TwipRect source,
                            const QRectF& targetTwips) const {
    if (isNull() || targetTwips.width() <= 0 || targetTwips.height() <= 0) return;
    const double dpr = devicePixelRatioOf(painter);
    const double scale = scaleFor(dpr);
    const QImage* img = &piece(scale, source);
    if (img->isNull()) return;
    const QRectF target =
        snapped(QRectF(twipsToPixels(targetTwips.x()), twipsToPixels(targetTwips.y()),
                       twipsToPixels(targetTwips.width()), twipsToPixels(targetTwips.height())),
                dpr);
    if (target.isEmpty()) return;
    const bool exact = std::abs(dpr - scale) < 1e-6;
    if (exact) {
        // Along an axis where the target is nearly the piece's size, copy rather than stretch:
        // stretching 113 rows to 114 would shift every row below the one it doubles.
        const int tw = static_cast<int>(std::lround(target.width() * dpr));
        const int th = static_cast<int>(std::lround(target.height() * dpr));
        const bool nearW = std::abs(tw - img->width()) <= 2,
                   nearH = std::abs(th - img->height()) <= 2;
        if ((nearW || nearH) && QSize(tw, th) != img->size() && tw > 0 && th > 0)
            img = &fitted(scale, source,
                          QSize(nearW ? tw : img->width(), nearH ? th : img->height()));
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
    painter.drawImage(target, *img);
    painter.restore();
}

void SkinPicture::drawWhole(QPainter& painter, const QRectF& target) const {
    if (isNull()) return;
    const double dpr = devicePixelRatioOf(painter);
    const double scale = scaleFor(dpr);
    const QImage img = variant(scale);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(dpr - scale) >= 1e-6);
    painter.drawImage(snapped(target, dpr), img);
    painter.restore();
}

}  // namespace chrome
