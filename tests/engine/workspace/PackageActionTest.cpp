// Which changes a package record offers.
#include "engine/workspace/PackageAction.h"

#include <gtest/gtest.h>

namespace veldmark {
namespace {

using Kind = InstalledTool::Kind;
using Operation = PackageAction::Operation;

InstalledTool package(Kind kind) {
    InstalledTool tool;
    tool.name = QStringLiteral("typescript");
    tool.kind = kind;
    tool.location = QStringLiteral("/usr/local/lib/node_modules/typescript");
    tool.version = QStringLiteral("5.4.2");
    tool.packageName = QStringLiteral("typescript");
    tool.packagePrefix = QStringLiteral("/usr/local");
    return tool;
}

TEST(PackageAction, OperationsFollowTheKindAndNeedNameVersionAndPrefix) {
    struct Case {
        const char* name;
        InstalledTool tool;
        QList<Operation> expected;
    };
    InstalledTool noVersion = package(Kind::npm);
    noVersion.version.reset();
    InstalledTool noName = package(Kind::homebrew);
    noName.packageName.reset();
    InstalledTool noPrefix = package(Kind::pipx);
    noPrefix.packagePrefix.reset();
    const Case cases[] = {
        {"npm", package(Kind::npm), {Operation::update, Operation::uninstall}},
        {"a Homebrew formula or cask", package(Kind::homebrew), {Operation::uninstall}},
        {"pipx", package(Kind::pipx), {Operation::uninstall}},
        {"an application", package(Kind::application), {}},
        {"a runtime", package(Kind::runtime), {}},
        {"npm without a version", noVersion, {}},
        {"Homebrew without a package name", noName, {}},
        {"pipx without a prefix", noPrefix, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PackageAction::operations(c.tool), c.expected);
    }
    EXPECT_EQ(PackageAction::rawValue(Operation::update), QStringLiteral("更新"));
    EXPECT_EQ(PackageAction::rawValue(Operation::uninstall), QStringLiteral("卸载"));
}

} // namespace
} // namespace veldmark
