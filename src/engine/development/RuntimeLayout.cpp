/*
 * Finds installed runtime versions by walking the folder trees of six version managers. discover()
 * settles each manager's root from the environment or a default, then collect() lists the version
 * folders below it and keeps those with a command folder. The order of the collect() calls is the
 * order of the result.
 */
#include "engine/development/RuntimeLayout.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <cerrno>
#include <sys/stat.h>

namespace veldmark {
namespace {

// The sub-folders of `folder` that are real folders (links left out), hidden ones left out, in path order.
// A missing folder has none; any other failure of listing it is thrown.
QStringList subfolders(const QString& folder) {
    QStringList names;
    try {
        names = FileSystem::folderNames(folder);
    } catch (const SystemError& error) {
        // ENOENT alone means the manager is not installed; a file in the folder's place, for
        // example, fails with ENOTDIR and is thrown.
        if (error.errnum() == ENOENT) {
            return {};
        }
        throw;
    }
    QStringList paths;
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const std::optional<struct stat> st = FileSystem::lstat(path);
        // errno still belongs to the lstat above, so no other call may come between it and these
        // tests.
        if (!st) {
            if (errno == ENOENT) {
                continue; // removed while listed
            }
            throwErrno(errno, path);
        }
        if (S_ISDIR(st->st_mode)) {
            paths.append(path); // byte order of the names is code-point order of the paths
        }
    }
    return paths;
}

// Unlike subfolders(), this reads every lstat failure, such as a denied one, as "no folder". A
// last component that is a link also gives false.
bool isFolder(const QString& path) {
    const std::optional<struct stat> st = FileSystem::lstat(path);
    return st && S_ISDIR(st->st_mode);
}

QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// With `versions` "/h/.nvm/versions/node" and `subpath` "bin", a folder "v20.1.0" yields bin
// "/h/.nvm/versions/node/v20.1.0/bin" and version "v20.1.0".
void collect(const QString& versions, const QString& origin, const QString& subpath,
             const CancellationToken& token, QList<RuntimeLayout>& layouts) {
    for (const QString& version : subfolders(versions)) {
        token.throwIfCancelled();
        const QString bin = version + QLatin1Char('/') + subpath;
        if (isFolder(bin)) {
            layouts.append(RuntimeLayout{bin, origin, lastComponent(version), version});
        }
    }
}

} // namespace

QList<RuntimeLayout> RuntimeLayout::discover(const QString& home, const QProcessEnvironment& environment,
                                             const CancellationToken& token) {
    const auto root = [&](const char* variable, const QString& fallback) {
        const QString value = environment.value(QLatin1String(variable));
        // An unset variable reads as an empty string, so it takes the fallback just as a relative
        // value like "tools/nvm" does.
        return value.startsWith(QLatin1Char('/')) ? value : fallback;
    };
    // Settled first because the fallbacks of fnm, uv and mise build on it: XDG_DATA_HOME=/data
    // moves them to /data/fnm, /data/uv/python and /data/mise.
    const QString dataHome = root("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    const QString nvm = root("NVM_DIR", home + QStringLiteral("/.nvm"));
    const QString fnm = root("FNM_DIR", dataHome + QStringLiteral("/fnm"));
    const QString pyenv = root("PYENV_ROOT", home + QStringLiteral("/.pyenv"));
    const QString uv = root("UV_PYTHON_INSTALL_DIR", dataHome + QStringLiteral("/uv/python"));
    const QString asdf = root("ASDF_DATA_DIR", home + QStringLiteral("/.asdf"));
    const QString mise = root("MISE_DATA_DIR", dataHome + QStringLiteral("/mise"));
    const QString bin = QStringLiteral("bin");

    QList<RuntimeLayout> layouts;
    collect(nvm + QStringLiteral("/versions/node"), QStringLiteral("nvm"), bin, token, layouts);
    collect(fnm + QStringLiteral("/node-versions"), QStringLiteral("fnm"), QStringLiteral("installation/bin"), token,
            layouts);
    collect(pyenv + QStringLiteral("/versions"), QStringLiteral("pyenv"), bin, token, layouts);
    collect(uv, QStringLiteral("uv"), bin, token, layouts);
    // These two keep one more level, installs/<plugin>/<version>/bin, so collect() runs once for
    // each plugin folder.
    for (const auto& [installs, origin] : {std::pair{asdf, QStringLiteral("asdf")}, std::pair{mise, QStringLiteral("mise")}}) {
        for (const QString& plugin : subfolders(installs + QStringLiteral("/installs"))) {
            collect(plugin, origin, bin, token, layouts);
        }
    }
    return layouts;
}

} // namespace veldmark
