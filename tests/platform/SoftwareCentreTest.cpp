// The software centre as the desktop registers it: the "appstream://" handler found by the association rules
// in a machine made of files, and started with the address of one application.
#include "platform/SoftwareCentre.h"

#include "engine/core/FileSystem.h"
#include "support/FixtureMachine.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veldmark {
namespace {

using test::FixtureMachine;

class SoftwareCentreTest : public ::testing::Test {
protected:
    FixtureMachine m;
    QString record = m.home(QStringLiteral("opened.txt"));

    // A handler entry `id` whose program writes the address it was given into `record`.
    QString handlerEntry(const QString& folder, const QString& id, const QStringList& lines = {}) {
        const QString script = m.file(m.home(QStringLiteral("bin/") + id + QStringLiteral(".sh")),
                                      QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(record).toUtf8());
        EXPECT_EQ(::chmod(FileSystem::encode(script).constData(), 0755), 0);
        QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Centre\nExec=\"%1\" %u\n"
                                      "MimeType=x-scheme-handler/appstream;\n")
                           .arg(script);
        for (const QString& line : lines) {
            text += line + QLatin1Char('\n');
        }
        return m.desktopEntry(folder + QLatin1Char('/') + id, text.toUtf8());
    }
    std::optional<QString> handler() const { return FreedesktopSoftwareCentre(m.machine()).handler(); }
};

TEST_F(SoftwareCentreTest, TheHandlerIsTheDefaultThenAnAddedAssociationThenTheCache) {
    EXPECT_EQ(handler(), std::nullopt);
    const QString userApps = m.home(QStringLiteral(".local/share/applications"));
    const QString systemApps = m.system(QStringLiteral("/usr/share/applications"));

    const QString cached = handlerEntry(systemApps, QStringLiteral("org.gnome.Software.desktop"));
    m.file(systemApps + QStringLiteral("/mimeinfo.cache"),
           "[MIME Cache]\nx-scheme-handler/appstream=missing.desktop;org.gnome.Software.desktop;\n");
    EXPECT_EQ(handler(), cached);

    const QString added = handlerEntry(userApps, QStringLiteral("org.kde.discover.desktop"));
    m.file(m.system(QStringLiteral("/etc/xdg/mimeapps.list")),
           "[Added Associations]\nx-scheme-handler/appstream=org.kde.discover.desktop;\n");
    EXPECT_EQ(handler(), added);

    const QString chosen = handlerEntry(userApps, QStringLiteral("chosen.desktop"));
    m.file(m.home(QStringLiteral(".config/mimeapps.list")),
           "# the user's choice\n[Default Applications]\nx-scheme-handler/appstream=chosen.desktop\n");
    EXPECT_EQ(handler(), chosen);

    // A deleted entry of that ID counts as none, and a removed association is skipped.
    handlerEntry(userApps, QStringLiteral("chosen.desktop"), {QStringLiteral("Hidden=true")});
    m.file(m.home(QStringLiteral(".config/mimeapps.list")),
           "[Removed Associations]\nx-scheme-handler/appstream=org.kde.discover.desktop;\n");
    EXPECT_EQ(handler(), cached);
}

TEST_F(SoftwareCentreTest, TheHandlerIsStartedWithTheAddressAsGiven) {
    const QString entry = handlerEntry(m.home(QStringLiteral(".local/share/applications")), QStringLiteral("centre.desktop"));
    FreedesktopSoftwareCentre centre(m.machine());
    EXPECT_EQ(centre.open(entry, QStringLiteral("appstream://org.gnome.Calculator")), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile(record).size() > 0; }, 10000));
    QFile opened(record);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), "appstream://org.gnome.Calculator"); // letter case kept

    EXPECT_TRUE(centre.open(m.home(QStringLiteral("none.desktop")), QStringLiteral("appstream://x")).has_value());
}

} // namespace
} // namespace veldmark
