// A child for the operation journal's crash tests: journals one change and then makes it, as the shell sheet
// and the development sheet do, ending itself with _exit just before a chosen system call.
//
//   journal_crash_child edit <journal folder> <edit.json> <step>
//   journal_crash_child stage <journal folder> <project folder> <step>
//
// <step> counts every system call of the record and of the change from 1; 0 never stops.
#include "EndingSystem.h"
#include "engine/core/Json.h"
#include "engine/history/OperationJournal.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

using veldmark::test::Steps;

class EndingJournalSystem : public veldmark::test::EndingSystem<veldmark::JournalSystem> {
public:
    using EndingSystem::EndingSystem;

    int makeDirectory(int dirFd, const QByteArray& name, mode_t mode) override {
        m_steps.step();
        return JournalSystem::makeDirectory(dirFd, name, mode);
    }
    int close(int fd) override {
        m_steps.step();
        return JournalSystem::close(fd);
    }
    int listNames(int dirFd, QList<QByteArray>& names) override {
        m_steps.step();
        return JournalSystem::listNames(dirFd, names);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s edit|stage <journal folder> <edit.json|project folder> <step>\n",
                     argv[0]);
        return 2;
    }
    try {
        Steps steps(std::strtol(argv[4], nullptr, 10));
        EndingJournalSystem system(steps);
        const veldmark::OperationJournal journal(QString::fromLocal8Bit(argv[2]), system);
        const QByteArray mode(argv[1]);
        if (mode == "edit") {
            QFile file(QString::fromLocal8Bit(argv[3]));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", argv[3]);
                return 3;
            }
            const veldmark::ManagedVariableEdit edit =
                veldmark::managedVariableEditFromJson(veldmark::Json::parseObject(file.readAll()));
            journal.remember(edit);
            edit.apply(system);
        } else {
            const veldmark::DependencyStaging staging(QString::fromLocal8Bit(argv[3]),
                                                      QStringLiteral("node_modules"));
            journal.remember(staging);
            staging.stage(system);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
