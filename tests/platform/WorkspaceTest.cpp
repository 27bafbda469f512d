// The file-manager request of the workspace: one ShowItems call for every file on a private session bus, and
// the parent folder opened instead when no file manager answers.
#include "platform/Workspace.h"
#include "support/OpenedUrls.h"
#include "support/PrivateSessionBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QTest>

namespace veldmark {
namespace {

// Stands in for a file manager on the bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> calls;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        calls.append(uris);
    }
};

using test::OpenedUrls;

// A private session bus, so no desktop service can answer.
class PrivateBus : public test::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        m_bus.start(path());
    }
    QDBusConnection connect(const QString& name) { return m_bus.connect(name); }

    test::PrivateSessionBus m_bus;
};

TEST_F(PrivateBus, RevealAsksTheFileManagerOnceForEveryFile) {
    QDBusConnection managerBus = connect(QStringLiteral("workspace-test-manager"));
    ASSERT_TRUE(managerBus.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(managerBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(managerBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    OpenedUrls opened;

    FreedesktopWorkspace workspace(connect(QStringLiteral("workspace-test-client")));
    workspace.reveal({path(QStringLiteral("文稿/报告 1.pdf")), path(QStringLiteral("a/b.txt"))});

    // Calls arrive in order, so once a later request is in, everything the first one sent is in too.
    const QString barrier = QUrl::fromLocalFile(path(QStringLiteral("barrier"))).toString(QUrl::FullyEncoded);
    workspace.reveal({path(QStringLiteral("barrier"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.calls.isEmpty() && manager.calls.last().contains(barrier); },
                                10000));
    ASSERT_EQ(manager.calls.size(), 2);
    EXPECT_EQ(manager.calls.first(),
              QStringList({QUrl::fromLocalFile(path(QStringLiteral("文稿/报告 1.pdf"))).toString(QUrl::FullyEncoded),
                           QUrl::fromLocalFile(path(QStringLiteral("a/b.txt"))).toString(QUrl::FullyEncoded)}));
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(PrivateBus, WithoutAFileManagerTheFirstItemsFolderOpens) {
    OpenedUrls opened;
    FreedesktopWorkspace workspace(connect(QStringLiteral("workspace-test-client")));
    workspace.reveal({path(QStringLiteral("one/x.txt")), path(QStringLiteral("two/y.txt"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }, 10000));
    EXPECT_EQ(opened.urls, QList<QUrl>({QUrl::fromLocalFile(path(QStringLiteral("one")))}));
}

using NoBus = test::TemporaryHome;

TEST_F(NoBus, WithoutASessionBusTheFolderOpensAtOnceAndOpenGoesToTheDesktop) {
    OpenedUrls opened;
    FreedesktopWorkspace workspace(QDBusConnection(QStringLiteral("never-connected")));
    workspace.reveal({path(QStringLiteral("folder/inner"))});
    EXPECT_EQ(opened.urls, QList<QUrl>({QUrl::fromLocalFile(path(QStringLiteral("folder")))}));
    workspace.reveal({});
    EXPECT_EQ(opened.urls.size(), 1);

    EXPECT_TRUE(workspace.open(QUrl::fromLocalFile(path(QStringLiteral("f.txt")))));
    EXPECT_EQ(opened.urls.last(), QUrl::fromLocalFile(path(QStringLiteral("f.txt"))));
}

} // namespace
} // namespace veldmark

#include "WorkspaceTest.moc"
