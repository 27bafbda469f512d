// Package managers for the package-action tests: a script at the place a manager would be that records how it
// was started (the argument vector as the kernel passed it, the exact environment, what its standard input
// is) and exits with a chosen status, so a test can prove what ran and that nothing did.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace veldmark::test {

// How a recording manager was started.
struct ManagerRun {
    QString program;                    // the path it was started by (links not resolved)
    QStringList arguments;              // after the program
    QMap<QString, QString> environment; // exactly what it received
    QString input;                      // what its standard input was ("/dev/null")
};

// Writes an executable script at `path` (parents created) that records its start in the folder `marks`
// (created), runs `before` (shell lines) and exits with `status`. Returns `path`.
QString recordingManager(const QString& path, const QString& marks, int status = 0, const QByteArray& before = {});

// The start recorded in `marks`; none when the manager never ran.
std::optional<ManagerRun> managerRun(const QString& marks);

} // namespace veldmark::test
