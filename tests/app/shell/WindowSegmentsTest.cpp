// The mode and tab pickers of the archive, rename, space and collections sheets on the real window: one kit
// segmented control each, whose checked segment stands apart in both appearances and which a screen reader's
// Toggle drives as a click does.
#include "app/archive/ArchiveView.h"
#include "app/archive/RenameView.h"
#include "app/browser/InventoryDiskAnalysisView.h"
#include "app/collections/FileCollectionsView.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/shell/WindowTestSupport.h"
#include "support/KitSupport.h"

#include <QAccessibleActionInterface>
#include <QStackedWidget>

namespace veldmark::test {
namespace {

class WindowSegments : public WindowTest {
protected:
    // Opens the sheet the way the screenshot tour does.
    QDialog* openSheet(const QString& stop) {
        for (const ScreenshotTour::Stop& candidate : window().screenshotStops()) {
            if (candidate.name == stop) {
                candidate.enter();
                settleEvents();
                return window().sheets().current();
            }
        }
        ADD_FAILURE() << "no stop " << stop.toStdString();
        return nullptr;
    }
};

TEST_F(WindowSegments, EachSheetsPickerShowsWhichSegmentIsCheckedAndFollowsAToggle) {
    struct Case {
        const char* name;
        QString stop;
        QString first;
        QString second;
    };
    const Case cases[] = {
        {"archive", QStringLiteral("sheet-showsArchive"), ArchiveView::kTabPrepareName,
         ArchiveView::kTabHistoryName},
        {"rename", QStringLiteral("sheet-showsRename"), RenameView::kRenameSegmentName,
         RenameView::kRecordsSegmentName},
        {"space", QStringLiteral("sheet-showsDiskAnalysis"), InventoryDiskAnalysisView::kFoldersSegmentName,
         InventoryDiskAnalysisView::kFilesSegmentName},
        {"collections", QStringLiteral("sheet-showsCollections"),
         FileCollectionsView::tabName(LibraryTab::all), FileCollectionsView::tabName(LibraryTab::recent)},
    };
    open();
    addScanned(QStringLiteral("docs"), 4);
    for (const bool dark : {false, true}) {
        AppearanceScope appearance(dark);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
            QDialog* sheet = openSheet(c.stop);
            ASSERT_TRUE(sheet);
            auto* first = sheet->findChild<QAbstractButton*>(c.first);
            auto* second = sheet->findChild<QAbstractButton*>(c.second);
            ASSERT_TRUE(first && second);
            EXPECT_TRUE(qobject_cast<KitSegmentedControl*>(first->parentWidget())) << "the kit's control";
            if (!second->isChecked()) {
                std::swap(first, second);
            }
            ASSERT_TRUE(second->isChecked());
            ASSERT_FALSE(first->isChecked());
            EXPECT_GE(InventoryAppearance::contrastRatio(dominantColor(first->grab().toImage()),
                                                         dominantColor(second->grab().toImage())),
                      1.12)
                << "checked and unchecked faces look alike";

            // A screen reader's Toggle checks the other segment and the sheet follows it.
            ASSERT_TRUE(doAccessibleAction(first, QAccessibleActionInterface::toggleAction()));
            settleEvents();
            EXPECT_TRUE(first->isChecked());
            EXPECT_FALSE(second->isChecked());
            window().sheets().current()->reject();
            settleEvents();
        }
    }
}

} // namespace
} // namespace veldmark::test
