/*
 * Packs images into the bytes of an icon file and unpacks them again. encodeIcon turns each image
 * into a bitmap or PNG block, writes a directory of sizes and offsets, then appends the blocks in
 * the same order; decodeIcon follows the directory back and recognises PNG blocks by their first
 * bytes. Numbers go through the put and get helpers, low byte first, so the result does not depend
 * on the host's byte order.
 */
#include "WindowsIcon.h"

#include <QBuffer>

#include <cstdint>

#include "SkinArt.h"

namespace skinart {
namespace {

void put16(QByteArray& b, unsigned v) {
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>((v >> 8) & 0xFF));
}
void put32(QByteArray& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// The casts to unsigned char keep bytes from 0x80 up from being sign-extended. There is no range
// check here; callers test the size first.
unsigned get16(const QByteArray& b, qsizetype at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8);
}
std::uint32_t get32(const QByteArray& b, qsizetype at) { return get16(b, at) | (std::uint32_t{get16(b, at + 2)} << 16); }

// One bit per pixel, with rows padded to 4 bytes: width 24 gives 4 bytes, width 48 gives 8.
int maskStride(int width) { return (width + 31) / 32 * 4; }

// BITMAPINFOHEADER, the colour rows bottom-up (BGRA, not premultiplied), then the AND mask
// (1 where the picture is clear), which Windows ignores for 32-bit pictures but older readers use.
QByteArray bitmap(const QImage& source) {
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    QByteArray b;
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(w));
    put32(b, static_cast<std::uint32_t>(2 * h));   // the colour rows and the mask's
    put16(b, 1);
    put16(b, 32);
    put32(b, 0);
    // For 16 x 16 this is 1024 bytes of colour plus 64 of mask.
    put32(b, static_cast<std::uint32_t>(w * h * 4 + maskStride(w) * h));
    // Four zero fields bring the header to the 40 bytes announced at its start.
    for (int i = 0; i < 4; ++i) put32(b, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            b.append(static_cast<char>(qBlue(row[x])));
            b.append(static_cast<char>(qGreen(row[x])));
            b.append(static_cast<char>(qRed(row[x])));
            b.append(static_cast<char>(qAlpha(row[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        QByteArray mask(maskStride(w), '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0) mask[x / 8] = static_cast<char>(mask[x / 8] | (0x80 >> (x % 8)));
        b.append(mask);
    }
    return b;
}

std::optional<QImage> fromBitmap(const QByteArray& b) {
    if (b.size() < 40 || get32(b, 0) != 40 || get16(b, 14) != 32) return std::nullopt;
    // The stored height counts colour and mask rows, so half of it is the picture's. The mask is
    // not read, as alpha already holds the transparency.
    const int w = static_cast<int>(get32(b, 4)), h = static_cast<int>(get32(b, 8)) / 2;
    // Limiting the sides to 256 also keeps the size product small, and sizes that turn negative in
    // the cast are refused.
    if (w <= 0 || w > 256 || h != w || b.size() < 40 + qsizetype{w} * h * 4) return std::nullopt;
    QImage img(w, h, QImage::Format_ARGB32);
    qsizetype at = 40;
    for (int y = h - 1; y >= 0; --y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x, at += 4) {
            const auto byte = [&](int i) { return static_cast<unsigned char>(b[at + i]); };
            row[x] = qRgba(byte(2), byte(1), byte(0), byte(3));
        }
    }
    return img;
}

}  // namespace

std::vector<QImage> logoIconImages() {
    std::vector<QImage> images;
    // The logo is laid out on 48 design pixels, so size 24 is drawn at scale 0.5 instead of being
    // shrunk from a larger picture.
    for (int size : kIconSizes) images.push_back(drawLogo(size / 48.0));
    return images;
}

QByteArray encodeIcon(const std::vector<QImage>& images) {
    std::vector<QByteArray> data;
    for (const QImage& img : images) {
        if (img.width() < 256) {
            data.push_back(bitmap(img));
            continue;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG", 9);
        data.push_back(png);
    }
    QByteArray file;
    put16(file, 0);
    put16(file, 1);   // an icon, not a cursor
    put16(file, static_cast<unsigned>(images.size()));
    // The first block follows the 6-byte header and 16 bytes per entry, at 118 for seven images.
    // Each entry then advances the offset by its block's size, which holds only while the blocks
    // are appended in this order.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int w = images[i].width(), h = images[i].height();
        file.append(static_cast<char>(w >= 256 ? 0 : w));   // 0 stands for 256
        file.append(static_cast<char>(h >= 256 ? 0 : h));
        file.append('\0');   // no palette
        file.append('\0');
        put16(file, 1);
        put16(file, 32);
        put32(file, static_cast<std::uint32_t>(data[i].size()));
        put32(file, offset);
        offset += static_cast<std::uint32_t>(data[i].size());
    }
    for (const QByteArray& d : data) file.append(d);
    return file;
}

std::optional<std::vector<QImage>> decodeIcon(const QByteArray& bytes) {
    if (bytes.size() < 6 || get16(bytes, 0) != 0 || get16(bytes, 2) != 1) return std::nullopt;
    const unsigned count = get16(bytes, 4);
    if (bytes.size() < 6 + 16 * qsizetype{count}) return std::nullopt;
    std::vector<QImage> images;
    for (unsigned i = 0; i < count; ++i) {
        const qsizetype entry = 6 + 16 * qsizetype{i};
        const std::uint32_t size = get32(bytes, entry + 8), offset = get32(bytes, entry + 12);
        // The offset is tested first, so the subtraction in the second test cannot go below zero.
        if (offset > static_cast<std::uint64_t>(bytes.size()) || size > bytes.size() - offset) return std::nullopt;
        const QByteArray d = bytes.mid(offset, size);
        std::optional<QImage> img;
        if (d.startsWith("\x89PNG")) {
            // Converted so that PNG and bitmap entries come out in the same pixel format.
            if (QImage png = QImage::fromData(d, "PNG"); !png.isNull()) img = png.convertToFormat(QImage::Format_ARGB32);
        } else {
            img = fromBitmap(d);
        }
        // One unreadable entry rejects the whole file, so a returned list has a picture for every
        // directory entry.
        if (!img) return std::nullopt;
        images.push_back(*img);
    }
    return images;
}

}  // namespace skinart
