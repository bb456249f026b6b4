#pragma once
// Where each piece lies in the skin picture, and the title bar's fixed measures, in twips
// (15 twips are one pixel at 96 DPI). Plain constants: the picture generator in tools/skin
// draws each piece into exactly the pixel rectangle the title bar later copies from.
#include <cmath>

namespace chrome::skin {

inline constexpr int kTwipsPerPixel = 15;

struct TwipRect {
    int x, y, w, h;
};

// A pixel edge of a picture drawn at `scale` device pixels per design pixel. The generator and
// the title bar round the same way, so a piece's pixels never bleed into its neighbour.
inline int pixelEdge(int twips, double scale) {
    return static_cast<int>(std::lround(twips * scale / kTwipsPerPixel));
}

// The skin picture: 94 x 85 pixels.
inline constexpr int kPictureWidth = 1410;
inline constexpr int kPictureHeight = 1275;
inline constexpr int kPicturePixelWidth = 94;
inline constexpr int kPicturePixelHeight = 85;

// Title bar measures.
inline constexpr int kButtonTop = 90;  // top of the hit band; also the painting margin
inline constexpr int kButtonGap = 105;
inline constexpr int kButtonWidth = 255;
inline constexpr int kButtonHeight = 240;                         // the hit band spans y 90 to 330
inline constexpr int kButtonPitch = kButtonWidth + kButtonGap;    // 360
inline constexpr int kHighlightOffset = kButtonGap - kButtonTop;  // 15
inline constexpr int kBarHeight = 850;
inline constexpr int kFaceHeight = 330;
inline constexpr int kStripWidth = 3 * kButtonPitch;  // 1080
inline constexpr int kCaptionY = 100;
inline constexpr int kEdge = 45;  // border pieces are 45 x 45 (3 x 3 pixels)

// Regions of the picture.
inline constexpr TwipRect kLeftCap{0, 0, 255, 850};
inline constexpr TwipRect kBackgroundColumn{255, 0, 15, 850};
inline constexpr TwipRect kStripNormal{330, 0, 1080, 400};
inline constexpr TwipRect kRightEdge{kPictureWidth - kEdge, kEdge, kEdge, kEdge};
inline constexpr TwipRect kLeftBorder{0, 850, kEdge, kEdge};
inline constexpr TwipRect kRightBorder{kPictureWidth - kEdge, 850, kEdge, kEdge};
inline constexpr TwipRect kBottomLeft{0, kPictureHeight - kEdge, kEdge, kEdge};
inline constexpr TwipRect kBottomEdge{46, kPictureHeight - kEdge, kEdge, kEdge};
inline constexpr TwipRect kBottomRight{kPictureWidth - kEdge, kPictureHeight - kEdge, kEdge, kEdge};

inline constexpr int kHighlightRowY = 450;
inline constexpr int kAlternateRowY = 840;

// Button k counted from the right: 1 close, 2 maximise/restore, 3 minimise.
inline constexpr int buttonX(int k) { return kPictureWidth - kButtonPitch * k; }
inline constexpr TwipRect highlightFace(int k) {
    return {buttonX(k), kHighlightRowY, kButtonWidth, kFaceHeight};
}
// Alternate faces: 1 the middle button while maximised, 2 the same highlighted, 3 unused.
inline constexpr TwipRect alternateFace(int n) {
    return {kPictureWidth - kButtonPitch * (4 - n), kAlternateRowY, kButtonWidth, kFaceHeight};
}

// The logo (48 x 48 pixels) and the contact badge (74 x 23 pixels).
inline constexpr int kLogoPixels = 48;
inline constexpr int kBadgePixelWidth = 74;
inline constexpr int kBadgePixelHeight = 23;

// Scales the pictures are drawn at (name.png, name@1.25x.png, ..., name@3x.png): the common
// display scalings, so that each of them copies its pieces pixel for pixel.
inline constexpr double kScales[] = {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

}  // namespace chrome::skin
