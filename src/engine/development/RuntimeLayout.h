// One runtime version a version manager (nvm, fnm, pyenv, uv, asdf, mise) installed, found from its folders.
// Thread rules: plain value; discover() blocks on the file system and may run on any thread.
#pragma once

#include "engine/core/CancellationToken.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>

namespace veldmark {

struct RuntimeLayout {
    QString bin;      // the version's command folder: the version folder + the manager's command subpath
    QString origin;   // "nvm", "fnm", "pyenv", "uv", "asdf" or "mise"
    QString version;  // the version folder's name
    QString evidence; // the version folder

    friend bool operator==(const RuntimeLayout&, const RuntimeLayout&) = default;

    // Every layout below `home` and the managers' roots named in `environment` (a value counts only when it
    // begins with "/"), grouped by manager in the order above, each manager's versions by path. A version
    // folder that is a link, or lacks the command folder, is skipped; a missing manager folder yields nothing.
    // Throws SystemError when a manager's folder exists but cannot be listed (not a folder, no permission),
    // and Cancelled (checked before each version folder).
    static QList<RuntimeLayout> discover(const QString& home, const QProcessEnvironment& environment,
                                         const CancellationToken& token = CancellationToken::none());
};

} // namespace veldmark
