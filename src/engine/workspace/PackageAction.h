// One change to one globally installed package the development inventory found (npm, Homebrew, pipx): which
// changes a record offers, the prepared change (program, argument vector, exact environment and a signature of
// the install record, all fixed when it is prepared) and its one run, with no shell in between.
// Thread rules: an immutable value. Preparing reads the install record (main thread is fine); run() blocks its
// thread until the manager exits, so it belongs on a background task.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Error.h"
#include "engine/development/InstalledTool.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace veldmark {

class PackageAction {
public:
    // Raw values are the display texts, in this order.
    enum class Operation { update, uninstall };

    enum class Failure {
        source,      // the record, the name or the manager cannot be trusted
        version,     // an update's target is not an explicit version
        brewVersion, // Homebrew updates follow the formula
        pipxVersion, // pipx pins versions through its own channel
        changed,     // the install record moved since preparation
        timedOut,    // the manager ran past the time limit and was ended
        outputLimit, // the manager wrote more than it may and was ended
    };
    class Error : public veldmark::Error {
    public:
        explicit Error(Failure failure);
        Failure failure() const { return m_failure; }

    private:
        Failure m_failure;
    };

    // PATH before a manager's own folders are put in front: the system's, Homebrew's Linux prefix, /usr/local.
    static inline const QString kBasePath = QStringLiteral("/usr/bin:/bin:/home/linuxbrew/.linuxbrew/bin:/usr/local/bin");
    // A window-modal sheet waits for the manager, so a manager that never exits must not hold it for good.
    static constexpr std::chrono::milliseconds kTimeLimit = std::chrono::minutes(20);
    // Output is read and dropped; a manager that writes more than this is taken to be stuck.
    static constexpr qint64 kOutputLimit = 16 * 1024 * 1024;

    static QString rawValue(Operation operation);

    // What `tool` offers, in order: npm update then uninstall; a Homebrew formula or cask and a pipx
    // application uninstall; applications and runtimes nothing. A record without a package name, a prefix
    // or a version offers nothing.
    static QList<Operation> operations(const InstalledTool& tool);

    // Where pipx may be, in the order it is looked for: Homebrew's, /usr/local's, Debian's, the user's own.
    static QStringList pipxCandidates(const QString& home);
    // The first of `candidates` that is an executable regular file (links followed), as written.
    static std::optional<QString> firstExecutable(const QStringList& candidates);

    // Prepares the change. `targetVersion` is the text the user typed (trimmed here; not read for an
    // uninstall); `pipxProgram` is needed only for pipx records; `home` becomes the manager's HOME.
    // Throws Error (source, version, brewVersion, pipxVersion) and the errors of reading the install record.
    PackageAction(const InstalledTool& tool, Operation operation, const QString& targetVersion,
                  const std::optional<QString>& pipxProgram, const QString& home);

    Operation operation() const { return m_operation; }
    // The executable as built: "bin/npm" or "bin/brew" below the prefix, or the pipx program; links kept,
    // since Homebrew finds its prefix from the path it was started by.
    const QString& program() const { return m_program; }
    const QStringList& arguments() const { return m_arguments; }
    const QString& evidence() const { return m_evidence; }
    const QString& version() const { return m_version; }
    const std::optional<QString>& destinationVersion() const { return m_destinationVersion; }
    const QByteArray& signature() const { return m_signature; }
    const QMap<QString, QString>& environment() const { return m_environment; }

    // Checks the install record again (Error changed when it moved, and nothing starts), runs the manager
    // once with no input and its output dropped, and returns its exit status; a non-zero status is returned,
    // not thrown. Throws Error timedOut or outputLimit (the manager's process group ended), Error for a
    // manager ended by a signal, SystemError when it cannot start, and Cancelled (the group ended too).
    int run(const CancellationToken& token = CancellationToken::none(),
            std::chrono::milliseconds timeLimit = kTimeLimit) const;

private:
    // The install record's signature: a folder's inode, a blank and its modification time; a file's text.
    static QByteArray receipt(const QString& evidence);

    Operation m_operation;
    QString m_program;
    QStringList m_arguments;
    QString m_evidence;
    QString m_version;
    std::optional<QString> m_destinationVersion;
    QByteArray m_signature;
    QMap<QString, QString> m_environment;
};

} // namespace veldmark
