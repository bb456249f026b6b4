// tdx2dzh-skin: writes the title bar's pictures, or checks that the committed ones are current, or
// writes the program's icon (the logo) for an icon theme.
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

#include "SkinArt.h"

namespace {

// The logo as the program's icon in an icon theme's layout (<folder>/NxN/apps/tdx2dzh.png), at
// the sizes menus, panels and file managers ask for.
int writeIcons(const QString& folder) {
    int failures = 0;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QImage icon = skinart::drawLogo(size / 48.0);
        if (!QDir().mkpath(dir) || icon.width() != size || !icon.save(dir + QStringLiteral("/tdx2dzh.png"), "PNG", 9)) {
            std::fprintf(stderr, "cannot write the %dx%d icon into %s\n", size, size, qPrintable(dir));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.first() == QStringLiteral("--icons"))
        return writeIcons(args.last());
    const bool check = !args.isEmpty() && args.first() == QStringLiteral("--check");
    if (args.size() != (check ? 2 : 1)) {
        std::fprintf(stderr, "usage: tdx2dzh-skin [--check | --icons] <folder>\n");
        return 2;
    }
    const QDir dir(args.last());
    if (!check && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir.path()));
        return 1;
    }
    int failures = 0;
    for (const skinart::Picture& p : skinart::drawAll()) {
        const QString path = dir.filePath(skinart::fileName(p));
        if (check) {
            QImage committed(path);
            if (committed.isNull() || committed.convertToFormat(QImage::Format_ARGB32) != p.image) {
                std::fprintf(stderr, "%s differs from what tdx2dzh-skin draws; run it again\n",
                             qPrintable(path));
                ++failures;
            }
        } else if (!p.image.save(path, "PNG", 9)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
