// A child for the verified-copy crash tests: runs one step of a copy record's flow and ends itself with _exit
// just before a chosen call that changes the disk, as a crash or a forced quit would.
//
//   copy_crash_child copy <records folder> <source> <destination folder> <step>
//   copy_crash_child stage|restore <records folder> <record id> <step>
//
// <step> counts file creations, data copies, attribute and metadata writes, syncs, renames, removals and record
// saves together from 1; 0 never stops.
#include "engine/copies/ArchiveCopy.h"
#include "engine/copies/CopySystem.h"

#include <QString>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kEndedOnPurpose = 86;

class EndingSystem : public veldmark::CopySystem {
public:
    explicit EndingSystem(long stopAt) : m_stopAt(stopAt) {}

    int createExclusive(int dirFd, const QByteArray& name, mode_t mode) override {
        step();
        return CopySystem::createExclusive(dirFd, name, mode);
    }
    ssize_t copyRange(int fromFd, int toFd, size_t size) override {
        step();
        return CopySystem::copyRange(fromFd, toFd, size);
    }
    ssize_t sendFile(int toFd, int fromFd, size_t size) override {
        step();
        return CopySystem::sendFile(toFd, fromFd, size);
    }
    int setAttribute(int fd, const char* name, const void* value, size_t size) override {
        step();
        return CopySystem::setAttribute(fd, name, value, size);
    }
    int changeMode(int fd, mode_t mode) override {
        step();
        return CopySystem::changeMode(fd, mode);
    }
    int changeTimes(int fd, const struct timespec times[2]) override {
        step();
        return CopySystem::changeTimes(fd, times);
    }
    int sync(int fd) override {
        step();
        return CopySystem::sync(fd);
    }
    int renameExclusive(int fromDirFd, const QByteArray& from, int toDirFd, const QByteArray& to) override {
        step();
        return CopySystem::renameExclusive(fromDirFd, from, toDirFd, to);
    }
    int unlink(int dirFd, const QByteArray& name) override {
        step();
        return CopySystem::unlink(dirFd, name);
    }
    void writeRecord(const QString& path, const QByteArray& data) override {
        step();
        CopySystem::writeRecord(path, data);
    }

private:
    void step() {
        if (++m_steps == m_stopAt) {
            ::_exit(kEndedOnPurpose);
        }
    }

    long m_steps = 0;
    long m_stopAt;
};

} // namespace

int main(int argc, char** argv) {
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool copying = mode == QStringLiteral("copy");
    if (argc != (copying ? 6 : 5)) {
        std::fprintf(stderr, "usage: %s copy <records> <source> <destination> <step> | stage|restore <records> <id> "
                             "<step>\n",
                     argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    EndingSystem system(std::strtol(argv[argc - 1], nullptr, 10));
    try {
        if (copying) {
            veldmark::ArchiveCopy record(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), system);
            record.copy(folder, veldmark::CancellationToken::none(), system);
        } else {
            const QUuid id(QString::fromLocal8Bit(argv[3]));
            veldmark::ArchiveCopy::update(id, folder, [&](veldmark::ArchiveCopy& record) {
                if (mode == QStringLiteral("stage")) {
                    record.stageSource(folder, veldmark::CancellationToken::none(), system);
                } else {
                    record.restoreSource(folder, system);
                }
            });
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
