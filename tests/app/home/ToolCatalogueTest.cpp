// The tool catalogue: stored pin texts, the order of the tool list and the pin toggle.
#include "app/home/InventoryOverview.h"
#include "support/TestSupport.h"

#include <QSet>

namespace veldmark::test {
namespace {

using Tool = InventoryOverview::Tool;

QStringList names(const QList<Tool>& tools) {
    QStringList list;
    for (Tool tool : tools) {
        list.append(InventoryOverview::rawValue(tool));
    }
    return list;
}

TEST(ToolCatalogue, PinnedReadsOnlyExactNamesOnce) {
    struct Case {
        const char* name;
        QString text;
        QStringList pinned;
    };
    const QList<Case> cases{
        {"the default", QStringLiteral("applications,shell,assistant,projects,history"),
         {QStringLiteral("applications"), QStringLiteral("shell"), QStringLiteral("assistant"),
          QStringLiteral("projects"), QStringLiteral("history")}},
        {"empty text", QString(), {}},
        {"empty parts", QStringLiteral("shell,,history,"), {QStringLiteral("shell"), QStringLiteral("history")}},
        {"a space before a name", QStringLiteral("shell, history"), {QStringLiteral("shell")}},
        {"other letter case", QStringLiteral("Shell"), {}},
        {"repeats", QStringLiteral("history,shell,history"), {QStringLiteral("history"), QStringLiteral("shell")}},
        {"unknown names", QStringLiteral("bogus,memory"), {QStringLiteral("memory")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(InventoryOverview::pinned(c.text)), c.pinned);
    }
}

TEST(ToolCatalogue, OrderedListsThePinnedFirstThenTheRestInCaseOrder) {
    EXPECT_EQ(names(InventoryOverview::ordered(QStringLiteral("history,workspaces"))),
              (QStringList{QStringLiteral("history"), QStringLiteral("workspaces"), QStringLiteral("clips"),
                           QStringLiteral("renames"), QStringLiteral("projects"), QStringLiteral("development"),
                           QStringLiteral("applications"), QStringLiteral("startup"), QStringLiteral("memory"),
                           QStringLiteral("shell"), QStringLiteral("assistant"), QStringLiteral("collections"),
                           QStringLiteral("archiveRecords"), QStringLiteral("reconciliation"),
                           QStringLiteral("backup"), QStringLiteral("diagnostics")}));
    EXPECT_EQ(InventoryOverview::ordered(QString()), InventoryOverview::allTools());
}

TEST(ToolCatalogue, ToggleRewritesTheTextInNormalForm) {
    QString text = QStringLiteral("shell,bogus,shell");
    text = InventoryOverview::toggled(text, Tool::memory);
    EXPECT_EQ(text, QStringLiteral("shell,memory"));
    text = InventoryOverview::toggled(text, Tool::shell);
    EXPECT_EQ(text, QStringLiteral("memory"));
    text = InventoryOverview::toggled(text, Tool::memory);
    EXPECT_EQ(text, QString());
    EXPECT_TRUE(InventoryOverview::pinned(text).isEmpty());
}

TEST(ToolCatalogue, GroupsListEveryToolOnceAndAreFoundByTheirHeading) {
    QList<Tool> listed;
    for (ToolGroup group : ToolGroups::allCases()) {
        listed.append(ToolGroups::members(group));
    }
    EXPECT_EQ(listed.size(), 16);
    EXPECT_EQ(QSet<Tool>(listed.begin(), listed.end()).size(), 16);
    EXPECT_EQ(ToolGroups::fromRawValue(QStringLiteral("系统与恢复")), ToolGroup::system);
    EXPECT_FALSE(ToolGroups::fromRawValue(QStringLiteral("system")));
    for (Tool tool : InventoryOverview::allTools()) {
        EXPECT_EQ(InventoryOverview::toolFromRawValue(InventoryOverview::rawValue(tool)), tool);
    }
    EXPECT_FALSE(InventoryOverview::toolFromRawValue(QStringLiteral("Memory")));
    EXPECT_EQ(InventoryOverview::subtitle(Tool::clips), QStringLiteral("本次会话手动收录的文本"));
}

} // namespace
} // namespace veldmark::test
