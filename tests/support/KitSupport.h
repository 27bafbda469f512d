// Helpers for the interface kit's tests and the screenshot tool: the light and dark application palettes, and
// scopes that switch the appearance or the local time zone for a while.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>

class QWidget;

namespace veldmark::test {

// The standard light palette of the style in use, and a dark one in the same roles.
QPalette lightPalette();
QPalette darkPalette();

// Sets the application palette to light or dark until it ends.
class AppearanceScope {
public:
    explicit AppearanceScope(bool dark);
    ~AppearanceScope();
    AppearanceScope(const AppearanceScope&) = delete;
    AppearanceScope& operator=(const AppearanceScope&) = delete;

private:
    QPalette m_saved;
};

// The colour most pixels in `area` of `image` have (all of it when empty).
QColor dominantColor(const QImage& image, QRect area = {});
// The contrast of what is drawn in `area` of `image` (all of it when empty): the colour most pixels have is
// the background, and the pixel farthest from it is the text.
double renderedContrast(const QImage& image, QRect area = {});

// Runs the accessibility action `action` (QAccessibleActionInterface::toggleAction() …) on `widget` as a screen
// reader would; false when the widget does not offer it.
bool doAccessibleAction(QWidget* widget, const QString& action);

// Floating windows draw their shadow as if a compositing manager ran, or did not, until it ends.
class CompositorScope {
public:
    explicit CompositorScope(bool running);
    ~CompositorScope();
    CompositorScope(const CompositorScope&) = delete;
    CompositorScope& operator=(const CompositorScope&) = delete;
};

// Sets TZ (an IANA zone name) until it ends.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const QByteArray& zone);
    ~TimeZoneScope();
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    QByteArray m_saved;
    bool m_had = false;
};

} // namespace veldmark::test
