#include "platform/MountWatcher.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace veldmark {

namespace {

// The kernel marks the table changed until it is read again from the start.
void readThrough(int fd) {
    char buffer[16 * 1024];
    ::lseek(fd, 0, SEEK_SET);
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

MountWatcher::MountWatcher(const QString& mountInfoPath, QObject* parent) : QObject(parent) {
    m_fd = ::open(FileSystem::encode(mountInfoPath).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        throwErrno(errno, mountInfoPath);
    }
    readThrough(m_fd);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &MountWatcher::onActivated);
}

MountWatcher::~MountWatcher() {
    delete m_notifier;
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void MountWatcher::onActivated() {
    readThrough(m_fd);
    emit changed();
}

} // namespace veldmark
