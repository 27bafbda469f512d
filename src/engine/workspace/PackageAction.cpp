#include "engine/workspace/PackageAction.h"

namespace veldmark {

QString PackageAction::rawValue(Operation operation) {
    switch (operation) {
    case Operation::update:
        return QStringLiteral("更新");
    case Operation::uninstall:
        return QStringLiteral("卸载");
    }
    return {};
}

QList<PackageAction::Operation> PackageAction::operations(const InstalledTool& tool) {
    if (!tool.packageName || !tool.packagePrefix || !tool.version) {
        return {};
    }
    switch (tool.kind) {
    case InstalledTool::Kind::npm:
        return {Operation::update, Operation::uninstall};
    case InstalledTool::Kind::homebrew:
    case InstalledTool::Kind::pipx:
        return {Operation::uninstall};
    case InstalledTool::Kind::application:
    case InstalledTool::Kind::runtime:
        break;
    }
    return {};
}

} // namespace veldmark
