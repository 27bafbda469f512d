// The floating search panel through the real launcher controller and window, on a real model over a
// temporary store: its frame, its rows, keys, the folder search after the pause, and where a choice goes.
#include "app/assistant/DeepSeekView.h"
#include "app/kit/SheetDialog.h"
#include "app/launcher/LauncherField.h"
#include "app/launcher/SearchPanel.h"
#include "app/model/Settings.h"
#include "app/shell/WindowTestSupport.h"
#include "support/FakeSecretStore.h"
#include "support/KitSupport.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>

namespace veldmark::test {
namespace {

using Tool = InventoryOverview::Tool;
using Row = GlobalSearchView::Row;

TEST(SearchPanelFrame, SitsAboveTheMiddleOfTheAvailableArea) {
    struct Case {
        const char* name;
        QRectF available;
        QRectF exact;
        QRect rounded;
    };
    const Case cases[] = {
        {"wide screen", {0, 0, 1440, 875}, {340, 142.5, 760, 500}, {340, 142, 760, 501}},
        {"small screen", {0, 0, 700, 400}, {12, 9.12, 676, 376}, {12, 9, 676, 377}},
        {"second screen below a panel bar", {1440, 30, 1440, 875}, {1780, 172.5, 760, 500}, {1780, 172, 760, 501}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF exact = SearchPanel::frameFor(c.available);
        EXPECT_NEAR(exact.x(), c.exact.x(), 1e-9);
        EXPECT_NEAR(exact.y(), c.exact.y(), 1e-9);
        EXPECT_NEAR(exact.width(), c.exact.width(), 1e-9);
        EXPECT_NEAR(exact.height(), c.exact.height(), 1e-9);
        EXPECT_EQ(SearchPanel::roundedFrameFor(c.available.toRect()), c.rounded);
    }
}

class SearchPanelTest : public WindowTest {
protected:
    SearchPanel* panel() { return launcher().panel(); }
    GlobalSearchView& view() { return *panel()->view(); }

    // Opens the panel and waits until its field has the focus.
    void openPanel() {
        launcher().toggleSearch();
        ASSERT_NE(panel(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel()));
        QTRY_VERIFY(view().field()->hasFocus());
    }

    // Latin text as key presses, Chinese as an input method's committed text.
    void type(const QString& text) {
        QString latin;
        const auto flush = [&] {
            QTest::keyClicks(view().field(), latin);
            latin.clear();
        };
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                latin += c;
                continue;
            }
            flush();
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(view().field(), &commit);
        }
        flush();
    }
    void key(Qt::Key key) { QTest::keyClick(view().field(), key); }

    bool searchDone() { return QTest::qWaitFor([this] { return !view().searching(); }, 10000); }

    // A scanned folder whose text files are indexed by their content.
    QUuid addIndexed(const QString& name, const QHash<QString, QByteArray>& files) {
        const QString folder = path(name);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            writeFile(folder + QLatin1Char('/') + it.key(), it.value());
        }
        EXPECT_TRUE(model().add(folder));
        EXPECT_TRUE(settle());
        const QUuid id = model().sourceID().value_or(QUuid());
        model().setDocumentSearch(true, id);
        m_clock->advance(1);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !model().isScanning() && !model().indexingDocuments(); }, 20000));
        settleEvents();
        return id;
    }

    static QStringList titles(const QList<Row>& rows) {
        QStringList titles;
        for (const Row& row : rows) {
            if (const auto* hit = std::get_if<GlobalSearch::Hit>(&row)) {
                titles.append(hit->title);
            }
        }
        return titles;
    }
    static QList<Tool> tools(const QList<Row>& rows) {
        QList<Tool> tools;
        for (const Row& row : rows) {
            if (const auto* tool = std::get_if<Tool>(&row)) {
                tools.append(*tool);
            }
        }
        return tools;
    }

    QString currentID() { return GlobalSearchView::rowID(*view().currentRow()); }
};

TEST_F(SearchPanelTest, WithoutACompositorThePanelIsOpaqueToItsEdgesAndWithOneItCastsAShadow) {
    open();
    for (const bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "compositing" : "no compositor");
        CompositorScope scope(compositor);
        openPanel();
        const int margin = compositor ? SearchPanel::kShadow : 0;
        EXPECT_EQ(panel()->shadowMargin(), margin);
        EXPECT_EQ(panel()->testAttribute(Qt::WA_TranslucentBackground), compositor);
        EXPECT_EQ(panel()->frame(), panel()->geometry().adjusted(margin, margin, -margin, -margin));
        EXPECT_EQ(view().geometry(), panel()->rect().adjusted(margin, margin, -margin, -margin));
        const QImage image = panel()->grab().toImage();
        const QColor corner = image.pixelColor(0, 0);
        const QColor inside = image.pixelColor(image.width() / 2, margin + 2);
        EXPECT_EQ(inside.alpha(), 255);
        if (compositor) {
            EXPECT_LT(corner.alpha(), 20) << "the shadow fades to the desktop beneath";
        } else {
            // Opaque to the edge, where a hairline parts the panel from what lies under it.
            EXPECT_EQ(corner.alpha(), 255);
            EXPECT_GE(InventoryAppearance::contrastRatio(corner, Qt::black), 3.0) << "no black margin";
            EXPECT_GE(InventoryAppearance::contrastRatio(corner, inside), 1.3) << "the hairline";
        }
        launcher().toggleSearch();
        settleEvents();
        ASSERT_EQ(panel(), nullptr);
    }
}

TEST_F(SearchPanelTest, OpensOnTheSixteenToolsAndEachOpeningStartsEmpty) {
    open();
    openPanel();
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(panel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(panel()->windowTitle(), QStringLiteral("Lumaro 全局搜索"));
    const QString saved = Settings::shared().pinnedTools();
    EXPECT_EQ(tools(view().rows()), InventoryOverview::ordered(saved));
    EXPECT_EQ(view().rows().size(), 16);
    QListView* list = view().list();
    const QList<Tool> pinned = InventoryOverview::pinned(saved);
    ASSERT_FALSE(pinned.isEmpty());
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), InventoryOverview::title(pinned.first()));
    EXPECT_EQ(currentID(), QStringLiteral("lumaro:") + InventoryOverview::rawValue(pinned.first()))
        << "the first row is current without a selection";

    type(QStringLiteral("历史"));
    launcher().toggleSearch();
    EXPECT_EQ(panel(), nullptr);
    openPanel();
    EXPECT_TRUE(view().query().isEmpty()) << "a new opening starts with an empty query";
    EXPECT_TRUE(view().field()->text().isEmpty());

    key(Qt::Key_Escape);
    EXPECT_EQ(panel(), nullptr) << "Escape closes the panel";

    openPanel();
    window().activateWindow();
    QTRY_VERIFY(panel() == nullptr); // a click into another window closes it too
}

TEST_F(SearchPanelTest, CommandsFilterAtOnceAndFolderHitsFollowThePause) {
    open();
    addIndexed(QStringLiteral("notes"), {{QStringLiteral("plan.txt"), "季度 zephyr 计划"},
                                         {QStringLiteral("other.txt"), "nothing here"}});
    addIndexed(QStringLiteral("mail"), {{QStringLiteral("letter.txt"), "a zephyr letter"}});
    const QUuid broken = addIndexed(QStringLiteral("lost"), {{QStringLiteral("zephyr.txt"), "zephyr"}});
    ASSERT_TRUE(QDir(path(QStringLiteral("lost"))).removeRecursively());
    model().startScan(broken);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(model().sourceErrors().contains(broken));

    openPanel();
    EXPECT_EQ(view().problems(), QStringList{model().sourceErrors().value(broken)});
    type(QStringLiteral("  zephyr"));
    EXPECT_TRUE(view().searching()) << "the folder search waits for typing to rest";
    EXPECT_TRUE(titles(view().rows()).isEmpty());
    ASSERT_TRUE(searchDone());
    EXPECT_EQ(titles(view().rows()), (QStringList{QStringLiteral("plan.txt"), QStringLiteral("letter.txt")}))
        << "per source in source order; the failed source is not searched";
    EXPECT_EQ(view().problems().first(), model().sourceErrors().value(broken));

    // Commands are filtered without waiting.
    view().clearQuery();
    type(QStringLiteral("历史"));
    EXPECT_TRUE(view().searching());
    ASSERT_FALSE(tools(view().rows()).isEmpty());
    for (Tool tool : tools(view().rows())) {
        EXPECT_TRUE(GlobalSearch::matches(QStringLiteral("历史"), {InventoryOverview::title(tool),
                                                                   InventoryOverview::keywords(tool)}));
    }
    EXPECT_LT(tools(view().rows()).size(), 16);
    EXPECT_TRUE(searchDone());
}

// More hits than a first page: the first page shows, then the whole list follows with that page at its head,
// and the row chosen meanwhile stays chosen.
TEST_F(SearchPanelTest, AFirstPageShowsBeforeTheWholeListFollows) {
    open();
    QHash<QString, QByteArray> files;
    for (int i = 0; i < GlobalSearchView::kFirstPage + 20; ++i) {
        files.insert(QStringLiteral("quokka%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
    }
    addIndexed(QStringLiteral("many"), files);
    openPanel();
    QStringList firstPage;
    bool sawFilling = false;
    QObject::connect(&view(), &GlobalSearchView::changed, &view(), [&] {
        if (!view().searching() && firstPage.isEmpty()) {
            firstPage = titles(view().rows());
            sawFilling = view().filling();
            key(Qt::Key_Down);
        }
    });
    type(QStringLiteral("quokka"));
    ASSERT_TRUE(searchDone());
    QTRY_VERIFY(!view().filling());
    const QStringList all = titles(view().rows());
    EXPECT_EQ(all.size(), GlobalSearchView::kFirstPage + 20);
    ASSERT_FALSE(firstPage.isEmpty());
    EXPECT_TRUE(sawFilling) << "the first page came before the rest";
    EXPECT_EQ(all.mid(0, firstPage.size()), firstPage);
    EXPECT_EQ(currentID(), GlobalSearchView::rowID(view().rows().at(1))) << "the choice made on the first page stays";
}

TEST_F(SearchPanelTest, KeysMoveWithinTheRowsAndAPendingSearchHoldsResultsBack) {
    open();
    addIndexed(QStringLiteral("notes"), {{QStringLiteral("a.txt"), "report"}, {QStringLiteral("b.txt"), "report"}});
    launcher().setToolAvailable([](Tool) { return true; });
    openPanel();

    key(Qt::Key_Up);
    EXPECT_EQ(currentID(), GlobalSearchView::rowID(view().rows().first())) << "Up at the first row stays";
    key(Qt::Key_Down);
    EXPECT_EQ(currentID(), GlobalSearchView::rowID(view().rows().at(1))) << "Down from no selection: the second";
    for (int i = 0; i < 20; ++i) {
        key(Qt::Key_Down);
    }
    EXPECT_EQ(currentID(), GlobalSearchView::rowID(view().rows().last())) << "Down at the last row stays";

    type(QStringLiteral("report"));
    EXPECT_FALSE(view().selection().has_value()) << "a new query drops the selection";
    ASSERT_TRUE(searchDone());
    ASSERT_EQ(titles(view().rows()).size(), 2);
    const Row hit = view().rows().first();
    ASSERT_TRUE(std::holds_alternative<GlobalSearch::Hit>(hit)) << "no tool matches \"report\"";
    EXPECT_TRUE(view().canChoose(hit));
    const std::optional<QUuid> request = launcher().requestID();
    key(Qt::Key_Return);
    EXPECT_EQ(panel(), nullptr) << "Return takes the first row";
    EXPECT_NE(launcher().requestID(), request) << "recorded, and taken by the open window at once";
    settleEvents();

    // While a search is pending a result cannot be chosen, a command can.
    openPanel();
    view().clearQuery();
    type(QStringLiteral("历史"));
    ASSERT_TRUE(view().searching());
    EXPECT_FALSE(view().canChoose(hit));
    const std::optional<QUuid> second = launcher().requestID();
    key(Qt::Key_Return);
    EXPECT_EQ(panel(), nullptr) << "a command is chosen while the search is pending";
    EXPECT_NE(launcher().requestID(), second);
}

TEST_F(SearchPanelTest, OfTwoQuickQueriesOnlyTheSecondsHitsShow) {
    open();
    addIndexed(QStringLiteral("notes"), {{QStringLiteral("alpha.txt"), "apricot"}, {QStringLiteral("beta.txt"), "banana"}});
    openPanel();
    // The second query is typed the moment the first search has started, before its result can come back.
    bool typedOn = false;
    QObject::connect(&view(), &GlobalSearchView::searchStarted, &view(), [&](const QString& query) {
        if (query == QStringLiteral("apricot") && !typedOn) {
            view().clearQuery();
            type(QStringLiteral("banana"));
            typedOn = true;
        }
    });
    QList<QStringList> settled; // the hits of every change that showed the search as done
    QObject::connect(&view(), &GlobalSearchView::changed, &view(), [&] {
        if (typedOn && !view().searching()) {
            settled.append(titles(view().rows()));
        }
    });
    type(QStringLiteral("apricot"));
    QTRY_VERIFY(typedOn);
    ASSERT_TRUE(searchDone());
    ASSERT_FALSE(settled.isEmpty());
    for (const QStringList& hits : settled) {
        EXPECT_EQ(hits, QStringList{QStringLiteral("beta.txt")});
    }
}

TEST_F(SearchPanelTest, TheClearButtonEmptiesTheQueryAndRefocusesTheField) {
    open();
    openPanel();
    type(QStringLiteral("abc"));
    auto* clear = view().findChild<QAbstractButton*>(QStringLiteral("searchPanel.clear"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    view().field()->clearFocus();
    ASSERT_FALSE(view().field()->hasFocus());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(view().query().isEmpty());
    EXPECT_TRUE(view().field()->text().isEmpty());
    QTRY_VERIFY(view().field()->hasFocus());
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(SearchPanelTest, AChosenToolIsRecordedAndShownOrDroppedBehindASheet) {
    open();
    // Closed, the window leaves the request pending for its next opening, so the test can read it.
    window().close();
    settleEvents();
    launcher().setToolAvailable([](Tool tool) { return tool != Tool::memory; });
    openPanel();
    type(QStringLiteral("cpu"));
    ASSERT_EQ(tools(view().rows()).first(), Tool::memory);
    const std::optional<QUuid> before = launcher().requestID();
    key(Qt::Key_Return);
    EXPECT_NE(panel(), nullptr) << "a tool whose sheet is not built cannot be chosen";
    EXPECT_EQ(launcher().requestID(), before);
    auto* open = view().findChild<QAbstractButton*>(QStringLiteral("searchPanel.open"));
    EXPECT_FALSE(open->isEnabled());
    EXPECT_EQ(open->toolTip(), QStringLiteral("此功能尚未提供"));

    view().clearQuery();
    type(QStringLiteral("历史"));
    const Tool chosen = tools(view().rows()).first();
    QSignalSpy requests(&launcher(), &LauncherController::requestIDChanged);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(panel(), nullptr);
    ASSERT_EQ(requests.count(), 1);
    ASSERT_TRUE(launcher().pending());
    const auto* tool = std::get_if<LauncherController::Destination::Tool>(&launcher().pending()->value);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->tool, chosen);
    EXPECT_TRUE(window().isVisible()) << "the window is brought back";
    settleEvents();
    EXPECT_FALSE(launcher().pending()) << "its start-up task took the request";
    // The tool's sheet is up; it closes once its first load is done, so the panel may open again.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            if (auto* sheet = presented<SheetDialog>()) {
                sheet->reject();
            }
            settleEvents();
            return presented<SheetDialog>() == nullptr;
        },
        20000));

    // A window-modal dialog that comes up while the panel is open takes the choice's place.
    openPanel();
    window().chooseDirectory();
    settleEvents();
    ASSERT_NE(presented<QFileDialog>(), nullptr);
    const std::optional<QUuid> request = launcher().requestID();
    if (panel()) {
        view().chooseCurrent();
    }
    EXPECT_EQ(panel(), nullptr);
    EXPECT_EQ(launcher().requestID(), request) << "dropped: nothing recorded";
    launcher().toggleSearch();
    EXPECT_EQ(panel(), nullptr) << "no panel opens over a sheet";
}

TEST_F(SearchPanelTest, AShareableHitGoesToTheAssistantAndASensitiveOneCannot) {
    FakeSecretStore store;
    window().setSecretStore(store);
    open();
    addIndexed(QStringLiteral("notes"), {{QStringLiteral("plan.txt"), "zephyr 计划"},
                                         {QStringLiteral("secret-zephyr.txt"), "zephyr"}});
    openPanel();
    type(QStringLiteral("zephyr"));
    ASSERT_TRUE(searchDone());
    auto* assistant = view().findChild<QAbstractButton*>(QStringLiteral("searchPanel.assistant"));
    ASSERT_TRUE(assistant);
    const auto selectTitled = [this](const QString& title) {
        for (const Row& row : view().rows()) {
            if (const auto* hit = std::get_if<GlobalSearch::Hit>(&row); hit && hit->title == title) {
                view().select(GlobalSearchView::rowID(row));
            }
        }
        settleEvents();
    };
    selectTitled(QStringLiteral("secret-zephyr.txt"));
    EXPECT_FALSE(assistant->isVisible()) << "a sensitive file is never handed over";
    selectTitled(QStringLiteral("plan.txt"));
    ASSERT_TRUE(assistant->isVisible());
    ASSERT_TRUE(assistant->isEnabled());
    QTest::mouseClick(assistant, Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(panel(), nullptr);
    auto* sheet = presented<DeepSeekView>();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(state().searchFile);
    EXPECT_EQ(state().searchFile->relativePath, QStringLiteral("plan.txt"));
    EXPECT_TRUE(QTest::qWaitFor([sheet] { return !sheet->keyBusy(); }, 5000));
    sheet->dismiss();
    settleEvents();
}

TEST_F(SearchPanelTest, SourceErrorsComeFirstInSourceOrderAndTheStorageErrorLast) {
    // Folders an earlier run added; two of them are gone by now.
    {
        InventoryModel earlier(m_locator, m_clock);
        earlier.load();
        for (const char* name : {"kept", "gone-1", "gone-2"}) {
            makeFiles(path(QString::fromLatin1(name)), 1);
            ASSERT_TRUE(earlier.add(path(QString::fromLatin1(name))));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !earlier.isScanning() && !earlier.searching(); }, 20000));
        }
    }
    ASSERT_TRUE(QDir(path(QStringLiteral("gone-1"))).removeRecursively());
    ASSERT_TRUE(QDir(path(QStringLiteral("gone-2"))).removeRecursively());
    // The model without its window, as the hot key finds it once the window is closed.
    model().load();
    ASSERT_EQ(model().sources().size(), 3);
    ASSERT_EQ(model().sourceErrors().size(), 2);
    m_locator->refuse(path(QStringLiteral("refused")));
    makeFolder(path(QStringLiteral("refused")));
    ASSERT_FALSE(model().add(path(QStringLiteral("refused"))));
    ASSERT_TRUE(model().storageError().has_value());

    openPanel();
    const QList<InventorySource> sources = model().sources();
    EXPECT_EQ(view().problems(), (QStringList{model().sourceErrors().value(sources.at(1).id),
                                              model().sourceErrors().value(sources.at(2).id),
                                              *model().storageError()}));
    auto* count = view().findChild<QLabel*>(QStringLiteral("searchPanel.count"));
    EXPECT_EQ(count->text(), QStringLiteral("16 项结果 · 1 个扫描目录")) << "only the readable folder is searched";
}

TEST_F(SearchPanelTest, TheHotKeyTogglesThePanelOrBringsTheSetupFaceForward) {
    open();
    ASSERT_TRUE(m_hotKeys->held.has_value()) << "the first connection registers the saved shortcut";
    const int grabs = m_hotKeys->grabs;
    window().close();
    window().show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().connected() && window().isVisible(); }, 5000));
    settleEvents();
    EXPECT_EQ(m_hotKeys->grabs, grabs) << "opening the window again registers nothing twice";
    ASSERT_TRUE(m_hotKeys->press());
    ASSERT_NE(panel(), nullptr);
    ASSERT_TRUE(m_hotKeys->press());
    EXPECT_EQ(panel(), nullptr);

    launcher().setShowingSetup(true);
    window().showMinimized();
    ASSERT_TRUE(m_hotKeys->press());
    EXPECT_EQ(panel(), nullptr) << "no panel while the setup face shows";
    EXPECT_FALSE(window().isMinimized()) << "the window comes forward instead";
}

} // namespace
} // namespace veldmark::test
