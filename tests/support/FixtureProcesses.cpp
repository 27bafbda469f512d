#include "support/FixtureProcesses.h"

#include "support/TestSupport.h"

#include <QFile>

namespace veldmark::test {

FixtureProcesses::FixtureProcesses(QString root) : m_root(std::move(root)) {
    makeFolder(m_root);
}

QString FixtureProcesses::add(const Process& p) const {
    const QString folder = m_root + QLatin1Char('/') + QString::number(p.pid);
    makeFolder(folder);
    // Fields 1 to 22 and a few after, as the kernel writes them.
    const QByteArray stat = QByteArray::number(p.pid) + " (" + p.command.toUtf8() + ") " + p.state + ' ' +
                            QByteArray::number(p.parent) + " 1 1 0 -1 4194560 100 0 0 0 5 2 0 0 20 0 1 0 " +
                            QByteArray::number(p.startTime) + " 1000000 200 18446744073709551615 1 1 0 0 0\n";
    writeFile(folder + QStringLiteral("/stat"), stat);
    const QByteArray uid = QByteArray::number(p.uid);
    QByteArray status = "Name:\t" + p.command.toUtf8() + "\nState:\t" + p.state + " (sleeping)\nPPid:\t" +
                        QByteArray::number(p.parent) + "\nUid:\t" + uid + '\t' + uid + '\t' + uid + '\t' + uid +
                        "\nGid:\t0\t0\t0\t0\n";
    if (p.rssAnonKilobytes) {
        status += "RssAnon:\t" + QByteArray::number(*p.rssAnonKilobytes).rightJustified(8) + " kB\n";
    }
    if (p.vmSwapKilobytes) {
        status += "VmSwap:\t" + QByteArray::number(*p.vmSwapKilobytes).rightJustified(8) + " kB\n";
    }
    status += "Threads:\t1\n";
    writeFile(folder + QStringLiteral("/status"), status);
    writeFile(folder + QStringLiteral("/cgroup"), p.cgroup.isEmpty() ? QByteArray("0::/\n")
                                                                      : "0::" + p.cgroup.toUtf8() + '\n');
    if (!p.executable.isEmpty()) {
        EXPECT_TRUE(QFile::link(p.executable, folder + QStringLiteral("/exe")));
    }
    return folder;
}

} // namespace veldmark::test
