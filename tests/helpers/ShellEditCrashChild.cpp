// A child for the managed-edit crash tests: applies or reverts one stored edit and ends itself with _exit just
// before a chosen system call, as a crash or a forced quit would.
//
//   shell_edit_crash_child apply|revert <edit.json> <step> <trash data folder>
//
// <step> counts every system call of the edit from 1, a move to the Trash as one; 0 never stops.
#include "engine/core/Json.h"
#include "engine/shellenv/ManagedVariable.h"
#include "platform/FreedesktopTrash.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kEndedOnPurpose = 86;

class Steps {
public:
    explicit Steps(long stopAt) : m_stopAt(stopAt) {}
    void step() {
        if (++m_steps == m_stopAt)
            ::_exit(kEndedOnPurpose);
    }

private:
    long m_steps = 0;
    long m_stopAt;
};

class EndingSystem : public veldmark::ManagedEditSystem {
public:
    explicit EndingSystem(Steps& steps) : m_steps(steps) {}

    int openDirectory(int dirFd, const QByteArray& name) override {
        m_steps.step();
        return ManagedEditSystem::openDirectory(dirFd, name);
    }
    int nameStatus(int dirFd, const QByteArray& name, struct stat* status) override {
        m_steps.step();
        return ManagedEditSystem::nameStatus(dirFd, name, status);
    }
    int openFile(int dirFd, const QByteArray& name) override {
        m_steps.step();
        return ManagedEditSystem::openFile(dirFd, name);
    }
    int fileStatus(int fd, struct stat* status) override {
        m_steps.step();
        return ManagedEditSystem::fileStatus(fd, status);
    }
    ssize_t readAt(int fd, void* buffer, size_t size, off_t offset) override {
        m_steps.step();
        return ManagedEditSystem::readAt(fd, buffer, size, offset);
    }
    int createFile(int dirFd, const QByteArray& name, mode_t mode) override {
        m_steps.step();
        return ManagedEditSystem::createFile(dirFd, name, mode);
    }
    ssize_t write(int fd, const void* buffer, size_t size) override {
        m_steps.step();
        return ManagedEditSystem::write(fd, buffer, size);
    }
    int changeOwner(int fd, uid_t owner, gid_t group) override {
        m_steps.step();
        return ManagedEditSystem::changeOwner(fd, owner, group);
    }
    int changeMode(int fd, mode_t mode) override {
        m_steps.step();
        return ManagedEditSystem::changeMode(fd, mode);
    }
    int sync(int fd) override {
        m_steps.step();
        return ManagedEditSystem::sync(fd);
    }
    int exchange(int dirFd, const QByteArray& first, const QByteArray& second) override {
        m_steps.step();
        return ManagedEditSystem::exchange(dirFd, first, second);
    }
    int rename(int dirFd, const QByteArray& from, const QByteArray& to) override {
        m_steps.step();
        return ManagedEditSystem::rename(dirFd, from, to);
    }
    int renameExclusive(int dirFd, const QByteArray& from, const QByteArray& to) override {
        m_steps.step();
        return ManagedEditSystem::renameExclusive(dirFd, from, to);
    }
    int unlink(int dirFd, const QByteArray& name) override {
        m_steps.step();
        return ManagedEditSystem::unlink(dirFd, name);
    }

private:
    Steps& m_steps;
};

class EndingTrash : public veldmark::FileScanner::Trash {
public:
    EndingTrash(Steps& steps, const QString& dataHome) : m_steps(steps), m_trash(dataHome) {}
    std::optional<QString> trashItem(const veldmark::FileScanner::HeldFile& file) override {
        m_steps.step();
        return m_trash.trashItem(file);
    }

private:
    Steps& m_steps;
    veldmark::FreedesktopTrash m_trash;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s apply|revert <edit.json> <step> <trash data folder>\n", argv[0]);
        return 2;
    }
    try {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 3;
        }
        const veldmark::ManagedVariableEdit edit =
            veldmark::managedVariableEditFromJson(veldmark::Json::parseObject(file.readAll()));
        Steps steps(std::strtol(argv[3], nullptr, 10));
        EndingSystem system(steps);
        if (QByteArray(argv[1]) == "apply") {
            edit.apply(system);
        } else {
            EndingTrash trash(steps, QString::fromLocal8Bit(argv[4]));
            edit.revert(trash, system);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
