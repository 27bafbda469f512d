/*
 * Runs runtime discovery against a fixture home folder and checks which versions it reports, in
 * what order and from which roots. Each test builds a FixtureMachine, lays out version folders
 * under it, and only then calls RuntimeLayout::discover with that home and the machine's
 * environment, since discovery sees just what is on disk and in the environment at that moment.
 * The tests compare the returned list, or the exception where a folder cannot be listed or the
 * token is cancelled.
 */
#include "engine/development/RuntimeLayout.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "support/FixtureMachine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace veldmark {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RuntimeLayout and outside the unnamed one below. The evidence is not printed: two layouts that
// differ only there look the same in a failure message.
void PrintTo(const RuntimeLayout& layout, std::ostream* os) {
    *os << layout.origin.toStdString() << ' ' << layout.version.toStdString() << " bin=" << layout.bin.toStdString();
}

namespace {

using test::FixtureMachine;

// Leaves out the paths but keeps the order, so one list comparison checks both which versions were
// found and how they are sorted.
QStringList summary(const QList<RuntimeLayout>& layouts) {
    QStringList lines;
    for (const RuntimeLayout& layout : layouts) {
        lines.append(layout.origin + QLatin1Char(' ') + layout.version);
    }
    return lines;
}

TEST(RuntimeLayoutTest, NoManagerInstalledGivesNothing) {
    FixtureMachine machine;
    EXPECT_TRUE(RuntimeLayout::discover(machine.home(), machine.environment).isEmpty());
}

// The result is grouped by manager, and within a manager it is sorted by path as text, not by
// version number: 3.10.0 and 3.12.1 come before 3.9.0 because '1' sorts before '9'.
TEST(RuntimeLayoutTest, SixManagersInOrderEachByPath) {
    FixtureMachine machine;
    const QString home = machine.home();
    // The newer version is created first, so a result in creation order would fail the comparison
    // below.
    machine.runtimeVersion(machine.home(QStringLiteral(".nvm/versions/node")), QStringLiteral("v20.11.0"));
    machine.runtimeVersion(machine.home(QStringLiteral(".nvm/versions/node")), QStringLiteral("v18.19.0"));
    // An alias linked to another version is not a version of its own.
    machine.link(machine.home(QStringLiteral(".nvm/versions/node/v20.11.0")), machine.home(QStringLiteral(".nvm/versions/node/lts")));
    // For fnm the commands lie in installation/bin. The v21.0.0 folder below has a plain bin only,
    // which does not count for this manager.
    machine.runtimeVersion(machine.home(QStringLiteral(".local/share/fnm/node-versions")), QStringLiteral("v22.0.0"), {},
                           QStringLiteral("installation/bin"));
    // Without its command folder a version is skipped.
    machine.folder(machine.home(QStringLiteral(".local/share/fnm/node-versions/v21.0.0/bin")));
    for (const char* version : {"3.9.0", "3.12.1", "3.10.0"}) {
        machine.runtimeVersion(machine.home(QStringLiteral(".pyenv/versions")), QLatin1String(version));
    }
    // No bin inside, so 3.8.0 must be missing from the expected list.
    machine.folder(machine.home(QStringLiteral(".pyenv/versions/3.8.0")));
    machine.runtimeVersion(machine.home(QStringLiteral(".local/share/uv/python")), QStringLiteral("cpython-3.12.1-linux-x86_64-gnu"));
    // A plain file between the version folders must neither be listed nor end the discovery.
    machine.file(machine.home(QStringLiteral(".local/share/uv/python/.lock")));
    // For asdf and mise the versions lie one level deeper, below a folder for each tool. That is
    // why mise lists go's 1.22.0 ahead of python's 3.11.9, although python is installed first
    // here.
    const QString asdfNode = machine.runtimeVersion(machine.home(QStringLiteral(".asdf/installs/nodejs")), QStringLiteral("20.1.0"));
    machine.runtimeVersion(machine.home(QStringLiteral(".local/share/mise/installs/python")), QStringLiteral("3.11.9"));
    machine.runtimeVersion(machine.home(QStringLiteral(".local/share/mise/installs/go")), QStringLiteral("1.22.0"));

    const QList<RuntimeLayout> layouts = RuntimeLayout::discover(home, machine.environment);
    EXPECT_EQ(summary(layouts), (QStringList{
                                    QStringLiteral("nvm v18.19.0"), QStringLiteral("nvm v20.11.0"),
                                    QStringLiteral("fnm v22.0.0"),
                                    QStringLiteral("pyenv 3.10.0"), QStringLiteral("pyenv 3.12.1"), QStringLiteral("pyenv 3.9.0"),
                                    QStringLiteral("uv cpython-3.12.1-linux-x86_64-gnu"),
                                    QStringLiteral("asdf 20.1.0"),
                                    QStringLiteral("mise 1.22.0"), QStringLiteral("mise 3.11.9"),
                                }));
    // Stops the test before the indexed access below if the count is off. Index 2 follows the two
    // nvm entries, and index 7 follows 2 nvm, 1 fnm, 3 pyenv and 1 uv.
    ASSERT_EQ(layouts.size(), 10);
    EXPECT_EQ(layouts.at(2).bin, machine.home(QStringLiteral(".local/share/fnm/node-versions/v22.0.0/installation/bin")));
    // Compares all four fields, which shows that evidence is the version's own folder and bin the
    // command folder inside it.
    EXPECT_EQ(layouts.at(7), (RuntimeLayout{asdfNode + QStringLiteral("/bin"), QStringLiteral("asdf"), QStringLiteral("20.1.0"), asdfNode}));
}

// Each case installs a single version where the given variables should lead. A relative or empty
// value is ignored in favour of the home folder, and XDG_DATA_HOME moves fnm and uv but not pyenv
// or asdf.
TEST(RuntimeLayoutTest, RootsFromTheEnvironmentWhenAbsolute) {
    struct Case {
        const char* name;
        QList<std::pair<QString, QString>> variables; // variable, value (a "~" stands for the fixture root)
        QString versions;                             // where the one installed version lies, "~" likewise
        QString origin;
    };
    const QList<Case> cases{
        {"relative NVM_DIR falls back to home", {{QStringLiteral("NVM_DIR"), QStringLiteral("relative/nvm")}},
         QStringLiteral("~/home/.nvm/versions/node"), QStringLiteral("nvm")},
        {"absolute NVM_DIR", {{QStringLiteral("NVM_DIR"), QStringLiteral("~/elsewhere/nvm")}},
         QStringLiteral("~/elsewhere/nvm/versions/node"), QStringLiteral("nvm")},
        {"data home moves fnm", {{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("~/data")}},
         QStringLiteral("~/data/fnm/node-versions"), QStringLiteral("fnm")},
        {"data home moves uv", {{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("~/data")}},
         QStringLiteral("~/data/uv/python"), QStringLiteral("uv")},
        {"data home leaves pyenv at home", {{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("~/data")}},
         QStringLiteral("~/home/.pyenv/versions"), QStringLiteral("pyenv")},
        {"empty PYENV_ROOT", {{QStringLiteral("PYENV_ROOT"), QString()}}, QStringLiteral("~/home/.pyenv/versions"),
         QStringLiteral("pyenv")},
        {"absolute UV_PYTHON_INSTALL_DIR", {{QStringLiteral("UV_PYTHON_INSTALL_DIR"), QStringLiteral("~/uv")}},
         QStringLiteral("~/uv"), QStringLiteral("uv")},
        {"absolute ASDF_DATA_DIR", {{QStringLiteral("ASDF_DATA_DIR"), QStringLiteral("~/asdf")}},
         QStringLiteral("~/asdf/installs/ruby"), QStringLiteral("asdf")},
        {"absolute MISE_DATA_DIR", {{QStringLiteral("MISE_DATA_DIR"), QStringLiteral("~/mise")}},
         QStringLiteral("~/mise/installs/ruby"), QStringLiteral("mise")},
        {"data home leaves asdf at home", {{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("~/data")}},
         QStringLiteral("~/home/.asdf/installs/ruby"), QStringLiteral("asdf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so that versions and variables of earlier cases cannot add
        // to the single result expected.
        FixtureMachine machine;
        // The parent of home serves as root so that cases can place versions outside home, as
        // "~/elsewhere/nvm" does.
        const QString root = FileSystem::parentPath(machine.home());
        // Takes its text by value because replace changes it in place. A value without "~", such
        // as "relative/nvm", passes through unchanged and stays relative.
        const auto place = [&](QString text) { return text.replace(QLatin1Char('~'), root); };
        for (const auto& [variable, value] : c.variables) {
            machine.environment.insert(variable, place(value));
        }
        const QString version = machine.runtimeVersion(place(c.versions), QStringLiteral("1.0.0"),
                                                       {}, c.origin == QStringLiteral("fnm") ? QStringLiteral("installation/bin") : QStringLiteral("bin"));
        const QList<RuntimeLayout> layouts = RuntimeLayout::discover(machine.home(), machine.environment);
        // Must be an assertion that stops, since first() needs a non-empty list. A failure here
        // also ends the remaining cases.
        ASSERT_EQ(layouts.size(), 1);
        EXPECT_EQ(layouts.first().origin, c.origin);
        // The origin is the same for the default and the configured root, so only this path proves
        // which of them was searched.
        EXPECT_EQ(layouts.first().evidence, version);
    }
}

// The nvm version is valid and its manager comes before pyenv, yet the error ends the whole call
// instead of giving a partial list.
TEST(RuntimeLayoutTest, AFolderThatCannotBeListedEndsDiscovery) {
    FixtureMachine machine;
    machine.runtimeVersion(machine.home(QStringLiteral(".nvm/versions/node")), QStringLiteral("v20.0.0"));
    // A file where the versions folder belongs cannot be listed (as root, a folder without rights still can).
    machine.file(machine.home(QStringLiteral(".pyenv/versions")), "not a folder");
    try {
        RuntimeLayout::discover(machine.home(), machine.environment);
        ADD_FAILURE() << "expected a SystemError";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.errnum(), ENOTDIR);
        EXPECT_EQ(error.path(), machine.home(QStringLiteral(".pyenv/versions")));
    }

    // The unlistable pyenv entry is still in place, so Cancelled shows that the token is heeded
    // before discovery gets that far; otherwise a SystemError would arrive.
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(RuntimeLayout::discover(machine.home(), machine.environment, token), Cancelled);
}

} // namespace
} // namespace veldmark
