#include "engine/development/DesktopEntry.h"

#include "engine/core/Error.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace veldmark {
namespace {

const QString kPath = QStringLiteral("/usr/share/applications/viewer.desktop");

TEST(DesktopEntryTest, ReadsTheFirstGroupWithEscapesAndFirstKeysWinning) {
    const DesktopEntry entry = DesktopEntry::parse(
        QStringLiteral("# generated\n\n[Desktop Entry]\r\n"
                       "Type=Application\r\n"
                       "Name = Viewer  \n"
                       "Comment=Tab\\there\\sand\\\\slash\\nline\\;kept\n"
                       "Name=Second\n"
                       "no equals sign\n"
                       "[Desktop Action new]\n"
                       "Exec=/usr/bin/other\n"),
        kPath);
    EXPECT_EQ(entry.path, kPath);
    EXPECT_EQ(entry.id, QStringLiteral("viewer"));
    EXPECT_EQ(entry.value(QStringLiteral("Name")), QStringLiteral("Viewer"));
    EXPECT_EQ(entry.value(QStringLiteral("Comment")), QStringLiteral("Tab\there and\\slash\nline\\;kept"));
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), std::nullopt);
    EXPECT_TRUE(entry.isApplication());
    EXPECT_TRUE(entry.isShown());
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
        {"another group first", QStringLiteral("[Desktop Action x]\nName=a\n[Desktop Entry]\nName=b\n")},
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
        {"Latin-1", "[Desktop Entry]\nName=Caf\xe9\n", FileError::ReadCorruptFile},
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
}

} // namespace
} // namespace veldmark
