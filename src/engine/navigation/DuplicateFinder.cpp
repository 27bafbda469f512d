#include "engine/navigation/DuplicateFinder.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/documents/DocumentText.h"
#include "engine/inventory/FileScanner.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

namespace veldmark {
namespace {

constexpr std::size_t kBlockSize = 262144;
// Files up to this size are hashed whole at once; larger ones first by this many leading bytes, and then on
// in growing steps while another file shares their size and every byte read so far.
constexpr off_t kHeadSize = 65536;
constexpr off_t kFirstStep = 262144;
constexpr off_t kLastStep = 64 * 1024 * 1024;
// Files of one folder handed to a worker at a time: the folder is opened once per batch. A batch also ends
// at this many bytes to read, so large files of one folder are hashed side by side.
constexpr std::size_t kBatchSize = 32;
constexpr off_t kBatchBytes = 8 * 1024 * 1024;
constexpr unsigned kMaxWorkers = 16;

const QString kChangedWhileRead = QStringLiteral("文件在读取期间发生变化");

using Digest = std::array<unsigned char, 32>;

struct MdDeleter {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// What is known of one file that shares its recorded size with another entry.
struct Examined {
    // head: read up to `hashed` so far; distinct: its content differs from that of every other file.
    enum class State { pending, skipped, failed, whole, head, distinct };
    State state = State::pending;
    QString issuePath;
    QString issueMessage;
    struct stat opened {}; // the file as first opened: identity, size and change time
    Digest digest{};       // of the whole file, or of its first `hashed` bytes (head)
    off_t hashed = 0;
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> running; // the digest of a head file, carried on
};

// A file changed or was replaced while it was read; carries no error of its own.
struct ChangedWhileRead {};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// One worker's reusable state: a digest context and a read buffer.
class Hasher {
public:
    Hasher(const EVP_MD* md, const CancellationToken& token)
        : m_md(md), m_token(token), m_context(EVP_MD_CTX_new()), m_spare(EVP_MD_CTX_new()),
          m_buffer(kBlockSize) {}

    // The worker's own context, started afresh.
    EVP_MD_CTX* fresh(const QString& recordedPath) {
        if (!m_context || EVP_DigestInit_ex2(m_context.get(), m_md, nullptr) != 1) {
            throw FileError(FileError::ReadUnknown, recordedPath);
        }
        return m_context.get();
    }

    // Reads `fd` on from `from` into `context`: `length` bytes, or when `toEnd` all the rest, which must then
    // end at from + `length`: a block going past it is a change (thrown before it is hashed), so a file that
    // grows as it is read, or one under /proc that reads on from size 0, is read one block past the size
    // seen at most. Blocks stay whole (some /proc files refuse odd sizes). Checks for cancellation after
    // each block read, before it is hashed. Returns the bytes hashed (fewer when the file ends early).
    off_t feed(EVP_MD_CTX* context, int fd, off_t from, off_t length, bool toEnd,
               const QString& recordedPath) {
        if (from > 0 && ::lseek(fd, from, SEEK_SET) != from) {
            throwErrno(errno, recordedPath);
        }
        off_t total = 0;
        for (;;) {
            const std::size_t want =
                toEnd ? m_buffer.size() : std::min<std::size_t>(m_buffer.size(), std::size_t(length - total));
            if (want == 0) {
                break;
            }
            const ssize_t count = ::read(fd, m_buffer.data(), want);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throwErrno(errno, recordedPath);
            }
            if (count == 0) {
                break;
            }
            if (toEnd && total + count > length) {
                throw ChangedWhileRead{};
            }
            m_token.throwIfCancelled();
            if (EVP_DigestUpdate(context, m_buffer.data(), std::size_t(count)) != 1) {
                throw FileError(FileError::ReadUnknown, recordedPath);
            }
            total += count;
        }
        return total;
    }

    // The digest of what `context` took in; with `keep`, the context stays open for more.
    Digest digest(EVP_MD_CTX* context, bool keep, const QString& recordedPath) {
        if (keep && (!m_spare || EVP_MD_CTX_copy_ex(m_spare.get(), context) != 1)) {
            throw FileError(FileError::ReadUnknown, recordedPath);
        }
        Digest result{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(keep ? m_spare.get() : context, result.data(), &length) != 1 ||
            length != result.size()) {
            throw FileError(FileError::ReadUnknown, recordedPath);
        }
        return result;
    }

    // A context of its own holding what `context` took in.
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> copy(const EVP_MD_CTX* context, const QString& recordedPath) {
        std::unique_ptr<EVP_MD_CTX, ContextDeleter> made(EVP_MD_CTX_new());
        if (!made || EVP_MD_CTX_copy_ex(made.get(), context) != 1) {
            throw FileError(FileError::ReadUnknown, recordedPath);
        }
        return made;
    }

private:
    const EVP_MD* m_md;
    const CancellationToken& m_token;
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> m_context;
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> m_spare;
    std::vector<unsigned char> m_buffer;
};

// Files to examine, batched by the folder that holds them.
struct Batch {
    QStringList components; // of the first file; only its folder part is used
    std::vector<std::size_t> files;
    off_t bytes = 0;
};

// `bytesOf(slot)`: what reading the file is expected to cost.
template <typename BytesOf>
std::vector<Batch> batchesByFolder(const std::vector<std::size_t>& files,
                                   const std::vector<QStringList>& componentsOfSlot, BytesOf bytesOf) {
    std::vector<Batch> batches;
    QHash<QString, std::size_t> open; // folder -> batch being filled
    for (std::size_t slot : files) {
        const QStringList& components = componentsOfSlot[slot];
        const QString folder = components.mid(0, components.size() - 1).join(QLatin1Char('/'));
        auto it = open.find(folder);
        if (it == open.end() || batches[*it].files.size() >= kBatchSize || batches[*it].bytes >= kBatchBytes) {
            batches.push_back(Batch{components, {}, 0});
            it = open.insert(folder, batches.size() - 1);
        }
        batches[*it].files.push_back(slot);
        batches[*it].bytes += bytesOf(slot);
    }
    return batches;
}

// Runs `examine(hasher, folderFd, slot)` for every slot of every batch on a bounded set of threads. A
// failure to open a batch's folder is handed to `failed(slot, error)` for each of its files. Cancellation
// stops every worker at its next check; the first other exception escaping a worker stops the others and is
// rethrown.
template <typename Examine, typename Failed>
void runBatches(const std::vector<Batch>& batches, int rootFd, const std::exception_ptr& rootError,
                const EVP_MD* md, const CancellationToken& token, Examine examine, Failed failed) {
    if (batches.empty()) {
        return;
    }
    std::atomic<std::size_t> next = 0;
    std::atomic_bool stop = false;
    const auto stopped = [&] { return stop.load(std::memory_order_relaxed) || token.isCancelled(); };
    std::mutex errorLock;
    std::exception_ptr escaped;
    const auto work = [&] {
        try {
            Hasher hasher(md, token);
            for (std::size_t b = next++; b < batches.size() && !stopped(); b = next++) {
                const Batch& batch = batches[b];
                FileSystem::UniqueFd folder;
                std::exception_ptr folderError = rootError;
                if (!folderError) {
                    try {
                        folder = DocumentText::openParentFolder(rootFd, batch.components);
                    } catch (const std::exception&) {
                        folderError = std::current_exception();
                    }
                }
                for (std::size_t slot : batch.files) {
                    if (stopped()) {
                        break;
                    }
                    if (folderError) {
                        failed(slot, folderError);
                    } else {
                        examine(hasher, folder.get(), slot);
                    }
                }
            }
        } catch (const Cancelled&) {
            // Seen by the caller through the token.
        } catch (...) {
            const std::lock_guard lock(errorLock);
            if (!escaped) {
                escaped = std::current_exception();
            }
            stop = true;
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t count = std::min<std::size_t>({cores, kMaxWorkers, batches.size()});
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    for (std::size_t i = 1; i < count; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (escaped) {
        std::rethrow_exception(escaped);
    }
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

    // The files to examine, in the order they count as examined (the order of the issues).
    std::vector<qsizetype> entryOfSlot;
    std::vector<QStringList> componentsOfSlot;
    for (const QList<qsizetype>& sizeClass : std::as_const(classes)) {
        if (sizeClass.size() < 2) {
            continue;
        }
        for (qsizetype index : sizeClass) {
            entryOfSlot.push_back(index);
            componentsOfSlot.push_back(entries[index].relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts));
        }
    }
    std::vector<Examined> examined(entryOfSlot.size());
    std::vector<std::size_t> toOpen;
    for (std::size_t slot = 0; slot < entryOfSlot.size(); ++slot) {
        const QStringList& components = componentsOfSlot[slot];
        // Linux keeps no cloud placeholders, so there is no not-yet-downloaded file to leave unread here.
        if (components.contains(QStringLiteral(".")) || components.contains(QStringLiteral(".."))) {
            examined[slot].state = Examined::State::skipped;
        } else {
            toOpen.push_back(slot);
        }
    }
    token.throwIfCancelled();

    DuplicateReport report;
    if (!toOpen.empty()) {
        const std::unique_ptr<EVP_MD, MdDeleter> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
        FileSystem::UniqueFd rootFd;
        std::exception_ptr rootError;
        try {
            rootFd = FileSystem::openDirectoryAt(AT_FDCWD, canonical);
        } catch (const std::exception&) {
            rootError = std::current_exception();
        }
        const auto failed = [&](std::size_t slot, const std::exception_ptr& error) {
            Examined& e = examined[slot];
            e.state = Examined::State::failed;
            e.issuePath = entries[entryOfSlot[slot]].url;
            e.running.reset();
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& caught) {
                e.issueMessage = errorMessage(caught);
            }
        };
        // Opens, reads and checks one file: its leading bytes (all of it when small), or on from where the
        // last read stopped, `step` bytes or to its end. A later reading must find the file as the first
        // left it.
        const auto readChecked = [&](Hasher& hasher, int folder, std::size_t slot, off_t step) {
            const FileEntry& entry = entries[entryOfSlot[slot]];
            const QString& name = componentsOfSlot[slot].last();
            Examined& e = examined[slot];
            const bool again = e.state == Examined::State::head;
            try {
                if (!md) {
                    throw FileError(FileError::ReadUnknown, entry.url);
                }
                struct stat before {};
                const FileSystem::UniqueFd fd = DocumentText::openFileIn(folder, name, before);
                if (again && !sameFile(e.opened, before)) {
                    throw ChangedWhileRead{};
                }
                EVP_MD_CTX* context = again ? e.running.get() : hasher.fresh(entry.url);
                const off_t from = again ? e.hashed : 0;
                const off_t rest = before.st_size - from;
                const bool last = again ? rest <= step : before.st_size <= kHeadSize;
                const off_t wanted = last ? rest : (again ? step : kHeadSize);
                const off_t hashed = hasher.feed(context, fd.get(), from, wanted, last, entry.url);
                struct stat after {};
                if (::fstat(fd.get(), &after) != 0) {
                    throw FileError(FileError::ReadUnknown, entry.url);
                }
                struct stat atPath {};
                if (::fstatat(folder, FileSystem::encode(name).constData(), &atPath, AT_SYMLINK_NOFOLLOW) != 0 ||
                    atPath.st_ino != after.st_ino || atPath.st_dev != after.st_dev || !sameFile(before, after)) {
                    throw ChangedWhileRead{};
                }
                e.opened = before;
                e.hashed = from + hashed;
                // A file that ends early holds no more than was read: it is whole there.
                const bool whole = last || hashed < wanted;
                e.digest = hasher.digest(context, !whole, entry.url);
                if (whole) {
                    e.state = Examined::State::whole;
                    e.running.reset();
                } else {
                    if (!again) {
                        e.running = hasher.copy(context, entry.url);
                    }
                    e.state = Examined::State::head;
                }
            } catch (const ChangedWhileRead&) {
                e.state = Examined::State::failed;
                e.issuePath = base + entry.relativePath;
                e.issueMessage = kChangedWhileRead;
                e.running.reset();
            } catch (const Cancelled&) {
                throw;
            } catch (const std::exception& error) {
                e.state = Examined::State::failed;
                e.issuePath = entry.url;
                e.issueMessage = errorMessage(error);
                e.running.reset();
            }
        };

        // First pass: small files whole, large ones by their leading bytes.
        const auto recorded = [&](std::size_t slot) {
            return std::min<off_t>(kHeadSize, entries[entryOfSlot[slot]].size.value_or(kHeadSize));
        };
        runBatches(
            batchesByFolder(toOpen, componentsOfSlot, recorded), rootFd.get(), rootError, md.get(), token,
            [&](Hasher& hasher, int folder, std::size_t slot) { readChecked(hasher, folder, slot, 0); },
            failed);
        token.throwIfCancelled();

        // Then a large file can only equal another of the same size and the same bytes so far: each group of
        // such files is read on, a step at a time, the steps growing, and split by what the step read. A file
        // whose bytes so far no other file shares is read no further; the ones still together at the end
        // were read whole, once.
        const auto splitByDigest = [&](const std::vector<std::size_t>& group,
                                       std::vector<std::vector<std::size_t>>& onward) {
            std::map<std::tuple<off_t, bool, Digest>, std::vector<std::size_t>> parts;
            for (std::size_t slot : group) {
                const Examined& e = examined[slot];
                if (e.state == Examined::State::head || e.state == Examined::State::whole) {
                    parts[{e.opened.st_size, e.state == Examined::State::whole, e.digest}].push_back(slot);
                }
            }
            for (auto& [key, files] : parts) {
                if (files.size() < 2) {
                    Examined& e = examined[files.front()];
                    e.state = Examined::State::distinct;
                    e.running.reset();
                } else if (!std::get<1>(key)) {
                    onward.push_back(std::move(files));
                }
            }
        };
        std::vector<std::size_t> heads;
        for (std::size_t slot : toOpen) {
            if (examined[slot].state == Examined::State::head) {
                heads.push_back(slot);
            }
        }
        std::vector<std::vector<std::size_t>> groups;
        splitByDigest(heads, groups);
        for (off_t step = kFirstStep; !groups.empty(); step = std::min(step * 4, kLastStep)) {
            std::vector<std::size_t> toRead;
            for (const std::vector<std::size_t>& group : groups) {
                toRead.insert(toRead.end(), group.begin(), group.end());
            }
            std::sort(toRead.begin(), toRead.end());
            const auto stepBytes = [&](std::size_t slot) {
                return std::min(step, examined[slot].opened.st_size - examined[slot].hashed);
            };
            runBatches(
                batchesByFolder(toRead, componentsOfSlot, stepBytes), rootFd.get(), rootError, md.get(),
                token,
                [&](Hasher& hasher, int folder, std::size_t slot) {
                    readChecked(hasher, folder, slot, step);
                },
                failed);
            token.throwIfCancelled();
            std::vector<std::vector<std::size_t>> onward;
            for (const std::vector<std::size_t>& group : groups) {
                splitByDigest(group, onward);
            }
            groups = std::move(onward);
        }

        // A file replaced or rewritten after its only read no longer holds what was hashed: every member of a
        // group is looked at once more, and one that changed is an issue, never a duplicate.
        std::map<Digest, std::vector<std::size_t>> bySameDigest;
        for (std::size_t slot : toOpen) {
            if (examined[slot].state == Examined::State::whole) {
                bySameDigest[examined[slot].digest].push_back(slot);
            }
        }
        std::vector<std::size_t> members;
        for (const auto& [digest, group] : bySameDigest) {
            if (group.size() >= 2) {
                members.insert(members.end(), group.begin(), group.end());
            }
        }
        const auto unchanged = [&](int folder, std::size_t slot) {
            const Examined& e = examined[slot];
            struct stat now {};
            return ::fstatat(folder, FileSystem::encode(componentsOfSlot[slot].last()).constData(), &now,
                             AT_SYMLINK_NOFOLLOW) == 0 &&
                   sameFile(e.opened, now) && now.st_mtim.tv_sec == e.opened.st_mtim.tv_sec &&
                   now.st_mtim.tv_nsec == e.opened.st_mtim.tv_nsec;
        };
        for (const Batch& batch : batchesByFolder(members, componentsOfSlot, [](std::size_t) { return off_t(0); })) {
            token.throwIfCancelled();
            FileSystem::UniqueFd folder;
            try {
                folder = DocumentText::openParentFolder(rootFd.get(), batch.components);
            } catch (const std::exception&) {
            }
            for (std::size_t slot : batch.files) {
                if (!folder.valid() || !unchanged(folder.get(), slot)) {
                    Examined& e = examined[slot];
                    e.state = Examined::State::failed;
                    e.issuePath = base + entries[entryOfSlot[slot]].relativePath;
                    e.issueMessage = kChangedWhileRead;
                }
            }
        }
    }

    QMap<QString, QList<qsizetype>> byDigest;
    for (std::size_t slot = 0; slot < examined.size(); ++slot) {
        const Examined& e = examined[slot];
        if (e.state == Examined::State::failed) {
            report.issues.append(ScanIssue{e.issuePath, e.issueMessage});
        } else if (e.state == Examined::State::whole) {
            const QByteArray digest(reinterpret_cast<const char*>(e.digest.data()), qsizetype(e.digest.size()));
            byDigest[QString::fromLatin1(digest.toHex())].append(entryOfSlot[slot]);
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
