// Adding folders by chooser and by drop, removing them, and the window's alerts.
#include "app/shell/WindowTestSupport.h"

#include "app/shell/ActionIds.h"
#include "app/shell/DropHighlight.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <unistd.h>

namespace veldmark::test {
namespace {

using MainWindowFolders = WindowTest;

TEST_F(MainWindowFolders, DropsOfAnythingButOnePlainFolderAreRefused) {
    makeFiles(path(QStringLiteral("plain")), 2);
    makeFolder(path(QStringLiteral("Tool.app")));
    writeFile(path(QStringLiteral("note.txt")), "x");
    ASSERT_EQ(::symlink(path(QStringLiteral("plain")).toUtf8().constData(),
                        path(QStringLiteral("link")).toUtf8().constData()),
              0);
    const auto url = [this](const char* name) { return QUrl::fromLocalFile(path(QString::fromUtf8(name))); };

    EXPECT_FALSE(window().acceptFolder({url("plain")}));
    EXPECT_EQ(state().dropError, QStringLiteral("本地清单尚未就绪。"));
    settleEvents();
    open();
    if (KitAlert* alert = presented<KitAlert>()) {
        press(alert, QStringLiteral("好"));
    }

    QString goneMessage;
    try {
        FileSystem::lstatOrThrow(path(QStringLiteral("gone")));
    } catch (const Error& error) {
        goneMessage = error.message();
    }
    ASSERT_FALSE(goneMessage.isEmpty());
    const QString notAFolder = QStringLiteral("请选择普通文件夹，不能添加单个文件或应用包。");
    const QString oneFolder = QStringLiteral("每次请拖入一个本机文件夹。");
    struct Case {
        const char* name;
        QList<QUrl> urls;
        QString reason;
    };
    const QList<Case> cases{
        {"two folders", {url("plain"), url("Tool.app")}, oneFolder},
        {"nothing", {}, oneFolder},
        {"a web address", {QUrl(QStringLiteral("https://example.com/x"))}, oneFolder},
        {"a file", {url("note.txt")}, notAFolder},
        {"a package", {url("Tool.app")}, notAFolder},
        {"a link to a folder", {url("link")}, notAFolder},
        {"a link written with a slash", {QUrl::fromLocalFile(path(QStringLiteral("link/")))}, notAFolder},
        {"a path that is gone", {url("gone")}, goneMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(window().acceptFolder(c.urls));
        ASSERT_TRUE(state().dropError);
        EXPECT_EQ(*state().dropError, c.reason);
        settleEvents();
        KitAlert* alert = presented<KitAlert>();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("无法添加目录"));
        EXPECT_EQ(alert->informativeText(), *state().dropError);
        press(alert, QStringLiteral("好"));
        EXPECT_FALSE(state().dropError);
        EXPECT_TRUE(model().sources().isEmpty());
    }

    EXPECT_TRUE(window().acceptFolder({url("plain")}));
    EXPECT_FALSE(state().showsOverview);
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().sources().size(), 1);
    EXPECT_EQ(model().inventory()->entries().size(), 2);

    // The same folder again selects it and scans it once more.
    const QUuid id = *model().sourceID();
    makeFolder(path(QStringLiteral("other")));
    ASSERT_TRUE(window().acceptFolder({url("other")}));
    ASSERT_TRUE(settle());
    window().change([](WindowState& state) { state.showsOverview = true; });
    writeFile(path(QStringLiteral("plain/new.txt")));
    EXPECT_TRUE(window().acceptFolder({url("plain")}));
    EXPECT_EQ(model().sourceID(), id);
    EXPECT_FALSE(state().showsOverview);
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().sources().size(), 2);
    EXPECT_EQ(model().inventory()->entries().size(), 3);
}

TEST_F(MainWindowFolders, DraggingOverTheWindowShowsTheHighlightAndADropAddsTheFolder) {
    open();
    makeFiles(path(QStringLiteral("plain")), 1);
    auto* highlight = window().findChild<DropHighlight*>(ActionIds::dropHighlight);
    ASSERT_NE(highlight, nullptr);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path(QStringLiteral("plain")))});
    const QPoint centre = window().rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(state().receivingFolder);
    EXPECT_TRUE(highlight->isVisible());
    EXPECT_TRUE(highlight->testAttribute(Qt::WA_TransparentForMouseEvents));

    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window(), &drop);
    EXPECT_FALSE(state().receivingFolder);
    EXPECT_FALSE(highlight->isVisible());
    ASSERT_TRUE(settle());
    EXPECT_EQ(model().sources().size(), 1);
}

TEST_F(MainWindowFolders, TheChooserStartsInTheHomeFolderAndAddsWhatIsChosen) {
    open();
    window().chooseDirectory();
    settleEvents();
    QFileDialog* chooser = presented<QFileDialog>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->objectName(), ActionIds::folderChooser);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), QStringLiteral("选取"));
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    EXPECT_EQ(chooser->directory().absolutePath(), QDir::homePath()) << "not the working folder";
    chooser->reject();
    settleEvents();
    EXPECT_TRUE(model().sources().isEmpty()) << "cancelling adds nothing";
    EXPECT_TRUE(state().showsOverview);

    makeFiles(path(QStringLiteral("photos")), 5);
    window().chooseDirectory();
    settleEvents();
    chooser = presented<QFileDialog>();
    ASSERT_NE(chooser, nullptr);
    chooser->setDirectory(path());
    auto* name = chooser->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("photos"));
    QPushButton* choose = nullptr;
    for (QPushButton* button : chooser->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("选取")) {
            choose = button;
        }
    }
    ASSERT_NE(choose, nullptr);
    choose->click();
    settleEvents();
    ASSERT_TRUE(settle());
    ASSERT_EQ(model().sources().size(), 1);
    EXPECT_EQ(model().inventory()->entries().size(), 5);
    EXPECT_FALSE(state().showsOverview) << "a chosen folder shows in the browser";

    window().chooseDirectory();
    settleEvents();
    chooser = presented<QFileDialog>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->directory().absolutePath(), QDir::homePath()) << "not inside the scanned folder";
    chooser->reject();
}

TEST_F(MainWindowFolders, BothButtonsOfTheRemovalAlertClearIt) {
    open();
    const QUuid kept = addScanned(QStringLiteral("kept"));
    const QUuid removed = addScanned(QStringLiteral("removed"));
    const auto ask = [this](const QUuid& id) {
        for (const InventorySource& source : model().sources()) {
            if (source.id == id) {
                window().change([&source](WindowState& state) { state.removal = source; });
            }
        }
        settleEvents();
        return presented<KitAlert>();
    };

    KitAlert* alert = ask(kept);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("移除扫描目录"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("将清除「kept」的扫描记录、此目录的专属规则和合集引用。原文件会保留。"));
    press(alert, QStringLiteral("取消"));
    EXPECT_FALSE(state().removal);
    EXPECT_EQ(model().sources().size(), 2);

    alert = ask(removed);
    ASSERT_NE(alert, nullptr);
    press(alert, QStringLiteral("移除"));
    EXPECT_FALSE(state().removal);
    ASSERT_EQ(model().sources().size(), 1);
    EXPECT_EQ(model().sources().first().id, kept);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("removed/f0000.txt")))) << "the files stay";
}

TEST_F(MainWindowFolders, TheRemovalAlertDefaultsToCancelAndGivesItsSentenceRoom) {
    open();
    addScanned(QStringLiteral("一个名字相当长的扫描目录"));
    window().change([this](WindowState& state) { state.removal = model().source(); });
    settleEvents();
    KitAlert* alert = presented<KitAlert>();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    ASSERT_TRUE(alert->defaultButton());
    EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("取消")) << "Return must not remove the folder";
    auto* message = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(message);
    EXPECT_GE(message->width(), KitAlert::kTextWidth);
    // Return takes the default: the folder stays.
    QTest::keyClick(alert, Qt::Key_Return);
    settleEvents();
    EXPECT_FALSE(state().removal);
    EXPECT_EQ(model().sources().size(), 1);
}

TEST_F(MainWindowFolders, StorageAlertOffersRetryOnlyWithoutAStore) {
    // The data folder's place is taken by a file: the store cannot open.
    writeFile(FileSystem::applicationDataFolder(), "not a folder");
    window().show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return presented<KitAlert>() != nullptr; }, 5000));
    KitAlert* alert = presented<KitAlert>();
    EXPECT_EQ(alert->text(), QStringLiteral("清单存储出错"));
    EXPECT_EQ(alert->buttons().size(), 2);
    press(alert, QStringLiteral("重试"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return presented<KitAlert>() != nullptr; }, 5000))
        << "a failed retry brings the alert back";
    EXPECT_EQ(model().store(), nullptr);

    ASSERT_TRUE(QFile::remove(FileSystem::applicationDataFolder()));
    press(presented<KitAlert>(), QStringLiteral("重试"));
    EXPECT_NE(model().store(), nullptr);
    EXPECT_FALSE(model().storageError());
    EXPECT_EQ(presented<KitAlert>(), nullptr);

    // With the store open, a store error can only be closed.
    m_locator->refuse(path(QStringLiteral("refused")));
    makeFolder(path(QStringLiteral("refused")));
    EXPECT_FALSE(model().add(path(QStringLiteral("refused"))));
    settleEvents();
    alert = presented<KitAlert>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->buttons().size(), 1);
    press(alert, QStringLiteral("关闭"));
    EXPECT_FALSE(model().storageError());
    EXPECT_EQ(presented<KitAlert>(), nullptr);
}

} // namespace
} // namespace veldmark::test
