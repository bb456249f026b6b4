#pragma once
// Draws the title bar's pictures: the skin, the logo and the contact badge. Every pixel is
// computed here (shapes are sampled on a fixed grid, no font and no painter), so the same
// source always gives the same pictures.
#include <QImage>
#include <QString>

#include <vector>

namespace skinart {

struct Picture {
    QString name;  // file name without ".png" and without the "@Nx" suffix
    double scale;  // device pixels per design pixel
    QImage image;
};

QImage drawSkin(double scale);
QImage drawLogo(double scale);
QImage drawBadge(double scale);

// Every picture at every scale, named as the title bar loads them.
std::vector<Picture> drawAll();
QString fileName(const Picture& p);

}  // namespace skinart
