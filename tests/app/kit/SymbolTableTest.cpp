#include "app/kit/FileLayout.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/SymbolTable.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

namespace veldmark {
namespace {

int opaquePixels(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 96 ? 1 : 0;
        }
    }
    return count;
}

TEST(SymbolTable, EveryNameResolvesToAThemeIconOrADrawnOne) {
    QSet<QString> seen;
    for (const SymbolTable::Row& row : SymbolTable::rows()) {
        SCOPED_TRACE(row.symbol.toStdString());
        EXPECT_FALSE(seen.contains(row.symbol)) << "listed twice";
        seen.insert(row.symbol);
        // A row that names a breeze icon must find it: the theme is installed wherever the program runs.
        EXPECT_EQ(SymbolTable::resolvesFromTheme(row.symbol), !row.themeIcon.isEmpty());
        // One without draws a shape of its own, never the placeholder tile.
        EXPECT_TRUE(SymbolTable::resolves(row.symbol));
        for (const qreal side : {12.0, 24.0, 56.0}) {
            const QPixmap pixmap = SymbolTable::pixmap(row.symbol, side, QColor(0, 110, 90), 1.0);
            ASSERT_EQ(pixmap.width(), qCeil(side));
            EXPECT_GT(opaquePixels(pixmap), 0) << side;
        }
    }
}

// An icon that is only an outline (an empty square) says nothing: something of it lies inside.
TEST(SymbolTable, ThemeIconsHaveAMarkInside) {
    for (const SymbolTable::Row& row : SymbolTable::rows()) {
        if (row.themeIcon.isEmpty()) {
            continue;
        }
        SCOPED_TRACE(row.symbol.toStdString());
        const QImage image = SymbolTable::pixmap(row.symbol, 24, Qt::black, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        int inside = 0;
        for (int y = 7; y < 17; ++y) {
            for (int x = 7; x < 17; ++x) {
                inside += qAlpha(image.pixel(x, y)) > 96 ? 1 : 0;
            }
        }
        EXPECT_GT(inside, 0) << row.themeIcon.toStdString();
    }
}

TEST(SymbolTable, SymbolsOfFileKindsAndLayoutsAreInTheTable) {
    QStringList used = {QStringLiteral("doc")};
    for (const char* extension : {"pdf", "md", "csv", "key", "png", "mp4", "mp3", "zip", "cpp", "json", "db"}) {
        used.append(InventoryAppearance::fileSymbol(QStringLiteral("/f.") + QLatin1String(extension)));
    }
    for (const FileLayout layout : FileLayout::allCases()) {
        used.append(layout.symbol());
    }
    for (const QString& symbol : used) {
        SCOPED_TRACE(symbol.toStdString());
        bool listed = false;
        for (const SymbolTable::Row& row : SymbolTable::rows()) {
            listed = listed || row.symbol == symbol;
        }
        EXPECT_TRUE(listed);
    }
}

// Every symbol name a view spells out is a row of the table; a name outside it draws the placeholder tile. A
// literal counts as a symbol when its first part is one the table uses ("arrow", "doc"…) and it is not an
// object name.
TEST(SymbolTable, EverySymbolTheViewsNameIsInTheTable) {
    QSet<QString> listed;
    QSet<QString> stems;
    for (const SymbolTable::Row& row : SymbolTable::rows()) {
        listed.insert(row.symbol);
        stems.insert(row.symbol.section(QLatin1Char('.'), 0, 0));
    }
    static const QRegularExpression literal(QStringLiteral("QStringLiteral\\(\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)+)\"\\)"));
    static const QRegularExpression objectName(QStringLiteral("k[A-Za-z]*Name\\s*=|setObjectName"));
    QStringList missing;
    int seen = 0;
    QDirIterator files(QStringLiteral(VELDMARK_SOURCE_DIR "/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        int number = 0;
        for (const QByteArray& bytes : file.readAll().split('\n')) {
            ++number;
            const QString line = QString::fromUtf8(bytes);
            if (line.contains(objectName)) {
                continue;
            }
            for (auto match = literal.globalMatch(line); match.hasNext();) {
                const QString name = match.next().captured(1);
                if (!stems.contains(name.section(QLatin1Char('.'), 0, 0))) {
                    continue;
                }
                ++seen;
                if (!listed.contains(name)) {
                    missing.append(name + QStringLiteral(" (") + file.fileName() + QLatin1Char(':') +
                                   QString::number(number) + QLatin1Char(')'));
                }
            }
        }
    }
    EXPECT_GT(seen, 100) << "the sources were read";
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

// A tint dark enough to keep 4.5:1 on every surface, which the kit draws as it is.
TEST(SymbolTable, DrawsInTheGivenTintAtTheScreensScale) {
    const QPixmap pixmap = SymbolTable::pixmap(QStringLiteral("folder"), 16, QColor(130, 20, 30), 2.0);
    EXPECT_EQ(pixmap.width(), 32);
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255) {
                ASSERT_EQ(qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)), qRgb(130, 20, 30));
            }
        }
    }
    // A name outside the table still draws something rather than leaving a hole.
    EXPECT_FALSE(SymbolTable::resolves(QStringLiteral("no.such.symbol")));
    EXPECT_GT(opaquePixels(SymbolTable::pixmap(QStringLiteral("no.such.symbol"), 20, Qt::black, 1.0)), 0);
}

} // namespace
} // namespace veldmark
