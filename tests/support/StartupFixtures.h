// A user's machine for the startup tests: the fixture machine's home and system root, the places of units and
// autostart entries in it, and fixture programs for systemctl and crontab through the program table while it
// lives. The systemctl script keeps each unit's state in a file ("<unit> <state>" lines) and answers show,
// list-unit-files, enable and disable from it; files beside it change how a run behaves ("hold" waits for a
// file "release", "refuse.<unit>" makes the switch of that unit fail).
#pragma once

#include "engine/core/ProcessRunner.h"
#include "engine/startup/StartupPlaces.h"
#include "support/FixtureMachine.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>

#include <gtest/gtest.h>

namespace veldmark::test {

class StartupMachine {
public:
    StartupMachine() {
        m_tools = m.system(QStringLiteral("/fixture-tools"));
        m.folder(m_tools);
        m.folder(m.home(QStringLiteral("run")));
        script(QStringLiteral("systemctl"), R"sh(#!/bin/sh
here=$(dirname "$0")
echo "$*" >> "$here/systemctl.calls"
env > "$here/systemctl.env"
readlink /proc/$$/fd/0 > "$here/systemctl.stdin"
case "$(cat "$here/systemctl.behaviour" 2>/dev/null)" in
  stuck) sleep 30 ;;
  half) trap 'exit 0' TERM; head -n 1 "$here/state"; sleep 30 & wait; exit 0 ;;
  ignore-term) trap '' TERM; sleep 30 ;;
  flood-error) head -c 10000000 /dev/zero | tr '\0' 'x' >&2 ;;
  fail) cat "$here/systemctl.fail" 2>/dev/null; exit 1 ;;
  hold) while [ ! -f "$here/release" ]; do sleep 0.02; done ;;
esac
case "$3" in
  show) cat "$here/show" 2>/dev/null; exit 0 ;;
  list-unit-files) cat "$here/state" 2>/dev/null; exit 0 ;;
esac
case "$2" in
  enable|disable)
    if [ -f "$here/switch.fail" ]; then cat "$here/switch.fail"; exit 3; fi
    if [ -f "$here/refuse.$4" ]; then cat "$here/refuse.$4"; exit 3; fi
    [ -f "$here/switch.ignored" ] && exit 0
    word=disabled; [ "$2" = enable ] && word=enabled
    grep -v "^$4 " "$here/state" > "$here/state.new"; echo "$4 $word" >> "$here/state.new"
    mv "$here/state.new" "$here/state"
    echo "Created symlink for $4."; exit 0 ;;
esac
exit 1
)sh");
        script(QStringLiteral("crontab"), R"sh(#!/bin/sh
here=$(dirname "$0")
env > "$here/crontab.env"
cat "$here/crontab.out" 2>/dev/null
cat "$here/crontab.err" >&2 2>/dev/null
exit $(cat "$here/crontab.code" 2>/dev/null || echo 0)
)sh");
        m_systemctl = std::make_unique<ProcessRunner::ScopedProgram>(QStringLiteral("systemctl"), tool(QStringLiteral("systemctl")));
        m_crontab = std::make_unique<ProcessRunner::ScopedProgram>(QStringLiteral("crontab"), tool(QStringLiteral("crontab")));
        m.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m.home(QStringLiteral("run")));
        m.environment.insert(QStringLiteral("VELDMARK_NOT_PASSED"), QStringLiteral("1"));
    }

    StartupPlaces places() const {
        StartupPlaces p;
        p.home = m.home();
        p.environment = m.environment;
        p.root = m.systemRoot();
        p.timeLimit = std::chrono::milliseconds(1500);
        return p;
    }

    // The same with a time limit that runs held by the test ("hold") wait out, not the limit.
    StartupPlaces patientPlaces() const {
        StartupPlaces p = places();
        p.timeLimit = std::chrono::seconds(20);
        return p;
    }

    QString tool(const QString& name) const { return m_tools + QLatin1Char('/') + name; }
    // A file beside the fixture programs ("state", "show", "crontab.out"…).
    void toolFile(const QString& name, const QByteArray& data) const { m.file(tool(name), data); }
    QByteArray toolFileText(const QString& name) const {
        QFile file(tool(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void behave(const char* behaviour) const { toolFile(QStringLiteral("systemctl.behaviour"), behaviour); }

    QString userUnit(const QString& name, const QByteArray& text) const {
        return m.file(m.home(QStringLiteral(".config/systemd/user/")) + name, text);
    }
    QString machineUnit(const QString& name, const QByteArray& text) const {
        return m.file(m.system(QStringLiteral("/etc/systemd/user/")) + name, text);
    }
    QString systemUnit(const QString& name, const QByteArray& text) const {
        return m.file(m.system(QStringLiteral("/usr/lib/systemd/user/")) + name, text);
    }
    QString userEntry(const QString& name, const QByteArray& text) const {
        return m.file(m.home(QStringLiteral(".config/autostart/")) + name, text);
    }
    QString machineEntry(const QString& name, const QByteArray& text) const {
        return m.file(m.system(QStringLiteral("/etc/xdg/autostart/")) + name, text);
    }
    static QByteArray service(const QByteArray& execStart) {
        return "[Unit]\nDescription=x\n\n[Service]\nExecStart=" + execStart + "\n\n[Install]\nWantedBy=default.target\n";
    }
    static QByteArray entry(const QByteArray& exec, const QByteArray& extra = {}) {
        return "[Desktop Entry]\nType=Application\nName=Entry\nExec=" + exec + "\n" + extra;
    }

    FixtureMachine m;

private:
    void script(const QString& name, const QByteArray& text) {
        m.file(tool(name), text);
        ASSERT_TRUE(QFile::setPermissions(tool(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QString m_tools;
    std::unique_ptr<ProcessRunner::ScopedProgram> m_systemctl;
    std::unique_ptr<ProcessRunner::ScopedProgram> m_crontab;
};

class StartupFixture : public ::testing::Test, public StartupMachine {};

} // namespace veldmark::test
