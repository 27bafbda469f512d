// The shell environment's reading side: the supported shells and their start-up files, evidence read from
// those files without running a shell, the error sentences, and the one-line probes a user runs in a terminal
// to tell what a command name resolves to (the program never runs a shell itself).
// Thread rules: pure functions over the file system and the values passed in; any thread.
#pragma once

#include "engine/core/Date.h"
#include "engine/core/Error.h"
#include "engine/inventory/FileInventory.h"

#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace veldmark {

enum class ShellErrorKind { invalidCommand, invalidObservation, invalidVariable, invalidAlias, modifiedFile, invalidBlock };

class ShellError : public Error {
public:
    explicit ShellError(ShellErrorKind kind);
    ShellErrorKind kind() const { return m_kind; }

private:
    ShellErrorKind m_kind;
};

// One statement of one start-up file.
struct ShellEvidence {
    QString file;      // the start-up file as inspect built it (folder plus name, or the system path); links kept
    int line = 0;      // 1-based
    QString name;      // the declared name, "PATH", or "动态语句"
    QString kind;      // one of the four kind texts below
    QStringList paths; // a PATH declaration whose every entry is recognised: its entries in written order

    // The file's path, ":" and the line number.
    QString id() const;
    friend bool operator==(const ShellEvidence&, const ShellEvidence&) = default;
};

// One command-resolution result read back from a probe.
struct ShellObservation {
    QUuid id;
    Date observedAt;
    QString command;             // the name the probe was built for
    QString kind;                // one of the nine kind words, as the shell reported it
    std::optional<QString> path; // the executable, for the kinds "command" and "hashed" only
};

namespace ShellDiagnostics {

enum class Shell { zsh, bash, fish };

QString rawValue(Shell shell);
std::optional<Shell> shellFromRawValue(const QString& rawValue);
const QList<Shell>& allShells();

// The kind texts of evidence.
inline const QString kVariableKind = QStringLiteral("变量声明");
inline const QString kAliasKind = QStringLiteral("别名声明");
inline const QString kDynamicPathKind = QStringLiteral("动态 PATH，需会话核实");
inline const QString kDynamicKind = QStringLiteral("动态配置，需会话核实");
inline const QString kDynamicName = QStringLiteral("动态语句");

// The names of the shell's user start-up files below its configuration folder, in reading order.
const QStringList& userConfigurationFiles(Shell shell);
// The shell's system start-up files as absolute paths, in reading order (Debian's own places first for zsh).
const QStringList& systemFiles(Shell shell);
// The file a new managed declaration goes into: ".zshrc", ".bashrc" (terminals start non-login bash, which
// reads only that one) and "config.fish".
QString managedFile(Shell shell);

// The folder of the shell's user start-up files: ZDOTDIR for zsh and XDG_CONFIG_HOME + "/fish" for fish when
// set to an absolute path (a relative or empty value counts as unset), otherwise `home` (+ "/.config/fish").
// The folder need not exist.
QString configurationDirectory(Shell shell, const QString& home, const QProcessEnvironment& environment);

// A variable name: a letter or "_", then letters, digits and "_".
bool isVariableName(const QString& name);

// The statements of one file's text as evidence (never fails: what it does not understand is dynamic).
QList<ShellEvidence> parse(const QString& text, const QString& file, Shell shell);

struct Inspection {
    QList<ShellEvidence> evidence;       // file by file in reading order, lines in order
    QList<ScanIssue> issues;             // files that exist but cannot be read
    QMap<QString, QString> fingerprints; // file path -> "SHA256 digest: " + 64 lower-case hex digits
};

// Reads the shell's user start-up files in `directory` and, with `includeSystem`, its system files below
// `systemRoot` ("/" for the machine's own). Each file is read whole (at most 4 MiB, strict UTF-8, regular
// files only, nothing waits on a pipe); a missing file is passed over silently, any other failure is one issue
// with the reader's sentence. Never throws.
Inspection inspect(const QString& directory, bool includeSystem, Shell shell,
                   const QString& systemRoot = QStringLiteral("/"));

// The command-name pattern: a name that needs no quoting inside single quotes.
bool isCommandName(const QString& name);

// The resolution probe for one command name (passed trimmed): prints one tab-separated "VRK1" line.
// Throws ShellError invalidCommand when the name does not match the pattern.
QString captureCommand(const QString& command, Shell shell);

// The largest pasted text read back from a probe, in UTF-8 bytes.
inline constexpr qsizetype kObservationLimit = 64 * 1024;

// Pasted text read as the resolution line for `command`: newlines at both ends are dropped, nothing else.
// Throws ShellError invalidObservation for anything but exactly that one line (over 64 KiB included).
ShellObservation observation(const QString& text, const QString& command);

} // namespace ShellDiagnostics
} // namespace veldmark
