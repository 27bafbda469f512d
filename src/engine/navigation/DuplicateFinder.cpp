#include "engine/navigation/DuplicateFinder.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/documents/DocumentText.h"
#include "engine/inventory/FileScanner.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

namespace veldmark {
namespace {

constexpr qsizetype kBlockSize = 262144;

const QString kChangedWhileRead = QStringLiteral("文件在读取期间发生变化");

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// The file changed or was replaced while it was read; carries no error of its own.
struct ChangedWhileRead {};

struct stat fstatOrReadUnknown(int fd, const QString& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw FileError(FileError::ReadUnknown, path);
    }
    return st;
}

bool sameFileState(const struct stat& before, const struct stat& after, const std::optional<struct stat>& atPath) {
    return atPath && atPath->st_ino == after.st_ino && atPath->st_dev == after.st_dev &&
           before.st_size == after.st_size && before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

// Reads the open file in blocks and returns the digest as lower-case hex.
QString digestOf(int fd, const QString& path, const QString& recordedPath, std::vector<unsigned char>& buffer,
                 const CancellationToken& token) {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw FileError(FileError::ReadUnknown, recordedPath);
    }
    const struct stat before = fstatOrReadUnknown(fd, recordedPath);
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(errno, recordedPath);
        }
        if (count == 0) {
            break;
        }
        token.throwIfCancelled();
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(count)) != 1) {
            throw FileError(FileError::ReadUnknown, recordedPath);
        }
    }
    const struct stat after = fstatOrReadUnknown(fd, recordedPath);
    if (!sameFileState(before, after, FileSystem::lstat(path))) {
        throw ChangedWhileRead{};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        throw FileError(FileError::ReadUnknown, recordedPath);
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex());
}

} // namespace

DuplicateReport DuplicateFinder::find(const QString& root, const QList<FileEntry>& entries,
                                      const CancellationToken& token) {
    const QString canonical = FileScanner::canonicalDirectory(root);
    const QString base = canonical.endsWith(QLatin1Char('/')) ? canonical : canonical + QLatin1Char('/');

    // Size classes in order of first appearance; entries without a recorded size share one class.
    QList<QList<qsizetype>> classes;
    QHash<qint64, qsizetype> classOfSize;
    std::optional<qsizetype> unknownSizeClass;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const std::optional<qint64>& size = entries[i].size;
        std::optional<qsizetype> existing;
        if (size) {
            if (auto it = classOfSize.constFind(*size); it != classOfSize.constEnd()) {
                existing = *it;
            }
        } else {
            existing = unknownSizeClass;
        }
        if (existing) {
            classes[*existing].append(i);
            continue;
        }
        classes.append(QList<qsizetype>{i});
        if (size) {
            classOfSize.insert(*size, classes.size() - 1);
        } else {
            unknownSizeClass = classes.size() - 1;
        }
    }

    DuplicateReport report;
    QMap<QString, QList<qsizetype>> byDigest;
    std::vector<unsigned char> buffer(kBlockSize);
    for (const QList<qsizetype>& sizeClass : std::as_const(classes)) {
        if (sizeClass.size() < 2) {
            continue;
        }
        for (qsizetype index : sizeClass) {
            token.throwIfCancelled();
            const FileEntry& entry = entries[index];
            const QString path = base + entry.relativePath;
            // Linux keeps no cloud placeholders, so there is no not-yet-downloaded file to leave unread here.
            const QStringList components = entry.relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (components.contains(QStringLiteral(".")) || components.contains(QStringLiteral(".."))) {
                continue;
            }
            try {
                FileSystem::UniqueFd fd(DocumentText::openFile(canonical, components));
                byDigest[digestOf(fd.get(), path, entry.url, buffer, token)].append(index);
            } catch (const ChangedWhileRead&) {
                report.issues.append(ScanIssue{path, kChangedWhileRead});
            } catch (const Cancelled&) {
                throw;
            } catch (const std::exception& error) {
                report.issues.append(ScanIssue{entry.url, errorMessage(error)});
            }
        }
    }

    for (auto it = byDigest.cbegin(); it != byDigest.cend(); ++it) {
        if (it->size() < 2) {
            continue;
        }
        QList<qsizetype> members = *it;
        std::stable_sort(members.begin(), members.end(), [&](qsizetype a, qsizetype b) {
            return TextRules::compareScalars(entries[a].relativePath, entries[b].relativePath) < 0;
        });
        DuplicateGroup group{it.key(), {}};
        group.entries.reserve(members.size());
        for (qsizetype index : members) {
            group.entries.append(entries[index]);
        }
        report.groups.append(std::move(group));
    }
    return report;
}

} // namespace veldmark
