// The shell environment's reading side: the supported shells, their error sentences, and the one-line probes
// a user runs in a terminal to tell what a command name resolves to (the program never runs a shell itself).
// Thread rules: pure functions; any thread.
#pragma once

#include "engine/core/Error.h"

#include <QString>
#include <QStringList>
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

namespace ShellDiagnostics {

enum class Shell { zsh, bash, fish };

QString rawValue(Shell shell);
std::optional<Shell> shellFromRawValue(const QString& rawValue);
const QList<Shell>& allShells();

// The command-name pattern: a name that needs no quoting inside single quotes.
bool isCommandName(const QString& name);

// The resolution probe for one command name (passed trimmed): prints one tab-separated "VRK1" line.
// Throws ShellError invalidCommand when the name does not match the pattern.
QString captureCommand(const QString& command, Shell shell);

} // namespace ShellDiagnostics
} // namespace veldmark
