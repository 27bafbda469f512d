// Variable and alias declarations of the user's start-up files: where each is, what it declares, and, for a
// line simple enough to rewrite safely, the exact text before and after its value.
// Thread rules: pure functions; any thread.
#pragma once

#include "engine/shellenv/ShellDiagnostics.h"

#include <QList>
#include <QString>

namespace veldmark {

struct ShellVariable {
    QString file; // the start-up file (configuration folder plus file name)
    int line = 0; // 1-based
    QString name; // the variable or alias name
    // An editable-form line: the decoded value (quotes removed, escapes undone). Otherwise the raw text after
    // the declaration head, without line-ending characters at both ends.
    QString value;
    bool editable = false;  // the program may rewrite this line
    bool exported = false;  // zsh/bash "export", a fish set option with "x"; never for aliases
    bool sensitive = false; // the name suggests a secret; never for aliases
    bool isAlias = false;
    QString sourceLine; // the line as in the file, without its "\n" (a "\r" before it kept)
    // An editable-form line: prefix + the value as written + suffix == sourceLine. Otherwise both empty.
    QString prefix;
    QString suffix;

    // The file's path, ":" and the line number.
    QString id() const;

    // The declarations of one file's text, in line order: variables, or with `aliases` the alias declarations.
    static QList<ShellVariable> parse(const QString& text, const QString& file, ShellDiagnostics::Shell shell,
                                      bool aliases);
    // The upper-cased name holds TOKEN, SECRET, PASSWORD, PASSWD, CREDENTIAL, KEY, AUTH or COOKIE.
    static bool isSensitive(const QString& name);
    // Not sensitive, and not a variable the shell or the system depends on (PATH, HOME…, LD_…, PS1…).
    static bool allowsEditing(const QString& name);

    friend bool operator==(const ShellVariable&, const ShellVariable&) = default;
};

namespace ShellDiagnostics {

// The declarations of the shell's user start-up files in `directory`, file after file in reading order.
// System files are not read; a file that is missing or cannot be read is passed over. Never throws.
QList<ShellVariable> variables(const QString& directory, Shell shell, bool aliases);

} // namespace ShellDiagnostics
} // namespace veldmark
