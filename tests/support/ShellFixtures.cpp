/*
 * Lays out a temporary home and a separate system root, and runs real shells against that home.
 * The same environment() serves to find a shell's configuration folder and to start the shell, so
 * both work from the same HOME and XDG paths.
 */
#include "support/ShellFixtures.h"

#include "engine/core/FileSystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace veldmark::test {

using ShellDiagnostics::Shell;

ShellFixtureHome::ShellFixtureHome() {
    EXPECT_TRUE(m_dir.isValid());
    const QString base = FileSystem::realPath(m_dir.path());
    m_home = base + QStringLiteral("/home");
    m_root = base + QStringLiteral("/root");
    QDir().mkpath(m_home + QStringLiteral("/bin"));
    QDir().mkpath(m_root + QStringLiteral("/etc"));
}

QProcessEnvironment ShellFixtureHome::environment() const {
    // Starts empty, so variables of the test process, such as ZDOTDIR or BASH_ENV, do not reach
    // the shell.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), m_home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
    // The home's bin comes first, so a script made by command() wins over a system program of the
    // same name.
    environment.insert(QStringLiteral("PATH"), m_home + QStringLiteral("/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    return environment;
}

QString ShellFixtureHome::directory(Shell shell) const {
    const QString folder = ShellDiagnostics::configurationDirectory(shell, m_home, environment());
    // Asking for a path already creates the folder, also through userFile(), even if no file is
    // written.
    QDir().mkpath(folder);
    return folder;
}

QString ShellFixtureHome::userFile(Shell shell, const QString& name) const {
    return directory(shell) + QLatin1Char('/') + name;
}

QString ShellFixtureHome::writeUserFile(Shell shell, const QString& name, const QByteArray& bytes) const {
    const QString path = userFile(shell, name);
    writeFile(path, bytes);
    return path;
}

QString ShellFixtureHome::writeSystemFile(const QString& absolutePath, const QByteArray& bytes) const {
    // Needs a leading slash: "/etc/profile" lands in root/etc/profile. run() does not pass m_root
    // on, so the shells it starts are not pointed at these files.
    const QString path = m_root + absolutePath;
    writeFile(path, bytes);
    return path;
}

QString ShellFixtureHome::command(const QString& name) const {
    const QString path = m_home + QStringLiteral("/bin/") + name;
    writeFile(path, QByteArrayLiteral("#!/bin/sh\nexit 0\n"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

bool ShellFixtureHome::installed(Shell shell) {
    // Searches the PATH of the test process, not the one environment() builds; run() looks the
    // shell up the same way.
    return !QStandardPaths::findExecutable(ShellDiagnostics::rawValue(shell)).isEmpty();
}

QString ShellFixtureHome::run(Shell shell, const QString& script, bool newSession) const {
    QStringList arguments;
    // A new session reads the user's startup files, which zsh and bash do here through -i;
    // otherwise flags turn them off.
    switch (shell) {
    case Shell::zsh:
        arguments = newSession ? QStringList{QStringLiteral("-i")} : QStringList{QStringLiteral("-f")};
        break;
    case Shell::bash:
        arguments = newSession ? QStringList{QStringLiteral("-i")}
                               : QStringList{QStringLiteral("--noprofile"), QStringLiteral("--norc")};
        break;
    case Shell::fish:
        // Fish reads its configuration even when not interactive, so a new session needs no flag.
        if (!newSession)
            arguments << QStringLiteral("--no-config");
        break;
    }
    // The script must directly follow -c, so the options come before both.
    arguments << QStringLiteral("-c") << script;
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_home);
    // Reads hit end of file at once, so a script that asks for input cannot hang on a terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStandardPaths::findExecutable(ShellDiagnostics::rawValue(shell)), arguments);
    // A missing shell or one running past sixty seconds fails the test here. The exit status is
    // not checked, and error output is not returned.
    EXPECT_TRUE(process.waitForFinished(60000));
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace veldmark::test
