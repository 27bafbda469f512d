// Every text colour the kit sets against every fill it draws text on, in both appearances, and the prominent
// button as it renders.
#include "KitTestSupport.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/ThemeIcon.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

namespace veldmark::test {
namespace {

using InventoryAppearance::composite;
using InventoryAppearance::contrastRatio;

const KitColor kTints[] = {InventoryAppearance::accent, InventoryAppearance::success, InventoryAppearance::warning,
                           InventoryAppearance::danger, InventoryAppearance::info,    InventoryAppearance::indigo,
                           InventoryAppearance::purple, InventoryAppearance::teal};

struct Surface {
    QString name;
    QColor color; // opaque: what a translucent fill shows over its base
};

// The opaque surfaces text stands on: the window and the text background, and each fill the kit lays over them.
// Text in a tint stands on that tint's pale fills (pills, chips, count bubbles); plain text on every tint's
// palest one (banners).
QList<Surface> surfaces(const std::optional<KitColor>& tint) {
    QList<Surface> result;
    const std::pair<const char*, KitColor> bases[] = {{"panel", InventoryAppearance::panel},
                                                      {"elevated", InventoryAppearance::elevated}};
    for (const auto& [baseName, base] : bases) {
        const QColor under = base.color();
        const QString on = QStringLiteral(" on ") + QString::fromLatin1(baseName);
        result.append({QString::fromLatin1(baseName), under});
        const std::pair<const char*, KitColor> fills[] = {{"subtle fill", InventoryAppearance::subtleFill},
                                                          {"hover fill", InventoryAppearance::hoverFill},
                                                          {"active fill", InventoryAppearance::activeFill}};
        for (const auto& [fillName, fill] : fills) {
            result.append({QString::fromLatin1(fillName) + on, composite(fill.color(), under)});
        }
        const QList<KitColor> tints = tint ? QList<KitColor>{*tint} : QList<KitColor>(std::begin(kTints), std::end(kTints));
        const QList<qreal> opacities = tint ? QList<qreal>{0.09, 0.11, 0.12, 0.22} : QList<qreal>{0.09};
        for (const KitColor& pale : tints) {
            for (const qreal opacity : opacities) {
                result.append({QStringLiteral("tint %1 at %2").arg(int(pale.role())).arg(opacity) + on,
                               composite(pale.opacity(opacity).color(), under)});
            }
        }
    }
    return result;
}

TEST(KitContrast, EveryTextColourStandsAtFourAndAHalfOnEverySurfaceInBothAppearances) {
    for (const bool dark : {false, true}) {
        AppearanceScope appearance(dark);
        SCOPED_TRACE(dark ? "dark" : "light");
        const std::pair<const char*, KitColor> plain[] = {{"primary", InventoryAppearance::primary},
                                                          {"secondary", InventoryAppearance::secondary}};
        for (const auto& [name, text] : plain) {
            for (const Surface& surface : surfaces(std::nullopt)) {
                const double ratio = contrastRatio(composite(text.color(), surface.color), surface.color);
                EXPECT_GE(ratio, 4.5) << name << " on " << surface.name.toStdString();
            }
        }
        for (const KitColor& tint : kTints) {
            for (const Surface& surface : surfaces(tint)) {
                const double ratio = contrastRatio(tint.textColor(), surface.color);
                EXPECT_GE(ratio, 4.5) << "text in tint " << int(tint.role()) << " on " << surface.name.toStdString();
            }
        }
        // Prominent buttons and the active step fill with the accent or the danger colour.
        for (const KitColor& fill : {InventoryAppearance::accent, InventoryAppearance::danger}) {
            const QColor on = InventoryAppearance::textOn(fill.color());
            EXPECT_GE(contrastRatio(on, fill.color()), 4.5) << "text on the filled tint " << int(fill.role());
        }
    }
}

TEST(KitContrast, WarningTextIsADarkerOrangeInTheLightAppearanceAndTheSymbolKeepsThePalettes) {
    AppearanceScope appearance(false);
    const QColor orange = InventoryAppearance::warning.color();
    const QColor text = InventoryAppearance::warning.textColor();
    EXPECT_EQ(orange, QColor(255, 149, 0));
    EXPECT_LT(InventoryAppearance::relativeLuminance(text), InventoryAppearance::relativeLuminance(orange));
    EXPECT_NEAR(text.hslHueF(), orange.hslHueF(), 0.02) << "still an orange";
    EXPECT_GE(contrastRatio(text, InventoryAppearance::panel.color()), 4.5);
}

TEST(KitContrast, AProminentButtonsTitleStandsOutOfItsFillAsDrawn) {
    for (const bool dark : {false, true}) {
        AppearanceScope appearance(dark);
        for (const KitColor& tint : {InventoryAppearance::accent, InventoryAppearance::danger}) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + std::to_string(int(tint.role())));
            KitButton button(QStringLiteral("浏览文件"), std::nullopt, KitButton::Style::prominent);
            button.setTint(tint);
            button.resize(button.sizeHint());
            const QImage image = button.grab().toImage();
            EXPECT_GE(renderedContrast(image, image.rect().adjusted(4, 3, -4, -3)), 4.5);
        }
    }
}

// An icon of the theme drawn in a row: one that hardly shows on the row's colour (a near-black glyph on the
// dark canvas, a pale one on the light) is laid on a plate it stands out from by 3:1 at least, as drawn; a
// bright icon is drawn as it is.
TEST(KitContrast, AThemeIconThatHardlyShowsGetsAPlateItStandsOutFrom) {
    const auto glyph = [](const QColor& color) {
        QPixmap picture(24, 24);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(3, 3, 18, 18));
        return picture;
    };
    struct Case {
        const char* name;
        bool dark;
        QColor icon;
        bool plated;
    };
    const Case cases[] = {
        {"a near-black glyph in the dark", true, QColor(30, 32, 36), true},
        {"a pale glyph in the light", false, QColor(236, 236, 240), true},
        {"a bright blue glyph in the dark", true, QColor(80, 170, 255), false},
        {"a dark blue glyph in the light", false, QColor(20, 60, 160), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppearanceScope appearance(c.dark);
        const QColor row = InventoryAppearance::canvas.color();
        const QPixmap picture = glyph(c.icon);
        const std::optional<QColor> plate = ThemeIcon::plate(picture.toImage(), row);
        EXPECT_EQ(plate.has_value(), c.plated);
        QImage drawn(40, 40, QImage::Format_RGB32);
        drawn.fill(row);
        {
            QPainter painter(&drawn);
            ThemeIcon::paint(painter, QRectF(8, 8, 24, 24), picture, row);
        }
        const QColor under = drawn.pixelColor(6, 20); // inside the plate, beside the glyph
        EXPECT_EQ(under, plate.value_or(row));
        EXPECT_GE(contrastRatio(drawn.pixelColor(20, 20), under), 3.0);
    }
}

} // namespace
} // namespace veldmark::test
