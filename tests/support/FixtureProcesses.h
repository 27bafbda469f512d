// A process table of files for the monitor's tests: /proc/<pid>/stat, status, cgroup and the exe link as the
// kernel writes them, below a folder of the test's own, so nothing of the host's processes is read.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace veldmark::test {

class FixtureProcesses {
public:
    struct Process {
        qint32 pid = 0;
        qint32 parent = 1;
        quint32 uid = 1000; // real and effective
        char state = 'S';
        quint64 startTime = 1000;
        QString command = QStringLiteral("app");
        QString cgroup;     // the unified hierarchy's path ("/user.slice/…/app-…-1.scope"); none when empty
        QString executable; // the exe link's target; no link when empty
        std::optional<quint64> rssAnonKilobytes;
        std::optional<quint64> vmSwapKilobytes;
    };

    // The table lies in `root` (created).
    explicit FixtureProcesses(QString root);
    const QString& root() const { return m_root; }

    // Writes the process's files; returns its folder.
    QString add(const Process& process) const;

private:
    QString m_root;
};

} // namespace veldmark::test
