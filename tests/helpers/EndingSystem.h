// The crash children's system calls: each counts as one step, and the process ends with _exit just before the
// chosen one, as a crash or a forced quit would.
#pragma once

#include "engine/shellenv/ManagedEditSystem.h"

#include <unistd.h>

namespace veldmark::test {

// What a child that ended on purpose exits with.
constexpr int kEndedOnPurpose = 86;

// Counts steps from 1; 0 never stops.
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

// Every call of a managed edit's system ends the process at its step; `Base` is ManagedEditSystem or a system
// that extends it.
template <typename Base> class EndingSystem : public Base {
public:
    explicit EndingSystem(Steps& steps) : m_steps(steps) {}

    int openDirectory(int dirFd, const QByteArray& name) override {
        m_steps.step();
        return Base::openDirectory(dirFd, name);
    }
    int nameStatus(int dirFd, const QByteArray& name, struct stat* status) override {
        m_steps.step();
        return Base::nameStatus(dirFd, name, status);
    }
    int openFile(int dirFd, const QByteArray& name) override {
        m_steps.step();
        return Base::openFile(dirFd, name);
    }
    int fileStatus(int fd, struct stat* status) override {
        m_steps.step();
        return Base::fileStatus(fd, status);
    }
    ssize_t readAt(int fd, void* buffer, size_t size, off_t offset) override {
        m_steps.step();
        return Base::readAt(fd, buffer, size, offset);
    }
    int createFile(int dirFd, const QByteArray& name, mode_t mode) override {
        m_steps.step();
        return Base::createFile(dirFd, name, mode);
    }
    ssize_t write(int fd, const void* buffer, size_t size) override {
        m_steps.step();
        return Base::write(fd, buffer, size);
    }
    int changeOwner(int fd, uid_t owner, gid_t group) override {
        m_steps.step();
        return Base::changeOwner(fd, owner, group);
    }
    int changeMode(int fd, mode_t mode) override {
        m_steps.step();
        return Base::changeMode(fd, mode);
    }
    int sync(int fd) override {
        m_steps.step();
        return Base::sync(fd);
    }
    int exchange(int dirFd, const QByteArray& first, const QByteArray& second) override {
        m_steps.step();
        return Base::exchange(dirFd, first, second);
    }
    int rename(int dirFd, const QByteArray& from, const QByteArray& to) override {
        m_steps.step();
        return Base::rename(dirFd, from, to);
    }
    int renameExclusive(int dirFd, const QByteArray& from, const QByteArray& to) override {
        m_steps.step();
        return Base::renameExclusive(dirFd, from, to);
    }
    int unlink(int dirFd, const QByteArray& name) override {
        m_steps.step();
        return Base::unlink(dirFd, name);
    }

protected:
    Steps& m_steps;
};

} // namespace veldmark::test
