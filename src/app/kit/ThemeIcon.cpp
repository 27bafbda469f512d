/*
 * Measures how clearly an icon shows on a row's colour and puts a neutral plate behind it where it
 * falls short. Drawing asks a static table for the picture's earlier answer; on a miss it measures
 * the picture on the row and, if needed, on both plates, then remembers the choice. That table has
 * no lock, so drawing must stay on one thread.
 */
#include "app/kit/ThemeIcon.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitPainting.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace veldmark::ThemeIcon {

namespace IA = InventoryAppearance;

namespace {

constexpr double kEnough = 3.0;

// The two neutral plates: a light one and a dark one, each far from the other appearance's window.
const QColor& lightPlate() {
    static const QColor color(242, 242, 245);
    return color;
}
const QColor& darkPlate() {
    static const QColor color(38, 38, 42);
    return color;
}

} // namespace

double contrast(const QImage& icon, const QColor& behind) {
    const QImage pixels = icon.convertToFormat(QImage::Format_ARGB32);
    QList<double> ratios;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor pixel = pixels.pixelColor(x, y);
            if (pixel.alpha() >= 128) {
                ratios.append(IA::contrastRatio(IA::composite(pixel, behind), behind));
            }
        }
    }
    // With so few solid pixels the score is 1.0 on every colour, so plate() sees a tie and picks
    // the light plate.
    if (ratios.size() < 8) {
        return 1.0;
    }
    std::sort(ratios.begin(), ratios.end());
    // With 8 sorted ratios this takes index 6, so two of the eight, a quarter, reach the returned
    // value.
    return ratios.at(ratios.size() * 3 / 4);
}

std::optional<QColor> plate(const QImage& icon, const QColor& behind) {
    if (icon.isNull() || contrast(icon, behind) >= kEnough) {
        return std::nullopt;
    }
    const double onLight = contrast(icon, lightPlate());
    const double onDark = contrast(icon, darkPlate());
    return onLight >= onDark ? lightPlate() : darkPlate();
}

void paint(QPainter& painter, const QRectF& area, const QPixmap& picture, const QColor& behind) {
    if (picture.isNull()) {
        return;
    }
    // Each picture is measured once per row colour.
    static QHash<std::pair<qint64, QRgb>, std::optional<QColor>> measured;
    const std::pair key(picture.cacheKey(), behind.rgba());
    auto found = measured.constFind(key);
    if (found == measured.cend()) {
        // Emptied before the insert below, so `found` stays valid; a dropped picture is simply
        // measured again.
        if (measured.size() > 512) {
            measured.clear();
        }
        found = measured.insert(key, plate(picture.toImage(), behind));
    }
    if (*found) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        KitPainting::fill(painter, area.adjusted(-3, -3, 3, 3), 6, **found);
        painter.restore();
    }
    painter.drawPixmap(area, picture, QRectF(picture.rect()));
}

} // namespace veldmark::ThemeIcon
