/*
 * Writes a shell script that stands in for a package manager, and later parses what it recorded.
 * The two halves meet only in the marks folder: the script writes environ, input and cmdline
 * there, and managerRun() reads them back. Read them after the script has ended, since a file
 * exists before its content is complete.
 */
#include "support/PackageFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace veldmark::test {
namespace {

QList<QByteArray> nulFields(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QList<QByteArray> fields = file.readAll().split('\0');
    // The kernel ends each entry with a NUL, so "a\0b\0" splits into "a", "b" and an empty rest,
    // which is dropped. Empty arguments survive.
    if (!fields.isEmpty() && fields.last().isEmpty()) {
        fields.removeLast();
    }
    return fields;
}

} // namespace

// `marks` goes between single quotes in the script, so it must not contain one. `before` runs
// after the recording and may itself exit with another status.
QString recordingManager(const QString& path, const QString& marks, int status, const QByteArray& before) {
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    EXPECT_TRUE(QDir().mkpath(marks));
    // /proc gives what execve received, untouched by the shell that reads the script.
    const QByteArray script = "#!/bin/sh\n"
                              "m='" + marks.toUtf8() + "'\n"
                              "/bin/cat /proc/$$/environ > \"$m/environ\"\n"
                              "/bin/readlink /proc/$$/fd/0 > \"$m/input\"\n"
                              "/bin/cat /proc/$$/cmdline > \"$m/cmdline\"\n" +
                              before + "\nexit " + QByteArray::number(status) + "\n";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script);
    // Closing flushes the script, and Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    EXPECT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    return path;
}

std::optional<ManagerRun> managerRun(const QString& marks) {
    if (!QFileInfo::exists(marks + QStringLiteral("/cmdline"))) {
        return std::nullopt;
    }
    ManagerRun run;
    // The kernel starts "/bin/sh <script> <arguments…>".
    const QList<QByteArray> command = nulFields(marks + QStringLiteral("/cmdline"));
    for (qsizetype i = 1; i < command.size(); ++i) {
        // Index 0 is the interpreter: "/bin/sh", "/x/apt", "install" gives program "/x/apt" and
        // the argument "install".
        if (i == 1) {
            run.program = QString::fromUtf8(command.at(i));
        } else {
            run.arguments.append(QString::fromUtf8(command.at(i)));
        }
    }
    for (const QByteArray& entry : nulFields(marks + QStringLiteral("/environ"))) {
        // Splitting at the first equals sign keeps later ones in the value: "A=b=c" gives "b=c"
        // for A.
        const qsizetype equals = entry.indexOf('=');
        run.environment.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
    }
    QFile input(marks + QStringLiteral("/input"));
    if (input.open(QIODevice::ReadOnly)) {
        run.input = QString::fromUtf8(input.readAll()).trimmed();
    }
    return run;
}

} // namespace veldmark::test
