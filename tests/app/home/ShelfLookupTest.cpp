#include "app/home/ShelfLookup.h"

#include "support/TestSupport.h"

using namespace veldmark;

TEST(ShelfLookup, OrderByCodePointsThenFolderId) {
    const QUuid low = QUuid::fromString(QStringLiteral("{0000000a-0000-0000-0000-000000000000}"));
    const QUuid high = QUuid::fromString(QStringLiteral("{B0000000-0000-0000-0000-000000000000}"));
    struct Case {
        const char* name;
        LibraryReference first;
        LibraryReference second;
    };
    const QList<Case> cases{
        {"upper case before lower case", {high, QStringLiteral("Zeta")}, {low, QStringLiteral("alpha")}},
        {"no numeric order", {high, QStringLiteral("file10")}, {low, QStringLiteral("file2")}},
        {"code points, not UTF-16 units", {high, QStringLiteral("\uFF5E")}, {low, QStringLiteral("\U0001F600")}},
        {"one path in two folders by the id text", {low, QStringLiteral("a/b.txt")}, {high, QStringLiteral("a/b.txt")}},
        {"canonically equal paths fall to the id", {low, QStringLiteral("e\u0301.txt")}, {high, QStringLiteral("\u00E9.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<LibraryReference> order = ShelfLookup::ordered({c.second, c.first});
        ASSERT_EQ(order.size(), 2);
        EXPECT_EQ(order.at(0), c.first);
        EXPECT_EQ(order.at(1), c.second);
    }
}
