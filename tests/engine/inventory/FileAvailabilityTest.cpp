#include "engine/inventory/FileAvailability.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

using namespace veldmark;
using Cloud = FileAvailabilityRules::CloudValues;

TEST(FileAvailability, RuleOrderOverStatAndCloudValues) {
    struct stat regular {};
    regular.st_mode = S_IFREG | 0644;
    struct stat folder {};
    folder.st_mode = S_IFDIR | 0755;
    using Status = Cloud::DownloadingStatus;
    struct Case {
        const char* name;
        struct stat st;
        Cloud values;
        FileAvailability expected;
    };
    const QList<Case> cases{
        {"folder", folder, {}, FileAvailability::unavailable},
        {"dataless wins over ubiquity", regular, {true, Status::current, true}, FileAvailability::cloudOnly},
        {"not ubiquitous", regular, {false, Status::notDownloaded, false}, FileAvailability::local},
        {"ubiquity unknown", regular, {}, FileAvailability::local},
        {"no status", regular, {true, std::nullopt, false}, FileAvailability::local},
        {"not downloaded", regular, {true, Status::notDownloaded, false}, FileAvailability::cloudOnly},
        {"downloaded", regular, {true, Status::downloaded, false}, FileAvailability::local},
        {"current", regular, {true, Status::current, false}, FileAvailability::local},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileAvailabilityRules::inspect(c.st, c.values), c.expected);
    }
}

TEST(FileAvailability, PathInspectionNeverFollowsLinks) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    test::writeFile(file, "x");
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(FileAvailabilityRules::inspect(file), FileAvailability::local);
    EXPECT_EQ(FileAvailabilityRules::inspect(link), FileAvailability::unavailable);
    EXPECT_EQ(FileAvailabilityRules::inspect(dir.path()), FileAvailability::unavailable);
    EXPECT_EQ(FileAvailabilityRules::inspect(dir.filePath(QStringLiteral("missing"))), FileAvailability::unavailable);
}

TEST(FileAvailability, RawValuesAreTheStoredLabels) {
    EXPECT_EQ(FileAvailabilityRules::fromRawValue(QStringLiteral("仅云端")), FileAvailability::cloudOnly);
    EXPECT_EQ(FileAvailabilityRules::rawValue(FileAvailability::local), QStringLiteral("原件可用"));
    EXPECT_FALSE(FileAvailabilityRules::fromRawValue(QStringLiteral("cloudOnly")).has_value());
}

TEST(FileAvailability, PresentLocallyOnlyWithoutALinkOnTheWay) {
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    test::writeFile(root + QStringLiteral("/real/a.txt"), "x");
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/real/a.txt"), root + QStringLiteral("/link.txt")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/linked")));
    struct Case {
        const char* name;
        QString path;
        bool expected;
    };
    const QList<Case> cases{
        {"regular file", root + QStringLiteral("/real/a.txt"), true},
        {"the file is a link", root + QStringLiteral("/link.txt"), false},
        {"a folder on the way is a link", root + QStringLiteral("/linked/a.txt"), false},
        {"missing", root + QStringLiteral("/real/b.txt"), false},
        {"a folder", root + QStringLiteral("/real"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileAvailabilityRules::presentLocally(c.path), c.expected);
    }
}
