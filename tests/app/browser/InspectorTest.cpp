// The inspector column on the real face (which content, its header, closing with the selection), the names of a
// file's collections, and the two contents over given values: one file's pills, actions, texts and place, and
// several files' summary, batch actions and list.
#include "app/browser/BrowserTestSupport.h"
#include "app/browser/FileDetail.h"
#include "app/browser/MultiFileDetail.h"
#include "app/browser/SelectionBar.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryStatusPill.h"
#include "platform/Workspace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QMenu>
#include <QTextEdit>

namespace veldmark::test {
namespace {

// The relative path is whatever follows the last slash, so "/r/x.pdf" gives "x.pdf". Availability
// is local unless told otherwise; passing nullopt makes an entry whose original was never checked.
FileEntry fileAt(const QString& url, std::optional<FileAvailability> availability = FileAvailability::local) {
    FileEntry entry;
    entry.url = url;
    entry.relativePath = url.section(QLatin1Char('/'), -1);
    entry.observedAvailability = availability;
    return entry;
}

// Searches the whole tree below the parent and gives null when no descendant has both the name and
// the type T. The tests use that null to state that a control is absent.
template <typename T>
T* child(QWidget& parent, const QString& name) {
    return parent.findChild<T*>(name);
}

// Tries the three kinds of widget that can carry a text, in turn. When none has the name it
// returns "(absent)", so a missing widget can be listed as an expected value beside ordinary
// texts.
QString shownText(QWidget& parent, const QString& name) {
    if (auto* text = child<QTextEdit>(parent, name)) {
        return text->toPlainText();
    }
    if (auto* label = child<KitLabel>(parent, name)) {
        return label->fullText();
    }
    if (auto* pill = child<InventoryStatusPill>(parent, name)) {
        return pill->text();
    }
    return QStringLiteral("(absent)");
}

class InspectorTest : public BrowserTest {};

// Runs once with one file selected and once with two, so the actions of both the single-file
// content and the batch content are measured.
TEST_F(InspectorTest, TheSelectionBarsAndTheInspectorsActionsAreRegularKitControls) {
    addScanned(QStringLiteral("docs"), 3);
    showBrowser();
    for (const QStringList& selection : {QStringList{path(QStringLiteral("docs/f0000.txt"))},
                                         QStringList{path(QStringLiteral("docs/f0000.txt")),
                                                     path(QStringLiteral("docs/f0001.txt"))}}) {
        SCOPED_TRACE(selection.size());
        model().setSelectedFileIDs(QSet<QString>(selection.begin(), selection.end()));
        window().change([](WindowState& state) { state.showsInspector = true; });
        settleEvents();
        // The buttons are gathered anew on each pass, after the events have settled, since the
        // inspector's content depends on the selection.
        QList<KitButton*> actions = face().selectionBar()->findChildren<KitButton*>();
        actions += face().inspector()->findChildren<KitButton*>();
        // Without a lower bound the loop below would pass even if no button had been found at all.
        ASSERT_GE(actions.size(), 5);
        // The height of the kit's regular control, whose symbol is set at the body size.
        KitButton::Look regular;
        regular.title = QStringLiteral("详情");
        // The expected height is measured from a look with only a title set, so it follows the
        // kit's own metrics and not a number written down here.
        const int height = KitButton::measure(regular).height();
        for (KitButton* action : std::as_const(actions)) {
            // Hidden buttons are left out, as a widget that isn't shown may not have received its
            // final size from a layout.
            if (!action->isVisible()) {
                continue;
            }
            SCOPED_TRACE(action->objectName().toStdString());
            EXPECT_EQ(action->controlSize(), KitButton::ControlSize::regular);
            EXPECT_GE(action->height(), height);
        }
    }
}

TEST_F(InspectorTest, TheColumnSwitchesWithTheSelectionAndClosesWhenItEmpties) {
    addScanned(QStringLiteral("docs"), 3);
    showBrowser();
    // Pads the number to four digits with zeros, so file(1) is "docs/f0001.txt", matching the
    // names that addScanned gives its files.
    const auto file = [this](int n) { return path(QStringLiteral("docs/f%1.txt").arg(n, 4, 10, QLatin1Char('0'))); };

    window().change([](WindowState& state) { state.showsInspector = true; });
    settleEvents();
    ASSERT_TRUE(face().inspector()->isVisible()) << "an open inspector stays while nothing was ever selected";
    EXPECT_EQ(face().inspectorContent()->objectName(), BrowserFace::kInspectorEmptyName);
    EXPECT_EQ(shownText(*face().inspector(), InventoryEmptyState::kMessageName), QStringLiteral("可多选文件进行批量操作"));
    EXPECT_EQ(shownText(*face().inspector(), BrowserFace::kInspectorTitleName), QStringLiteral("文件详情"));

    // Going from none to two, then one, then none covers each content and, at the end, the
    // closing. The order matters: only a selection that becomes empty closes the column, while the
    // empty start above left it open.
    model().setSelectedFileIDs({file(0), file(1)});
    settleEvents();
    EXPECT_EQ(face().inspectorContent(), face().multiFileDetail());
    EXPECT_EQ(shownText(*face().inspector(), BrowserFace::kInspectorTitleName), QStringLiteral("批量操作"));
    // This pointer is used again after the selection shrinks to one file, so the header has to
    // hide the pill and not delete it.
    auto* count = child<InventoryStatusPill>(*face().inspector(), BrowserFace::kInspectorCountName);
    EXPECT_TRUE(count->isVisible());
    EXPECT_EQ(count->text(), QStringLiteral("2 项"));

    model().setSelectedFileIDs({file(1)});
    settleEvents();
    EXPECT_EQ(face().inspectorContent(), face().fileDetail());
    EXPECT_EQ(face().fileDetail()->values().entry.url, file(1));
    EXPECT_FALSE(count->isVisible());

    model().setSelectedFileIDs({});
    settleEvents();
    // The window's state has to change too, not just the widget's visibility; otherwise the flag
    // would still say that the inspector is open.
    EXPECT_FALSE(state().showsInspector);
    EXPECT_FALSE(face().inspector()->isVisible());
}

// Collections b and A of the folder hold x.pdf, c holds another file, and album A holds it as
// well. The expected list is A, A, b: the names from both kinds are sorted together, and the
// shared name isn't merged.
TEST(CollectionMembership, FolderCollectionsThenAlbumsInPlainOrderANameTwiceWhenBothHoldIt) {
    InventorySource source;
    source.id = QUuid::createUuid();
    source.collections = QMap<QString, QSet<QString>>{{QStringLiteral("b"), {QStringLiteral("x.pdf")}},
                                                      {QStringLiteral("A"), {QStringLiteral("x.pdf")}},
                                                      {QStringLiteral("c"), {QStringLiteral("y.pdf")}}};
    // An album member is a pair of source id and path. Album Z lists the same path under another
    // source's id, so it must not be counted for this entry.
    const QList<LibraryAlbum> albums{LibraryAlbum::make(QStringLiteral("A"), {{source.id, QStringLiteral("x.pdf")}}),
                                     LibraryAlbum::make(QStringLiteral("Z"), {{QUuid::createUuid(), QStringLiteral("x.pdf")}})};
    FileEntry entry = fileAt(QStringLiteral("/r/x.pdf"));
    EXPECT_EQ(BrowserFace::collectionMembership(source, albums, entry),
              (QStringList{QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("b")}));
    // With no source there is no membership to report, even though album A still contains the
    // path.
    EXPECT_TRUE(BrowserFace::collectionMembership(std::nullopt, albums, entry).isEmpty());
}

// Unavailable and never verified share one pill, and both lose the open button, while a cloud-only
// file keeps it. A name without an extension, such as README, gets no extension pill.
TEST(FileDetail, PillsAndTheOpenButtonFollowTheAvailability) {
    struct Case {
        const char* name;
        QString url;
        std::optional<FileAvailability> availability;
        QString pill;
        QString extension;
        bool open;
    };
    const QList<Case> cases{
        {"a local PDF", QStringLiteral("/r/a.pdf"), FileAvailability::local, QStringLiteral("原件可用"), QStringLiteral("PDF"), true},
        {"cloud only, no extension", QStringLiteral("/r/README"), FileAvailability::cloudOnly, QStringLiteral("仅云端"),
         QStringLiteral("(absent)"), true},
        {"unavailable", QStringLiteral("/r/b.txt"), FileAvailability::unavailable, QStringLiteral("无法核实原件"),
         QStringLiteral("TXT"), false},
        {"never verified", QStringLiteral("/r/c.txt"), std::nullopt, QStringLiteral("无法核实原件"), QStringLiteral("TXT"), false},
    };
    RecordingWorkspace workspace;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own detail, so no widget left from an earlier case can satisfy a
        // lookup.
        FileDetail detail(workspace, {});
        FileDetail::Values values;
        values.entry = fileAt(c.url, c.availability);
        detail.setValues(values);
        EXPECT_EQ(shownText(detail, FileDetail::kAvailabilityName), c.pill);
        EXPECT_EQ(shownText(detail, FileDetail::kExtensionName), c.extension);
        // The button is expected to be missing from the tree when the file can't be opened, not
        // merely disabled.
        EXPECT_EQ(child<QWidget>(detail, FileDetail::kOpenName) != nullptr, c.open);
        EXPECT_EQ(shownText(detail, FileDetail::kFileNameName), values.entry.name());
    }
}

TEST(FileDetail, TextsCollectionsHitAndComparison) {
    RecordingWorkspace workspace;
    int bases = 0;
    FileDetail::Actions actions;
    actions.selectComparisonBase = [&bases] { ++bases; };
    FileDetail detail(workspace, actions);
    // The detail is given a size and shown because the simulated clicks further down need visible
    // widgets with real geometry.
    detail.resize(300, 900);
    detail.show();
    FileDetail::Values values;
    // Built from the home directory of whoever runs the test, so the location row can be expected
    // to begin with "~" on any account.
    values.entry = fileAt(QDir::homePath() + QStringLiteral("/资料/一份很长的报告名字.pdf"));
    // The reason given here is what the index status row has to show. The size is left unset,
    // which is why its row reads as unknown.
    values.entry.document = DocumentText::unavailable(QStringLiteral("PDF 已加密"));
    values.memberships = {QStringLiteral("A"), QStringLiteral("B")};
    values.comparisonBaseName = QStringLiteral("b.pdf");
    detail.setValues(values);
    EXPECT_EQ(shownText(detail, FileDetail::kMembershipsName), QStringLiteral("A · B"));
    EXPECT_EQ(shownText(detail, FileDetail::kIndexStatusName), QStringLiteral("PDF 已加密"));
    EXPECT_EQ(shownText(detail, QStringLiteral("fileDetail.size")), QStringLiteral("未知"));
    EXPECT_EQ(shownText(detail, FileDetail::kLocationName), QStringLiteral("~/资料/一份很长的报告名字.pdf"));
    EXPECT_EQ(child<QWidget>(detail, FileDetail::kHitName), nullptr);
    EXPECT_EQ(child<KitButton>(detail, FileDetail::kCompareName)->title(), QStringLiteral("与「b.pdf」对比"));
    EXPECT_EQ(child<QWidget>(detail, FileDetail::kArchiveCopyName), nullptr) << "only for documents one can archive";

    QTest::mouseClick(child<QWidget>(detail, FileDetail::kCopyPathName), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), values.entry.url) << "the full path, not the one with ~";
    QTest::mouseClick(child<QWidget>(detail, FileDetail::kRevealName), Qt::LeftButton);
    // Comparing the whole list also proves that the click made exactly one request, with this one
    // path. The opened list below is checked in the same way, but holds a local file URL.
    EXPECT_EQ(workspace.revealed, QList<QStringList>{QStringList{values.entry.url}});
    QTest::mouseClick(child<QWidget>(detail, FileDetail::kOpenName), Qt::LeftButton);
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl::fromLocalFile(values.entry.url)});
    QTest::mouseClick(child<QWidget>(detail, FileDetail::kBaseName), Qt::LeftButton);
    EXPECT_EQ(bases, 1);

    // A hit replaces the index row; the base itself offers no comparison.
    values.match = DocumentMatch{QStringLiteral("……季度报告……"), 3, QStringLiteral("幻灯片 2")};
    // The base name "b.pdf" is still set from before, so the compare button's disappearance is due
    // to this flag alone.
    values.isComparisonBase = true;
    values.canArchiveCopy = true;
    // The copy is allowed but not built: the button has to be present and explain in its tooltip
    // that the feature isn't available yet.
    values.archiveCopyBuilt = false;
    // The same detail is filled a second time and no events are processed before the lookups, so
    // the rows that no longer apply must have left the widget tree by the time setValues()
    // returns.
    detail.setValues(values);
    EXPECT_EQ(child<QWidget>(detail, FileDetail::kIndexStatusName), nullptr);
    EXPECT_NE(child<QWidget>(detail, FileDetail::kHitName), nullptr);
    EXPECT_EQ(shownText(detail, FileDetail::kHitPillName), QStringLiteral("幻灯片 2")) << "the place before the page";
    auto* base = child<KitButton>(detail, FileDetail::kBaseName);
    EXPECT_EQ(base->title(), QStringLiteral("已设为对比基准"));
    EXPECT_FALSE(base->isEnabled());
    EXPECT_EQ(child<QWidget>(detail, FileDetail::kCompareName), nullptr);
    EXPECT_EQ(child<QWidget>(detail, FileDetail::kArchiveCopyName)->toolTip(), notYetAvailableText());

    // Without a place the page number is used, and with neither there is no pill. The match above
    // had both page 3 and a place, and the place won.
    EXPECT_EQ(FileDetail::hitPill(DocumentMatch{QString(), 7, std::nullopt}), QStringLiteral("第 7 页"));
    EXPECT_EQ(FileDetail::hitPill(DocumentMatch{QString(), std::nullopt, std::nullopt}), std::nullopt);
}

TEST(MultiFileDetail, SummaryListAndBatchActions) {
    // Only files with an even index get a size, 1000 bytes each; the others stay unknown and add
    // nothing to the total. Nine files thus have five known sizes, which gives "5 kB".
    const auto files = [](int count, const char* extension) {
        QList<FileEntry> list;
        for (int i = 0; i < count; ++i) {
            FileEntry entry = fileAt(QStringLiteral("/r/f%1.%2").arg(i).arg(QString::fromLatin1(extension)));
            if (i % 2 == 0) {
                entry.size = 1000;
            }
            list.append(entry);
        }
        return list;
    };
    struct Case {
        const char* name;
        QList<FileEntry> files;
        int rows;
        QString more;
        QString documents;
        QString others;
        QString total;
    };
    // The list stops at eight rows and a last line counts the rest: 9 files leave 1 and 500 leave
    // 492, while exactly 8 leave no such line. The documents pill stays even at zero, but the pill
    // for other files is dropped when there are none.
    const QList<Case> cases{
        {"eight pictures", files(8, "png"), 8, QStringLiteral("(absent)"), QStringLiteral("0 份可归档文档"),
         QStringLiteral("8 项其他文件"), QStringLiteral("合计 4 kB")},
        {"nine documents", files(9, "pdf"), 8, QStringLiteral("另有 1 个文件…"), QStringLiteral("9 份可归档文档"),
         QStringLiteral("(absent)"), QStringLiteral("合计 5 kB")},
        {"500 documents", files(500, "md"), 8, QStringLiteral("另有 492 个文件…"), QStringLiteral("500 份可归档文档"),
         QStringLiteral("(absent)"), QStringLiteral("合计 250 kB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultiFileDetail detail({});
        MultiFileDetail::Values values;
        values.files = c.files;
        detail.setValues(values);
        // The rows all carry the same object name, so counting the matches gives the number of
        // rows.
        EXPECT_EQ(detail.findChildren<QWidget*>(MultiFileDetail::kRowName).size(), c.rows);
        EXPECT_EQ(shownText(detail, MultiFileDetail::kMoreName), c.more);
        EXPECT_EQ(shownText(detail, MultiFileDetail::kDocumentsName), c.documents);
        EXPECT_EQ(shownText(detail, MultiFileDetail::kOthersName), c.others);
        EXPECT_EQ(shownText(detail, MultiFileDetail::kTotalName), c.total);
        // The first character is enough to tell whether there are documents, as a count above zero
        // doesn't begin with 0: "500 …" starts with 5. The same test picks the pill's expected
        // tint, which is muted when nothing can be archived.
        EXPECT_EQ(child<QWidget>(detail, MultiFileDetail::kArchiveName) != nullptr, c.documents.front() != QLatin1Char('0'));
        EXPECT_EQ(child<InventoryStatusPill>(detail, MultiFileDetail::kDocumentsName)->tint(),
                  c.documents.front() == QLatin1Char('0') ? InventoryAppearance::secondary : InventoryAppearance::info);
    }

    QList<FileEntry> archived;
    int reveals = 0;
    int clears = 0;
    MultiFileDetail::Actions actions;
    // The action keeps a copy of the list it is handed, so the test can see which files were
    // passed on and not only that the button worked.
    actions.archive = [&archived](const QList<FileEntry>& list) { archived = list; };
    actions.showInFileManager = [&reveals] { ++reveals; };
    actions.clearSelection = [&clears] { ++clears; };
    MultiFileDetail detail(actions);
    detail.show();
    MultiFileDetail::Values values;
    // Two pictures and three PDFs make a mixed selection of five, of which archiving must receive
    // just the three PDFs.
    values.files = files(2, "png") + files(3, "pdf");
    values.currentCollection = QStringLiteral("C");
    detail.setValues(values);
    EXPECT_EQ(child<KitButton>(detail, MultiFileDetail::kRemoveName)->title(), QStringLiteral("从「C」移除"));
    QTest::mouseClick(child<QWidget>(detail, MultiFileDetail::kArchiveName), Qt::LeftButton);
    EXPECT_EQ(archived.size(), 3) << "the documents alone";
    std::unique_ptr<QMenu> menu(detail.collectionMenu());
    // With no collections yet, the menu holds the entry for a new one and no separator in front of
    // it. Once "A" exists, its entry comes first and the separator follows.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("保存为新合集…"));
    values.collections = {QStringLiteral("A")};
    detail.setValues(values);
    // The menu is built from the values of the moment, so it has to be made again after
    // setValues(); reset() also deletes the earlier one, which the caller owns.
    menu.reset(detail.collectionMenu());
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("A")) << "the plain name";
    EXPECT_TRUE(menu->actions().at(1)->isSeparator());

    // Only the four actions that change something are switched off. They remain in the tree,
    // disabled, because the selection still has documents and a current collection.
    values.canMutate = false;
    detail.setValues(values);
    for (const QString& off : {MultiFileDetail::kArchiveName, MultiFileDetail::kAddName, MultiFileDetail::kRemoveName,
                               MultiFileDetail::kTrashName}) {
        EXPECT_FALSE(child<QWidget>(detail, off)->isEnabled()) << off.toStdString();
    }
    // Showing the files and clearing the selection change no files, so both must still respond
    // while changes are barred; each counter reaches exactly 1.
    QTest::mouseClick(child<QWidget>(detail, MultiFileDetail::kRevealName), Qt::LeftButton);
    QTest::mouseClick(child<QWidget>(detail, MultiFileDetail::kClearName), Qt::LeftButton);
    EXPECT_EQ(reveals, 1);
    EXPECT_EQ(clears, 1);
}

} // namespace
} // namespace veldmark::test
