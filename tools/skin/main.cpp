// tdx2dzh-skin: writes the title bar's pictures, or checks that the committed ones are current, or
// writes the program's icon (the logo) for an icon theme, or the Windows icon file and checks it.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

#include "SkinArt.h"
#include "WindowsIcon.h"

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

// The logo as the Windows programs' icon, src/winres/tdx2dzh.ico (committed there).
int writeWindowsIcon(const QString& path) {
    QFile file(path);
    const QByteArray bytes = skinart::encodeIcon(skinart::logoIconImages());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}

// The committed icon file shows, at every size, what is drawn now.
int checkWindowsIcon(const QString& path) {
    QFile file(path);
    const auto committed = file.open(QIODevice::ReadOnly) ? skinart::decodeIcon(file.readAll()) : std::nullopt;
    const std::vector<QImage> drawn = skinart::logoIconImages();
    bool same = committed && committed->size() == drawn.size();
    for (std::size_t i = 0; same && i < drawn.size(); ++i) same = (*committed)[i] == drawn[i];
    if (!same) {
        std::fprintf(stderr, "%s differs from what tdx2dzh-skin draws; run tdx2dzh-skin --ico %s\n",
                     qPrintable(path), qPrintable(path));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.first() == QStringLiteral("--icons"))
        return writeIcons(args.last());
    if (args.size() == 2 && args.first() == QStringLiteral("--ico"))
        return writeWindowsIcon(args.last());
    if (args.size() == 2 && args.first() == QStringLiteral("--check-ico"))
        return checkWindowsIcon(args.last());
    const bool check = !args.isEmpty() && args.first() == QStringLiteral("--check");
    if (args.size() != (check ? 2 : 1)) {
        std::fprintf(stderr, "usage: tdx2dzh-skin [--check | --icons] <folder>\n"
                             "       tdx2dzh-skin [--ico | --check-ico] <file.ico>\n");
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
