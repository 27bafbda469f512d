// The fixed catalogue of language ecosystems: toolchain commands, manifests, lock files, dependency folders.
// Thread rules: built once on first use (thread-safe), then shared read-only; every function is pure.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace veldmark {

struct DevelopmentLanguage {
    QString name;
    QStringList commands;
    // Exact file names, or "*" followed by a file-name suffix.
    QStringList manifests;
    QStringList locks;
    // Folder names or relative paths inside a project.
    QStringList dependencyFolders;

    const QString& id() const { return name; }

    // The 22 ecosystems in their fixed order.
    static const QList<DevelopmentLanguage>& supported();
    // True when the bare file name matches a manifest pattern of any row.
    static bool matchesManifest(const QString& fileName);
    // True when the file name equals an exact pattern or ends with the text after a leading "*".
    // Case-sensitive; canonically equivalent forms compare equal.
    static bool matches(const QString& fileName, const QStringList& patterns);
    // The first component of every row's dependency folders ("vendor/bundle" gives "vendor").
    static const QSet<QString>& dependencyFolderRoots();
};

} // namespace veldmark
