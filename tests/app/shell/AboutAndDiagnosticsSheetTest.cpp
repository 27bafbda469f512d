// The about and diagnostics sheet on a real model over a temporary store: its rows, the archive-learning
// switch and reset, and the export through Qt's save dialog; and both tool sheets opened from the window.
#include "app/shell/AboutAndDiagnosticsSheet.h"

#include "app/home/WorkspaceView.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/KitWidgets.h"
#include "app/model/InventoryModelTestSupport.h"
#include "app/model/Settings.h"
#include "app/shell/WindowTestSupport.h"
#include "engine/core/FileSystem.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>

namespace veldmark::test {
namespace {

class AboutSheet : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
        m_feedback = path(QStringLiteral("learning/feedback.json"));
    }

    void TearDown() override {
        m_view.reset();
        ModelTest::TearDown();
    }

    AboutAndDiagnosticsSheet& sheet() {
        m_view = std::make_unique<AboutAndDiagnosticsSheet>(model(), ArchiveFeedback(m_feedback));
        m_view->show();
        return *m_view;
    }

    QString shown(const QString& name) const { return m_view->findChild<KitLabel*>(name)->fullText(); }

    // Presses the export button and answers the save dialog with `file`, or cancels it.
    void exportTo(const std::optional<QString>& file) {
        m_view->exportButton()->click();
        QFileDialog* panel = m_view->savePanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(panel->selectedFiles().value(0).section(QLatin1Char('/'), -1),
                  QStringLiteral("Veldmark-diagnostics.json"));
        EXPECT_EQ(panel->directory().absolutePath(), QDir::homePath()) << "not the working folder";
        if (!file) {
            panel->reject();
            return;
        }
        panel->setDirectory(FileSystem::parentPath(*file));
        panel->selectFile(*file);
        static_cast<QDialog*>(panel)->accept(); // the dialog's own check of the answer runs
    }

    QString m_feedback;
    std::unique_ptr<AboutAndDiagnosticsSheet> m_view;
};

TEST_F(AboutSheet, ADevelopmentBuildShowsItsVersionRequirementAndTheFolderCount) {
    AboutAndDiagnosticsSheet& view = sheet();
    EXPECT_EQ(shown(AboutAndDiagnosticsSheet::kVersionName), QStringLiteral("开发构建"));
    EXPECT_EQ(shown(AboutAndDiagnosticsSheet::kRequirementName), QStringLiteral("Linux · Qt 6.4 及以上"));
    EXPECT_EQ(shown(AboutAndDiagnosticsSheet::kFolderCountName), QStringLiteral("0"));
    QStringList header;
    for (const KitLabel* label : view.header()->findChildren<KitLabel*>()) {
        header << label->fullText();
    }
    EXPECT_TRUE(header.contains(QStringLiteral("Lumaro · 开发构建")));

    makeFiles(path(QStringLiteral("docs")), 2);
    addSource(path(QStringLiteral("docs")));
    EXPECT_EQ(shown(AboutAndDiagnosticsSheet::kFolderCountName), QStringLiteral("1"))
        << "the count follows the model";
}

TEST_F(AboutSheet, TheExportWritesASortedSummaryEvenWithoutFoldersAndNothingWhenCancelled) {
    sheet();
    const QString target = path(QStringLiteral("out/Veldmark-diagnostics.json"));
    makeFolder(path(QStringLiteral("out")));
    exportTo(std::nullopt);
    EXPECT_TRUE(QDir(path(QStringLiteral("out"))).isEmpty()) << "cancelling writes nothing";
    EXPECT_EQ(m_view->alert(), nullptr);

    exportTo(target);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray data = written.readAll();
    QJsonParseError error{};
    const QJsonObject summary = QJsonDocument::fromJson(data, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << data.toStdString();
    EXPECT_EQ(summary.value(QStringLiteral("version")).toString(), QStringLiteral("开发构建"));
    QStringList keys;
    for (const QByteArray& line : data.split('\n')) {
        if (const qsizetype quote = line.indexOf('"'); quote >= 0 && line.count(':') > 0) {
            keys << QString::fromUtf8(line.mid(quote + 1, line.indexOf('"', quote + 1) - quote - 1));
        }
    }
    EXPECT_EQ(keys, summary.keys()) << "written in ascending key order";
    for (const QString& key : summary.keys()) {
        if (summary.value(key).isDouble()) {
            EXPECT_EQ(summary.value(key).toInt(), 0) << key.toStdString();
        }
    }
    // It says where the file went.
    ASSERT_NE(m_view->alert(), nullptr);
    EXPECT_EQ(m_view->alert()->text(), QStringLiteral("已导出脱敏诊断"));
    EXPECT_EQ(m_view->alert()->informativeText(), Formatting::tildePath(target));
    EXPECT_EQ(m_view->alert()->windowModality(), Qt::WindowModal);
}

TEST_F(AboutSheet, AFailedExportSaysWhy) {
    sheet();
    // A plain file where the folder should be fails the write, whoever runs the test.
    writeFile(path(QStringLiteral("out")), "not a folder");
    m_view->exportButton()->click();
    ASSERT_NE(m_view->savePanel(), nullptr);
    emit m_view->savePanel()->fileSelected(path(QStringLiteral("out/Veldmark-diagnostics.json")));
    ASSERT_NE(m_view->alert(), nullptr);
    EXPECT_FALSE(m_view->alert()->text().isEmpty());
    EXPECT_EQ(m_view->alert()->windowModality(), Qt::WindowModal);
}

TEST_F(AboutSheet, TheLearningSwitchStartsOffAndTheResetLeavesItAlone) {
    AboutAndDiagnosticsSheet& view = sheet();
    EXPECT_FALSE(view.learningSwitch()->isChecked()) << "fresh settings";
    view.learningSwitch()->click();
    EXPECT_TRUE(Settings::shared().archiveFeedbackEnabled());

    view.clearFeedbackButton()->click();
    EXPECT_EQ(view.alert(), nullptr) << "no feedback file: nothing to say";

    writeFile(m_feedback, "[]");
    view.clearFeedbackButton()->click();
    EXPECT_FALSE(QFile::exists(m_feedback));
    EXPECT_EQ(view.alert(), nullptr);
    EXPECT_TRUE(view.learningSwitch()->isChecked());
}

} // namespace
} // namespace veldmark::test

// The two tools open their sheets over the window; a restored workspace takes the window to the browser.

namespace veldmark::test {
namespace {

using Tool = InventoryOverview::Tool;

class ToolSheets : public WindowTest {};

TEST_F(ToolSheets, WorkspacesAndAboutOpenFromTheirToolsAndARestoredPlaceShowsTheBrowser) {
    open();
    for (const Tool tool : {Tool::workspaces, Tool::diagnostics}) {
        EXPECT_TRUE(window().toolAvailable(tool));
    }
    window().openTool(Tool::diagnostics);
    settleEvents();
    ASSERT_NE(presented<AboutAndDiagnosticsSheet>(), nullptr);
    presented<AboutAndDiagnosticsSheet>()->header()->triggerClose();
    settleEvents();
    EXPECT_FALSE(state().showsDiagnostics);

    const QUuid docs = addScanned(QStringLiteral("docs"));
    window().openTool(Tool::workspaces);
    settleEvents();
    WorkspaceView* sheet = presented<WorkspaceView>();
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->insert(QStringLiteral("文档"));
    sheet->saveButton()->click();
    ASSERT_EQ(sheet->items().size(), 1);
    EXPECT_EQ(sheet->items().first().source, docs);
    QListView* list = sheet->list();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    window().change([](WindowState& state) { state.showsOverview = true; });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, WorkspaceRowDelegate::openRect(row).center());
    settleEvents();
    EXPECT_EQ(presented<WorkspaceView>(), nullptr);
    EXPECT_FALSE(state().showsWorkspace);
    EXPECT_FALSE(state().showsOverview);
}

} // namespace
} // namespace veldmark::test
