#include "engine/copies/BackupInspection.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/ProcessRunner.h"
#include "engine/core/PropertyList.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>
#include <QRegularExpression>
#include <QVariantList>
#include <QVariantMap>

#include <unistd.h>

namespace veldmark {
namespace {

const QString kNoDestinations = QStringLiteral("未配置备份目标");
const QString kUnavailable = QStringLiteral("备份目标当前不可用");
const QString kUnnamed = QStringLiteral("未命名备份目标");
// The mount table of a machine with many containers is long, but never this long.
constexpr qint64 kMountTableLimit = qint64(4) << 20;

BackupInspection report(QStringList destinations, std::optional<QString> latestPath, std::optional<QString> status) {
    return BackupInspection{std::move(destinations), std::move(latestPath), std::move(status), Date::now()};
}

// --- Time Machine ---

struct Run {
    bool succeeded = false;
    QByteArray output;
    QString error;
};

Run runTool(const QStringList& arguments, std::chrono::milliseconds limit, const CancellationToken& token) {
    ProcessRunner::Request request;
    request.program = ProcessRunner::programPath(QStringLiteral("tmutil"));
    request.arguments = arguments;
    request.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                           {QStringLiteral("LC_ALL"), QStringLiteral("C")}};
    request.errorStream = ProcessRunner::ErrorStream::capture;
    request.outputLimit = TimeMachineBackup::kOutputLimit;
    request.errorLimit = TimeMachineBackup::kErrorLimit;
    request.timeLimit = limit;
    const ProcessRunner::Result result = ProcessRunner::run(request, token);
    // A run ended by the time limit or the output cap failed like any other; what it wrote says why.
    return Run{result.succeeded(), result.standardOutput, QString::fromUtf8(result.standardError)};
}

// --- Timeshift ---

// The text of a mount table field: "\040" and the other octal escapes the kernel writes.
QString unescapeMountField(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return FileSystem::decode(out);
}

// A udev link name ("Backup\x20Disk") as the label it stands for.
QString unescapeLinkName(const QString& name) {
    QByteArray out;
    const QByteArray bytes = FileSystem::encode(name);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\' && i + 3 < bytes.size() && bytes[i + 1] == 'x') {
            bool ok = false;
            const int value = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(bytes[i]);
    }
    return FileSystem::decode(out);
}

// A snapshot's folder is named by when it was made ("2024-03-05_08-00-00"), so among such names the greatest
// is the newest.
bool isSnapshotName(const QString& name) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}$"));
    return form.match(name).hasMatch() && QDate::fromString(name.left(10), QStringLiteral("yyyy-MM-dd")).isValid() &&
           QTime::fromString(name.mid(11), QStringLiteral("HH-mm-ss")).isValid();
}

// A finished snapshot holds the copied tree ("localhost") and its description ("info.json", a JSON object);
// one cut short or a folder someone else put there lacks them.
bool isSnapshot(const QString& folder) {
    const std::optional<struct stat> tree = FileSystem::lstat(folder + QStringLiteral("/localhost"));
    const QString info = folder + QStringLiteral("/info.json");
    const std::optional<struct stat> described = FileSystem::lstat(info);
    if (!tree || !S_ISDIR(tree->st_mode) || !described || !S_ISREG(described->st_mode)) {
        return false;
    }
    try {
        Json::parseObject(FileSystem::readRegularFile(info, TimeshiftBackup::kSnapshotInfoLimit));
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace

// --- the report ---

BackupInspection BackupInspection::inspect(const Places& places, const CancellationToken& token) {
    const TimeMachineBackup timeMachine(places.toolLimit);
    if (timeMachine.present()) {
        return timeMachine.inspect(token);
    }
    const TimeshiftBackup timeshift(places.timeshiftRoot);
    if (timeshift.present()) {
        return timeshift.inspect(token);
    }
    throw Error(QStringLiteral("此系统没有可读取的备份（未找到 Time Machine 或 Timeshift 快照），无法读取备份状态。"));
}

BackupInspection BackupInspection::inspect() {
    return inspect(Places{});
}

// --- Time Machine ---

TimeMachineBackup::TimeMachineBackup(std::chrono::milliseconds limit) : m_limit(limit) {}

bool TimeMachineBackup::present() const {
    const QByteArray program = FileSystem::encode(ProcessRunner::programPath(QStringLiteral("tmutil")));
    struct stat status {};
    return ::stat(program.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::access(program.constData(), X_OK) == 0;
}

QString TimeMachineBackup::failureMessage(const QString& standardError) {
    const QString text = standardError.toLower();
    static const std::pair<const char*, const char*> table[] = {
        {"full disk access", "系统未授予读取备份信息的权限"},
        {"permission", "系统未授予读取备份信息的权限"},
        {"not permitted", "系统未授予读取备份信息的权限"},
        {"no destinations configured", "未配置备份目标"},
        {"not mounted", "备份目标当前不可用"},
        {"not available", "备份目标当前不可用"},
    };
    for (const auto& [fragment, message] : table) {
        if (text.contains(QLatin1String(fragment))) {
            return QString::fromUtf8(message);
        }
    }
    return QStringLiteral("无法核实最近备份，请在 Time Machine 设置中查看");
}

QStringList TimeMachineBackup::destinationNames(const QByteArray& listing) {
    const QVariant top = PropertyList::value(PropertyList::parse(listing, QString()).get());
    const auto dictionaries = [](const QVariant& value) -> std::optional<QVariantList> {
        if (value.typeId() != QMetaType::QVariantList) {
            return std::nullopt;
        }
        const QVariantList list = value.toList();
        for (const QVariant& item : list) {
            if (item.typeId() != QMetaType::QVariantMap) {
                return std::nullopt;
            }
        }
        return list;
    };
    std::optional<QVariantList> list = dictionaries(top);
    if (!list && top.typeId() == QMetaType::QVariantMap) {
        list = dictionaries(top.toMap().value(QStringLiteral("Destinations")));
    }
    if (!list) {
        throw FileError(FileError::ReadCorruptFile, QString());
    }
    QStringList names;
    for (const QVariant& item : std::as_const(*list)) {
        const QVariant name = item.toMap().value(QStringLiteral("Name"));
        names.append(name.typeId() == QMetaType::QString ? name.toString() : kUnnamed);
    }
    return names;
}

BackupInspection TimeMachineBackup::inspect(const CancellationToken& token) const {
    const Run listing = runTool({QStringLiteral("destinationinfo"), QStringLiteral("-X")}, m_limit, token);
    if (!listing.succeeded) {
        return report({}, std::nullopt, failureMessage(listing.error));
    }
    const QStringList names = destinationNames(listing.output);
    if (names.isEmpty()) {
        return report({}, std::nullopt, kNoDestinations);
    }
    const Run latest = runTool({QStringLiteral("latestbackup")}, m_limit, token);
    const QString path = QString::fromUtf8(latest.output).trimmed();
    if (latest.succeeded && path.startsWith(QLatin1Char('/'))) {
        return report(names, path, std::nullopt);
    }
    return report(names, std::nullopt, failureMessage(latest.error));
}

// --- Timeshift ---

TimeshiftBackup::TimeshiftBackup(QString root) : m_root(std::move(root)) {}

QString TimeshiftBackup::at(const QString& absolute) const {
    return FileSystem::standardize(m_root + QLatin1Char('/') + absolute);
}

bool TimeshiftBackup::present() const {
    return FileSystem::lstat(at(QStringLiteral("/etc/timeshift/timeshift.json"))).has_value();
}

BackupInspection TimeshiftBackup::inspect(const CancellationToken& token) const {
    const QString configurationPath = at(QStringLiteral("/etc/timeshift/timeshift.json"));
    QJsonObject configuration;
    try {
        configuration = Json::parseObject(FileSystem::readRegularFile(configurationPath, kConfigurationLimit));
    } catch (const DecodingError&) {
        throw FileError(FileError::ReadCorruptFile, configurationPath);
    }
    const QString uuid = configuration.value(QStringLiteral("backup_device_uuid")).toString().trimmed();
    // A UUID names one link in /dev/disk/by-uuid and nothing else.
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z-]+$"));
    if (uuid.isEmpty() || !plain.match(uuid).hasMatch()) {
        return report({}, std::nullopt, kNoDestinations);
    }
    token.throwIfCancelled();

    // The device a /dev/disk link leads to, as the path the mount table names it by.
    const auto deviceOf = [this](const QString& folder, const QString& name) -> std::optional<QString> {
        const QByteArray link = FileSystem::encode(at(folder + QLatin1Char('/') + name));
        char target[4096];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length <= 0 || size_t(length) >= sizeof target) {
            return std::nullopt;
        }
        const QString text = FileSystem::decode(QByteArray(target, int(length)));
        return FileSystem::standardize(text.startsWith(QLatin1Char('/')) ? text : folder + QLatin1Char('/') + text);
    };
    const std::optional<QString> device = deviceOf(QStringLiteral("/dev/disk/by-uuid"), uuid);
    if (!device) {
        return report({kUnnamed}, std::nullopt, kUnavailable);
    }
    std::optional<QString> label;
    try {
        for (const QString& name : FileSystem::folderNames(at(QStringLiteral("/dev/disk/by-label")), true)) {
            if (deviceOf(QStringLiteral("/dev/disk/by-label"), name) == device) {
                label = unescapeLinkName(name);
                break;
            }
        }
    } catch (const SystemError&) {
        // No labelled device at all: the mount point names the destination.
    }

    std::optional<QString> mountPoint;
    const QByteArray table = FileSystem::readRegularFile(at(QStringLiteral("/proc/self/mountinfo")), kMountTableLimit);
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (separator < 6 || separator + 2 >= fields.size()) {
            continue;
        }
        if (unescapeMountField(fields[separator + 2]) == *device) {
            mountPoint = unescapeMountField(fields[4]);
            break;
        }
    }
    if (!mountPoint) {
        return report({label.value_or(kUnnamed)}, std::nullopt, kUnavailable);
    }
    const QStringList names{label.value_or(*mountPoint)};
    token.throwIfCancelled();

    const QString snapshots = at(*mountPoint + QStringLiteral("/timeshift/snapshots"));
    std::optional<QString> newest;
    try {
        for (const QString& name : FileSystem::folderNames(snapshots)) {
            if (isSnapshotName(name) && (!newest || name > *newest) && isSnapshot(snapshots + QLatin1Char('/') + name)) {
                newest = name;
            }
        }
    } catch (const SystemError&) {
        // No snapshot folder on the device: nothing to show as the latest backup.
    }
    if (!newest) {
        return report(names, std::nullopt, QStringLiteral("无法核实最近备份，请在 Timeshift 中查看"));
    }
    return report(names, snapshots + QLatin1Char('/') + *newest + QStringLiteral("/localhost"), std::nullopt);
}

} // namespace veldmark
