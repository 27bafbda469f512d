#include "app/kit/InventoryAppearance.h"
#include "support/KitSupport.h"
#include "support/TestSupport.h"

#include <QApplication>

namespace veldmark {
namespace {

using Role = KitColor::Role;

struct KindCase {
    const char* name;
    QString url;
    QString symbol;
    Role tint;
};

TEST(InventoryAppearance, FileKindsFollowTheLowerCasedLastExtension) {
    const KindCase cases[] = {
        {"pdf in capitals", QStringLiteral("/d/报告.PDF"), QStringLiteral("doc.richtext"), Role::danger},
        {"text", QStringLiteral("/d/notes.md"), QStringLiteral("doc.text"), Role::info},
        {"spreadsheet", QStringLiteral("/d/data.csv"), QStringLiteral("tablecells"), Role::success},
        {"presentation", QStringLiteral("/d/deck.key"), QStringLiteral("play.rectangle"), Role::warning},
        {"image", QStringLiteral("/d/photo.png"), QStringLiteral("photo"), Role::purple},
        {"video shares the image colour", QStringLiteral("/d/clip.mp4"), QStringLiteral("film"), Role::purple},
        {"audio", QStringLiteral("/d/song.flac"), QStringLiteral("waveform"), Role::teal},
        {"tar.gz counts by gz", QStringLiteral("/d/backup.tar.gz"), QStringLiteral("archivebox"), Role::warning},
        {"code", QStringLiteral("/d/main.cpp"), QStringLiteral("chevron.left.forwardslash.chevron.right"),
         Role::indigo},
        {"structured data", QStringLiteral("/d/config.yml"), QStringLiteral("curlybraces"), Role::teal},
        {"database", QStringLiteral("/d/inventory.sqlite"), QStringLiteral("cylinder"), Role::teal},
        {"sql is a database", QStringLiteral("/d/schema.sql"), QStringLiteral("cylinder"), Role::teal},
        {"no extension", QStringLiteral("/d/README"), QStringLiteral("doc"), Role::accent},
        {"a dot in a folder name only", QStringLiteral("/d/v1.2/Makefile"), QStringLiteral("doc"), Role::accent},
        {"markdown is not listed", QStringLiteral("/d/guide.markdown"), QStringLiteral("doc"), Role::accent},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileEntry entry;
        entry.url = c.url;
        entry.size = 10; // other fields play no part
        EXPECT_EQ(InventoryAppearance::fileSymbol(entry), c.symbol);
        EXPECT_EQ(InventoryAppearance::fileTint(entry).role(), c.tint);
    }
}

TEST(InventoryAppearance, AccentAndFillsFollowTheAppearance) {
    struct Case {
        const char* name;
        bool dark;
        QColor accent;
    };
    const Case cases[] = {
        {"light", false, QColor::fromRgbF(0.0f, 0.43f, 0.35f)},
        {"dark", true, QColor::fromRgbF(0.31f, 0.89f, 0.72f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppearanceScope appearance(c.dark);
        EXPECT_EQ(InventoryAppearance::isDark(), c.dark);
        const QColor accent = InventoryAppearance::accent.color();
        EXPECT_NEAR(accent.redF(), c.accent.redF(), 1e-3);
        EXPECT_NEAR(accent.greenF(), c.accent.greenF(), 1e-3);
        EXPECT_NEAR(accent.blueF(), c.accent.blueF(), 1e-3);
        EXPECT_NEAR(accent.alphaF(), 1.0, 1e-3);

        // The fills are the primary colour (the palette's text colour) and the accent at fixed opacities.
        const QColor primary = QApplication::palette().color(QPalette::WindowText);
        const QColor hairline = InventoryAppearance::hairline.color();
        EXPECT_EQ(hairline.rgb(), primary.rgb());
        EXPECT_NEAR(hairline.alphaF(), 0.09, 1e-3);
        EXPECT_EQ(InventoryAppearance::activeFill.color().rgb(), accent.rgb());
        EXPECT_NEAR(InventoryAppearance::activeFill.color().alphaF(), 0.12, 1e-3);
        EXPECT_EQ(InventoryAppearance::panel.color(), QApplication::palette().color(QPalette::Window));
        EXPECT_EQ(InventoryAppearance::elevated.color(), QApplication::palette().color(QPalette::Base));
        // A colour taken at an opacity keeps following the appearance.
        EXPECT_NEAR(InventoryAppearance::accent.opacity(0.5).color().alphaF(), 0.5, 1e-3);
        EXPECT_EQ(InventoryAppearance::accent.opacity(0.5).color().rgb(), accent.rgb());
    }
}

TEST(InventoryAppearance, NamedColoursDifferBetweenLightAndDark) {
    const KitColor named[] = {InventoryAppearance::success, InventoryAppearance::warning,
                              InventoryAppearance::danger,  InventoryAppearance::info,
                              InventoryAppearance::indigo,  InventoryAppearance::purple,
                              InventoryAppearance::teal};
    QList<QRgb> light;
    {
        test::AppearanceScope appearance(false);
        for (const KitColor& colour : named) {
            light.append(colour.color().rgb());
        }
    }
    test::AppearanceScope appearance(true);
    for (int i = 0; i < int(std::size(named)); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(named[i].color().rgb(), light.at(i));
    }
}

} // namespace
} // namespace veldmark
