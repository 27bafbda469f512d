// Copies one file into another folder and proves the copy before it can be seen under its final name: written
// under a hidden name, compared with the source by SHA-256 and, when asked, by permissions, modification time
// and user extended attributes, then synced and renamed exclusively to the source's name.
// Thread rules: stateless; every function blocks and may run on any thread. Calls are independent.
#pragma once

#include "engine/copies/CopySystem.h"
#include "engine/core/CancellationToken.h"
#include "engine/core/Date.h"
#include "engine/core/Error.h"

#include <QString>
#include <functional>
#include <sys/stat.h>

namespace veldmark {

struct VerifiedSampleCopy {
    // The finished copy: the canonical destination folder with the source's name appended.
    QString destination;
    // Taken right after the exclusive rename put the copy in place.
    Date verifiedAt;

    // The hidden name a copy has while it is proven: this prefix and an upper-case UUID.
    static inline const QString kTemporaryPrefix = QStringLiteral(".veldmark-restore-");

    // Why the metadata of a copy could not be proven equal to its source's.
    class MetadataFailure : public Error {
    public:
        enum class Kind { apply, read, mismatch };
        // Permissions or times could not be set on the copy; `errnum` is the failing call's.
        static MetadataFailure apply(int errnum);
        // A status or an attribute could not be read.
        static MetadataFailure read(int errnum);
        // `what` names the difference: "文件权限", "修改时间", "扩展属性列表", "扩展属性名称" or
        // "扩展属性 " followed by the attribute's name.
        static MetadataFailure mismatch(const QString& what);
        Kind kind() const { return m_kind; }

    private:
        MetadataFailure(Kind kind, const QString& message) : Error(message), m_kind(kind) {}
        Kind m_kind;
    };

    // What a caller that knows more than two paths asks of restore(): the destination folder it already holds
    // open (`into` is then that folder's path, taken as it is), and what to do once the source is open, before
    // the copy is created (given the source's status; it refuses the copy by throwing).
    struct Held {
        int folder = -1;
        std::function<void(const struct stat& opened)> ready;
    };

    // Copies the file `file` into the folder `into` under the file's own name and proves it; the metadata
    // comparison runs only when `verifyArchiveMetadata` is on (it also gives the copy the source's permission
    // bits and access and modification times). Only extended attributes of the user.* namespace are copied and
    // compared; a volume without them (ENOTSUP) carries the data alone.
    // Throws canonicalDirectory's errors for `into` and the source's folder; FileError 260 when the source is
    // not a local regular file; DocumentText::openFile's errors; SystemError of a failing system call (EEXIST
    // when the name is taken in `into`: nothing is ever replaced); MetadataFailure; FileError 259 when the
    // source changed, moved or was replaced while it was copied, or the digests differ; Cancelled; what
    // `held.ready` throws. Only the size the source had when it was opened is copied: one that grows
    // meanwhile is refused by the size check. On every failure nothing is left behind in `into`; the source
    // is never written to.
    static VerifiedSampleCopy restore(const QString& file, const QString& into, bool verifyArchiveMetadata = false,
                                      const CancellationToken& token = CancellationToken::none(),
                                      CopySystem& system = CopySystem::posix());
    static VerifiedSampleCopy restore(const QString& file, const QString& into, bool verifyArchiveMetadata,
                                      const CancellationToken& token, CopySystem& system, const Held& held);

    // Whether the two files (the source first) have equal SHA-256 digests. With equal digests and
    // `verifyArchiveMetadata` on, a metadata difference is thrown as MetadataFailure rather than returned.
    // Throws FileError 260 when either is not a local regular file, the errors of opening and reading them,
    // and Cancelled.
    static bool matches(const QString& source, const QString& copy, bool verifyArchiveMetadata,
                        const CancellationToken& token = CancellationToken::none(),
                        CopySystem& system = CopySystem::posix());
    // matches() without the metadata comparison.
    static bool contentsMatch(const QString& source, const QString& copy,
                              const CancellationToken& token = CancellationToken::none());
};

} // namespace veldmark
