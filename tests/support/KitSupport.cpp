/*
 * Builds the light and dark palettes, measures drawn images by counting pixels per colour, and
 * changes process-wide state for the length of a scope. Both image measures rest on one histogram,
 * whose commonest colour counts as the background. The palette and time zone scopes save the old
 * value and put it back, so nested ones must end in reverse order.
 */
#include "support/KitSupport.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitFloatingSurface.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHash>
#include <QWidget>
#include <QStyle>
#include <ctime>

namespace veldmark::test {

QPalette lightPalette() {
    return QApplication::style()->standardPalette();
}

QPalette darkPalette() {
    // Starting from the light palette keeps roles not set below, such as LinkVisited, at the
    // style's own colours.
    QPalette palette = lightPalette();
    const auto set = [&palette](QPalette::ColorRole role, const QColor& active, const QColor& disabled) {
        palette.setColor(QPalette::Active, role, active);
        // Inactive takes the active colour, so these roles look the same whether or not the window
        // has the focus.
        palette.setColor(QPalette::Inactive, role, active);
        palette.setColor(QPalette::Disabled, role, disabled);
    };
    set(QPalette::Window, QColor(0x2b, 0x2b, 0x2e), QColor(0x2b, 0x2b, 0x2e));
    set(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf4), QColor(0x80, 0x80, 0x84));
    set(QPalette::Base, QColor(0x1e, 0x1e, 0x20), QColor(0x26, 0x26, 0x28));
    set(QPalette::AlternateBase, QColor(0x26, 0x26, 0x29), QColor(0x26, 0x26, 0x29));
    set(QPalette::Text, QColor(0xf2, 0xf2, 0xf4), QColor(0x80, 0x80, 0x84));
    set(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93), QColor(0x60, 0x60, 0x64));
    set(QPalette::Button, QColor(0x3a, 0x3a, 0x3e), QColor(0x32, 0x32, 0x35));
    set(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf4), QColor(0x80, 0x80, 0x84));
    set(QPalette::Light, QColor(0x4a, 0x4a, 0x4e), QColor(0x4a, 0x4a, 0x4e));
    set(QPalette::Midlight, QColor(0x40, 0x40, 0x44), QColor(0x40, 0x40, 0x44));
    set(QPalette::Mid, QColor(0x30, 0x30, 0x33), QColor(0x30, 0x30, 0x33));
    set(QPalette::Dark, QColor(0x18, 0x18, 0x1a), QColor(0x18, 0x18, 0x1a));
    set(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a), QColor(0x0a, 0x0a, 0x0a));
    set(QPalette::Highlight, QColor(0x2d, 0x6c, 0xdf), QColor(0x44, 0x44, 0x48));
    set(QPalette::HighlightedText, Qt::white, QColor(0x80, 0x80, 0x84));
    set(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3e), QColor(0x3a, 0x3a, 0x3e));
    set(QPalette::ToolTipText, QColor(0xf2, 0xf2, 0xf4), QColor(0xf2, 0xf2, 0xf4));
    set(QPalette::Link, QColor(0x4c, 0x9a, 0xff), QColor(0x4c, 0x9a, 0xff));
    return palette;
}

AppearanceScope::AppearanceScope(bool dark) : m_saved(QApplication::palette()) {
    QApplication::setPalette(dark ? darkPalette() : lightPalette());
}

AppearanceScope::~AppearanceScope() {
    QApplication::setPalette(m_saved);
}

namespace {

QHash<QRgb, int> pixelCounts(const QImage& image, QRect area) {
    // RGB32 gives each pixel an alpha of 0xff, so the keys differ by colour alone.
    const QImage picture = image.convertToFormat(QImage::Format_RGB32);
    // An area partly outside the picture is clipped. One wholly outside becomes an empty
    // rectangle, whose bottom lies above its top, so the loops do not run and the result is empty.
    area = area.isEmpty() ? picture.rect() : area.intersected(picture.rect());
    QHash<QRgb, int> counts;
    // QRect's bottom() and right() are inclusive: 10 pixels from x = 5 end at 14, hence <= in both
    // loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[picture.pixel(x, y)];
        }
    }
    return counts;
}

QColor mostCommon(const QHash<QRgb, int>& counts) {
    QRgb colour = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // On a tie the first colour met wins, and QHash has no fixed order, so tests should draw a
        // clear majority. With no pixels the result is black.
        if (it.value() > most) {
            most = it.value();
            colour = it.key();
        }
    }
    return QColor(colour);
}

} // namespace

QColor dominantColor(const QImage& image, QRect area) {
    return mostCommon(pixelCounts(image, area));
}

double renderedContrast(const QImage& image, QRect area) {
    const QHash<QRgb, int> counts = pixelCounts(image, area);
    const QColor background = mostCommon(counts);
    // Also the result for an area without pixels.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // A single pixel can set the result, so a border or icon inside the area counts as much as
        // text.
        best = std::max(best, InventoryAppearance::contrastRatio(QColor(it.key()), background));
    }
    return best;
}

bool doAccessibleAction(QWidget* widget, const QString& action) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
    // doAction() returns nothing, so the offered names decide the answer. True means that the
    // action was requested, not that it had an effect.
    if (!actions || !actions->actionNames().contains(action)) {
        return false;
    }
    actions->doAction(action);
    return true;
}

CompositorScope::CompositorScope(bool running) {
    KitFloatingSurface::setShadowOverride(running);
}

// Clears the override instead of restoring an earlier one, so two of these scopes must not
// overlap.
CompositorScope::~CompositorScope() {
    KitFloatingSurface::setShadowOverride(std::nullopt);
}

// qgetenv() gives an empty array both for an unset TZ and for an empty one; m_had tells them apart
// for the destructor.
TimeZoneScope::TimeZoneScope(const QByteArray& zone) : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    // Makes the C library take up the new zone now; the destructor does the same after restoring.
    tzset();
}

TimeZoneScope::~TimeZoneScope() {
    if (m_had) {
        qputenv("TZ", m_saved);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}

} // namespace veldmark::test
