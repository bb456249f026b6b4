// tdx2dzh-skin: writes the title bar's pictures, or checks that the committed ones are current.
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

#include "SkinArt.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool check = !args.isEmpty() && args.first() == QStringLiteral("--check");
    if (args.size() != (check ? 2 : 1)) {
        std::fprintf(stderr, "usage: tdx2dzh-skin [--check] <folder>\n");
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
