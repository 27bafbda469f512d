#include "engine/development/DesktopEntry.h"

#include "engine/core/Error.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace veldmark {
namespace {

const QString kPath = QStringLiteral("/usr/share/applications/viewer.desktop");

TEST(DesktopEntryTest, ReadsTheGroupAsGLibDoesWithEscapesAndLastKeysWinning) {
    const DesktopEntry entry = DesktopEntry::parse(
        QStringLiteral("# generated\n\n[Desktop Entry]\r\n"
                       "Type=Application\r\n"
                       "Name = Viewer  \n"
                       "Comment=Tab\\there\\sand\\\\slash\\nline\\;kept\n"
                       "NoDisplay=true\n"
                       "[Desktop Action new]\n"
                       "Exec=/usr/bin/other\n"
                       "[Desktop Entry]\n"
                       "Name=Second\n"
                       "NoDisplay=false\n"),
        kPath);
    EXPECT_EQ(entry.path, kPath);
    EXPECT_EQ(entry.id, QStringLiteral("viewer"));
    // The group written twice is one group, and a key's last line wins.
    EXPECT_EQ(entry.value(QStringLiteral("Name")), QStringLiteral("Second"));
    EXPECT_EQ(entry.value(QStringLiteral("Comment")), QStringLiteral("Tab\there and\\slash\nline\\;kept"));
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), std::nullopt);
    EXPECT_TRUE(entry.isApplication());
    EXPECT_TRUE(entry.isShown());
    EXPECT_FALSE(DesktopEntry::parse(QStringLiteral("[Desktop Entry]\nNoDisplay=false\nNoDisplay=true\n"), kPath).isShown());
}

TEST(DesktopEntryTest, ProgramIsTheFirstArgumentOfExecWithItsQuotingUndone) {
    const struct Case {
        const char* name;
        QString exec; // as written in the file
        std::optional<QString> program;
    } cases[] = {
        {"a bare name", QStringLiteral("gedit %U"), QStringLiteral("gedit")},
        {"a path alone", QStringLiteral("  /usr/bin/gimp-2.10"), QStringLiteral("/usr/bin/gimp-2.10")},
        {"a tab after it", QStringLiteral("vlc\t--started-from-file %U"), QStringLiteral("vlc")},
        {"quoted with a space", QStringLiteral("\"/opt/My App/run\" --x"), QStringLiteral("/opt/My App/run")},
        {"escapes inside quotes", QStringLiteral("\"/opt/a\\\\\"b\" %f"), QStringLiteral("/opt/a\"b")},
        {"an open quote", QStringLiteral("\"/opt/app"), std::nullopt},
        {"blank", QStringLiteral("   "), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopEntry entry =
            DesktopEntry::parse(QStringLiteral("[Desktop Entry]\nType=Application\nExec=") + c.exec + QLatin1Char('\n'), kPath);
        EXPECT_EQ(entry.program(), c.program);
    }
    EXPECT_EQ(DesktopEntry::parse(QStringLiteral("[Desktop Entry]\nType=Application\n"), kPath).program(), std::nullopt);
}

TEST(DesktopEntryTest, TextWithoutTheGroupFirstIsMalformed) {
    struct Case {
        const char* name;
        QString text;
    };
    const QList<Case> cases{
        {"no group", QStringLiteral("Name=Viewer\n")},
        {"only another group", QStringLiteral("[Desktop Action x]\nName=a\n")},
        {"a line that is no key", QStringLiteral("[Desktop Entry]\nName=b\nno equals sign\n")},
        {"empty", QString()},
        {"only comments", QStringLiteral("# nothing\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DesktopEntry::parse(c.text, kPath);
            ADD_FAILURE() << "expected FileError 259";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::ReadCorruptFile);
            EXPECT_EQ(error.path(), kPath);
        }
    }
}

TEST(DesktopEntryTest, NameFollowsThePreferredLanguagesThenThePlainNameThenTheId) {
    struct Case {
        const char* name;
        QString lines;
        QStringList languages;
        QString expected;
    };
    const QString zh = QStringLiteral("Name[zh_CN]=查看器\nName[zh]=看图\nName[de]=Betrachter\n");
    const QList<Case> cases{
        {"territory form first", zh + QStringLiteral("Name=Viewer\n"), {QStringLiteral("zh-Hans-CN"), QStringLiteral("zh-CN"), QStringLiteral("zh")}, QStringLiteral("查看器")},
        {"bare language when the territory is missing", zh + QStringLiteral("Name=Viewer\n"), {QStringLiteral("zh-TW")}, QStringLiteral("看图")},
        {"order of the languages", zh + QStringLiteral("Name=Viewer\n"), {QStringLiteral("de-DE"), QStringLiteral("zh-CN")}, QStringLiteral("Betrachter")},
        {"plain name for another language", zh + QStringLiteral("Name=Viewer\n"), {QStringLiteral("fr-FR")}, QStringLiteral("Viewer")},
        {"blank localized name skipped", QStringLiteral("Name[zh_CN]=  \nName=Viewer\n"), {QStringLiteral("zh-CN")}, QStringLiteral("Viewer")},
        {"C locale tries no suffix", zh + QStringLiteral("Name=Viewer\n"), {QStringLiteral("C")}, QStringLiteral("Viewer")},
        {"no name at all", QStringLiteral("Type=Application\n"), {QStringLiteral("zh-CN")}, QStringLiteral("viewer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopEntry entry = DesktopEntry::parse(QStringLiteral("[Desktop Entry]\n") + c.lines, kPath);
        EXPECT_EQ(entry.name(c.languages), c.expected);
    }
    EXPECT_EQ(DesktopEntry::localeKeys({QStringLiteral("zh-Hans-CN"), QStringLiteral("zh-CN"), QStringLiteral("zh")}),
              (QStringList{QStringLiteral("zh_CN"), QStringLiteral("zh")}));
}

TEST(DesktopEntryTest, ShownApplicationsOnly) {
    struct Case {
        const char* name;
        QString lines;
        bool application;
        bool shown;
    };
    const QList<Case> cases{
        {"application", QStringLiteral("Type=Application\n"), true, true},
        {"link entry", QStringLiteral("Type=Link\n"), false, true},
        {"no type", QString(), false, true},
        {"no display", QStringLiteral("Type=Application\nNoDisplay=true\n"), true, false},
        {"hidden", QStringLiteral("Type=Application\nHidden=1\n"), true, false},
        {"hidden false", QStringLiteral("Type=Application\nHidden=false\n"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopEntry entry = DesktopEntry::parse(QStringLiteral("[Desktop Entry]\n") + c.lines, kPath);
        EXPECT_EQ(entry.isApplication(), c.application);
        EXPECT_EQ(entry.isShown(), c.shown);
    }
}

TEST(DesktopEntryTest, FileIdIsThePathBelowTheApplicationsFolder) {
    struct Case {
        const char* name;
        QString path;
        QString id;
    };
    const QList<Case> cases{
        {"top level", QStringLiteral("/usr/share/applications/org.gnome.Maps.desktop"), QStringLiteral("org.gnome.Maps")},
        {"subfolder", QStringLiteral("/usr/share/applications/kde/x.desktop"), QStringLiteral("kde-x")},
        {"nearest applications folder", QStringLiteral("/srv/applications/share/applications/a/b.desktop"), QStringLiteral("a-b")},
        {"no applications folder", QStringLiteral("/tmp/apps/org.example.Viewer.desktop"), QStringLiteral("org.example.Viewer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopEntry::fileId(c.path), c.id);
    }
}

TEST(DesktopEntryTest, ReadRefusesLargeAndUndecodableFiles) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/applications/x.desktop");
    struct Case {
        const char* name;
        QByteArray bytes;
        int code;
    };
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=X\n";
    const QList<Case> cases{
        {"exactly 1 MiB", head + QByteArray(DesktopEntry::kSizeLimit - head.size(), '#'), 0},
        {"one byte more", head + QByteArray(DesktopEntry::kSizeLimit - head.size() + 1, '#'), FileError::ReadTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(path, c.bytes);
        try {
            EXPECT_EQ(DesktopEntry::read(path).id, QStringLiteral("x"));
            EXPECT_EQ(c.code, 0);
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
    }

    // A value that is not UTF-8 loses its key alone; another group first is no fault.
    test::writeFile(path, "[Desktop Action x]\nName=a\n[Desktop Entry]\nType=Application\nName=Viewer\n"
                          "Name[de]=Caf\xe9\nName[zh_CN]=\xe6\x9f\xa5\xe7\x9c\x8b\xe5\x99\xa8\n");
    const DesktopEntry entry = DesktopEntry::read(path);
    EXPECT_EQ(entry.value(QStringLiteral("Name[de]")), std::nullopt);
    EXPECT_EQ(entry.name({QStringLiteral("de-DE")}), QStringLiteral("Viewer"));
    EXPECT_EQ(entry.name({QStringLiteral("zh-CN")}), QStringLiteral("查看器"));
    EXPECT_TRUE(entry.isApplication());
}

TEST(DesktopEntryTest, TheSessionHidesAsItsMenuDoes) {
    QTemporaryDir dir;
    const QString bin = dir.path() + QStringLiteral("/bin");
    test::writeFile(bin + QStringLiteral("/viewer"), "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(bin + QStringLiteral("/viewer"), QFile::ReadOwner | QFile::ExeOwner));
    test::writeFile(bin + QStringLiteral("/plain"), "data\n");
    DesktopEntry::Session gnome;
    gnome.currentDesktops = {QStringLiteral("ubuntu"), QStringLiteral("GNOME")};
    gnome.pathFolders = {bin};
    gnome.systemRoot = dir.path();
    const DesktopEntry::Session none;
    struct Case {
        const char* name;
        QString lines;
        bool inGnome;
        bool withoutDesktop;
    };
    const QList<Case> cases{
        {"nothing to check", QString(), true, true},
        {"TryExec found in PATH", QStringLiteral("TryExec=viewer\n"), true, false},
        {"TryExec missing", QStringLiteral("TryExec=missing\n"), false, false},
        {"TryExec not executable", QStringLiteral("TryExec=plain\n"), false, false},
        {"TryExec absolute below the root", QStringLiteral("TryExec=/bin/viewer\n"), true, false},
        {"only in GNOME", QStringLiteral("OnlyShowIn=GNOME;Unity;\n"), true, false},
        {"only in KDE", QStringLiteral("OnlyShowIn=KDE;\n"), false, false},
        {"not in GNOME", QStringLiteral("NotShowIn=GNOME;\n"), false, true},
        {"the first desktop decides", QStringLiteral("OnlyShowIn=ubuntu;\nNotShowIn=GNOME;\n"), true, false},
        {"hidden stays hidden", QStringLiteral("Hidden=true\nOnlyShowIn=GNOME;\n"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopEntry entry =
            DesktopEntry::parse(QStringLiteral("[Desktop Entry]\nType=Application\n") + c.lines, kPath);
        EXPECT_EQ(entry.isShown(gnome), c.inGnome);
        EXPECT_EQ(entry.isShown(none), c.withoutDesktop);
    }
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("ubuntu:GNOME"));
    environment.insert(QStringLiteral("PATH"), bin + QStringLiteral(":relative"));
    const DesktopEntry::Session read = DesktopEntry::Session::of(environment, dir.path());
    EXPECT_EQ(read.currentDesktops, gnome.currentDesktops);
    EXPECT_EQ(read.pathFolders, gnome.pathFolders);
}

} // namespace
} // namespace veldmark
