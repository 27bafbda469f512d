#include "engine/inventory/DiskUsage.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"

#include <fts.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace veldmark {
namespace {

struct FtsCloser {
    void operator()(FTS* fts) const { ::fts_close(fts); }
};

QString entryPath(const FTSENT* entry) {
    return FileSystem::decode(QByteArray(entry->fts_path, static_cast<qsizetype>(entry->fts_pathlen)));
}

ScanIssue issueFor(const FTSENT* entry, int errnum) {
    return ScanIssue{entryPath(entry), SystemError::describe(errnum)};
}

} // namespace

DiskUsage DiskUsageAccumulator::scan(const QString& folder, const CancellationToken& token) {
    const QByteArray root = FileSystem::encode(FileScanner::canonicalDirectory(folder));
    char* roots[] = {const_cast<char*>(root.constData()), nullptr};
    // The walk lists names and stats only folders; each other entry is stat'ed once by name below its open
    // parent, which spares the kernel a lookup of the whole path per file.
    std::unique_ptr<FTS, FtsCloser> fts(::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_NOSTAT, nullptr));
    if (!fts) {
        throw FileError(FileError::ReadUnknown, QString());
    }
    DiskUsage usage;
    std::vector<FileSystem::UniqueFd> folders; // the open folder of each level on the way down
    for (;;) {
        errno = 0;
        FTSENT* entry = ::fts_read(fts.get());
        if (!entry) {
            if (errno != 0) {
                // The walk itself broke off (not one entry): what was met so far is not the tree's size.
                throwErrno(errno, FileSystem::decode(root));
            }
            break;
        }
        token.throwIfCancelled();
        const auto level = static_cast<size_t>(entry->fts_level);
        switch (entry->fts_info) {
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            usage.issues.append(issueFor(entry, entry->fts_errno));
            continue;
        case FTS_DP:
            folders.resize(level);
            continue;
        case FTS_DC:
            continue;
        default:
            break;
        }
        if (m_fault && entry->fts_level != FTS_ROOTLEVEL) {
            if (const int errnum = m_fault(entryPath(entry)); errnum != 0) {
                if (entry->fts_info == FTS_D) {
                    ::fts_set(fts.get(), entry, FTS_SKIP);
                }
                usage.issues.append(issueFor(entry, errnum));
                continue;
            }
        }
        if (entry->fts_info == FTS_D) {
            const int parent = level == 0 ? AT_FDCWD : folders.at(level - 1).get();
            const int fd = ::openat(parent, level == 0 ? root.constData() : entry->fts_name,
                                    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                usage.issues.append(issueFor(entry, errno));
                ::fts_set(fts.get(), entry, FTS_SKIP);
                continue;
            }
            folders.resize(level);
            folders.emplace_back(fd);
            continue;
        }
        struct stat st {};
        if (entry->fts_info == FTS_NSOK) {
            if (::fstatat(folders.at(level - 1).get(), entry->fts_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                usage.issues.append(issueFor(entry, errno));
                continue;
            }
        } else {
            st = *entry->fts_statp;
        }
        if (!S_ISREG(st.st_mode)) {
            continue; // links, devices, sockets and pipes take no bytes of their own here
        }
        usage.logicalBytes += static_cast<qint64>(st.st_size);
        if (st.st_nlink >= 2) {
            ++usage.sharedFileCount;
        }
        const Identity identity{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
        const qsizetype before = m_counted.size();
        m_counted.insert(identity);
        if (m_counted.size() != before) {
            usage.allocatedBytes += static_cast<qint64>(st.st_blocks) * 512;
        }
    }
    return usage;
}

} // namespace veldmark
