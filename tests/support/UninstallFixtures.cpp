#include "support/UninstallFixtures.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace veldmark::test {

void FakeCodeSigning::sign(const QString& path, const QString& team, const QVariantMap& entitlements) {
    QVariantMap info{{QLatin1String(kTeamIdentifier), team}, {QLatin1String(kEntitlements), entitlements}};
    m_valid.insert(path, info);
    m_unvalidated.insert(path, info);
}

void FakeCodeSigning::signAdHoc(const QString& path, const QVariantMap& entitlements) {
    m_valid.remove(path);
    m_unvalidated.insert(path, {{QLatin1String(kEntitlements), entitlements}});
}

void FakeCodeSigning::forget(const QString& path) {
    m_valid.remove(path);
    m_unvalidated.remove(path);
}

std::optional<QVariantMap> FakeCodeSigning::signingInfo(const QString& path, bool validate) const {
    const QHash<QString, QVariantMap>& table = validate ? m_valid : m_unvalidated;
    const auto found = table.constFind(path);
    return found == table.cend() ? std::nullopt : std::optional<QVariantMap>(*found);
}

RecordingTrash::RecordingTrash(QString folder) : m_folder(std::move(folder)) {
    QDir().mkpath(m_folder);
}

std::optional<QString> RecordingTrash::trashItem(const FileScanner::HeldFile& file) {
    if (refusal) {
        throw Error(*refusal);
    }
    const QString target = m_folder + QLatin1Char('/') + QString::number(moved.size()) + QLatin1Char('-') + file.name;
    if (::renameat(file.parent.get(), FileSystem::encode(file.name).constData(), AT_FDCWD,
                   FileSystem::encode(target).constData()) != 0) {
        throwErrno(errno, file.path);
    }
    moved.append(file.path);
    if (leaveFileBehind) {
        QFile behind(file.path);
        behind.open(QIODevice::WriteOnly);
    }
    return target;
}

} // namespace veldmark::test
