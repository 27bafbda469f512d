// The shell sheet's rules over plain values: its pages, the memory of start-up files kept in the two settings
// and the change detection over it, the filters of its lists, the labels of probe kinds, and how a probe's
// result comes back to the clipboard on this desktop.
// Thread rules: pure functions; any thread.
#pragma once

#include "engine/core/Date.h"
#include "engine/shellenv/ShellDiagnostics.h"
#include "engine/shellenv/ShellVariable.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QUuid>
#include <optional>

namespace veldmark {

// The sheet's four pages, in the order of the page bar.
enum class ShellPage { variables, aliases, configuration, command };

// One start-up file found changed between two readings.
struct ConfigChange {
    QUuid id;
    QString path;
    Date observedAt;
    friend bool operator==(const ConfigChange&, const ConfigChange&) = default;
};

namespace ShellRules {

const QList<ShellPage>& pages();
// The page bar's title, which is also the raw value.
QString title(ShellPage page);

// The shell named by the last path component of SHELL: zsh, bash or fish; zsh for anything else or none.
ShellDiagnostics::Shell shellOf(const QProcessEnvironment& environment);

// The remembered digests (path -> digest text); an empty map for bytes that do not decode as one JSON object
// of strings.
QMap<QString, QString> decodeFingerprints(const QByteArray& data);
QByteArray encodeFingerprints(const QMap<QString, QString>& fingerprints);
// The remembered changes, newest first; an empty list for bytes that do not decode as a JSON array of records
// with "id", "path" and "observedAt".
QList<ConfigChange> decodeChanges(const QByteArray& data);
QByteArray encodeChanges(const QList<ConfigChange>& changes);

// Visits `read` in path order: a path remembered with another digest puts a new change at the front of
// `changes`; every path read is remembered with its new digest. A path seen for the first time records
// nothing; a path not read keeps its old digest.
void detectChanges(QMap<QString, QString>& remembered, QList<ConfigChange>& changes,
                   const QMap<QString, QString>& read, Date now);

// The filter text as the lists compare it (trimmed and folded); nullopt for an empty filter, which keeps
// everything.
std::optional<QString> filterKey(const QString& query);
// The folded keys a declaration is filtered by, made once per reading.
struct DeclarationKeys {
    QString name;
    QString fileName;
    QString value;
};
DeclarationKeys declarationKeys(const ShellVariable& declaration);
// Whether a declaration stays: its name or file name, and on the alias page its expansion, contains the filter.
bool keepsDeclaration(const DeclarationKeys& keys, const std::optional<QString>& filter, bool aliasPage);
// Whether an evidence item whose folded name is `nameKey` stays; only the name counts.
bool keepsEvidence(const QString& nameKey, const std::optional<QString>& filter);

// The label of a probe's kind word.
QString observationKind(const QString& kind);

// How a probe's output gets back to the clipboard: the program the user's terminal pipes it to.
struct HandBack {
    QString program; // "wl-copy" in a Wayland session, else "xclip"
    QString suffix;  // appended to the copied command
};
HandBack handBack(const QProcessEnvironment& environment);

} // namespace ShellRules
} // namespace veldmark
