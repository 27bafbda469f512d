// The helper identifiers an application bundle declares inside itself (privileged executables, launch agents
// and daemons, login items, XPC services), each with the place that declared it first.
// Thread rules: plain value; inspect() reads the bundle and may run on any thread.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QMap>
#include <QString>

namespace veldmark {

struct ApplicationHelperEvidence {
    QMap<QString, QString> sources; // helper identifier → the place inside the bundle that declared it
    QList<ScanIssue> issues;        // problems met while reading the bundle, in the order met

    // Reads the canonical bundle at `bundle`. Throws the errors of reading "Contents/Info.plist" and
    // Cancelled (checked before each folder and each entry); every other problem becomes an issue.
    static ApplicationHelperEvidence inspect(const QString& bundle,
                                             const CancellationToken& token = CancellationToken::none());

    friend bool operator==(const ApplicationHelperEvidence&, const ApplicationHelperEvidence&) = default;
};

} // namespace veldmark
