// One planned, reversible change of one variable or alias in one of the user's start-up files: planned whole
// before anything is written, applied and undone by a compare-then-swap that never overwrites a file someone
// else changed, and checked in a new shell session through a verification line the user runs.
// Thread rules: a value; its operations block on the file system and may run on any thread.
#pragma once

#include "engine/core/RecoveryState.h"
#include "engine/inventory/FileTrash.h"
#include "engine/shellenv/ManagedEditSystem.h"
#include "engine/shellenv/ShellDiagnostics.h"
#include "engine/shellenv/ShellVariable.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace veldmark {

struct ManagedVariableEdit {
    QString file;                      // the start-up file that is changed (in its canonical folder)
    std::optional<QString> beforeLine; // the line that is replaced; absent when a line is added
    QString afterLine;                 // the line as it reads after the change
    QString name;                      // the variable or alias name
    ShellDiagnostics::Shell shell = ShellDiagnostics::Shell::zsh;
    bool isAlias = false;
    std::optional<QByteArray> original; // the whole file as read while planning; absent when it did not exist
    QByteArray replacement;             // the whole file after the change
    QString quotedValue;                // the value in the shell's single-quoted form, as written

    // The largest value written, in UTF-8 bytes.
    static constexpr qsizetype kValueLimit = 4096;
    // The largest start-up file edited: 4 MiB.
    static constexpr qint64 kFileLimit = 4'194'304;

    // Plans the change of `name` to `value` (used exactly as passed) in the start-up files of `directory`:
    // the line of `declaration` rewritten in place, or, without one, the declaration written into the managed
    // block of the shell's managed file (the block is added at the end when there is none). Nothing is written.
    // Throws ShellError: invalidAlias / invalidVariable for a name or value out of bounds (a protected or
    // sensitive variable, a control character, over 4096 bytes) and invalidVariable for a declaration that is
    // not editable or not of this folder, shell, name or kind; modifiedFile when the declaration's line is no
    // longer in the file; invalidBlock for a managed block that is not one well-formed block. Throws the
    // errors of canonicalDirectory, FileError 257 for a link, folder or hard-linked file in the file's place,
    // 263 over 4 MiB, 261 not UTF-8, and SystemError.
    static ManagedVariableEdit plan(const QString& directory, const QString& name, const QString& value,
                                    ShellDiagnostics::Shell shell, const std::optional<ShellVariable>& declaration,
                                    bool alias, ManagedEditSystem& system = ManagedEditSystem::posix());

    // Replaces the file holding exactly `original` by `replacement`. Throws ShellError modifiedFile when the
    // file holds anything else (also when it changes while the new file is written), the safe read's errors
    // and SystemError; the file is then exactly as it was and no temporary file remains.
    void apply(ManagedEditSystem& system = ManagedEditSystem::posix()) const;
    // The reverse: the file holding exactly `replacement` gets `original` back; a file the edit created goes
    // to `trash`. Same errors, and the trash's.
    void revert(FileScanner::Trash& trash, ManagedEditSystem& system = ManagedEditSystem::posix()) const;
    // `ready` when the file holds `replacement`, else `restored` when it holds `original` (both absent count as
    // equal), else `conflict`. Throws the safe read's errors.
    RecoveryState recoveryState(ManagedEditSystem& system = ManagedEditSystem::posix()) const;

    // The one-line check a user runs in a new session: prints a "VRK-VARIABLE" match or mismatch line.
    QString verificationCommand() const;
    // True for this edit's match line, false for its mismatch line (newlines at both ends dropped); throws
    // ShellError invalidObservation for any other text.
    bool verify(const QString& text) const;

    // `value` in the shell's single-quoted form.
    static QString quote(const QString& value, ShellDiagnostics::Shell shell);

    friend bool operator==(const ManagedVariableEdit&, const ManagedVariableEdit&) = default;
};

// The stored form: field names as keys, the file as its file URL, the bytes as Base64, absent values left out.
QJsonObject toJson(const ManagedVariableEdit& edit);
// Throws DecodingError for a missing required key, a wrong type, bad Base64 or an unknown shell.
ManagedVariableEdit managedVariableEditFromJson(const QJsonObject& object);

} // namespace veldmark
