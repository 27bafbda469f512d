// The development sheet's "Docker 用量" over a real model on a temporary store and a fixture docker tool with a
// real socket: its three faces, the volume row, the clean-up's success and failure, leaving the section while a
// reading is held, and the keyboard.
#include "app/browser/SheetParts.h"
#include "app/development/DevelopmentView.h"
#include "app/development/DockerStorageView.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitTestSupport.h"
#include "app/kit/KitWidgets.h"
#include "support/DockerFixtures.h"
#include "support/FixtureMachine.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

namespace veldmark::test {
namespace {

using Section = WorkspaceSection;

class DockerStorageViewTest : public KitWidgetTest {
protected:
    void SetUp() override {
        KitWidgetTest::SetUp();
        openStore();
        writeFile(path(QStringLiteral("home/projects/readme.md")), "x");
        addSource(path(QStringLiteral("home/projects")));
    }

    void TearDown() override {
        m_view.reset();
        QThreadPool::globalInstance()->waitForDone();
        KitWidgetTest::TearDown();
    }

    DevelopmentView& open(const std::function<void(DockerStorage::Setup&)>& change = {}) {
        DevelopmentView::Inputs inputs;
        inputs.machine = m.machine();
        inputs.sources = model().sources();
        inputs.docker = docker.setup();
        if (change) {
            change(*inputs.docker);
        }
        m_view = std::make_unique<DevelopmentView>(std::move(inputs));
        m_view->resize(1000, 640);
        m_view->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !m_view->isWorking(); }, 20000));
        m_view->showSection(Section::docker);
        return *m_view;
    }

    DockerStorageView* section() const { return m_view->dockerStorage(); }
    bool read() const {
        return QTest::qWaitFor([this] { return section() && !section()->isWorking(); }, 20000);
    }
    template <typename T>
    T* child(const QString& name) const {
        return m_view->findChild<T*>(name);
    }
    QStringList rows() const {
        QStringList texts;
        const QAbstractItemModel* rows = section()->list()->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            texts.append(rows->index(row, 0).data().toString());
        }
        return texts;
    }
    // Confirms the clean-up in its window-modal dialog.
    void confirmClean() {
        QTest::mouseClick(child<KitButton>(DockerStorageView::kCleanName), Qt::LeftButton);
        auto* box = child<QMessageBox>(DockerStorageView::kConfirmationName);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("清理 Docker 构建缓存"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("清理本机 Docker 的未使用构建缓存。后续构建可能需要重新下载和编译。"));
        QAbstractButton* confirm = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("确认清理")) {
                confirm = button;
            }
        }
        ASSERT_TRUE(confirm);
        EXPECT_EQ(box->buttonRole(confirm), QMessageBox::DestructiveRole);
        confirm->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    FixtureMachine m;
    DockerFixture docker;
    std::unique_ptr<DevelopmentView> m_view;
};

TEST_F(DockerStorageViewTest, TheThreeFaces) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void(DockerStorage::Setup&)> places;
        std::optional<QString> message; // the empty state's; none: the rows
        QString title = QStringLiteral("Docker 用量不可用");
    };
    const QList<Case> cases{
        {"rows", [&] { docker.answer("df", DockerFixture::usage()); }, {}, std::nullopt},
        {"daemon refusing", [&] { docker.answer("df", "", 1); }, {}, QStringLiteral("本机 Docker 命令退出码 1")},
        {"no engine socket: the daemon is not running", [] {},
         [&](DockerStorage::Setup& setup) { setup.sockets = {docker.home() + QStringLiteral("/none.sock")}; },
         QStringLiteral("已找到 Docker 命令，但没有正在运行、当前用户可以使用的 Docker 守护进程。"
                        "请先启动它（例如运行 systemctl start docker，或打开 Docker Desktop），再点按「重新读取」。"),
         QStringLiteral("Docker 守护进程未运行")},
        {"no tool", [&] { docker.removeTool(); }, {}, QStringLiteral("未找到 Docker 命令行工具")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        docker.forgetRun();
        open(c.places);
        ASSERT_TRUE(section());
        EXPECT_TRUE(child<QWidget>(DockerStorageView::kLoadingName)->isVisible()) << "reading at first";
        ASSERT_TRUE(read());
        auto* empty = child<InventoryEmptyState>(DockerStorageView::kEmptyName);
        if (c.message) {
            ASSERT_TRUE(empty->isVisible());
            EXPECT_EQ(empty->findChild<KitLabel*>()->fullText(), c.title);
            EXPECT_EQ(empty->findChild<KitLabel*>(InventoryEmptyState::kMessageName)->fullText(), *c.message);
            EXPECT_FALSE(child<KitButton>(DockerStorageView::kCleanName)->isVisible()) << "no clean button";
            if (c.places || !QFileInfo::exists(docker.tool())) {
                EXPECT_FALSE(docker.lastPid()) << "docker was started";
            }
            continue;
        }
        EXPECT_FALSE(empty->isVisible());
        EXPECT_TRUE(child<KitButton>(DockerStorageView::kCleanName)->isVisible());
        EXPECT_EQ(rows(), (QStringList{QStringLiteral("镜像"), QStringLiteral("资源数 · 5"), QStringLiteral("使用中 · 2"),
                                       QStringLiteral("逻辑用量 · 3.10 GB"), QStringLiteral("Docker 估算可释放 · 1.20 GB (40%)"),
                                       QStringLiteral("本地卷"), QStringLiteral("资源数 · 3"),
                                       QStringLiteral("使用中 · 1"), QStringLiteral("逻辑用量 · 120.0 MB"),
                                       QStringLiteral("回收策略 · 持久数据 · 默认保留")}))
            << "Docker's kinds in Chinese, its sizes in the program's format, a volume's policy and not an estimate";
    }
}

TEST_F(DockerStorageViewTest, ReadingAgainAfterAFailureShowsTheRows) {
    docker.answer("df", "", 1);
    open();
    ASSERT_TRUE(read());
    ASSERT_TRUE(child<InventoryEmptyState>(DockerStorageView::kEmptyName)->isVisible());
    docker.answer("df", DockerFixture::usage());
    QTest::mouseClick(child<KitButton>(DockerStorageView::kRetryName), Qt::LeftButton);
    ASSERT_TRUE(read());
    EXPECT_FALSE(child<InventoryEmptyState>(DockerStorageView::kEmptyName)->isVisible());
    EXPECT_FALSE(child<InventoryStatusBanner>(DockerStorageView::kErrorName)->isVisible()) << "the failure is over";
    EXPECT_EQ(rows().value(0), QStringLiteral("镜像"));
}

TEST_F(DockerStorageViewTest, VolumesInAnyLetterCaseKeepTheirData) {
    docker.answer("df", R"({"Active":"0","Reclaimable":"9GB","Size":"9GB","TotalCount":"4","Type":"VOLUMES"})" "\n"
                        R"({"Active":"0","Reclaimable":"2MB","Size":"2MB","TotalCount":"1","Type":"Build Cache"})" "\n");
    open();
    ASSERT_TRUE(read());
    const QStringList shown = rows();
    EXPECT_EQ(shown.value(4), QStringLiteral("回收策略 · 持久数据 · 默认保留"));
    EXPECT_EQ(shown.value(0), QStringLiteral("VOLUMES")) << "a kind Docker did not name so keeps its word";
    EXPECT_EQ(shown.value(9), QStringLiteral("Docker 估算可释放 · 2.0 MB"));
    EXPECT_FALSE(shown.contains(QStringLiteral("Docker 估算可释放 · 9.00 GB")));
}

TEST_F(DockerStorageViewTest, ACleanUpShowsDockersWordsAndReadsAgainBeforeTheButtonReturns) {
    docker.answer("df", DockerFixture::usage());
    open();
    ASSERT_TRUE(read());
    docker.answer("prune", "Total reclaimed space: 1.5GB\n");
    docker.answer("df", R"({"Active":"0","Reclaimable":"0B","Size":"0B","TotalCount":"0","Type":"Build Cache"})" "\n");
    // Never usable again between the clean-up's end and the new reading.
    bool usableBeforeReading = false;
    QObject::connect(section(), &DockerStorageView::stateChanged, section(), [&] {
        if (section()->state().result && rows().first() == QStringLiteral("镜像") &&
            child<KitButton>(DockerStorageView::kCleanName)->isEnabled()) {
            usableBeforeReading = true;
        }
    });
    confirmClean();
    EXPECT_TRUE(section()->state().pruning);
    EXPECT_FALSE(child<KitButton>(DockerStorageView::kCleanName)->isEnabled());
    ASSERT_TRUE(read());
    EXPECT_EQ(section()->state().result, QStringLiteral("Total reclaimed space: 1.5GB"));
    auto* banner = child<InventoryStatusBanner>(DockerStorageView::kResultName);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(rows().first(), QStringLiteral("构建缓存")) << "read again";
    EXPECT_EQ(docker.lastArguments().mid(2, 2), (QStringList{QStringLiteral("system"), QStringLiteral("df")}))
        << "the reading came after the clean-up";
    EXPECT_TRUE(child<KitButton>(DockerStorageView::kCleanName)->isEnabled());
    EXPECT_FALSE(usableBeforeReading);
    auto* close = banner->findChild<QAbstractButton*>(InventoryStatusBanner::kDismissName);
    EXPECT_EQ(close->accessibleName(), QStringLiteral("关闭"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(section()->state().result);
}

TEST_F(DockerStorageViewTest, AFailedCleanUpKeepsTheList) {
    docker.answer("df", DockerFixture::usage());
    open();
    ASSERT_TRUE(read());
    const QStringList before = rows();
    docker.answer("prune", "no\n", 125);
    docker.forgetRun();
    confirmClean();
    ASSERT_TRUE(read());
    EXPECT_EQ(section()->state().error, QStringLiteral("本机 Docker 命令退出码 125"));
    EXPECT_TRUE(child<InventoryStatusBanner>(DockerStorageView::kErrorName)->isVisible());
    EXPECT_FALSE(child<InventoryStatusBanner>(DockerStorageView::kResultName)->isVisible());
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(docker.lastArguments().value(2), QStringLiteral("builder")) << "no reading after a failed clean-up";
    EXPECT_TRUE(child<KitButton>(DockerStorageView::kCleanName)->isEnabled());
}

TEST_F(DockerStorageViewTest, LeavingTheSectionDuringAHeldReadingEndsDockerAndAppliesNothing) {
    docker.answer("df", DockerFixture::usage());
    docker.hold(true);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return docker.lastPid().has_value(); }, 20000));
    const qint64 pid = *docker.lastPid();
    EXPECT_TRUE(processRuns(pid));
    m_view->showSection(Section::overview);
    EXPECT_FALSE(section());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processRuns(pid); }, 20000)) << "the docker child goes with the section";
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_view->state().section, Section::overview);

    // Back again: a fresh view reads anew.
    docker.hold(false);
    m_view->showSection(Section::docker);
    ASSERT_TRUE(read());
    EXPECT_TRUE(section()->state().report);
}

TEST_F(DockerStorageViewTest, TheCleanButtonWorksFromTheKeyboard) {
    docker.answer("df", DockerFixture::usage());
    open();
    ASSERT_TRUE(read());
    auto* clean = child<KitButton>(DockerStorageView::kCleanName);
    EXPECT_EQ(clean->accessibleName().isEmpty() ? clean->title() : clean->accessibleName(),
              QStringLiteral("清理未使用的构建缓存…"));
    EXPECT_TRUE(clean->focusPolicy() & Qt::TabFocus);
    m_view->activateWindow();
    clean->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clean->hasFocus(); }, 5000));
    QTest::keyClick(clean, Qt::Key_Return);
    auto* box = child<QMessageBox>(DockerStorageView::kConfirmationName);
    ASSERT_TRUE(box);
    box->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(section()->state().pruning) << "dismissing changes nothing";
}

} // namespace
} // namespace veldmark::test
