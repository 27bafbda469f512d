// The uninstall engine's moves through the desktop's real Trash in a temporary data home.
#include "engine/core/FileSystem.h"
#include "engine/uninstall/ApplicationUninstall.h"
#include "platform/FreedesktopTrash.h"
#include "platform/UnverifiableCodeSigning.h"
#include "support/FixtureMachine.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veldmark {
namespace {

TEST(UninstallTrash, TheApplicationAndALargeCacheFolderEachMoveByOneRename) {
    test::FixtureMachine m;
    const QString id = QStringLiteral("org.example.Editor");
    const QString folder = m.home(QStringLiteral(".local/share/applications"));
    const QString entry = m.desktopEntry(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"),
                                         test::FixtureMachine::desktopEntryText(QStringLiteral("Editor")));
    const QString cache = m.home(QStringLiteral(".cache/")) + id;
    for (int i = 0; i < 20'000; ++i) {
        QFile file(cache + QStringLiteral("/%1/%2").arg(i % 100).arg(i));
        if (i < 100) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        }
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const ApplicationUninstall plan = ApplicationUninstall::plan(
        entry, QStringList{folder}, m.home(), {m.machine(), std::make_shared<UnverifiableCodeSigning>(), {}});
    FreedesktopTrash trash(m.home(QStringLiteral(".local/share")));
    const QString files = m.home(QStringLiteral(".local/share/Trash/files/"));

    const ApplicationUninstall::Outcome removed = plan.removeApplication(trash).value(0);
    EXPECT_EQ(removed.error, std::nullopt);
    EXPECT_EQ(removed.destination, files + id + QStringLiteral(".desktop"));
    EXPECT_TRUE(plan.isApplicationRemoved());

    const ApplicationUninstall::Residue left = plan.remaining();
    ASSERT_EQ(left.removable.size(), 1);
    EXPECT_EQ(left.removable.first().url, cache);
    EXPECT_EQ(left.removable.first().label, QStringLiteral("缓存"));
    const quint64 inode = left.removable.first().identity.inode;
    const QList<ApplicationUninstall::Outcome> cleaned = plan.clean(left.removable, trash);
    ASSERT_EQ(cleaned.size(), 1);
    EXPECT_EQ(cleaned.first().error, std::nullopt);
    ASSERT_EQ(cleaned.first().destination, files + id);
    // The very folder, not a copy: same inode, every file inside.
    const std::optional<struct stat> moved = FileSystem::lstat(files + id);
    ASSERT_TRUE(moved);
    EXPECT_EQ(static_cast<quint64>(moved->st_ino), inode);
    EXPECT_TRUE(QFileInfo::exists(files + id + QStringLiteral("/99/19999")));
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_TRUE(QFileInfo::exists(m.home(QStringLiteral(".local/share/Trash/info/")) + id + QStringLiteral(".trashinfo")));
    EXPECT_TRUE(plan.remaining().removable.isEmpty());
}

} // namespace
} // namespace veldmark
