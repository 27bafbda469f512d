// Setting a project's dependency folder ("node_modules", ".venv") aside under a hidden name beside itself,
// and giving it its name back: a preview checks that the lock file and manifest that rebuild it are there,
// and every rename is exclusive, made inside the held project folder and proven on the moved folder's
// identity. Thread rules: a value; its operations block on the file system and may run on any thread.
#pragma once

#include "engine/core/Error.h"
#include "engine/shellenv/ManagedEditSystem.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/stat.h>

namespace veldmark {

// The staging's own failures; those of the file system pass through as FileError and SystemError.
class DependencyStagingError : public Error {
public:
    enum class Kind { lock, runtime, changed, invalidDirectory };
    explicit DependencyStagingError(Kind kind);
    // `kind` with a sentence of its own in place of the kind's.
    DependencyStagingError(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class DependencyStaging {
public:
    // The runtime evidence of a preview made while the folder is staged.
    static const QString kAlreadyStaged; // "暂存目录已存在，可撤销"

    // The preview of `folder` ("node_modules" or ".venv") in the project folder `project`. Reads only.
    // Throws canonicalDirectory's errors for `project`; DependencyStagingError lock for any other folder
    // name, a lock file or manifest that is missing, a link or not a regular file, an empty lock file or a
    // "package-lock.json" whose "lockfileVersion" is not a whole number from 1 to 3; DependencyStagingError
    // runtime when the runtime version the project declares cannot be found; the metadata reader's errors and
    // SystemError. When the folder is staged already nothing but the names is checked: the preview can only
    // undo. A manifest without its lock file says so: the lock file is what the folder is rebuilt from.
    DependencyStaging(const QString& project, const QString& folder);

    // ".veldmark-staged-" and `folder` without its leading and trailing dots, in `project`.
    static QString stagedURL(const QString& project, const QString& folder);
    // The identity text of a status record: device and inode in unsigned decimal, ":" between. A rename
    // keeps it.
    static QString identityText(const struct stat& status);

    const QString& project() const { return m_project; } // canonical
    const QString& folder() const { return m_folder; }
    const QString& restoreCommand() const { return m_restoreCommand; }   // "npm ci", "uv sync --locked"
    const QString& runtimeEvidence() const { return m_runtimeEvidence; } // where the runtime is declared
    const QString& source() const { return m_source; }                   // project + folder
    const QString& staged() const { return m_staged; }
    const QString& evidence() const { return m_evidence; } // the lock file
    // The lock file's bytes when the preview was made; absent when the folder was staged already.
    const std::optional<QByteArray>& lockData() const { return m_lockData; }

    // Whether a real folder (not a link) stands at `staged`; false when that cannot be looked at.
    bool isStaged() const;

    // Renames `source` to `staged` while the lock file still holds `lockData`, both read and renamed in one
    // project folder held open. Throws DependencyStagingError changed (the lock file changed, is gone or no
    // longer a regular file, or the preview was made while staged; nothing moves), FileError 259 for a lock
    // file that is no longer UTF-8, and what move() throws.
    void stage(ManagedEditSystem& system = ManagedEditSystem::posix()) const;
    // Renames `staged` back to `source`. Throws what move() throws.
    void undo(ManagedEditSystem& system = ManagedEditSystem::posix()) const;

    // Renames the folder named by `from`'s last component to `to`'s last component inside the project folder,
    // opened from "/" with no link followed on the way and held, never replacing anything. Throws
    // DependencyStagingError invalidDirectory when a folder on the way is a link now, SystemError when the
    // project folder cannot be opened otherwise or the
    // rename fails (EEXIST when `to` is taken), Error when the file system cannot rename without replacing,
    // and DependencyStagingError invalidDirectory when `from` is missing, not a folder (a link included), not
    // of `expectedIdentity` when one is given, or another folder once renamed (which is then renamed back).
    void move(const QString& from, const QString& to, const std::optional<QString>& expectedIdentity,
              ManagedEditSystem& system = ManagedEditSystem::posix()) const;

private:
    QString m_project;
    QString m_folder;
    QString m_restoreCommand;
    QString m_runtimeEvidence;
    QString m_source;
    QString m_staged;
    QString m_evidence;
    std::optional<QByteArray> m_lockData;
};

} // namespace veldmark
