#pragma once
// The logo as a Windows icon file (.ico): one entry per size, 32-bit pictures with alpha, the
// small ones as device-independent bitmaps (which every Windows reads) and 256 px as PNG (as
// Windows Vista and later take it, a quarter of the size of its bitmap).
#include <QByteArray>
#include <QImage>

#include <optional>
#include <vector>

namespace skinart {

// The sizes Explorer, the title bar, the task bar and shortcuts ask for.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

QByteArray encodeIcon(const std::vector<QImage>& images);
// The pictures of an icon file, in its order; nothing for a file that is not one.
std::optional<std::vector<QImage>> decodeIcon(const QByteArray& bytes);
// The logo at every size of kIconSizes.
std::vector<QImage> logoIconImages();

}  // namespace skinart
