// A read-only look at the machine's backups: the configured destinations and the latest backup folder, as
// Time Machine's tool reports them where it exists, else as Timeshift's configuration and rsync snapshots show
// them. Nothing is changed, no backup is started and no shell is run.
// Thread rules: plain values; inspect() blocks (each run of the tool for at most its time limit) and may run on
// any thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

namespace veldmark {

struct BackupInspection {
    // The destinations' names in the order the backup lists them; empty when there are none or when the
    // listing failed.
    QStringList destinations;
    // The latest backup's folder; absent when it is not established.
    std::optional<QString> latestPath;
    // Why something is missing; absent when the destinations were listed and the latest backup found.
    std::optional<QString> status;
    // When the report was put together, after the last read.
    Date observedAt;

    // Where the backups are read from: Time Machine's tool (the program table's "tmutil") when that file is a
    // program, else the files of Timeshift below `timeshiftRoot`.
    struct Places {
        QString timeshiftRoot = QStringLiteral("/");
        // Each run of the tool is ended (its process group) when this passes.
        std::chrono::milliseconds toolLimit{8000};
    };

    // The report of the first backup present. Throws Error "此系统没有可读取的备份…" when there is none, and
    // what the present one throws (see TimeMachineBackup::inspect and TimeshiftBackup::inspect); everything
    // else is reported in `status`.
    static BackupInspection inspect(const Places& places, const CancellationToken& token = CancellationToken::none());
    // inspect() of this machine.
    static BackupInspection inspect();

    friend bool operator==(const BackupInspection&, const BackupInspection&) = default;
};

// One kind of backup on this machine.
class BackupSource {
public:
    virtual ~BackupSource() = default;
    // Whether this kind of backup is there to be read at all.
    virtual bool present() const = 0;
    virtual BackupInspection inspect(const CancellationToken& token) const = 0;
};

// Time Machine through its tool: "destinationinfo -X", then, when it named destinations, "latestbackup".
class TimeMachineBackup : public BackupSource {
public:
    // Standard output beyond this, or standard error beyond its cap, ends the run as failed.
    static constexpr qint64 kOutputLimit = qint64(1) << 20;
    static constexpr qint64 kErrorLimit = qint64(64) << 10;

    explicit TimeMachineBackup(std::chrono::milliseconds limit = std::chrono::milliseconds(8000));
    // The program table's "tmutil" is an executable file.
    bool present() const override;
    // Throws SystemError when the tool cannot be started, FileError 259 when the destination listing is not a
    // property list of one of the two accepted shapes, and Cancelled.
    BackupInspection inspect(const CancellationToken& token) const override;

    // The sentence for what the tool wrote to standard error (any letter case).
    static QString failureMessage(const QString& standardError);
    // The destinations' names of a listing: a property list that is an array of dictionaries, or a dictionary
    // with such an array under "Destinations". Throws FileError 259 for anything else.
    static QStringList destinationNames(const QByteArray& listing);

private:
    std::chrono::milliseconds m_limit;
};

// Timeshift's rsync snapshots, read from files alone: the configuration names the backup device by UUID, the
// mount table says where it is mounted, and the snapshots are the folders "timeshift/snapshots/<date-time>"
// there holding "localhost" and "info.json", the newest by the date in its name the latest.
class TimeshiftBackup : public BackupSource {
public:
    // The configuration, like any outside JSON, is read up to this size.
    static constexpr qint64 kConfigurationLimit = qint64(1) << 20;
    // A snapshot's description is a few lines; one larger is not taken for one.
    static constexpr qint64 kSnapshotInfoLimit = qint64(64) << 10;

    // `root` stands for "/" (tests give a fixture tree).
    explicit TimeshiftBackup(QString root = QStringLiteral("/"));
    // The configuration file exists.
    bool present() const override;
    // Throws FileError 259 when the configuration is not a JSON object, 263 when it is larger than
    // kConfigurationLimit, and the errors of reading it or the mount table.
    BackupInspection inspect(const CancellationToken& token) const override;

private:
    QString at(const QString& absolute) const;
    QString m_root;
};

} // namespace veldmark
