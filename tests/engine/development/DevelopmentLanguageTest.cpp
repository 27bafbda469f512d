/*
 * Checks the language catalogue and the file-name patterns through which a project's languages are
 * recognised. The first two tests run the matching alone: one uses the built-in manifest patterns
 * through matchesManifest, the other passes its own patterns to matches. The last test pins the
 * order, size and gaps of the list returned by supported(), together with the set of folder roots.
 * No test touches the disk, so a name need not belong to an existing file.
 */
#include "engine/development/DevelopmentLanguage.h"

#include "support/TestSupport.h"

#include <QSet>
#include <gtest/gtest.h>

namespace veldmark {
namespace {

TEST(DevelopmentLanguageTest, ManifestPatterns) {
    struct Case {
        const char* name;
        QString fileName;
        bool expected;
    };
    // The two cases with U+0301 show that a suffix is compared by whole characters. In lib.opam
    // followed by the mark, the last letter is m with an accent, so the name does not end in
    // .opam. In the decomposed café.csproj the mark sits before the suffix and changes nothing.
    const Case cases[] = {
        {"exact names", QStringLiteral("package.json"), true},
        {"swift", QStringLiteral("Package.swift"), true},
        {"go", QStringLiteral("go.mod"), true},
        {"rust", QStringLiteral("Cargo.toml"), true},
        {"dart", QStringLiteral("pubspec.yaml"), true},
        {"upper-case R", QStringLiteral("DESCRIPTION"), true},
        {"perl", QStringLiteral("Makefile.PL"), true},
        {"csproj suffix", QStringLiteral("App.csproj"), true},
        {"sln suffix", QStringLiteral("Demo.sln"), true},
        {"gemspec suffix", QStringLiteral("mygem.gemspec"), true},
        {"rockspec suffix", QStringLiteral("tool.rockspec"), true},
        {"opam suffix", QStringLiteral("lib.opam"), true},
        {"Rproj suffix", QStringLiteral("study.Rproj"), true},
        {"suffix alone", QStringLiteral(".csproj"), true},
        {"case matters", QStringLiteral("PACKAGE.JSON"), false},
        {"case matters, capital P", QStringLiteral("Package.json"), false},
        {"lock file, not manifest", QStringLiteral("Manifest.toml"), false},
        {"cargo lock", QStringLiteral("Cargo.lock"), false},
        {"yarn lock", QStringLiteral("yarn.lock"), false},
        {"opam lock needs the lock pattern", QStringLiteral("lib.opam.locked"), false},
        {"empty name", QString(), false},
        {"a path is not a name", QStringLiteral("src/package.json"), false},
        {"combining mark joins the suffix letter", QStringLiteral("lib.opam\u0301"), false},
        {"decomposed name with a suffix", QStringLiteral("cafe\u0301.csproj"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DevelopmentLanguage::matchesManifest(c.fileName), c.expected);
    }
}

TEST(DevelopmentLanguageTest, PatternTest) {
    EXPECT_TRUE(DevelopmentLanguage::matches(QStringLiteral("lib.opam.locked"), {QStringLiteral("*.opam.locked")}));
    EXPECT_TRUE(DevelopmentLanguage::matches(QStringLiteral(".csproj"), {QStringLiteral("*.csproj")}));
    EXPECT_TRUE(DevelopmentLanguage::matches(QStringLiteral("anything"), {QStringLiteral("*")}));
    // A star is a wildcard at the start of a pattern, where it may also stand for no text, as with
    // .csproj above. Elsewhere it is an ordinary character, so a*.txt matches just the file with a
    // star in its name.
    EXPECT_FALSE(DevelopmentLanguage::matches(QStringLiteral("a.txt"), {QStringLiteral("a*.txt")}));
    EXPECT_TRUE(DevelopmentLanguage::matches(QStringLiteral("a*.txt"), {QStringLiteral("a*.txt")}));
    // A decomposed é equals the composed one.
    EXPECT_TRUE(DevelopmentLanguage::matches(QStringLiteral("cafe\u0301"), {QStringLiteral("caf\u00e9")}));
    EXPECT_FALSE(DevelopmentLanguage::matches(QStringLiteral("x"), {}));
}

TEST(DevelopmentLanguageTest, CatalogueShape) {
    const QList<DevelopmentLanguage>& languages = DevelopmentLanguage::supported();
    // An assertion, not an expectation, because the fixed indexes below, up to 21, would run past
    // the end of a shorter list.
    ASSERT_EQ(languages.size(), 22);
    EXPECT_EQ(languages.first().name, QStringLiteral("JavaScript / TypeScript"));
    EXPECT_EQ(languages.last().name, QStringLiteral("Zig"));
    EXPECT_EQ(languages.at(4).name, QStringLiteral("Objective-C"));
    EXPECT_TRUE(languages.at(4).commands.isEmpty());
    // These rows count from 1, hence the subtraction: row 8 is index 7. The indexes passed to at()
    // elsewhere in this test count from 0.
    for (int row : {8, 9, 17, 18}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(languages.at(row - 1).dependencyFolders.isEmpty());
    }
    EXPECT_TRUE(languages.at(9).locks.isEmpty());
    EXPECT_TRUE(languages.at(21).locks.isEmpty());
    QSet<QString> names;
    for (const DevelopmentLanguage& language : languages) {
        SCOPED_TRACE(language.name.toStdString());
        EXPECT_FALSE(language.manifests.isEmpty());
        // A set drops duplicates, so 22 entries after the loop prove that no two languages share
        // an id.
        names.insert(language.id());
    }
    EXPECT_EQ(names.size(), 22);
    EXPECT_EQ(languages.at(11).dependencyFolders, QStringList{QStringLiteral("vendor/bundle")});
    EXPECT_EQ(languages.at(15).commands, (QStringList{QStringLiteral("R"), QStringLiteral("Rscript")}));

    const QSet<QString>& roots = DevelopmentLanguage::dependencyFolderRoots();
    EXPECT_TRUE(roots.contains(QStringLiteral("vendor")));
    EXPECT_TRUE(roots.contains(QStringLiteral("renv")));
    // The roots are single folder names. A nested dependency folder such as vendor/bundle must not
    // appear here with its full path.
    EXPECT_FALSE(roots.contains(QStringLiteral("vendor/bundle")));
    EXPECT_EQ(roots.size(), 17);
}

} // namespace
} // namespace veldmark
