// Dependency staging on real project folders: what the preview accepts and names, and that every rename is
// exclusive, inside the project and of the very folder that was checked.
#include "engine/workspace/DependencyStaging.h"

#include "engine/core/FileSystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace veldmark {
namespace {

using Kind = DependencyStagingError::Kind;

const QByteArray kPackageLock = R"({"name":"app","lockfileVersion":3,"packages":{}})";
const QByteArray kUvLock = "version = 1\nrequires-python = \">=3.11\"\n\n[[package]]\nname = \"app\"\n";

// A system whose exclusive rename can be refused or preceded by a change made in the gap.
class HookedSystem : public ManagedEditSystem {
public:
    std::function<void()> beforeRenameExclusive;
    std::function<void()> beforeOpenDirectory;
    int renameError = 0;

    int openDirectory(int dirFd, const QByteArray& name) override {
        if (beforeOpenDirectory) {
            const std::function<void()> hook = std::exchange(beforeOpenDirectory, nullptr);
            hook();
        }
        return ManagedEditSystem::openDirectory(dirFd, name);
    }

    int renameExclusive(int dirFd, const QByteArray& from, const QByteArray& to) override {
        if (beforeRenameExclusive) {
            const std::function<void()> hook = std::exchange(beforeRenameExclusive, nullptr);
            hook();
        }
        if (renameError) {
            errno = renameError;
            return -1;
        }
        return ManagedEditSystem::renameExclusive(dirFd, from, to);
    }
};

class DependencyStagingTest : public ::testing::Test {
public: // the cases' lambdas arrange through the fixture
    QTemporaryDir dir;
    QString project = QDir(dir.path()).canonicalPath() + QStringLiteral("/app");

    QString at(const QString& name) const { return project + QLatin1Char('/') + name; }
    void write(const QString& name, const QByteArray& bytes) const { test::writeFile(at(name), bytes); }
    void link(const QString& target, const QString& name) const {
        ASSERT_EQ(::symlink(FileSystem::encode(target).constData(), FileSystem::encode(at(name)).constData()),
                  0);
    }
    bool isFolder(const QString& name) const {
        const std::optional<struct stat> status = FileSystem::lstat(at(name));
        return status && S_ISDIR(status->st_mode);
    }
    bool exists(const QString& name) const { return FileSystem::lstat(at(name)).has_value(); }

    // An npm project with a lock file, a manifest declaring node 20 and a filled node_modules.
    void npmProject(const QByteArray& manifest = R"({"name":"app","engines":{"node":">=20"}})") const {
        write(QStringLiteral("package.json"), manifest);
        write(QStringLiteral("package-lock.json"), kPackageLock);
        write(QStringLiteral("node_modules/left-pad/index.js"), "module.exports = 1;\n");
    }
    void uvProject(const QByteArray& lock = kUvLock) const {
        write(QStringLiteral("pyproject.toml"), "[project]\nname = \"app\"\n");
        write(QStringLiteral("uv.lock"), lock);
        write(QStringLiteral(".venv/pyvenv.cfg"), "home = /usr/bin\n");
    }

    static Kind kindOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const DependencyStagingError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "expected DependencyStagingError";
        return Kind::changed;
    }
    static int errnoOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const SystemError& error) {
            return error.errnum();
        }
        ADD_FAILURE() << "expected SystemError";
        return 0;
    }
};

TEST_F(DependencyStagingTest, PreviewNamesTheRestoreCommandRuntimeAndStagedPlace) {
    npmProject();
    // A link above the project folder is resolved; the project in its place would be refused as no folder.
    QTemporaryDir other;
    const QString linked = other.path() + QStringLiteral("/linked");
    ASSERT_EQ(::symlink(FileSystem::encode(dir.path()).constData(), FileSystem::encode(linked).constData()),
              0);
    const DependencyStaging npm(linked + QStringLiteral("/app/"), QStringLiteral("node_modules"));
    EXPECT_EQ(npm.project(), project);
    EXPECT_EQ(npm.restoreCommand(), QStringLiteral("npm ci"));
    EXPECT_EQ(npm.runtimeEvidence(), QStringLiteral("package.json engines.node >=20"));
    EXPECT_EQ(npm.source(), at(QStringLiteral("node_modules")));
    EXPECT_EQ(npm.staged(), at(QStringLiteral(".veldmark-staged-node_modules")));
    EXPECT_EQ(npm.evidence(), at(QStringLiteral("package-lock.json")));
    EXPECT_EQ(npm.lockData(), std::optional(kPackageLock));
    EXPECT_FALSE(npm.isStaged());

    uvProject();
    const DependencyStaging uv(project, QStringLiteral(".venv"));
    EXPECT_EQ(uv.restoreCommand(), QStringLiteral("uv sync --locked"));
    EXPECT_EQ(uv.runtimeEvidence(), QStringLiteral("uv.lock requires-python = \">=3.11\""));
    EXPECT_EQ(uv.staged(), at(QStringLiteral(".veldmark-staged-venv")));
    EXPECT_EQ(uv.evidence(), at(QStringLiteral("uv.lock")));
}

TEST_F(DependencyStagingTest, StagedNameDropsEveryLeadingAndTrailingDot) {
    EXPECT_EQ(DependencyStaging::stagedURL(QStringLiteral("/p"), QStringLiteral(".venv")),
              QStringLiteral("/p/.veldmark-staged-venv"));
    EXPECT_EQ(DependencyStaging::stagedURL(QStringLiteral("/p"), QStringLiteral("...a.b..")),
              QStringLiteral("/p/.veldmark-staged-a.b"));
    EXPECT_EQ(DependencyStaging::stagedURL(QStringLiteral("/p"), QStringLiteral("node_modules")),
              QStringLiteral("/p/.veldmark-staged-node_modules"));
}

TEST_F(DependencyStagingTest, PreviewRefusesWhatCannotRebuildTheFolder) {
    struct Case {
        const char* name;
        const char* folder;
        std::function<void(DependencyStagingTest&)> arrange;
        Kind kind;
    };
    const auto lockWith = [](const char* version) {
        return [version](DependencyStagingTest& t) {
            t.npmProject();
            t.write(QStringLiteral("package-lock.json"),
                    QByteArray(R"({"lockfileVersion":)") + version + "}");
        };
    };
    const QList<Case> cases{
        {"another folder name", "vendor", [](DependencyStagingTest& t) { t.npmProject(); }, Kind::lock},
        {"a name with a slash", "node_modules/..", [](DependencyStagingTest& t) { t.npmProject(); },
         Kind::lock},
        {"no lock file", "node_modules",
         [](DependencyStagingTest& t) {
             t.npmProject();
             QFile::remove(t.at(QStringLiteral("package-lock.json")));
         },
         Kind::lock},
        {"the lock file a link", "node_modules",
         [](DependencyStagingTest& t) {
             t.npmProject();
             QFile::rename(t.at(QStringLiteral("package-lock.json")), t.at(QStringLiteral("real-lock.json")));
             t.link(t.at(QStringLiteral("real-lock.json")), QStringLiteral("package-lock.json"));
         },
         Kind::lock},
        {"the lock file a folder", "node_modules",
         [](DependencyStagingTest& t) {
             t.npmProject();
             QFile::remove(t.at(QStringLiteral("package-lock.json")));
             test::makeFolder(t.at(QStringLiteral("package-lock.json")));
         },
         Kind::lock},
        {"no manifest", "node_modules",
         [](DependencyStagingTest& t) {
             t.npmProject();
             QFile::remove(t.at(QStringLiteral("package.json")));
         },
         Kind::lock},
        {"the manifest a link", ".venv",
         [](DependencyStagingTest& t) {
             t.uvProject();
             QFile::rename(t.at(QStringLiteral("pyproject.toml")), t.at(QStringLiteral("real.toml")));
             t.link(t.at(QStringLiteral("real.toml")), QStringLiteral("pyproject.toml"));
         },
         Kind::lock},
        {"an empty lock file", ".venv", [](DependencyStagingTest& t) { t.uvProject(""); }, Kind::lock},
        {"lockfileVersion 0", "node_modules", lockWith("0"), Kind::lock},
        {"lockfileVersion 4", "node_modules", lockWith("4"), Kind::lock},
        {"lockfileVersion 2.5", "node_modules", lockWith("2.5"), Kind::lock},
        {"lockfileVersion a string", "node_modules", lockWith("\"2\""), Kind::lock},
        {"lockfileVersion true", "node_modules", lockWith("true"), Kind::lock},
        {"no lockfileVersion", "node_modules",
         [](DependencyStagingTest& t) {
             t.npmProject();
             t.write(QStringLiteral("package-lock.json"), R"({"name":"app"})");
         },
         Kind::lock},
        {"uv.lock without a version line", ".venv",
         [](DependencyStagingTest& t) { t.uvProject("requires-python = \">=3.11\"\nname = \"app\"\n"); },
         Kind::runtime},
        {"uv.lock without requires-python", ".venv",
         [](DependencyStagingTest& t) { t.uvProject("version = 1\nname = \"app\"\n"); }, Kind::runtime},
        {"uv.lock with the version only indented", ".venv",
         [](DependencyStagingTest& t) { t.uvProject("  version = 1\nrequires-python = \">=3.11\"\n"); },
         Kind::runtime},
        {"no engines and no .nvmrc", "node_modules",
         [](DependencyStagingTest& t) { t.npmProject(R"({"name":"app"})"); }, Kind::runtime},
        {"a blank .nvmrc", "node_modules",
         [](DependencyStagingTest& t) {
             t.npmProject(R"({"name":"app"})");
             t.write(QStringLiteral(".nvmrc"), " \n\t\r\n");
         },
         Kind::runtime},
        {"a .nvmrc that is a link", "node_modules",
         [](DependencyStagingTest& t) {
             t.npmProject(R"({"name":"app"})");
             t.write(QStringLiteral("nvm-version"), "20\n");
             t.link(t.at(QStringLiteral("nvm-version")), QStringLiteral(".nvmrc"));
         },
         Kind::runtime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(project).removeRecursively();
        c.arrange(*this);
        EXPECT_EQ(kindOf([&] { DependencyStaging(project, QString::fromUtf8(c.folder)); }), c.kind);
    }
}

TEST_F(DependencyStagingTest, RuntimeEvidenceFallsBackFromEnginesToNvmrc) {
    struct Case {
        const char* name;
        QByteArray manifest;
        QByteArray nvmrc;
        QString evidence;
    };
    const QList<Case> cases{
        {"engines.node", R"({"engines":{"node":"18.x","npm":"10"}})", "",
         QStringLiteral("package.json engines.node 18.x")},
        {"an empty engines.node", R"({"engines":{"node":""}})", "v20.11.1\n",
         QStringLiteral(".nvmrc v20.11.1")},
        {"a number among the engines", R"({"engines":{"node":"18","npm":10}})", "lts/iron",
         QStringLiteral(".nvmrc lts/iron")},
        {"engines a list", R"({"engines":["node"]})", "\n  22 \n", QStringLiteral(".nvmrc 22")},
        {"no engines", R"({"name":"app"})", "20", QStringLiteral(".nvmrc 20")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(project).removeRecursively();
        npmProject(c.manifest);
        if (!c.nvmrc.isEmpty())
            write(QStringLiteral(".nvmrc"), c.nvmrc);
        EXPECT_EQ(DependencyStaging(project, QStringLiteral("node_modules")).runtimeEvidence(), c.evidence);
    }
    for (const char* version : {"1", "2", "3", "2.0"}) {
        SCOPED_TRACE(version);
        write(QStringLiteral("package-lock.json"), QByteArray(R"({"lockfileVersion":)") + version + "}");
        EXPECT_NO_THROW(DependencyStaging(project, QStringLiteral("node_modules")));
    }
}

TEST_F(DependencyStagingTest, UvLockLinesEndAtEveryLineBreak) {
    struct Case {
        const char* name;
        QString text;
        QString evidence;
    };
    const QList<Case> cases{
        {"carriage return and line feed", QStringLiteral("version = 1\r\nrequires-python = \">=3.12\"\r\n"),
         QStringLiteral("uv.lock requires-python = \">=3.12\"")},
        {"line and paragraph separators",
         QStringLiteral("version = 1\u2029requires-python = \">=3.10\"\u2028rest"),
         QStringLiteral("uv.lock requires-python = \">=3.10\"")},
        {"next line, vertical tab and form feed",
         QStringLiteral("version = 1\u0085requires-python = \"==3.9\"\vx\fy"),
         QStringLiteral("uv.lock requires-python = \"==3.9\"")},
        {"the first requires-python from the top",
         QStringLiteral(
             "requires-python = \">=3.8\"\n[[package]]\nversion = \"1.0\"\nrequires-python = \">=3.13\"\n"),
         QStringLiteral("uv.lock requires-python = \">=3.8\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(project).removeRecursively();
        uvProject(c.text.toUtf8());
        EXPECT_EQ(DependencyStaging(project, QStringLiteral(".venv")).runtimeEvidence(), c.evidence);
    }
}

TEST_F(DependencyStagingTest, PreviewPassesReaderAndFolderErrorsOn) {
    npmProject();
    write(QStringLiteral("package-lock.json"), "{\"lockfileVersion\":3,\"name\":\"\xff\"}");
    try {
        DependencyStaging(project, QStringLiteral("node_modules"));
        ADD_FAILURE() << "expected FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::ReadCorruptFile);
    }
    write(QStringLiteral("package-lock.json"), "{\"lockfileVersion\":3,");
    EXPECT_THROW(DependencyStaging(project, QStringLiteral("node_modules")), DecodingError);
    EXPECT_THROW(DependencyStaging(at(QStringLiteral("package.json")), QStringLiteral("node_modules")),
                 FileError);
    EXPECT_THROW(DependencyStaging(at(QStringLiteral("missing")), QStringLiteral("node_modules")),
                 SystemError);
}

TEST_F(DependencyStagingTest, StageAndUndoRenameTheFolderAndKeepItsIdentity) {
    npmProject();
    const QString before =
        DependencyStaging::identityText(FileSystem::lstatOrThrow(at(QStringLiteral("node_modules"))));
    const DependencyStaging staging(project, QStringLiteral("node_modules"));
    staging.stage();
    EXPECT_FALSE(exists(QStringLiteral("node_modules")));
    EXPECT_TRUE(staging.isStaged());
    EXPECT_TRUE(QFile::exists(at(QStringLiteral(".veldmark-staged-node_modules/left-pad/index.js"))));
    EXPECT_EQ(DependencyStaging::identityText(FileSystem::lstatOrThrow(staging.staged())), before);

    // Made while staged, the preview only undoes, even with the lock file gone.
    QFile::remove(at(QStringLiteral("package-lock.json")));
    const DependencyStaging staged(project, QStringLiteral("node_modules"));
    EXPECT_EQ(staged.runtimeEvidence(), QStringLiteral("暂存目录已存在，可撤销"));
    EXPECT_EQ(staged.lockData(), std::nullopt);
    EXPECT_EQ(kindOf([&] { staged.stage(); }), Kind::changed);
    staged.undo();
    EXPECT_TRUE(isFolder(QStringLiteral("node_modules")));
    EXPECT_FALSE(staged.isStaged());
    EXPECT_EQ(DependencyStaging::identityText(FileSystem::lstatOrThrow(staging.source())), before);
}

TEST_F(DependencyStagingTest, StageRefusesAChangedLockOrAMissingFolder) {
    struct Case {
        const char* name;
        std::function<void(DependencyStagingTest&)> change;
        Kind kind;
    };
    const QList<Case> cases{
        {"the lock file edited",
         [](DependencyStagingTest& t) {
             t.write(QStringLiteral("package-lock.json"), R"({"lockfileVersion":2})");
         },
         Kind::changed},
        {"the folder replaced by a link",
         [](DependencyStagingTest& t) {
             QDir(t.at(QStringLiteral("node_modules"))).removeRecursively();
             test::makeFolder(t.at(QStringLiteral("elsewhere")));
             t.link(t.at(QStringLiteral("elsewhere")), QStringLiteral("node_modules"));
         },
         Kind::invalidDirectory},
        {"the folder removed",
         [](DependencyStagingTest& t) { QDir(t.at(QStringLiteral("node_modules"))).removeRecursively(); },
         Kind::invalidDirectory},
        {"a file in the folder's place",
         [](DependencyStagingTest& t) {
             QDir(t.at(QStringLiteral("node_modules"))).removeRecursively();
             t.write(QStringLiteral("node_modules"), "x");
         },
         Kind::invalidDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(project).removeRecursively();
        npmProject();
        const DependencyStaging staging(project, QStringLiteral("node_modules"));
        c.change(*this);
        EXPECT_EQ(kindOf([&] { staging.stage(); }), c.kind);
        EXPECT_FALSE(exists(QStringLiteral(".veldmark-staged-node_modules")));
    }
    // Nothing to undo.
    QDir(project).removeRecursively();
    npmProject();
    EXPECT_EQ(kindOf([&] { DependencyStaging(project, QStringLiteral("node_modules")).undo(); }),
              Kind::invalidDirectory);
}

TEST_F(DependencyStagingTest, RenamesNeverReplaceAnExistingName) {
    npmProject();
    const DependencyStaging staging(project, QStringLiteral("node_modules"));
    write(QStringLiteral(".veldmark-staged-node_modules"), "someone's file");
    EXPECT_EQ(errnoOf([&] { staging.stage(); }), EEXIST);
    EXPECT_TRUE(isFolder(QStringLiteral("node_modules")));

    QFile::remove(at(QStringLiteral(".veldmark-staged-node_modules")));
    staging.stage();
    // The restore command made the folder again meanwhile: undo keeps both.
    write(QStringLiteral("node_modules/.package-lock.json"), "{}");
    EXPECT_EQ(errnoOf([&] { staging.undo(); }), EEXIST);
    EXPECT_TRUE(QFile::exists(at(QStringLiteral(".veldmark-staged-node_modules/left-pad/index.js"))));
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("node_modules/.package-lock.json"))));
}

TEST_F(DependencyStagingTest, MoveChecksTheRecordedIdentity) {
    npmProject();
    const DependencyStaging staging(project, QStringLiteral("node_modules"));
    const QString identity = DependencyStaging::identityText(FileSystem::lstatOrThrow(staging.source()));
    staging.stage();
    EXPECT_EQ(kindOf([&] { staging.move(staging.staged(), staging.source(), QStringLiteral("1:2")); }),
              Kind::invalidDirectory);
    EXPECT_TRUE(staging.isStaged());
    staging.move(staging.staged(), staging.source(), identity);
    EXPECT_TRUE(isFolder(QStringLiteral("node_modules")));
}

TEST_F(DependencyStagingTest, AFolderSwappedInBeforeTheRenameIsPutBack) {
    npmProject();
    const DependencyStaging staging(project, QStringLiteral("node_modules"));
    HookedSystem system;
    system.beforeRenameExclusive = [&] {
        ASSERT_TRUE(QDir().rename(at(QStringLiteral("node_modules")), at(QStringLiteral("moved-away"))));
        write(QStringLiteral("node_modules/theirs"), "x");
    };
    EXPECT_EQ(kindOf([&] { staging.stage(system); }), Kind::invalidDirectory);
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("node_modules/theirs"))));
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("moved-away/left-pad/index.js"))));
    EXPECT_FALSE(exists(QStringLiteral(".veldmark-staged-node_modules")));
}

TEST_F(DependencyStagingTest, AParentSwappedForALinkNeverLeadsTheRenamesIntoAnotherProject) {
    const QString base = QDir(dir.path()).canonicalPath();
    project = base + QStringLiteral("/theirs/app");
    npmProject();
    project = base + QStringLiteral("/mine/app");
    npmProject();
    const DependencyStaging staging(project, QStringLiteral("node_modules"));
    const auto swapParent = [&] {
        ASSERT_TRUE(QDir().rename(base + QStringLiteral("/mine"), base + QStringLiteral("/mine-away")));
        ASSERT_EQ(::symlink("theirs", FileSystem::encode(base + QStringLiteral("/mine")).constData()), 0);
    };
    HookedSystem system;
    system.beforeOpenDirectory = swapParent;
    EXPECT_EQ(kindOf([&] { staging.stage(system); }), Kind::invalidDirectory);
    system.beforeOpenDirectory = nullptr;
    EXPECT_EQ(kindOf([&] { staging.undo(system); }), Kind::invalidDirectory);
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/theirs/app/node_modules/left-pad/index.js")));
    EXPECT_FALSE(FileSystem::lstat(base + QStringLiteral("/theirs/app/.veldmark-staged-node_modules")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/mine-away/app/node_modules/left-pad/index.js")));
}

TEST_F(DependencyStagingTest, AFileSystemWithoutExclusiveRenameMovesNothing) {
    npmProject();
    const DependencyStaging staging(project, QStringLiteral("node_modules"));
    HookedSystem system;
    system.renameError = EINVAL;
    EXPECT_THROW_MESSAGE(staging.stage(system), Error, "不支持不替换已有项目的重命名");
    EXPECT_TRUE(isFolder(QStringLiteral("node_modules")));
    EXPECT_FALSE(exists(QStringLiteral(".veldmark-staged-node_modules")));
}

} // namespace
} // namespace veldmark
