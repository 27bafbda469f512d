// Moving an application and its ticked leftovers to the Trash, each after its path and identity are checked
// again; what remains afterwards; and the report of it all.
#include "engine/uninstall/ApplicationUninstall.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/FixtureMachine.h"
#include "support/TestSupport.h"
#include "support/UninstallFixtures.h"

#include <QDir>
#include <gtest/gtest.h>

namespace veldmark {
namespace {

using test::FixtureMachine;
using Failure = ApplicationUninstall::Failure;
using Item = ApplicationUninstall::Item;
using Outcome = ApplicationUninstall::Outcome;
using Residue = ApplicationUninstall::Residue;

const QString kChanged = QStringLiteral("路径或文件身份已变化，请重新检查。");
const QString kRemains = QStringLiteral("原路径仍存在项目，无法确认移除。请检查厂商卸载结果后重新核对。");

class UninstallRemoval : public ::testing::Test {
protected:
    FixtureMachine m;
    std::shared_ptr<test::FakeCodeSigning> signer = std::make_shared<test::FakeCodeSigning>();
    test::RecordingTrash trash{FileSystem::parentPath(m.home()) + QStringLiteral("/trash")};
    const QString b = QStringLiteral("com.example.b");

    QString applications() const { return m.system(QStringLiteral("/Applications")); }
    QString bundle() const { return applications() + QStringLiteral("/B.app"); }
    void SetUp() override {
        m.bundle(applications(), QStringLiteral("B.app"), {{QStringLiteral("CFBundleIdentifier"), b}});
        m.folder(m.home(QStringLiteral("Library/Caches/")) + b);
        m.file(m.home(QStringLiteral("Library/Preferences/")) + b + QStringLiteral(".plist"));
        m.folder(m.home(QStringLiteral(".cache/")) + b);
        m.file(m.system(QStringLiteral("/Library/LaunchDaemons/")) + b + QStringLiteral(".plist"));
    }
    ApplicationUninstall plan() const {
        return ApplicationUninstall::plan(bundle(), QStringList{applications()}, m.home(), {m.machine(), signer, {}});
    }
    QString shorten(const QString& path) const {
        return QString(path).replace(FileSystem::parentPath(m.home()), QStringLiteral("~"));
    }
    QStringList lines(const QList<ScanIssue>& issues) const {
        QStringList result;
        for (const ScanIssue& issue : issues) {
            result.append(shorten(issue.path) + QStringLiteral(" · ") + issue.message);
        }
        return result;
    }
    QStringList lines(const QList<Item>& items) const {
        QStringList result;
        for (const Item& item : items) {
            result.append(shorten(item.url));
        }
        return result;
    }
    QStringList lines(const QList<Outcome>& outcomes) const {
        QStringList result;
        for (const Outcome& outcome : outcomes) {
            result.append(shorten(outcome.item.url) + QStringLiteral(" → ") +
                          (outcome.error ? *outcome.error : shorten(outcome.destination.value_or(QStringLiteral("?")))));
        }
        return result;
    }
    QStringList removableLines() const {
        return {QStringLiteral("~/home/Library/Caches/com.example.b"),
                QStringLiteral("~/home/Library/Preferences/com.example.b.plist"),
                QStringLiteral("~/home/.cache/com.example.b")};
    }
};

TEST_F(UninstallRemoval, TheApplicationGoesToTheTrashOnlyOnTheTrashRouteAndUnchanged) {
    const ApplicationUninstall planned = plan();
    EXPECT_FALSE(planned.isApplicationRemoved());
    EXPECT_THROW_MESSAGE(planned.remaining(), Failure, "原路径仍存在项目");

    // An uninstaller that appeared since the plan was made takes over.
    const QString script = m.command(applications(), QStringLiteral("uninstall b.sh"));
    EXPECT_THROW_MESSAGE(planned.removeApplication(trash), Failure, "此应用需要使用自带的卸载器");
    EXPECT_THROW_MESSAGE(plan().removeApplication(trash), Failure, "此应用需要使用自带的卸载器"); // a manual route
    QFile::remove(script);
    EXPECT_TRUE(trash.moved.isEmpty());

    const ApplicationUninstall fresh = plan();
    ASSERT_TRUE(QDir().rename(bundle(), bundle() + QStringLiteral(".old")));
    m.bundle(applications(), QStringLiteral("B.app"), {{QStringLiteral("CFBundleIdentifier"), b}});
    EXPECT_THROW_MESSAGE(fresh.removeApplication(trash), Failure, "路径或文件身份已变化"); // replaced by a copy
    EXPECT_TRUE(trash.moved.isEmpty());

    const ApplicationUninstall current = plan();
    const Outcome outcome = current.removeApplication(trash).value(0);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(outcome.item, current.application());
    EXPECT_TRUE(outcome.destination && QFileInfo(*outcome.destination).isDir());
    EXPECT_TRUE(current.isApplicationRemoved());
    EXPECT_EQ(trash.moved, QStringList{bundle()});
}

TEST_F(UninstallRemoval, AMoveThatLeavesSomethingAtTheOldPathIsNoRemovalButKeepsItsTrashPlace) {
    trash.leaveFileBehind = true;
    const Outcome outcome = plan().removeApplication(trash).value(0);
    EXPECT_EQ(outcome.error, kRemains);
    ASSERT_TRUE(outcome.destination);
    EXPECT_TRUE(QFileInfo(*outcome.destination + QStringLiteral("/Contents/Info.plist")).isFile());

    trash.leaveFileBehind = false;
    trash.refusal = QStringLiteral("回收站拒绝了此项目。");
    m.bundle(applications(), QStringLiteral("C.app"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.c")}});
    const Outcome refused = ApplicationUninstall::plan(applications() + QStringLiteral("/C.app"), QStringList{applications()},
                                                       m.home(), {m.machine(), signer, {}})
                                .removeApplication(trash)
                                .value(0);
    EXPECT_EQ(refused.error, QStringLiteral("回收站拒绝了此项目。"));
    EXPECT_EQ(refused.destination, std::nullopt);
}

TEST_F(UninstallRemoval, LeftoversAreFoundAfreshAndKeptWhileAnotherCopyMayUseThem) {
    const ApplicationUninstall planned = plan();
    EXPECT_EQ(lines(planned.residue().removable), removableLines());
    ASSERT_EQ(planned.removeApplication(trash).value(0).error, std::nullopt);
    const Residue alone = planned.remaining();
    EXPECT_EQ(lines(alone.removable), removableLines());
    EXPECT_EQ(lines(alone.review),
              QStringList{QStringLiteral("~/system/Library/LaunchDaemons/com.example.b.plist · 系统级组件，需用厂商卸载器或人工核对")});

    const QString kept = QStringLiteral("可能被其他副本共用，已保留");
    const QStringList keptLines{QStringLiteral("~/home/Library/Caches/com.example.b · ") + kept,
                                QStringLiteral("~/home/Library/Preferences/com.example.b.plist · ") + kept,
                                QStringLiteral("~/home/.cache/com.example.b · ") + kept,
                                QStringLiteral("~/system/Library/LaunchDaemons/com.example.b.plist · 系统级组件，需用厂商卸载器或人工核对")};
    const struct Case {
        const char* name;
        std::function<void()> make;
        std::function<void()> undo;
        QString first;
    } cases[] = {
        {"a copy in other letters in a default folder",
         [&] {
             m.bundle(m.home(QStringLiteral("Applications/Tools")), QStringLiteral("Copy.app"),
                      {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("COM.example.B")}});
         },
         [&] { QDir(m.home(QStringLiteral("Applications"))).removeRecursively(); },
         QStringLiteral("~/home/Applications/Tools/Copy.app · 发现相同标识的应用副本")},
        {"a desktop entry of the same ID",
         [&] {
             m.desktopEntry(m.home(QStringLiteral(".local/share/applications/com.example.b.desktop")),
                            FixtureMachine::desktopEntryText(QStringLiteral("B")));
         },
         [&] { QDir(m.home(QStringLiteral(".local/share/applications"))).removeRecursively(); },
         QStringLiteral("~/home/.local/share/applications/com.example.b.desktop · 发现相同标识的应用副本")},
        {"an installed Flatpak",
         [&] { m.folder(m.system(QStringLiteral("/var/lib/flatpak/app/")) + b); },
         [&] { QDir(m.system(QStringLiteral("/var/lib/flatpak"))).removeRecursively(); },
         QStringLiteral("~/system/var/lib/flatpak/app/com.example.b · 发现相同标识的应用副本")},
        {"an unreadable application folder",
         [&] { m.file(m.home(QStringLiteral("Applications"))); },
         [&] { QFile::remove(m.home(QStringLiteral("Applications"))); },
         QStringLiteral("~/home/Applications · 无法排除其他应用副本 · ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const Residue left = planned.remaining();
        EXPECT_TRUE(left.removable.isEmpty());
        ASSERT_EQ(left.review.size(), keptLines.size() + 1);
        EXPECT_TRUE(lines(left.review).first().startsWith(c.first)) << lines(left.review).first().toStdString();
        EXPECT_EQ(lines(left.review).mid(1), keptLines);
        // Nothing is cleaned while the copy may use it.
        EXPECT_EQ(lines(planned.clean(alone.removable, trash)),
                  (QStringList{removableLines().at(0) + QStringLiteral(" → ") + kChanged,
                               removableLines().at(1) + QStringLiteral(" → ") + kChanged,
                               removableLines().at(2) + QStringLiteral(" → ") + kChanged}));
        c.undo();
    }
    EXPECT_EQ(trash.moved, QStringList{bundle()});
}

TEST_F(UninstallRemoval, CleaningMovesOnlyLeftoversThatAreStillTheOnesShown) {
    const ApplicationUninstall planned = plan();
    ASSERT_EQ(planned.removeApplication(trash).value(0).error, std::nullopt);
    const Residue left = planned.remaining();
    ASSERT_EQ(left.removable.size(), 3);

    EXPECT_TRUE(planned.clean({}, trash).isEmpty());
    EXPECT_THROW_MESSAGE(planned.clean({left.removable.at(0), left.removable.at(0)}, trash), Failure, "路径或文件身份已变化");
    EXPECT_EQ(trash.moved.size(), 1) << "nothing moved for a request that names an item twice";

    // The user deleted one meanwhile, and another received a new file.
    ASSERT_TRUE(QDir(left.removable.at(0).url).removeRecursively());
    m.file(left.removable.at(2).url + QStringLiteral("/new"));
    const QList<Outcome> outcomes = planned.clean(left.removable, trash);
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(outcomes.at(0).error, kChanged);
    EXPECT_EQ(outcomes.at(1).error, std::nullopt);
    EXPECT_TRUE(outcomes.at(1).destination && QFileInfo(*outcomes.at(1).destination).isFile());
    EXPECT_EQ(outcomes.at(2).error, kChanged);
    EXPECT_TRUE(QFileInfo(left.removable.at(2).url).isDir());
    EXPECT_EQ(trash.moved, (QStringList{bundle(), left.removable.at(1).url}));

    // Seen again, the changed folder is offered with its new identity and goes.
    const Residue again = planned.remaining();
    ASSERT_EQ(lines(again.removable), QStringList{removableLines().at(2)});
    EXPECT_EQ(planned.clean(again.removable, trash).first().error, std::nullopt);
    EXPECT_TRUE(planned.remaining().removable.isEmpty());
}

TEST_F(UninstallRemoval, TheReportTellsWhatWasRemovedMovedAndLeft) {
    const ApplicationUninstall planned = plan();
    const Item cache = planned.residue().removable.at(0);
    const Item prefs = planned.residue().removable.at(1);
    const QString head = QStringLiteral("B · com.example.b\n原位置已移除 · ") + bundle();
    const struct Case {
        const char* name;
        std::optional<QString> vendor;
        QList<Item> absent;
        QList<Outcome> outcomes;
        std::optional<Residue> residue;
        QString expected;
    } cases[] = {
        {"nothing left", std::nullopt, {}, {}, Residue{}, head + QStringLiteral("\n在检查范围内未发现残留")},
        {"a vendor, things gone and moved",
         QStringLiteral("/Applications/B Uninstaller.app"),
         {cache},
         {{prefs, QStringLiteral("/t/files/p.plist"), std::nullopt}, {prefs, std::nullopt, std::nullopt},
          {cache, std::nullopt, kChanged}},
         Residue{{prefs}, {{QStringLiteral("/Library/x"), QStringLiteral("系统级组件")}}},
         head + QStringLiteral("\n已打开的厂商卸载器 · /Applications/B Uninstaller.app\n卸载后复查未发现 · ") + cache.url +
             QStringLiteral("\n已移到回收站 · ") + prefs.url + QStringLiteral(" → /t/files/p.plist\n已移到回收站 · ") +
             prefs.url + QStringLiteral("\n处理失败 · ") + cache.url + QStringLiteral(" · ") + kChanged +
             QStringLiteral("\n待清理 · ") + prefs.url + QStringLiteral("\n待核对 · /Library/x · 系统级组件")},
        {"no leftovers check", std::nullopt, {}, {}, std::nullopt, head + QStringLiteral("\n残留复查尚无结果")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ApplicationUninstall::report(QStringLiteral("B"), planned, c.vendor, c.absent, c.outcomes, c.residue),
                  c.expected);
    }
}

} // namespace
} // namespace veldmark
