/*
 * Checks how project locations are found in scanned sources, identified, matched to indexed files
 * and inspected on disk. Discovery and file listing work from a source's snapshot, which the
 * fixture takes once its tree is complete, while inspection goes to the real folders and so
 * notices changes made after the scan. A location holds the id and directory of its source plus a
 * relative path, and its absolute directory serves as its identity.
 */
#include "engine/development/ProjectLocation.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/ProjectFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace veldmark {
namespace {

using test::ProjectTree;

// The paths are relative to each location's own source, with "." for the source folder itself.
QStringList pathsOf(const QList<ProjectLocation>& locations) {
    return test::texts(locations, [](const ProjectLocation& l) { return l.path; });
}

QStringList relativePaths(const QList<FileEntry>& entries) {
    return test::texts(entries, [](const FileEntry& e) { return e.relativePath; });
}

class ProjectLocationTest : public ::testing::Test {
protected:
    // The source folder "src" with projects at several depths and manifests where no project is.
    void SetUp() override {
        // A manifest directly in the source folder makes that folder a project too, with the path
        // ".".
        m_tree.file(QStringLiteral("src/package.json"), "{}");
        m_tree.file(QStringLiteral("src/notes.txt"));
        m_tree.file(QStringLiteral("src/app/readme.txt"));
        m_tree.file(QStringLiteral("src/app/package.json"), "{}");
        // A second manifest beside package.json; the folder still has to count as one project.
        m_tree.file(QStringLiteral("src/app/tsconfig.json"), "{}");
        m_tree.file(QStringLiteral("src/app/lib/index.js"));
        // Manifests below node_modules and vendor belong to dependencies. They are indexed as
        // files but must not turn up as projects.
        m_tree.file(QStringLiteral("src/app/node_modules/left-pad/package.json"), "{}");
        m_tree.file(QStringLiteral("src/app/node_modules/a/node_modules/b/package.json"), "{}");
        m_tree.file(QStringLiteral("src/app/packages/core/package.json"), "{}");
        // Shares the leading text "app" with the project, so matching by prefix without the
        // separating slash would wrongly take this file in.
        m_tree.file(QStringLiteral("src/app-old/readme.txt"));
        m_tree.file(QStringLiteral("src/vendor/tool/composer.json"), "{}");
        // Numbered names out of order: as plain text Proj10 sorts before Proj9, as numbers after
        // it.
        m_tree.file(QStringLiteral("src/Proj10/Cargo.toml"));
        m_tree.file(QStringLiteral("src/Proj9/Cargo.toml"));
        m_tree.file(QStringLiteral("src/dotnet/Legacy App.csproj"));
        m_tree.file(QStringLiteral("src/later/go.mod"));
        // Comes last so that the snapshot covers the files above; files written later by a test
        // are not in it. The folder "later" is passed separately, and its go.mod is expected to
        // give no project.
        m_source = ProjectTree::scannedSource(m_tree.path(QStringLiteral("src")), {QStringLiteral("later")});
    }

    ProjectTree m_tree;
    InventorySource m_source;
};

TEST_F(ProjectLocationTest, DiscoverFindsEveryProjectOnceInFinderOrder) {
    const QList<ProjectLocation> found = ProjectLocation::discover({m_source});
    // The order ignores case and compares digits by value: app, dotnet, Proj9, Proj10. Plain
    // code-point order would put both Proj folders ahead of app, with Proj10 first.
    EXPECT_EQ(pathsOf(found), (QStringList{QStringLiteral("."), QStringLiteral("app"), QStringLiteral("app/packages/core"),
                                           QStringLiteral("dotnet"), QStringLiteral("Proj9"), QStringLiteral("Proj10")}));
    for (const ProjectLocation& location : found) {
        EXPECT_EQ(location.sourceID, m_source.id);
        EXPECT_EQ(location.root, m_source.directory);
    }
    const ProjectLocation& top = found.first();
    // The path "." adds nothing to the directory, and the name is then taken from the source
    // folder.
    EXPECT_EQ(top.directory(), m_tree.path(QStringLiteral("src")));
    EXPECT_EQ(top.name(), QStringLiteral("src"));
    EXPECT_EQ(found.at(2).directory(), m_tree.path(QStringLiteral("src/app/packages/core")));
    EXPECT_EQ(found.at(2).name(), QStringLiteral("core"));
    EXPECT_EQ(found.at(2).id(), m_tree.path(QStringLiteral("src/app/packages/core")));
}

TEST_F(ProjectLocationTest, AProjectBelowTwoNestedSourcesBelongsToTheFirstGiven) {
    // Covers app and app/packages/core, both of which the outer source contains as well, so those
    // two are found twice.
    const InventorySource inner = ProjectTree::scannedSource(m_tree.path(QStringLiteral("src/app")));
    for (const bool innerFirst : {false, true}) {
        SCOPED_TRACE(innerFirst);
        const QList<InventorySource> sources = innerFirst ? QList{inner, m_source} : QList{m_source, inner};
        const QList<ProjectLocation> found = ProjectLocation::discover(sources);
        // Still six in either order, as projects found through both sources are merged by their
        // absolute directory.
        ASSERT_EQ(found.size(), 6);
        const auto core = std::find_if(found.cbegin(), found.cend(), [](const ProjectLocation& l) {
            return l.name() == u"core";
        });
        ASSERT_NE(core, found.cend());
        EXPECT_EQ(core->sourceID, innerFirst ? inner.id : m_source.id);
        // The path is relative to the owning source, so the same folder is packages/core below app
        // and app/packages/core below src.
        EXPECT_EQ(core->path, innerFirst ? QStringLiteral("packages/core") : QStringLiteral("app/packages/core"));
    }
}

TEST_F(ProjectLocationTest, AnUncleanSourcePathStillGivesOneIdentity) {
    InventorySource unclean = m_source;
    unclean.id = QUuid::createUuid();
    // Resolves to src again: "./" stays put, "app/.." goes in and out, and the slashes at the end
    // drop away. The new id above means a match cannot come from the source's id.
    unclean.directory = m_tree.path(QStringLiteral("src/./app/..//"));
    const QList<ProjectLocation> found = ProjectLocation::discover({m_source, unclean});
    EXPECT_EQ(found.size(), 6);
    ProjectLocation location{unclean.id, unclean.directory, QStringLiteral("app")};
    // The identity is built from the cleaned path, so it equals the one reached through the tidy
    // source.
    EXPECT_EQ(location.id(), m_tree.path(QStringLiteral("src/app")));
}

TEST_F(ProjectLocationTest, SourcesWithoutSnapshotsGiveNothingAndCancellingThrows) {
    // Has an id and a directory that exists but no snapshot, so discovery has nothing to search
    // and does not scan the folder itself.
    InventorySource empty;
    empty.id = QUuid::createUuid();
    empty.directory = m_tree.path(QStringLiteral("src"));
    EXPECT_TRUE(ProjectLocation::discover({empty}).isEmpty());
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(ProjectLocation::discover({m_source}, token), Cancelled);
}

TEST_F(ProjectLocationTest, IndexedFilesLieInTheProjectAndNotInItsNamesakeSibling) {
    const ProjectLocation app{m_source.id, m_source.directory, QStringLiteral("app")};
    // Dependency files and those of the nested core project are included, although discovery
    // passes over the former and lists the latter separately. The readme in app-old is not.
    EXPECT_EQ(relativePaths(app.indexedFiles({m_source})),
              (QStringList{QStringLiteral("app/lib/index.js"), QStringLiteral("app/node_modules/a/node_modules/b/package.json"),
                           QStringLiteral("app/node_modules/left-pad/package.json"), QStringLiteral("app/package.json"),
                           QStringLiteral("app/packages/core/package.json"), QStringLiteral("app/readme.txt"),
                           QStringLiteral("app/tsconfig.json")}));
    const ProjectLocation top{m_source.id, m_source.directory, QStringLiteral(".")};
    // For "." no prefix applies, and the whole index of the source belongs to the project.
    EXPECT_EQ(top.indexedFiles({m_source}).size(), m_source.snapshot->entries().size());
    // Has the right directory but an unknown id. Sources are matched by id, so nothing is
    // returned.
    const ProjectLocation stranger{QUuid::createUuid(), m_source.directory, QStringLiteral("app")};
    EXPECT_TRUE(stranger.indexedFiles({m_source}).isEmpty());
}

TEST_F(ProjectLocationTest, InspectReachesTheProjectOnlyThroughPlainFolders) {
    const ProjectLocation core{m_source.id, m_source.directory, QStringLiteral("app/packages/core")};
    const DevelopmentProject project = core.inspect(false);
    EXPECT_EQ(project.directory, m_tree.path(QStringLiteral("src/app/packages/core")));
    ASSERT_EQ(project.languages.size(), 1);

    // The folder on the way is swapped for a link to a copy elsewhere.
    m_tree.file(QStringLiteral("copy/core/package.json"), "{}");
    // The real folder has to go before a link can take its name. The copy holds a valid
    // core/package.json, so the path would still lead to a project if links were followed.
    ASSERT_TRUE(QDir(m_tree.path(QStringLiteral("src/app/packages"))).removeRecursively());
    m_tree.link(m_tree.path(QStringLiteral("copy")), QStringLiteral("src/app/packages"));
    try {
        core.inspect(false);
        ADD_FAILURE() << "inspected through a link";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::ReadNoPermission);
        // The error names the project folder that was asked for, not the link further up or its
        // target.
        EXPECT_EQ(error.path(), m_tree.path(QStringLiteral("src/app/packages/core")));
    }

    // The project folder itself a link: the folder check refuses it first.
    const ProjectLocation nine{m_source.id, m_source.directory, QStringLiteral("Proj9")};
    ASSERT_TRUE(QDir(m_tree.path(QStringLiteral("src/Proj9"))).removeRecursively());
    m_tree.link(m_tree.path(QStringLiteral("copy/core")), QStringLiteral("src/Proj9"));
    try {
        nine.inspect(false);
        ADD_FAILURE() << "inspected a link";
    } catch (const FileError& error) {
        // A link in place of the project folder itself gives another code than a link on the way
        // to it, so the two refusals can be told apart.
        EXPECT_EQ(error.code(), FileError::ReadUnsupportedScheme);
    }

    // Here the source folder does not exist at all, which surfaces as a SystemError from the
    // system call and not as one of the refusals above.
    const ProjectLocation gone{m_source.id, m_tree.path(QStringLiteral("nowhere")), QStringLiteral(".")};
    EXPECT_THROW(gone.inspect(false), SystemError);
}

} // namespace
} // namespace veldmark
