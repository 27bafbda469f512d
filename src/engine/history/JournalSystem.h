// The system calls of the operation journal behind one small interface, so that tests can fail a call, end
// the process at it or record the order of the calls. It extends the calls of the reversible edits
// themselves, so one fake serves a record and the change it guards. The base class is the real thing (Linux).
// Thread rules: the real implementation holds no state and may be shared by every thread.
#pragma once

#include "engine/shellenv/ManagedEditSystem.h"

#include <QByteArray>
#include <QList>
#include <sys/types.h>

namespace veldmark {

class JournalSystem : public ManagedEditSystem {
public:
    // Each call returns what the system call returns (-1 with errno set on failure); interrupted calls are
    // retried inside.
    // mkdirat.
    virtual int makeDirectory(int dirFd, const QByteArray& name, mode_t mode);
    // close. A descriptor is closed even when this fails.
    virtual int close(int fd);
    // The names in the open folder `dirFd`, hidden ones included, "." and ".." left out, in the order the
    // folder lists them; 0, or -1 with errno.
    virtual int listNames(int dirFd, QList<QByteArray>& names);

    // The shared real implementation.
    static JournalSystem& posix();
};

} // namespace veldmark
