#include "engine/navigation/DiskUsage.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileScanner.h"

#include <fts.h>

#include <cerrno>
#include <memory>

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
    // One physical walk: its lstat of every entry gives size, blocks, link count and identity at once.
    std::unique_ptr<FTS, FtsCloser> fts(::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr));
    if (!fts) {
        throw FileError(FileError::ReadUnknown, QString());
    }
    DiskUsage usage;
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
        switch (entry->fts_info) {
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            usage.issues.append(issueFor(entry, entry->fts_errno));
            continue;
        case FTS_DP:
        case FTS_DC:
            continue;
        default:
            break;
        }
        if (entry->fts_level == FTS_ROOTLEVEL) {
            continue;
        }
        if (m_fault) {
            if (const int errnum = m_fault(entryPath(entry)); errnum != 0) {
                if (entry->fts_info == FTS_D) {
                    ::fts_set(fts.get(), entry, FTS_SKIP);
                }
                usage.issues.append(issueFor(entry, errnum));
                continue;
            }
        }
        if (entry->fts_info != FTS_F) {
            continue; // folders, links, devices, sockets and pipes take no bytes of their own here
        }
        const struct stat& st = *entry->fts_statp;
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
