// One change to one globally installed package the development inventory found (npm, Homebrew, pipx): for now
// which changes a record offers.
// Thread rules: plain values and pure functions; any thread.
#pragma once

#include "engine/development/InstalledTool.h"

#include <QList>
#include <QString>

namespace veldmark {

class PackageAction {
public:
    // Raw values are the display texts, in this order.
    enum class Operation { update, uninstall };

    static QString rawValue(Operation operation);

    // What `tool` offers, in order: npm update then uninstall; a Homebrew formula or cask and a pipx
    // application uninstall; applications and runtimes nothing. A record without a package name, a prefix
    // or a version offers nothing.
    static QList<Operation> operations(const InstalledTool& tool);
};

} // namespace veldmark
