// The rows of the startup items sheet from a reading: scope, grouping by application, search over a group's
// fields, both sort keys in both directions with their ties, the combined states and the changes a switch or an
// item's button asks for.
#include "app/startup/StartupView.h"

#include <gtest/gtest.h>

namespace veldmark {
namespace {

using Item = StartupInventory::Item;
using State = StartupGroup::State;

Item item(const QString& label, std::optional<bool> enabled, bool user = true,
          const std::optional<QString>& application = std::nullopt, const std::optional<QString>& name = std::nullopt,
          const std::optional<QString>& program = std::nullopt, bool canChange = true) {
    Item made;
    made.agent.label = label;
    made.agent.configuration = (user ? QStringLiteral("/home/u/.config/systemd/user/") : QStringLiteral("/usr/lib/systemd/user/")) + label;
    made.agent.program = program;
    made.isUserAgent = user;
    made.enabled = enabled;
    made.canChange = canChange && user;
    made.application = application;
    made.applicationName = name;
    return made;
}

// A reading with an application of three user items and one system item, and lone items in every state.
StartupInventory reading() {
    StartupInventory inventory;
    const QString sync = QStringLiteral("/usr/share/applications/sync.desktop");
    inventory.items = {
        item(QStringLiteral("sync-daemon.service"), true, true, sync, QStringLiteral("Sync 同步"),
             QStringLiteral("/opt/sync/bin/daemon")),
        item(QStringLiteral("backup.timer"), false, true),
        item(QStringLiteral("sync-tray.desktop"), false, true, sync, QStringLiteral("Sync 同步"),
             QStringLiteral("/opt/sync/bin/tray")),
        item(QStringLiteral("sync-helper.service"), true, false, sync, QStringLiteral("Sync 同步")),
        item(QStringLiteral("alpha.service"), std::nullopt, true),
        item(QStringLiteral("sync-update.timer"), true, true, sync, QStringLiteral("Sync 同步")),
        item(QStringLiteral("zeta.service"), true, true),
        item(QStringLiteral("system-only.service"), false, false),
    };
    return inventory;
}

std::vector<std::string> names(const QList<StartupGroup>& groups) {
    std::vector<std::string> shown;
    for (const StartupGroup& group : groups) {
        shown.push_back((group.name + QLatin1Char('=') + QString::number(group.items.size())).toStdString());
    }
    return shown;
}

TEST(StartupRules, GroupsFollowScopeSearchAndBothSortsInBothDirections) {
    struct Case {
        const char* name;
        bool userOnly;
        QString query;
        StartupSort sort;
        bool ascending;
        std::vector<std::string> rows;
    } cases[] = {
        {"user scope by name", true, {}, StartupSort::name, true,
         {"alpha.service=1", "backup.timer=1", "Sync 同步=3", "zeta.service=1"}},
        {"user scope by name, descending", true, {}, StartupSort::name, false,
         {"zeta.service=1", "Sync 同步=3", "backup.timer=1", "alpha.service=1"}},
        {"all: the application holds its system item too", false, {}, StartupSort::name, true,
         {"alpha.service=1", "backup.timer=1", "Sync 同步=4", "system-only.service=1", "zeta.service=1"}},
        // zeta all enabled; Sync partly; backup and system-only all disabled; alpha unknown.
        {"by state ascending, names inside", false, {}, StartupSort::state, true,
         {"zeta.service=1", "Sync 同步=4", "backup.timer=1", "system-only.service=1", "alpha.service=1"}},
        {"by state descending, names still ascending inside", false, {}, StartupSort::state, false,
         {"alpha.service=1", "backup.timer=1", "system-only.service=1", "Sync 同步=4", "zeta.service=1"}},
        {"two words: the name and one item's program keep the whole group", true,
         QStringLiteral("sync  TRAY"), StartupSort::name, true, {"Sync 同步=3"}},
        {"a word of the configuration path", true, QStringLiteral("systemd/user/zeta"), StartupSort::name, true,
         {"zeta.service=1"}},
        {"a word and a missing word", true, QStringLiteral("sync nothing"), StartupSort::name, true, {}},
        {"system items are out of the user scope", true, QStringLiteral("system-only"), StartupSort::name, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupState state;
        state.report = reading();
        state.userOnly = c.userOnly;
        state.query = c.query;
        state.sort = c.sort;
        state.ascending = c.ascending;
        EXPECT_EQ(names(StartupRules::groups(state)), c.rows);
    }
    EXPECT_TRUE(StartupRules::groups(StartupState{}).isEmpty()) << "no reading, no rows";
}

TEST(StartupRules, GroupsKeepTheReadingsOrderAndTieOnIds) {
    StartupState state;
    state.report = reading();
    const QList<StartupGroup> groups = StartupRules::groups(state);
    const StartupGroup& sync = groups.at(2);
    EXPECT_EQ(sync.id, QStringLiteral("app:/usr/share/applications/sync.desktop"));
    EXPECT_EQ(sync.application, QStringLiteral("/usr/share/applications/sync.desktop"));
    QStringList labels;
    for (const Item& member : sync.items) {
        labels.append(member.agent.label);
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("sync-daemon.service"), QStringLiteral("sync-tray.desktop"),
                                   QStringLiteral("sync-update.timer")}));
    EXPECT_EQ(groups.at(0).id, QStringLiteral("agent:/home/u/.config/systemd/user/alpha.service"));

    // Equal names: "agent:" before "app:", in both directions.
    StartupState tie;
    tie.report = StartupInventory{};
    tie.report->items = {item(QStringLiteral("x"), true, true, QStringLiteral("/a.desktop"), QStringLiteral("Same")),
                         item(QStringLiteral("Same"), true, true)};
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        tie.ascending = ascending;
        tie.sort = StartupSort::state;
        const QList<StartupGroup> rows = StartupRules::groups(tie);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_TRUE(rows.at(0).id.startsWith(QStringLiteral("agent:")));
        EXPECT_TRUE(rows.at(1).id.startsWith(QStringLiteral("app:")));
    }
}

TEST(StartupRules, StatesAndTheChangesTheyAskFor) {
    const auto group = [](QList<Item> items) { return StartupGroup{QStringLiteral("id"), QStringLiteral("名"), {}, items}; };
    const Item on = item(QStringLiteral("on"), true);
    const Item off = item(QStringLiteral("off"), false);
    const Item unknown = item(QStringLiteral("unknown"), std::nullopt);
    const Item fixed = item(QStringLiteral("fixed"), true, true, {}, {}, {}, false);
    struct Case {
        const char* name;
        StartupGroup group;
        State state;
        bool canChange;
        QString text;
    } cases[] = {
        {"all enabled", group({on, on}), State::allEnabled, true, QStringLiteral("全部启用")},
        {"partly", group({off, on}), State::partlyEnabled, true, QStringLiteral("部分启用")},
        {"all disabled", group({off}), State::allDisabled, true, QStringLiteral("全部停用")},
        {"an unknown item wins over enabled ones", group({on, unknown}), State::unverified, false,
         QStringLiteral("无法核实")},
        {"one item that cannot change", group({on, fixed}), State::allEnabled, false, QStringLiteral("全部启用")},
        {"no items", group({}), State::allEnabled, true, QStringLiteral("全部启用")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.group.state(), c.state);
        EXPECT_EQ(c.group.canChange(), c.canChange);
        EXPECT_EQ(StartupRules::stateText(c.group.state()), c.text);
    }

    const std::optional<StartupChange> enable = StartupRules::switchChange(group({on, off, off}), true);
    ASSERT_TRUE(enable);
    EXPECT_TRUE(enable->enabled);
    EXPECT_EQ(enable->items.size(), 2) << "only the items not yet enabled";
    EXPECT_FALSE(StartupRules::switchChange(group({on}), true)) << "nothing to change";
    EXPECT_EQ(StartupRules::summary(*enable, 1), QStringLiteral("名 · 已启用 1 项"));

    const std::optional<StartupChange> single = StartupRules::itemChange(on);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->name, QStringLiteral("on"));
    EXPECT_FALSE(single->enabled);
    EXPECT_FALSE(StartupRules::itemChange(unknown)) << "an unknown state asks for nothing";
    EXPECT_EQ(StartupRules::summary(StartupChange{QStringLiteral("a"), false, {on, on, on}}, 3),
              QStringLiteral("a · 已停用 0 项"));
    EXPECT_EQ(StartupRules::itemStateText(true), QStringLiteral("允许加载"));
    EXPECT_EQ(StartupRules::itemStateText(false), QStringLiteral("已停用"));
}

} // namespace
} // namespace veldmark
