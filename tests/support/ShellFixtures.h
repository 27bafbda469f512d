// A machine of start-up files for the shell environment's tests: one temporary folder holds a home and a
// system root, nothing of the host's home or /etc is read, and real shells can be started in that home to run
// probe and verification lines as a user would.
#pragma once

#include "engine/shellenv/ShellDiagnostics.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace veldmark::test {

class ShellFixtureHome {
public:
    ShellFixtureHome();

    // Canonical paths: the home, and the root the system files lie below.
    QString home() const { return m_home; }
    QString systemRoot() const { return m_root; }
    // The environment the fixture's sessions see: HOME and XDG_CONFIG_HOME in the home, no ZDOTDIR.
    QProcessEnvironment environment() const;
    // The shell's configuration folder in the fixture home (created).
    QString directory(ShellDiagnostics::Shell shell) const;
    // `name` in the shell's configuration folder.
    QString userFile(ShellDiagnostics::Shell shell, const QString& name) const;
    // Writes a user start-up file and returns its path.
    QString writeUserFile(ShellDiagnostics::Shell shell, const QString& name, const QByteArray& bytes) const;
    // Writes `absolutePath` (such as "/etc/zsh/zshrc") below the system root and returns its path.
    QString writeSystemFile(const QString& absolutePath, const QByteArray& bytes) const;
    // An executable script `name` in the home's "bin" folder, which the sessions' PATH holds first.
    QString command(const QString& name) const;

    // Whether the shell is installed here.
    static bool installed(ShellDiagnostics::Shell shell);
    // Runs `script` in the shell inside the fixture home and returns its standard output. With
    // `newSession` the shell reads the user's start-up files as a terminal's new session does (zsh and bash
    // interactive, fish as it always does); without, it reads none.
    QString run(ShellDiagnostics::Shell shell, const QString& script, bool newSession = false) const;

private:
    QTemporaryDir m_dir;
    QString m_home;
    QString m_root;
};

} // namespace veldmark::test
