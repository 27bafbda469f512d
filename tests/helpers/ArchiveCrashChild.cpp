// A child for the archive crash tests: runs one journal operation on the only batch of a journal folder and
// ends itself with _exit just before a chosen call that changes the disk, as a crash or a forced quit would.
//
//   archive_crash_child execute|undo <journal folder> <step> [progress]
//
// <step> counts journal writes, renames and folder syncs together from 1; 0 never stops. With "progress" the
// child prints one line after each rename, so a parent can kill it part-way.
#include "engine/archive/ArchiveJournal.h"
#include "engine/archive/ArchiveSystem.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kEndedOnPurpose = 86;

class EndingSystem : public veldmark::ArchiveSystem {
public:
    EndingSystem(long stopAt, bool progress) : m_stopAt(stopAt), m_progress(progress) {}

    int renameExclusive(int fromDirFd, const QByteArray& from, int toDirFd, const QByteArray& to) override {
        step();
        const int result = ArchiveSystem::renameExclusive(fromDirFd, from, toDirFd, to);
        if (m_progress) {
            (void)!::write(STDOUT_FILENO, "r\n", 2);
        }
        return result;
    }
    int syncFolder(int dirFd) override {
        step();
        return ArchiveSystem::syncFolder(dirFd);
    }
    void writeJournal(const QString& path, const QByteArray& data) override {
        step();
        ArchiveSystem::writeJournal(path, data);
    }

private:
    void step() {
        if (++m_steps == m_stopAt) {
            ::_exit(kEndedOnPurpose);
        }
    }

    long m_steps = 0;
    long m_stopAt;
    bool m_progress;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s execute|undo <journal folder> <step> [progress]\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const auto system =
        std::make_shared<EndingSystem>(std::strtol(argv[3], nullptr, 10), argc > 4 && QByteArray(argv[4]) == "progress");
    const veldmark::ArchiveJournal journal(QString::fromLocal8Bit(argv[2]), system);
    try {
        QList<veldmark::ArchiveBatch> batches = journal.batches();
        if (batches.size() != 1) {
            std::fprintf(stderr, "expected one batch, found %lld\n", static_cast<long long>(batches.size()));
            return 3;
        }
        if (mode == QStringLiteral("execute")) {
            journal.execute(batches.first());
        } else {
            journal.undo(batches.first());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
