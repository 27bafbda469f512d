// How much disk the local Docker engine uses, one row per kind of object as `docker system df` sums it up,
// and the removal of Docker's unused build cache. Both run the docker command-line tool against the first
// engine socket the user may write, with an exact environment, and read its standard output, bounded.
// Thread rules: stateless and blocking (no time limit: Docker decides how long it takes); run on a background
// task. Cancelling ends the tool's process group.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Error.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace veldmark {

// The storage engine's own failures; a failed start passes through as SystemError and a bad line as
// DecodingError.
class DockerStorageError : public Error {
public:
    enum class Kind { command, unavailable, offline, invalid };
    explicit DockerStorageError(Kind kind, int status = 0);
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status;
};

struct DockerStorage {
    // One line of `docker system df`, every value as Docker printed it.
    struct Row {
        QString kind;        // "Type"
        QString total;       // "TotalCount"
        QString active;      // "Active"
        QString size;        // "Size"
        QString reclaimable; // "Reclaimable"
        const QString& id() const { return kind; }
        friend bool operator==(const Row&, const Row&) = default;
    };

    QList<Row> rows; // in the order Docker printed them

    // Where the tool and the engine are looked for, and what the tool is given.
    struct Setup {
        QStringList tools;   // the first that is an executable file is run
        QStringList sockets; // the first that exists and that the user may write is used
        QString home;        // the child's HOME
        // Whether the user may write to `path` (access(2) by default); tests stand in for it.
        std::function<bool(const QString& path)> mayWrite;
    };
    // The tool at the places of the program table's "docker", "docker-local" and "docker-linuxbrew" entries
    // (/usr/bin, /usr/local/bin, Linuxbrew); the engine at Docker Desktop's socket, the socket of
    // ~/.docker/run, the rootless engine's in $XDG_RUNTIME_DIR (only when that is an absolute path) and the
    // system engine's.
    static Setup standard(const QString& home, const QProcessEnvironment& environment);

    // Most bytes of output read: beyond this the tool is stopped and the call fails with `invalid`.
    static constexpr qint64 kOutputLimit = qint64(64) << 20;
    static constexpr qsizetype kChunkSize = 65536;

    // `docker system df --format {{json .}}`, parsed. Throws DockerStorageError (unavailable, offline,
    // command with the exit status, invalid), SystemError when the tool cannot be started, DecodingError for a
    // line that is not one row, and Cancelled.
    static DockerStorage inspect(const Setup& setup, const CancellationToken& token = CancellationToken::none());
    // `docker builder prune --force`: Docker's output as text (bad UTF-8 replaced), trimmed. Throws as inspect.
    static QString pruneUnusedBuildCache(const Setup& setup, const CancellationToken& token = CancellationToken::none());
    // The rows of JSON lines: one object per line, empty lines skipped. Throws DecodingError for a line that is
    // not an object of five strings, and DockerStorageError invalid when no row results.
    static DockerStorage parse(const QByteArray& data);
};

} // namespace veldmark
