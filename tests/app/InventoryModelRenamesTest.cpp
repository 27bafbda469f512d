#include "model/InventoryModelRenames.h"

#include "TestSupport.h"

namespace veldmark {
namespace {

using Moves = QHash<QString, QString>;

TEST(RenamedPaths, MovesAreTranslatedForOverlappingSourceFolders) {
    const Moves moves{{QStringLiteral("sub/a.txt"), QStringLiteral("sub/b.txt")},
                      {QStringLiteral("c.txt"), QStringLiteral("d.txt")},
                      {QStringLiteral("sub/out.txt"), QStringLiteral("out.txt")}};
    struct Case {
        const char* name;
        QString folder;
        std::optional<Moves> expected;
    };
    const Case cases[] = {
        {"same folder", QStringLiteral("/data/root"), moves},
        {"same folder with a trailing slash", QStringLiteral("/data/root/"), moves},
        {"source contains the root",
         QStringLiteral("/data"),
         Moves{{QStringLiteral("root/sub/a.txt"), QStringLiteral("root/sub/b.txt")},
               {QStringLiteral("root/c.txt"), QStringLiteral("root/d.txt")},
               {QStringLiteral("root/sub/out.txt"), QStringLiteral("root/out.txt")}}},
        {"source inside the root keeps only moves within it",
         QStringLiteral("/data/root/sub"),
         Moves{{QStringLiteral("a.txt"), QStringLiteral("b.txt")}}},
        {"sibling with a common name prefix", QStringLiteral("/data/root2"), std::nullopt},
        {"unrelated folder", QStringLiteral("/elsewhere"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RenamedPaths::movesForSource(moves, QStringLiteral("/data/root"), c.folder), c.expected);
    }
}

} // namespace
} // namespace veldmark
