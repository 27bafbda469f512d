// The window's reactions to the model's browsing values: one search per action, debounced only for typing,
// and a scan when another folder is selected.
#include "app/shell/WindowTestSupport.h"

namespace veldmark::test {
namespace {

class MainWindowHandlers : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Every search announces its start with `searching` on; its results come with it off.
        QObject::connect(&model(), &InventoryModel::resultsChanged, &model(), [this] {
            if (model().searching()) {
                ++m_searchesStarted;
            }
        });
    }

    // Searches started since the last call, and whether they left a debounce timer waiting.
    struct Searches {
        int started = 0;
        int timers = 0;
    };
    Searches searchesAfter(const std::function<void()>& action) {
        m_searchesStarted = 0;
        const int timers = m_clock->pendingCount();
        action();
        settleEvents();
        return Searches{m_searchesStarted, m_clock->pendingCount() - timers};
    }

    int m_searchesStarted = 0;
};

TEST_F(MainWindowHandlers, EachActionStartsOneSearchDebouncedOnlyForTyping) {
    open();
    addScanned(QStringLiteral("docs"), 12);
    struct Case {
        const char* name;
        std::function<void(InventoryModel&)> action;
        int timers;
    };
    const QList<Case> cases{
        {"typing", [](InventoryModel& m) { m.setQuery(QStringLiteral("f001")); }, 1},
        {"a type facet", [](InventoryModel& m) { m.setFileType(QStringLiteral("txt")); }, 0},
        {"the scope", [](InventoryModel& m) { m.setSearchScope(FileSearchScope::folder); }, 0},
        {"a collection", [](InventoryModel& m) { m.setCollection(QStringLiteral("c")); }, 0},
        {"file filters",
         [](InventoryModel& m) {
             InventoryFileFilters filters;
             filters.sort = InventoryFileFilters::Sort::largest;
             m.setFileFilters(filters);
         },
         0},
        {"query and facet in one go",
         [](InventoryModel& m) {
             m.setQuery(QStringLiteral("f0"));
             m.setLocation(QStringLiteral("x"));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_clock->advance(0.14);
        ASSERT_TRUE(settle());
        const Searches searches = searchesAfter([&] { c.action(model()); });
        EXPECT_EQ(searches.started, 1);
        EXPECT_EQ(searches.timers, c.timers);
    }
}

TEST_F(MainWindowHandlers, TypedSearchRunsWhenTheDebounceEnds) {
    open();
    addScanned(QStringLiteral("docs"), 12);
    model().setQuery(QStringLiteral("f0011"));
    settleEvents();
    EXPECT_EQ(model().matches().size(), 12) << "nothing searched before the debounce";
    m_clock->advance(0.14);
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().matches().size(), 1);
    EXPECT_TRUE(model().matches().first().relativePath.endsWith(QStringLiteral("f0011.txt")));
}

TEST_F(MainWindowHandlers, ValuesPresentAtOpeningAreNoChange) {
    // The model was loaded before the window first opened; what it holds then is no change to react to.
    model().load();
    addScanned(QStringLiteral("docs"));
    window().change(
        [this](WindowState& state) { state.comparisonBase = model().inventory()->entries().first(); });
    m_clock->hold(); // the start-up scan stays running, so its own search afterwards does not count here
    const Searches searches = searchesAfter([this] {
        window().show();
        settleEvents();
    });
    EXPECT_EQ(searches.started, 1) << "only the start-up task's own search";
    EXPECT_EQ(searches.timers, 0);
    EXPECT_TRUE(state().comparisonBase);
}

TEST_F(MainWindowHandlers, SelectingAFolderScansItUnlessPausedOrAlreadyScanning) {
    open();
    const QUuid first = addScanned(QStringLiteral("a"));
    const QUuid second = addScanned(QStringLiteral("b"));

    // Another folder: a scan starts and the comparison's first document is forgotten.
    window().change(
        [this](WindowState& state) { state.comparisonBase = model().inventory()->entries().first(); });
    m_clock->hold();
    model().setSourceID(first);
    settleEvents();
    EXPECT_EQ(model().scanningID(), first);
    EXPECT_FALSE(state().comparisonBase);
    m_clock->release();
    ASSERT_TRUE(settle());

    // A folder that is being scanned already gets no second scan.
    m_clock->hold();
    model().startScan(second);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_clock->waiting() == 1; }, 10000));
    model().setSourceID(second);
    settleEvents();
    EXPECT_EQ(model().scanningID(), second);
    QTest::qWait(50);
    EXPECT_EQ(m_clock->waiting(), 1) << "the running scan was not replaced";

    // A paused folder gets none either.
    model().pauseScan();
    m_clock->release();
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().source()->scanPaused, true);
    model().setSourceID(first);
    settleEvents();
    ASSERT_TRUE(settle());
    model().setSourceID(second);
    settleEvents();
    EXPECT_FALSE(model().isScanning());
}

} // namespace
} // namespace veldmark::test
