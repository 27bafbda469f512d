// The shared palette: the named colours of every view, in the light or dark appearance, and each file kind's
// colour and symbol.
// Thread rules: colours are resolved on the main thread (they read the application palette); the file-kind
// lookups may run on any thread.
#pragma once

#include "engine/inventory/FileInventory.h"

#include <QColor>
#include <QString>

namespace veldmark {

// A colour of the palette (or a fixed one) at an opacity. It is resolved each time it is drawn, so a
// component given `InventoryAppearance::accent` recolours when the appearance switches between light and
// dark.
class KitColor {
public:
    enum class Role : quint8 {
        fixed,
        accent,
        panel,
        canvas,
        elevated,
        subtleFill,
        hoverFill,
        activeFill,
        hairline,
        cardBorder,
        cardShadow,
        controlEdge, // the edge of a control: 3:1 or more on the window and the text background
        success,
        warning,
        danger,
        info,
        indigo,
        purple,
        teal,
        primary,   // the primary foreground: black in light, white in dark appearance
        secondary, // the secondary foreground
    };

    KitColor() = default;
    KitColor(Role role) : m_role(role) {}
    KitColor(const QColor& fixed) : m_role(Role::fixed), m_fixed(fixed) {}

    // The same colour with its opacity multiplied by `factor` ("tint at 0.16").
    KitColor opacity(qreal factor) const;
    // The colour in the current appearance.
    QColor color() const;
    // The colour to set text in when it is drawn in this colour: a status or kind colour is darkened (light
    // appearance) or lightened (dark) until it stands at 4.5:1 on the window, the text background and its own
    // pale fill; symbols and fills keep color(). Other roles give color().
    QColor textColor() const;

    Role role() const { return m_role; }
    qreal opacityFactor() const { return m_opacity; }

    friend bool operator==(const KitColor&, const KitColor&) = default;

private:
    Role m_role = Role::primary;
    QColor m_fixed;
    qreal m_opacity = 1.0;
};

namespace InventoryAppearance {

using Role = KitColor::Role;

// Base colours.
inline const KitColor accent{Role::accent};
inline const KitColor panel{Role::panel};       // the window background
inline const KitColor canvas{Role::canvas};     // the control background
inline const KitColor elevated{Role::elevated}; // the text background
// Fills and lines.
inline const KitColor subtleFill{Role::subtleFill};
inline const KitColor hoverFill{Role::hoverFill};
inline const KitColor activeFill{Role::activeFill};
inline const KitColor hairline{Role::hairline};
inline const KitColor cardBorder{Role::cardBorder};
inline const KitColor cardShadow{Role::cardShadow};
inline const KitColor controlEdge{Role::controlEdge};
// Status and kind colours.
inline const KitColor success{Role::success};
inline const KitColor warning{Role::warning};
inline const KitColor danger{Role::danger};
inline const KitColor info{Role::info};
inline const KitColor indigo{Role::indigo};
inline const KitColor purple{Role::purple};
inline const KitColor teal{Role::teal};
// The foreground styles texts and plain symbols use.
inline const KitColor primary{Role::primary};
inline const KitColor secondary{Role::secondary};

// True when the application palette's window colour is darker than its text colour.
bool isDark();

// The relative luminance of a colour as WCAG 2 defines it (0 black ... 1 white); the alpha is ignored.
double relativeLuminance(const QColor& color);
// The WCAG contrast ratio of two opaque colours, 1 ... 21; text wants 4.5 or more.
double contrastRatio(const QColor& a, const QColor& b);
// `color` laid over the opaque `base`, as a translucent fill shows.
QColor composite(const QColor& color, const QColor& base);
// White or a near-black, whichever stands out more on `fill` (text and symbols on a filled accent).
QColor textOn(const QColor& fill);
// The fill of a tile in `tint` under a white symbol: the tint darkened until white keeps 3:1 on it, also where
// its gradient lightens it by `lighter` (Qt's factor, 100 = none).
QColor tileFill(const QColor& tint, int lighter = 100);
// The shade a symbol in `tint` is drawn in: darkened (light appearance) or lightened (dark) until it keeps 3:1 on
// the window, the text background, its own pale fill and a selected row. A colour meant for a filled background
// (lighter than the window in the light appearance, darker in the dark one) stays as it is.
QColor symbolColor(const QColor& tint);

// The kind colour and the symbol name of a file, decided by the lower-cased last extension of its URL alone.
KitColor fileTint(const FileEntry& entry);
QString fileSymbol(const FileEntry& entry);
KitColor fileTint(const QString& url);
QString fileSymbol(const QString& url);

} // namespace InventoryAppearance

} // namespace veldmark
