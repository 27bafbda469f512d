// Stand-ins for the uninstall engine's outside services: a code signer told per bundle what it reports, and a
// Trash that moves held items into a folder of the test and records them.
#pragma once

#include "engine/inventory/FileTrash.h"
#include "engine/uninstall/CodeSigning.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace veldmark::test {

class FakeCodeSigning final : public CodeSigning {
public:
    // `path` carries a valid signature of `team` (with `entitlements`).
    void sign(const QString& path, const QString& team, const QVariantMap& entitlements = {});
    // `path` carries a signature that does not validate (ad hoc, broken): information without validation only.
    void signAdHoc(const QString& path, const QVariantMap& entitlements = {});
    void forget(const QString& path);

    std::optional<QVariantMap> signingInfo(const QString& path, bool validate) const override;

private:
    QHash<QString, QVariantMap> m_valid;
    QHash<QString, QVariantMap> m_unvalidated;
};

class RecordingTrash final : public FileScanner::Trash {
public:
    // Items go to `folder` (created), which must lie on the items' file system.
    explicit RecordingTrash(QString folder);

    // After each move, an empty file is put where the item stood.
    bool leaveFileBehind = false;
    // Each move fails with this error text instead.
    std::optional<QString> refusal;
    // The paths moved, in order.
    QStringList moved;

    std::optional<QString> trashItem(const FileScanner::HeldFile& file) override;

private:
    QString m_folder;
};

} // namespace veldmark::test
