// The development sheet's project workbench over a real model on a temporary store with two scanned folders
// of projects: choosing a project (the opening folder and facet, the indexed projects' menu, the folder panel),
// the details list and its edge cases, and setting a dependency folder aside and back from its button.
#include "app/browser/SheetParts.h"
#include "app/development/DevelopmentSectionHeader.h"
#include "app/development/DevelopmentView.h"
#include "app/development/ProjectDetailsView.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitMenuButton.h"
#include "app/kit/KitTestSupport.h"
#include "app/kit/KitWidgets.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/history/OperationJournal.h"
#include "support/FixtureMachine.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

namespace veldmark::test {
namespace {

using RowKind = ProjectDetailsModel::RowKind;
using Section = WorkspaceSection;

// Notes the renames and folder syncs of a staging and its journal record, in order.
class RecordingSystem : public JournalSystem {
public:
    QStringList calls;

    int renameExclusive(int dirFd, const QByteArray& from, const QByteArray& to) override {
        calls.append(QStringLiteral("rename %1 -> %2").arg(FileSystem::decode(from), FileSystem::decode(to)));
        return JournalSystem::renameExclusive(dirFd, from, to);
    }
};

class ProjectDetailsViewTest : public KitWidgetTest {
protected:
    void SetUp() override {
        KitWidgetTest::SetUp();
        openStore();
        m_code = FileSystem::realPath(path(QStringLiteral("home")) ) + QStringLiteral("/code");
        m_web = m_code + QStringLiteral("/web");
        writeFile(m_web + QStringLiteral("/package.json"), R"({"name":"web","engines":{"node":">=20"}})");
        writeFile(m_web + QStringLiteral("/package-lock.json"), R"({"name":"web","lockfileVersion":3})");
        writeFile(m_web + QStringLiteral("/node_modules/left-pad/index.js"), "module.exports = 1;\n");
        writeFile(m_web + QStringLiteral("/README.MD"), "# web\n");
        writeFile(m_web + QStringLiteral("/LICENSE"), "MIT\n");
        for (const char* name : {"a.js", "b.js", "c.ts"}) {
            writeFile(m_web + QStringLiteral("/src/") + QString::fromLatin1(name), "x");
        }
        m_api = m_code + QStringLiteral("/api");
        writeFile(m_api + QStringLiteral("/pyproject.toml"), "[project]\nname = \"api\"\n");
        writeFile(m_api + QStringLiteral("/main.py"), "print(1)\n");
        writeFile(m_api + QStringLiteral("/.venv/pyvenv.cfg"), "version = 3.12.1\n");
        m_notes = FileSystem::realPath(path(QStringLiteral("home"))) + QStringLiteral("/more/notes");
        writeFile(m_notes + QStringLiteral("/Cargo.toml"), "[package]\nname = \"notes\"\n");
        writeFile(m_notes + QStringLiteral("/lib.rs"), "fn main() {}\n");
        QFile::link(m_web, m_code + QStringLiteral("/linked"));

        m_codeSource = addSource(m_code);
        for (const QString& level : {QStringLiteral("web"), QStringLiteral("web/src"), QStringLiteral("api")}) {
            model().openFolder(level);
            ASSERT_TRUE(settle());
        }
        m_moreSource = addSource(m_code.section(QLatin1Char('/'), 0, -2) + QStringLiteral("/more"));
        model().openFolder(QStringLiteral("notes"));
        ASSERT_TRUE(settle());
    }

    void TearDown() override {
        m_view.reset();
        QThreadPool::globalInstance()->waitForDone();
        KitWidgetTest::TearDown();
    }

    DevelopmentView::Inputs inputs() {
        DevelopmentView::Inputs inputs;
        inputs.opensProject = true;
        inputs.machine = m.machine();
        inputs.journal = path(QStringLiteral("data/.operation-history"));
        inputs.workspace = &m_workspace;
        inputs.system = &m_system;
        inputs.sources = model().sources();
        inputs.docker = DockerStorage::Setup{}; // no docker tool anywhere
        return inputs;
    }

    DevelopmentView& open(DevelopmentView::Inputs given) {
        m_view = std::make_unique<DevelopmentView>(std::move(given));
        m_view->setFolderChooser([this](QWidget*, const QString& start, const QString& prompt) {
            m_chooserStarts.append(start);
            m_chooserPrompts.append(prompt);
            return m_chosen;
        });
        m_view->resize(1000, 640);
        m_view->show();
        return *m_view;
    }
    DevelopmentView& open() { return open(inputs()); }

    bool idle() {
        return QTest::qWaitFor([this] { return !m_view->isWorking(); }, 20000);
    }

    InventoryEmptyState* empty() const { return m_view->projectDetails()->emptyState(); }
    QString emptyTitle() const { return empty()->findChild<KitLabel*>()->fullText(); }
    QString emptyMessage() const {
        return empty()->findChild<KitLabel*>(InventoryEmptyState::kMessageName)->fullText();
    }
    KitButton* emptyButton() const { return m_view->findChild<KitButton*>(ProjectDetailsView::kEmptyChooseName); }
    KitButton* headerButton(const QString& name) const { return m_view->findChild<KitButton*>(name); }

    // The list's rows as the screen reader hears them, one per row.
    QStringList rows() const {
        QStringList texts;
        const ProjectDetailsModel* model = m_view->projectDetails()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            texts.append(model->index(row).data().toString());
        }
        return texts;
    }
    QStringList headers() const {
        QStringList texts;
        const ProjectDetailsModel* model = m_view->projectDetails()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->kind(row) == RowKind::header) {
                texts.append(model->index(row).data().toString());
            }
        }
        return texts;
    }
    // The rows under the header `title`, up to the next header.
    QStringList section(const QString& title) const {
        const QStringList all = rows();
        const ProjectDetailsModel* model = m_view->projectDetails()->model();
        QStringList found;
        bool inside = false;
        for (int row = 0; row < all.size(); ++row) {
            if (model->kind(row) == RowKind::header) {
                inside = all.at(row) == title;
            } else if (inside) {
                found.append(all.at(row));
            }
        }
        return found;
    }
    // Presses a row's button as a click does; the press arrives from the event loop.
    void press(int row, int button) {
        m_view->projectDetails()->list()->press(row, button);
        QCoreApplication::sendPostedEvents();
    }
    // The row whose staging button is for `name`; -1 when there is none.
    int stagingRow(const QString& name) const {
        const ProjectDetailsModel* model = m_view->projectDetails()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->kind(row) == RowKind::staging && model->line(row).detail == name) {
                return row;
            }
        }
        return -1;
    }

    FixtureMachine m;
    RecordingWorkspace m_workspace;
    RecordingSystem m_system;
    QString m_code;
    QString m_web;
    QString m_api;
    QString m_notes;
    QUuid m_codeSource;
    QUuid m_moreSource;
    std::unique_ptr<DevelopmentView> m_view;
    std::optional<QString> m_chosen;
    QStringList m_chooserStarts;
    QStringList m_chooserPrompts;
};

TEST_F(ProjectDetailsViewTest, WithoutAFolderTheSectionAsksForAProjectAndListsTheIndexedOnes) {
    DevelopmentView& view = open();
    EXPECT_EQ(view.state().section, Section::project);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(view.state().project);
    EXPECT_EQ(emptyTitle(), QStringLiteral("选择要盘点的项目"));
    EXPECT_EQ(emptyMessage(), QStringLiteral("从右上角已识别项目菜单挑选，或手动选取本地项目目录。"));
    EXPECT_TRUE(emptyButton()->isVisible());
    EXPECT_FALSE(headerButton(DevelopmentSectionHeader::kRefreshProjectName)->isEnabled());
    EXPECT_TRUE(headerButton(DevelopmentSectionHeader::kChooseProjectName)->isVisible());

    KitMenuButton* menu = view.sectionHeader()->projectsButton();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->text(), QStringLiteral("已识别项目 (3)"));
    QStringList items;
    for (const QAction* action : view.sectionHeader()->projectsMenu()->actions()) {
        items.append(action->text());
    }
    EXPECT_EQ(items, (QStringList{m_code + QStringLiteral("/api"), m_web, m_notes}));

    // Choosing from the menu: the chosen project's indexed files, two levels of them.
    view.sectionHeader()->projectsMenu()->actions().at(1)->trigger();
    EXPECT_EQ(view.state().chosenProject->directory(), m_web);
    EXPECT_TRUE(view.state().inspectingProject);
    EXPECT_FALSE(emptyButton()->isVisible()) << "no button while the inspection runs";
    EXPECT_EQ(emptyTitle(), QStringLiteral("正在读取项目…"));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(view.state().project);
    EXPECT_EQ(view.state().project->directory, m_web);
    EXPECT_EQ(section(QStringLiteral("代码目录")), QStringList{QStringLiteral("src · ") + m_web + QStringLiteral("/src")});
    EXPECT_TRUE(headerButton(DevelopmentSectionHeader::kRefreshProjectName)->isEnabled());
}

TEST_F(ProjectDetailsViewTest, TheOpeningFolderAndFacetChooseWhatIsInspected) {
    struct Case {
        const char* name;
        QString facet;
        std::optional<QString> directory; // inspected; none when the inspection fails
    };
    const QList<Case> cases{
        {"a subfolder is inspected without reading files", QStringLiteral("web"), m_web},
        {"the source folder itself", QStringLiteral("."), m_code},
        {"a linked subfolder is refused", QStringLiteral("linked"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevelopmentView::Inputs given = inputs();
        given.projectRoot = m_code;
        given.projectPath = c.facet;
        DevelopmentView& view = open(std::move(given));
        ASSERT_TRUE(idle());
        if (!c.directory) {
            EXPECT_FALSE(view.state().project);
            EXPECT_EQ(emptyTitle(), QStringLiteral("无法读取项目"));
            EXPECT_EQ(emptyMessage(), errorMessage(FileError(FileError::ReadNoPermission, QString())));
            EXPECT_EQ(emptyMessage(), QStringLiteral("未能打开文件，因为你没有查看它的权限。"));
            continue;
        }
        ASSERT_TRUE(view.state().project) << view.state().projectError.value_or(QString()).toStdString();
        EXPECT_EQ(view.state().project->directory, *c.directory);
        // A subfolder reads no files; the source folder holds only folders at its top level.
        EXPECT_TRUE(view.state().localProjectFiles.isEmpty());
        EXPECT_TRUE(headerButton(DevelopmentSectionHeader::kRefreshProjectName)->isEnabled());
    }

    // "." of a folder with files at its top reads them, and only them.
    DevelopmentView::Inputs given = inputs();
    given.projectRoot = m_web;
    given.projectPath = QStringLiteral(".");
    DevelopmentView& view = open(std::move(given));
    ASSERT_TRUE(idle());
    QStringList names;
    for (const FileEntry& entry : view.state().localProjectFiles) {
        names.append(entry.relativePath);
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("LICENSE"), QStringLiteral("README.MD"),
                                  QStringLiteral("package-lock.json"), QStringLiteral("package.json")}));
}

TEST_F(ProjectDetailsViewTest, ThePanelFindsTheIndexedEntryThroughALinkAndAnotherChoiceClearsAtOnce) {
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());
    m_chosen = m_code + QStringLiteral("/linked");
    QTest::mouseClick(headerButton(DevelopmentSectionHeader::kChooseProjectName), Qt::LeftButton);
    EXPECT_EQ(m_chooserPrompts, QStringList{QStringLiteral("选择项目")});
    EXPECT_EQ(m_chooserStarts, QStringList{m.home()}) << "nothing inspected, no opening folder: the home folder";
    EXPECT_EQ(view.state().selectedProject, m_code + QStringLiteral("/linked")) << "kept as chosen";
    ASSERT_TRUE(view.state().chosenProject);
    EXPECT_EQ(view.state().chosenProject->directory(), m_web);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(view.state().project);
    EXPECT_EQ(view.state().project->directory, m_web) << "a chosen link is inspected at its target";
    EXPECT_FALSE(section(QStringLiteral("源码（3）")).isEmpty()) << "the indexed files of the entry";

    // A failed staging message, then another choice: result and message go before the new inspection ends.
    view.requestStaging(QStringLiteral(".venv"));
    ASSERT_TRUE(view.state().cleanupMessage);
    m_chosen = m_api;
    QTest::mouseClick(emptyButton() && emptyButton()->isVisible() ? emptyButton()
                                                                  : headerButton(DevelopmentSectionHeader::kChooseProjectName),
                      Qt::LeftButton);
    EXPECT_EQ(m_chooserStarts.last(), m_web) << "starts at the inspected project";
    EXPECT_FALSE(view.state().project);
    EXPECT_FALSE(view.state().cleanupMessage);
    EXPECT_FALSE(view.findChild<InventoryStatusBanner*>(DevelopmentView::kCleanupBannerName)->isVisible());
    EXPECT_EQ(view.state().chosenProject->directory(), m_api);
    ASSERT_TRUE(idle());
    EXPECT_EQ(view.state().project->directory, m_api);

    // A cancelled panel changes nothing.
    m_chosen.reset();
    const int revision = view.state().projectRevision;
    view.chooseProject();
    EXPECT_EQ(view.state().projectRevision, revision);
    EXPECT_TRUE(view.state().project);
}

TEST_F(ProjectDetailsViewTest, AFailedListingShowsItsTextInTheEmptyState) {
    DevelopmentView::Inputs given = inputs();
    given.discoverProjects = [](const QList<InventorySource>&, const CancellationToken&) -> QList<ProjectLocation> {
        throw Error(QStringLiteral("无法列出项目。"));
    };
    DevelopmentView& view = open(std::move(given));
    ASSERT_TRUE(idle());
    EXPECT_EQ(view.state().projectCatalogError, QStringLiteral("无法列出项目。"));
    EXPECT_EQ(emptyMessage(), QStringLiteral("无法列出项目。"));
    EXPECT_FALSE(view.sectionHeader()->projectsButton()->isVisible());

    // The message also stands under the languages of a project shown later.
    view.selectProject(m_notes);
    ASSERT_TRUE(idle());
    EXPECT_EQ(section(QStringLiteral("项目概览")).value(2), QStringLiteral("无法列出项目。"));
}

TEST_F(ProjectDetailsViewTest, TheDetailsShowWhatTheProjectHolds) {
    // VS Code settings naming an interpreter but no files read: no such section.
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());
    ASSERT_EQ(view.state().projects.size(), 3);
    view.selectIndexedProject(view.state().projects.at(1));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(view.state().project);
    EXPECT_EQ(headers(), (QStringList{QStringLiteral("项目概览"), QStringLiteral("清单与锁文件"), QStringLiteral("声明的版本"),
                                      QStringLiteral("依赖与构建目录占用"), QStringLiteral("代码目录"),
                                      QStringLiteral("文档（1）"), QStringLiteral("源码（3）"),
                                      QStringLiteral("其他文件（1）")}));
    EXPECT_EQ(section(QStringLiteral("项目概览")).value(1), QStringLiteral("识别语言 · JavaScript / TypeScript"))
        << rows().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(section(QStringLiteral("清单与锁文件")),
              (QStringList{QStringLiteral("package.json · ") + m_web + QStringLiteral("/package.json"),
                           QStringLiteral("package-lock.json · ") + m_web + QStringLiteral("/package-lock.json")}));
    EXPECT_EQ(section(QStringLiteral("文档（1）")), QStringList{QStringLiteral("README.MD · ") + m_web + QStringLiteral("/README.MD")})
        << "MD in capitals is a document";
    EXPECT_EQ(section(QStringLiteral("其他文件（1）")), QStringList{QStringLiteral("LICENSE · ") + m_web + QStringLiteral("/LICENSE")})
        << "no extension; the manifests stay out";
    EXPECT_EQ(section(QStringLiteral("代码目录")).size(), 1) << "three source files in one folder";
    ASSERT_GE(stagingRow(QStringLiteral("node_modules")), 0);
    EXPECT_EQ(stagingRow(QStringLiteral(".venv")), -1) << "neither measured nor staged";
    const QStringList usage = section(QStringLiteral("依赖与构建目录占用"));
    ASSERT_EQ(usage.size(), 2);
    EXPECT_TRUE(usage.first().contains(m_web + QStringLiteral("/node_modules"))) << usage.first().toStdString();
    EXPECT_TRUE(usage.first().contains(QStringLiteral("逻辑大小 20 字节"))) << usage.first().toStdString();
    EXPECT_EQ(usage.last(), QStringLiteral("暂存或恢复 node_modules"));

    // A project without manifests: only the overview, the usage, its files' kinds and what could not be read.
    const QString bare = FileSystem::realPath(path(QStringLiteral("home"))) + QStringLiteral("/bare");
    writeFile(bare + QStringLiteral("/notes.txt"), "x");
    writeFile(bare + QStringLiteral("/sub/deep.py"), "x");
    writeFile(bare + QStringLiteral("/Makefile"), "all:\n");
    writeFile(bare + QStringLiteral("/.nvmrc"), "\xff\xfe");
    m_chosen = bare;
    view.chooseProject();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(view.state().project);
    EXPECT_FALSE(view.state().chosenProject) << "outside the indexed folders";
    EXPECT_EQ(headers(), (QStringList{QStringLiteral("项目概览"), QStringLiteral("依赖与构建目录占用"),
                                      QStringLiteral("文档（1）"), QStringLiteral("其他文件（1）"),
                                      QStringLiteral("未能读取")}))
        << "only the top level of a hand-chosen folder: no source file, no code folder";
    EXPECT_EQ(section(QStringLiteral("项目概览")).value(1), QStringLiteral("识别语言 · 未识别到项目清单"));
    EXPECT_TRUE(section(QStringLiteral("依赖与构建目录占用")).isEmpty());
    EXPECT_EQ(section(QStringLiteral("文档（1）")), QStringList{QStringLiteral("notes.txt · ") + bare + QStringLiteral("/notes.txt")});
    ASSERT_EQ(section(QStringLiteral("未能读取")).size(), 1);
    EXPECT_TRUE(section(QStringLiteral("未能读取")).first().startsWith(bare + QStringLiteral("/.nvmrc · ")));
}

TEST_F(ProjectDetailsViewTest, EditorEvidenceWithoutFilesShowsNoSectionAndAFailureIsACaption) {
    const QString project = FileSystem::realPath(path(QStringLiteral("home"))) + QStringLiteral("/editor");
    writeFile(project + QStringLiteral("/package.json"), "{}");
    writeFile(project + QStringLiteral("/.vscode/settings.json"), "{\"python.defaultInterpreterPath\": \"/usr/bin/python3\",}");
    writeFile(project + QStringLiteral("/.vscode/extensions.json"), R"({"recommendations":["ms-python.python"]})");
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());
    view.selectProject(project);
    ASSERT_TRUE(idle());
    EXPECT_EQ(section(QStringLiteral("VS Code 工作区")),
              (QStringList{QStringLiteral("声明的 Python 解释器 · /usr/bin/python3"),
                           QStringLiteral("推荐扩展 · ms-python.python"),
                           QStringLiteral("settings.json · ") + project + QStringLiteral("/.vscode/settings.json"),
                           QStringLiteral("extensions.json · ") + project + QStringLiteral("/.vscode/extensions.json")}));

    // The same details from values: evidence that names an interpreter but no file gives no section.
    ProjectDetailsModel model;
    ProjectDetailsModel::Content content;
    content.project = *view.state().project;
    content.editor = EditorEvidence{{}, QStringLiteral("/usr/bin/python3"), {QStringLiteral("ms-python.python")}};
    model.setContent(content);
    for (int row = 0; row < model.rowCount(); ++row) {
        EXPECT_NE(model.index(row).data().toString(), QStringLiteral("VS Code 工作区"));
    }

    // A settings file that cannot be read: its message as a caption, the rest shown.
    writeFile(project + QStringLiteral("/.vscode/settings.json"), "{\"a\": 1 \"b\": 2}");
    view.refreshProject();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(view.state().editorError);
    EXPECT_TRUE(view.state().editorError->startsWith(QStringLiteral("settings.json 第 1 行")))
        << view.state().editorError->toStdString();
    EXPECT_FALSE(headers().contains(QStringLiteral("VS Code 工作区")));
    EXPECT_TRUE(rows().contains(*view.state().editorError));
}

TEST_F(ProjectDetailsViewTest, StagingButtonsFollowTheFoldersAndAFailedPreparationIsABanner) {
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());
    // A .venv that was measured but whose staging cannot be prepared (no uv.lock): the button shows, and
    // pressing it shows why without a dialog.
    view.selectProject(m_api);
    ASSERT_TRUE(idle());
    const int venv = stagingRow(QStringLiteral(".venv"));
    ASSERT_GE(venv, 0) << rows().join(QLatin1Char('\n')).toStdString();
    press(venv, 0);
    EXPECT_FALSE(view.findChild<QMessageBox*>(DevelopmentView::kCleanupConfirmationName));
    ASSERT_TRUE(view.state().cleanupMessage);
    EXPECT_EQ(*view.state().cleanupMessage,
              QStringLiteral("缺少锁文件 uv.lock：恢复时要用 uv sync --locked 按它原样重建 .venv，没有它不能暂存"));
    auto* banner = view.findChild<InventoryStatusBanner*>(DevelopmentView::kCleanupBannerName);
    EXPECT_TRUE(banner->isVisible());
    view.dismissCleanupMessage();

    // A node_modules set aside earlier has no usage entry, and keeps its button to be put back.
    DependencyStaging(m_web, QStringLiteral("node_modules")).stage();
    view.selectProject(m_web);
    ASSERT_TRUE(idle());
    for (const ProjectUsage& usage : view.state().project->usage) {
        EXPECT_FALSE(usage.directory.endsWith(QStringLiteral("/node_modules")));
    }
    EXPECT_GE(stagingRow(QStringLiteral("node_modules")), 0);
    DependencyStaging(m_web, QStringLiteral("node_modules")).undo();
}

TEST_F(ProjectDetailsViewTest, AFolderIsStagedAfterItsRecordAndPutBackFromItsButton) {
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());
    view.selectProject(m_web);
    ASSERT_TRUE(idle());
    const QString before = FileSystem::realPath(m_web + QStringLiteral("/node_modules/left-pad/index.js"));

    const auto pressAndConfirm = [&](const QString& expectedAction) {
        const int row = stagingRow(QStringLiteral("node_modules"));
        ASSERT_GE(row, 0);
        SheetListView* list = view.projectDetails()->list();
        view.activateWindow();
        list->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 5000));
        // The arrows walk the rows to the button; Return presses it.
        const std::optional<std::pair<int, int>> target(std::pair(row, 0));
        for (int i = 0; i <= list->model()->rowCount() && list->focusedButton() != target; ++i) {
            QTest::keyClick(list, Qt::Key_Down);
        }
        ASSERT_EQ(list->focusedButton(), target);
        QTest::keyClick(list, Qt::Key_Return);
        QCoreApplication::sendPostedEvents();
        auto* box = view.findChild<QMessageBox*>(DevelopmentView::kCleanupConfirmationName);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("依赖目录操作"));
        EXPECT_EQ(box->buttons().first()->text(), expectedAction);
        box->buttons().first()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    pressAndConfirm(QStringLiteral("移入同卷暂存区"));
    EXPECT_EQ(view.state().cleanupMessage, QStringLiteral("已暂存。磁盘空间尚未释放。"));
    ASSERT_EQ(m_system.calls.size(), 2);
    EXPECT_TRUE(m_system.calls.at(0).endsWith(QStringLiteral(".json"))) << "the record comes first";
    EXPECT_EQ(m_system.calls.at(1), QStringLiteral("rename node_modules -> .veldmark-staged-node_modules"));
    EXPECT_EQ(OperationJournal(view.inputs().journal).records().size(), 1);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(view.state().project) << "inspected again";
    EXPECT_TRUE(section(QStringLiteral("依赖与构建目录占用")) == QStringList{QStringLiteral("暂存或恢复 node_modules")})
        << "the folder is staged and keeps its button";
    EXPECT_TRUE(view.findChild<InventoryStatusBanner*>(DevelopmentView::kCleanupBannerName)->isVisible());

    pressAndConfirm(QStringLiteral("撤销暂存"));
    EXPECT_EQ(view.state().cleanupMessage, QStringLiteral("已恢复依赖目录。"));
    EXPECT_EQ(FileSystem::realPath(m_web + QStringLiteral("/node_modules/left-pad/index.js")), before);
    EXPECT_FALSE(QFileInfo::exists(m_web + QStringLiteral("/.veldmark-staged-node_modules")));
    ASSERT_TRUE(idle());
    EXPECT_EQ(section(QStringLiteral("依赖与构建目录占用")).size(), 2) << "measured again";
}

TEST_F(ProjectDetailsViewTest, RowButtonsAndTheKeyboard) {
    DevelopmentView& view = open();
    ASSERT_TRUE(idle());
    view.selectProject(m_web);
    ASSERT_TRUE(idle());
    SheetListView* list = view.projectDetails()->list();
    ASSERT_TRUE(list->isVisible());
    // The location row: copy and reveal, named for the screen reader.
    QAccessibleInterface* copy = list->accessibleButton(1, 0);
    QAccessibleInterface* reveal = list->accessibleButton(1, 1);
    ASSERT_TRUE(copy && reveal);
    EXPECT_EQ(copy->text(QAccessible::Name), QStringLiteral("复制路径"));
    EXPECT_EQ(reveal->text(QAccessible::Name), QStringLiteral("在文件管理器中显示"));
    press(1, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), m_web);
    press(1, 1);
    EXPECT_EQ(m_workspace.revealed, QList<QStringList>{QStringList{m_web}});

    // Tab reaches the header's commands and the list.
    QList<QWidget*> reached;
    headerButton(DevelopmentSectionHeader::kChooseProjectName)->setFocus();
    for (int i = 0; i < 30; ++i) {
        reached.append(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_TRUE(reached.contains(headerButton(DevelopmentSectionHeader::kRefreshProjectName)));
    EXPECT_TRUE(reached.contains(view.sectionHeader()->projectsButton()));
    EXPECT_TRUE(reached.contains(list));
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        if (button->isVisible()) {
            EXPECT_FALSE(button->accessibleName().isEmpty() && button->text().isEmpty())
                << button->objectName().toStdString();
        }
    }
}

} // namespace
} // namespace veldmark::test
