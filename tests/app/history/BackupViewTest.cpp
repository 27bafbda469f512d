// The backup sheet through the main window: the report of a fixture backup tool (played by a script
// through the program table), the sentence of a machine without backups, and the sample restore out of a fixture
// backup folder, with its refusals.
#include "app/history/BackupView.h"

#include "app/home/InventoryOverview.h"
#include "app/kit/InventoryPathRow.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitWidgets.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/archive/ArchiveTestSupport.h"
#include "engine/core/FileSystem.h"
#include "engine/core/ProcessRunner.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>

using namespace veldmark;
using ProcessRunner::ScopedProgram;

namespace {

class BackupSheetTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        // The backup: a folder of the latest snapshot and, beside it, a sibling whose name starts like it.
        m_backup = test::canonical(path(u"Backups/2024-05-01-101010"_qs));
        test::writeFile(m_backup + u"/Documents/报告.pdf"_qs, "the report as it was backed up");
        test::writeFile(path(u"Backups/2024-05-01-101010-old/旧报告.pdf"_qs), "older");
        m_restore = test::canonical(path(u"Restored"_qs));
        m_tool = path(u"tool"_qs);
        writeTool(m_backup, "0");
        m_program = std::make_unique<ScopedProgram>(u"tmutil"_qs, m_tool + u"/tmutil"_qs);
        m_places.timeshiftRoot = path(u"no-timeshift"_qs);
        m_places.toolLimit = std::chrono::milliseconds(5000);
    }

    void TearDown() override {
        test::writeFile(m_tool + u"/go"_qs, "");
        if (m_sheet) {
            waitIdle();
            m_sheet->done(QDialog::Rejected);
        }
        settleEvents();
        WindowTest::TearDown();
    }

    // The tool lists two destinations and prints `latest`; it waits for a file "go" when told to.
    void writeTool(const QString& latest, const char* wait, const QByteArray& listing = {}) {
        test::writeFile(m_tool + u"/listing"_qs,
                        listing.isEmpty() ? QByteArray("<plist><dict><key>Destinations</key><array>"
                                                       "<dict><key>Name</key><string>备份盘</string></dict>"
                                                       "<dict><key>Name</key><string>NAS</string></dict>"
                                                       "</array></dict></plist>")
                                          : listing);
        test::writeFile(m_tool + u"/latest"_qs, FileSystem::encode(latest) + "\n");
        test::writeFile(m_tool + u"/wait"_qs, wait);
        const QString script = m_tool + u"/tmutil"_qs;
        test::writeFile(script, R"sh(#!/bin/sh
here=$(dirname "$0")
if [ "$(cat "$here/wait")" = 1 ]; then
  while [ ! -f "$here/go" ]; do sleep 0.05; done
fi
case "$1" in
  destinationinfo) cat "$here/listing" ;;
  latestbackup) cat "$here/latest" ;;
esac
)sh");
        ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    BackupView* openSheet() {
        window().sheets().setBuild(u"showsBackup"_qs, [this](QWidget* parent) -> QDialog* {
            return new BackupView(m_places, parent);
        });
        window().openTool(InventoryOverview::Tool::backup);
        settleEvents();
        m_sheet = presented<BackupView>();
        EXPECT_NE(m_sheet, nullptr);
        if (m_sheet) {
            m_sheet->setFileChooser([this](QWidget*, const QString& start) {
                m_fileStarts.append(start);
                return m_file;
            });
            m_sheet->setFolderChooser([this](QWidget*, const QString& start) {
                m_folderStarts.append(start);
                return m_folder;
            });
            EXPECT_TRUE(waitIdle());
        }
        return m_sheet;
    }

    bool waitIdle() {
        settleEvents();
        const bool idle = QTest::qWaitFor([this] { return !m_sheet->working(); }, 20000);
        settleEvents();
        return idle;
    }

    QString label(const QString& name) const {
        auto* found = m_sheet->findChild<KitLabel*>(name);
        return found && found->isVisibleTo(m_sheet) ? found->fullText() : QString();
    }
    bool visible(const QString& name) const {
        auto* widget = m_sheet->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(m_sheet);
    }
    QAbstractButton* button(const QString& name) const { return m_sheet->findChild<QAbstractButton*>(name); }

    // Picks `file` and then `folder` in the two panels of the sample button.
    void restore(const std::optional<QString>& file, const std::optional<QString>& folder) {
        m_file = file;
        m_folder = folder;
        ASSERT_TRUE(button(BackupView::kSampleName)->isEnabled());
        QTest::mouseClick(button(BackupView::kSampleName), Qt::LeftButton);
        ASSERT_TRUE(waitIdle());
    }

    QString m_backup;
    QString m_restore;
    QString m_tool;
    std::unique_ptr<ScopedProgram> m_program;
    BackupInspection::Places m_places;
    QPointer<BackupView> m_sheet;
    std::optional<QString> m_file;
    std::optional<QString> m_folder;
    QStringList m_fileStarts;
    QStringList m_folderStarts;
};

} // namespace

TEST_F(BackupSheetTest, TheReportShowsTheDestinationsAndTheLatestBackup) {
    BackupView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->report());
    EXPECT_EQ(label(BackupView::kDestinationsName), u"备份盘、NAS"_qs);
    EXPECT_FALSE(label(BackupView::kObservedName).isEmpty());
    ASSERT_TRUE(visible(BackupView::kLatestName));
    EXPECT_EQ(sheet->findChild<InventoryPathRow*>(BackupView::kLatestName)->url(), m_backup);
    EXPECT_FALSE(visible(BackupView::kStatusName));
    EXPECT_TRUE(button(BackupView::kSampleName)->isEnabled());
    EXPECT_FALSE(visible(BackupView::kSampleResultName));
    EXPECT_FALSE(visible(BackupView::kNoBackupName));
    EXPECT_EQ(sheet->windowTitle(), u"Time Machine 备份"_qs) << "the machine has the tool";

    // A tool that names no destination: "暂无", the status row and no sample.
    writeTool(m_backup, "0", "<plist><dict><key>Destinations</key><array/></dict></plist>");
    QTest::mouseClick(button(BackupView::kRefreshName), Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(label(BackupView::kDestinationsName), u"暂无"_qs);
    EXPECT_FALSE(visible(BackupView::kLatestName));
    EXPECT_EQ(label(BackupView::kStatusName), u"未配置备份目标"_qs);
    EXPECT_FALSE(button(BackupView::kSampleName)->isEnabled());
}

TEST_F(BackupSheetTest, AFailingRefreshKeepsTheReport) {
    BackupView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    const BackupInspection before = *sheet->report();
    writeTool(m_backup, "0", "not a property list");
    QTest::mouseClick(button(BackupView::kRefreshName), Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sheet->report(), before);
    EXPECT_EQ(sheet->error(), FileError(FileError::ReadCorruptFile, QString()).message());
    EXPECT_TRUE(visible(BackupView::kErrorBannerName));
    EXPECT_EQ(label(BackupView::kDestinationsName), u"备份盘、NAS"_qs);
    sheet->findChild<InventoryStatusBanner*>(BackupView::kErrorBannerName)
        ->findChild<QAbstractButton*>(InventoryStatusBanner::kDismissName)
        ->click();
    settleEvents();
    EXPECT_FALSE(visible(BackupView::kErrorBannerName));
    EXPECT_EQ(label(BackupView::kDestinationsName), u"备份盘、NAS"_qs);
}

TEST_F(BackupSheetTest, WithoutAnyBackupTheSheetSaysSoAsANoteAndOffersNoSample) {
    m_program = std::make_unique<ScopedProgram>(u"tmutil"_qs, path(u"nowhere/tmutil"_qs));
    BackupView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), u"备份检查"_qs) << "no tmutil: the tool is not named after Time Machine";
    QStringList headerTexts;
    for (const KitLabel* text : sheet->header()->findChildren<KitLabel*>()) {
        headerTexts << text->fullText();
    }
    EXPECT_TRUE(headerTexts.join(u'|').contains(u"读取 Timeshift 快照"_qs)) << headerTexts.join(u'|').toStdString();
    EXPECT_EQ(sheet->noBackupMessage(),
              u"此系统没有可读取的备份（未找到 Time Machine 或 Timeshift 快照），无法读取备份状态。"_qs);
    EXPECT_FALSE(sheet->error());
    EXPECT_FALSE(visible(BackupView::kErrorBannerName)) << "a missing backup is not shown as a failure";
    EXPECT_TRUE(visible(BackupView::kNoBackupName));
    EXPECT_FALSE(visible(BackupView::kStatusSectionName));
    EXPECT_FALSE(button(BackupView::kSampleName)->isVisibleTo(sheet));
}

TEST_F(BackupSheetTest, ASampleIsRestoredVerifiedOutsideTheBackupAndNothingIsReplaced) {
    BackupView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    const QString sample = m_backup + u"/Documents/报告.pdf"_qs;

    struct Refusal {
        const char* name;
        QString file;
        QString folder;
        QString message;
    } refusals[] = {
        {"a file of a sibling folder whose name starts with the backup's",
         path(u"Backups/2024-05-01-101010-old/旧报告.pdf"_qs), m_restore, u"请选择最近备份目录中的文件"_qs},
        {"the backup folder itself as the place", sample, m_backup, u"请选择备份目录之外的恢复位置"_qs},
        {"a folder inside the backup", sample, m_backup + u"/Documents"_qs, u"请选择备份目录之外的恢复位置"_qs},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        restore(r.file, r.folder);
        EXPECT_EQ(sheet->error(), r.message);
        EXPECT_FALSE(sheet->sample());
        EXPECT_TRUE(test::treeOf(m_restore).isEmpty());
    }
    EXPECT_EQ(m_fileStarts.last(), m_backup) << "the file panel starts in the latest backup";

    // Cancelling a panel changes nothing.
    restore(std::nullopt, m_restore);
    EXPECT_EQ(sheet->error(), refusals[2].message);

    restore(sample, m_restore);
    EXPECT_EQ(m_folderStarts.last(), QDir::homePath());
    EXPECT_EQ(sheet->error(), std::nullopt);
    ASSERT_TRUE(sheet->sample());
    EXPECT_EQ(sheet->sample()->destination, m_restore + u"/报告.pdf"_qs);
    EXPECT_EQ(test::contentsOf(m_restore + u"/报告.pdf"_qs), "the report as it was backed up");
    ASSERT_TRUE(visible(BackupView::kSampleResultName));
    EXPECT_EQ(sheet->findChild<InventoryPathRow*>(BackupView::kSamplePathName)->url(), m_restore + u"/报告.pdf"_qs);

    // The same name again: the copy is refused, the file there stays, the earlier result goes.
    test::writeFile(m_restore + u"/报告.pdf"_qs, "the user's own report");
    restore(sample, m_restore);
    EXPECT_EQ(sheet->error(), SystemError(EEXIST, m_restore + u"/报告.pdf"_qs).message());
    EXPECT_FALSE(sheet->sample());
    EXPECT_FALSE(visible(BackupView::kSampleResultName));
    EXPECT_EQ(test::contentsOf(m_restore + u"/报告.pdf"_qs), "the user's own report");
}

TEST_F(BackupSheetTest, WhileTheToolIsAskedNothingCanBeStartedOrClosed) {
    BackupView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    writeTool(m_backup, "1");
    QTest::mouseClick(button(BackupView::kRefreshName), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(sheet->working());
    EXPECT_TRUE(sheet->header()->isBusy());
    EXPECT_FALSE(sheet->header()->closeButton()->isEnabled());
    EXPECT_FALSE(button(BackupView::kRefreshName)->isEnabled());
    EXPECT_FALSE(button(BackupView::kSampleName)->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settleEvents();
    EXPECT_TRUE(state().showsBackup) << "Escape does not close a working sheet";
    test::writeFile(m_tool + u"/go"_qs, "");
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(button(BackupView::kRefreshName)->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(state().showsBackup);
}

TEST_F(BackupSheetTest, KeyboardReachesEveryControlAndEveryControlHasAChineseName) {
    BackupView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->activateWindow();
    QApplication::setActiveWindow(sheet);
    QSet<QString> reached;
    button(BackupView::kRefreshName)->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 20; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        reached.insert(focused->objectName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (const QString& name : {BackupView::kRefreshName, BackupView::kSampleName, InventorySheetHeader::kCloseName}) {
        EXPECT_TRUE(reached.contains(name)) << name.toStdString();
    }

    // Return presses the sample button: its panels open (here: cancelled).
    m_file.reset();
    button(BackupView::kSampleName)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button(BackupView::kSampleName), Qt::Key_Return);
    settleEvents();
    EXPECT_EQ(m_fileStarts.size(), 1);

    for (QAbstractButton* control : sheet->findChildren<QAbstractButton*>()) {
        if (!control->isVisibleTo(sheet)) {
            continue;
        }
        const QString name = QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        EXPECT_TRUE(std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() >= 0x4E00; }))
            << control->objectName().toStdString() << ": " << name.toStdString();
    }
}
