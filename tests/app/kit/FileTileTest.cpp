#include "app/kit/FileTile.h"

#include "support/TestSupport.h"

using namespace veldmark;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRectF& r, std::ostream* os) {
    *os << '(' << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ')';
}
QT_END_NAMESPACE

namespace {

FileEntry sized(const QString& name, qint64 size) {
    FileEntry entry;
    entry.url = QStringLiteral("/r/") + name;
    entry.relativePath = name;
    entry.size = size;
    return entry;
}

} // namespace

TEST(FileTile, DivideHalvesBySizeAlongTheLongerSide) {
    struct Case {
        const char* name;
        QList<qint64> sizes;
        QRectF area;
        QList<QRectF> expected;
    };
    const QList<Case> cases{
        {"60/30/10 in 300 x 210", {60, 30, 10}, {0, 0, 300, 210},
         {{0, 0, 180, 210}, {180, 0, 120, 157.5}, {180, 157.5, 120, 52.5}}},
        {"two equal files in a square cut along the height", {5, 5}, {0, 0, 100, 100},
         {{0, 0, 100, 50}, {0, 50, 100, 50}}},
        {"one file takes the whole area", {7}, {10, 20, 30, 40}, {{10, 20, 30, 40}}},
        {"the last file always stays in the second group", {1, 1, 98}, {0, 0, 100, 100},
         {{0, 0, 50, 2}, {50, 0, 50, 2}, {0, 2, 100, 98}}},
        {"nothing", {}, {0, 0, 100, 100}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<FileEntry> files;
        for (qsizetype i = 0; i < c.sizes.size(); ++i)
            files << sized(QStringLiteral("f%1").arg(i), c.sizes.at(i));
        const QList<FileTile> tiles = FileTile::divide(files, c.area);
        ASSERT_EQ(tiles.size(), c.expected.size());
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles.at(i).file.url, files.at(i).url);
            EXPECT_EQ(tiles.at(i).rect, c.expected.at(i)) << "tile " << i;
        }
    }
}

TEST(FileTile, NameNeedsMoreThan56By32) {
    struct Case {
        const char* name;
        QSizeF size;
        bool shows;
    };
    const QList<Case> cases{
        {"56 x 40 is too narrow", {56, 40}, false},
        {"57 x 33 shows the name", {57, 33}, true},
        {"57 x 32 is too low", {57, 32}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileTile::showsName(c.size), c.shows);
    }
}
