// Project folders for the development tests: a temporary tree with builders for what package managers and
// editors leave in a project (manifests, dependency folders with hard links, Python virtual environments,
// ".vscode" settings), and folder sources whose snapshots the real level scanner made.
#pragma once

#include "engine/inventory/InventorySource.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace veldmark::test {

class ProjectTree {
public:
    // An empty, canonical temporary folder.
    ProjectTree();

    const QString& root() const { return m_root; }
    // `relative` below the root; the root itself when empty.
    QString path(const QString& relative = {}) const;

    // Writes `data` at `relative` (parents created); returns the absolute path.
    QString file(const QString& relative, const QByteArray& data = {}) const;
    QString folder(const QString& relative) const;
    // A symbolic link at `relative` pointing to `target` (taken as it is); returns the link's path.
    QString link(const QString& target, const QString& relative) const;
    // A second name `relative` for the existing file `existing` (both below the root).
    QString hardLink(const QString& existing, const QString& relative) const;
    // An executable script at `relative` that does nothing; returns its path.
    QString executable(const QString& relative) const;
    QString fifo(const QString& relative) const;

    // Builders below take a project folder relative to the root ("" for the root itself).
    // `project`/package.json of `manifest`.
    QString packageJson(const QString& project, const QJsonObject& manifest = {}) const;
    // `count` files of `size` bytes each below `folder` (several subfolders), named from `stem`.
    void dependencyFiles(const QString& folder, int count, qint64 size = 64, const QString& stem = QStringLiteral("f")) const;
    // A virtual environment `project`/`name` with pyvenv.cfg holding `configuration` (not written when
    // empty) and an executable bin/python; returns the environment folder.
    QString virtualEnvironment(const QString& project, const QString& name, const QByteArray& configuration) const;
    // `project`/.vscode/`name` holding `text`.
    QString vscode(const QString& project, const QString& name, const QByteArray& text) const;

    // A folder source for `folder` (below the root or anywhere) whose snapshot the level scanner made of
    // every level it offers, except the levels in `unloaded` and what lies below them.
    static InventorySource scannedSource(const QString& folder, const QStringList& unloaded = {});

private:
    QTemporaryDir m_dir;
    QString m_root;
};

} // namespace veldmark::test
