/*
 * Plans, carries out and takes back moves of files below one root folder, with each batch kept as
 * a JSON record that is rewritten as its items change state. A plan stores each file's identity
 * (device, inode and digest), and a move goes ahead only when the file at the old name still has
 * that identity. Transitional states reach the record before the renames they announce, so after
 * an interruption the disk can be compared with the stored identities to settle where a file is.
 * Operations that write or list records hold the folder's lock first; the private helpers that do
 * the moving rely on their caller for it.
 */
#include "engine/archive/ArchiveJournal.h"

#include "engine/archive/ArchiveSystem.h"
#include "engine/core/FolderLock.h"
#include "engine/core/Json.h"
#include "engine/core/Sha256.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileScanner.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QStringTokenizer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace veldmark {
namespace {

constexpr size_t kChunkSize = 262144;
// A group of moves ends after this much work, so a crash never leaves more than about a second of moves
// to be settled from the disk.
constexpr auto kGroupTime = std::chrono::seconds(1);

// One text covers three refusals in execute(): a destination shared within the batch, a
// destination equal to the source, and a changed extension. conflict() tells these cases apart
// before the run.
const QString kDuplicateOrUnchanged = QStringLiteral("目标重复、与原路径相同或扩展名不一致");
const QString kUndecided = QStringLiteral("无法确认中断时的原件位置");
const QString kDestinationExists = QStringLiteral("目标路径已存在");

// Without a slash lastIndexOf() gives -1, so the cut starts at 0 and the whole text is the name.
QString fileName(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

struct DirectoryDeleter {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// Strict order: 5 s 900 ns comes before 6 s 0 ns, and equal times are not before each other.
bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A write that crashed left its temporary (".veldmark-….tmp") beside the records. One older than the newest
// record is from no write still under way, so it goes. Called with the folder's lock held; a folder that
// cannot be read is left as it is, for the operation to report.
void removeCrashTemporaries(const QString& directory) {
    const std::unique_ptr<DIR, DirectoryDeleter> folder(::opendir(FileSystem::encode(directory).constData()));
    if (!folder) {
        return;
    }
    // Names are collected first because the verdict on a temporary needs the newest record, which
    // may be listed after it. With no temporaries the function returns before asking for a single
    // file status.
    std::vector<QByteArray> temporaries;
    std::vector<QByteArray> records;
    while (const dirent* entry = ::readdir(folder.get())) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(".veldmark-") && name.endsWith(".tmp")) {
            temporaries.push_back(name);
        } else if (name.endsWith(".json")) {
            records.push_back(name);
        }
    }
    if (temporaries.empty()) {
        return;
    }
    const int fd = ::dirfd(folder.get());
    // Stays empty when no regular record file is found; then there is nothing to measure age
    // against and the temporaries are kept.
    std::optional<timespec> newest;
    for (const QByteArray& name : records) {
        struct stat st {};
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            (!newest || before(*newest, st.st_mtim))) {
            newest = st.st_mtim;
        }
    }
    // Only a strictly older temporary goes: with the newest record at 100.5 s, one from 100.2 s is
    // removed and one from 100.5 s stays. A failed unlink is ignored, so the leftover is simply
    // tried again the next time the lock is taken.
    for (const QByteArray& name : temporaries) {
        struct stat st {};
        if (newest && ::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            before(st.st_mtim, *newest)) {
            ::unlinkat(fd, name.constData(), 0);
        }
    }
}

} // namespace

// Writes one batch again and again during a run, re-encoding only the items that changed since the last write.
class ArchiveJournal::Writer {
public:
    // Encodes the batch once without items and cuts the text inside the empty array, so the head
    // ends with the opening bracket and the tail starts with the closing one. A quote inside a
    // JSON string is escaped, so text such as the root path cannot match the marker. Batch fields
    // other than the items are frozen here: a later change to them needs a new Writer.
    Writer(const ArchiveJournal& journal, const ArchiveBatch& batch)
        : m_journal(journal), m_path(journal.m_directory + QLatin1Char('/') + Json::uuidText(batch.id) +
                                     QStringLiteral(".json")) {
        ArchiveBatch empty = batch;
        empty.items.clear();
        const QByteArray shell = Json::compact(toJson(empty));
        const QByteArray marker = "\"items\":[";
        const qsizetype at = shell.indexOf(marker + ']');
        m_head = shell.left(at + marker.size());
        m_tail = shell.mid(at + marker.size());
    }

    // The whole record is put together anew for each call, but an item is encoded again only if it
    // differs from the copy kept at its index. The batch passed in must therefore be the one the
    // Writer was built for, with its items in the same order.
    void write(const ArchiveBatch& batch) {
        m_items.resize(batch.items.size());
        m_encoded.resize(batch.items.size());
        QByteArray text = m_head;
        for (qsizetype i = 0; i < batch.items.size(); ++i) {
            const ArchiveBatch::Item& item = batch.items[i];
            if (!m_items[i] || !(*m_items[i] == item)) {
                m_items[i] = item;
                m_encoded[i] = QJsonDocument(toJson(item)).toJson(QJsonDocument::Compact);
            }
            if (i > 0) {
                text += ',';
            }
            text += m_encoded[i];
        }
        text += m_tail;
        m_journal.setup();
        m_journal.m_system->writeJournal(m_path, text);
    }

private:
    // A reference, so the Writer must not outlive the journal that made it.
    const ArchiveJournal& m_journal;
    QString m_path;
    QByteArray m_head;
    QByteArray m_tail;
    std::vector<std::optional<ArchiveBatch::Item>> m_items;
    std::vector<QByteArray> m_encoded;
};

QString ArchiveJournal::textKey(const QString& text) {
    return TextRules::nfc(text);
}

// Plain equality is tried first and spares the normalisation in the common case. "é" as one code
// point and as "e" with a combining accent count as the same text.
bool ArchiveJournal::sameText(const QString& a, const QString& b) {
    return a == b || textKey(a) == textKey(b);
}

namespace {

// Letter case does not matter: "a.PDF" may become "b.pdf", but not "b.txt".
bool sameExtension(const QString& a, const QString& b) {
    return ArchiveJournal::sameText(FileSystem::lowerExtension(a), FileSystem::lowerExtension(b));
}

} // namespace

// The member is set from the argument when one is given; a null pointer selects the POSIX calls,
// so m_system can be used without a check.
ArchiveJournal::ArchiveJournal(QString directory, std::shared_ptr<ArchiveSystem> system)
    : m_directory(std::move(directory)), m_system(system ? std::move(system) : ArchiveSystem::posix()) {}

ArchiveJournal ArchiveJournal::archive() {
    return ArchiveJournal(FileSystem::applicationDataFolder() + QStringLiteral("/Archive"));
}

ArchiveJournal ArchiveJournal::renames() {
    return ArchiveJournal(FileSystem::applicationDataFolder() + QStringLiteral("/Renames"));
}

bool ArchiveJournal::isDocument(const FileEntry& entry) {
    static const QLatin1StringView extensions[] = {
        "txt"_L1, "md"_L1, "markdown"_L1, "pdf"_L1, "rtf"_L1, "docx"_L1, "xlsx"_L1, "pptx"_L1, "pages"_L1, "numbers"_L1, "key"_L1,
    };
    // Dependency and build folders: their documents belong to the project, not to the user's papers.
    static const QLatin1StringView excludedFolders[] = {"node_modules"_L1, "vendor"_L1, "Pods"_L1, "target"_L1};
    // Read in place, without copies: the catalogue asks this of every record.
    const QStringView url(entry.url);
    const QStringView name = url.sliced(url.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both a name without a dot (-1) and one whose only dot leads it (0), such as ".pdf",
    // which has no extension here. "a." passes this line with an empty extension and is refused by
    // the list.
    if (dot <= 0) {
        return false;
    }
    const QStringView extension = name.sliced(dot + 1);
    const auto known = [](QStringView lower) {
        return std::find(std::cbegin(extensions), std::cend(extensions), lower) != std::cend(extensions);
    };
    if (std::all_of(extension.cbegin(), extension.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        // Lower-cased into a few bytes, then told by length and bytes.
        char lower[8];
        // The buffer holds exactly the longest listed extension, "markdown" with 8 letters. A
        // longer entry in the list would be turned away here unless the buffer grows with it.
        if (extension.size() > qsizetype(sizeof lower)) {
            return false;
        }
        for (qsizetype i = 0; i < extension.size(); ++i) {
            const char c = char(extension[i].unicode());
            lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        if (std::find(std::cbegin(extensions), std::cend(extensions), QLatin1StringView(lower, extension.size())) ==
            std::cend(extensions)) {
            return false;
        }
    } else if (!known(extension.toString().toLower())) {
        // Letters outside ASCII may lower-case into it (the Kelvin sign into "k").
        return false;
    }
    // Folder names are compared with their letter case, so "vendor" excludes a file and "Vendor"
    // does not. Refusing a leading dot agrees with checkedComponents(), which would reject such a
    // path later anyway.
    for (const QStringView component : QStringTokenizer(QStringView(entry.relativePath), u'/', Qt::SkipEmptyParts)) {
        if (component.startsWith(u'.') ||
            std::find(std::cbegin(excludedFolders), std::cend(excludedFolders), component) != std::cend(excludedFolders)) {
            return false;
        }
    }
    return true;
}

ArchiveJournal::Lock ArchiveJournal::lock() const {
    Lock held = FolderLock::hold(m_directory);
    // Must come after the lock: a write by another operation on this folder in the process could
    // otherwise still own one of the temporaries.
    removeCrashTemporaries(m_directory);
    return held;
}

// --- the folder ---

void ArchiveJournal::setup() const {
    FileSystem::makeMissingDirectories(m_directory, 0700);
}

// A Writer made for a single write has no kept copies, so each item is encoded once.
void ArchiveJournal::persist(const ArchiveBatch& batch) const {
    const Lock held = lock();
    Writer(*this, batch).write(batch);
}

QList<ArchiveBatch> ArchiveJournal::batches() const {
    const Lock held = lock();
    setup();
    QStringList names;
    {
        const std::unique_ptr<DIR, DirectoryDeleter> directory(::opendir(FileSystem::encode(m_directory).constData()));
        if (!directory) {
            throwErrno(errno, m_directory);
        }
        // readdir() returns null both at the end and on failure, and only errno tells them apart.
        // It is cleared before each call because the work on a name in the loop body may set it.
        errno = 0;
        while (const dirent* entry = ::readdir(directory.get())) {
            const QString name = FileSystem::decode(QByteArray(entry->d_name));
            if (FileSystem::extension(name) == QStringLiteral("json")) {
                names.append(name);
            }
            errno = 0;
        }
        if (errno != 0) {
            throwErrno(errno, m_directory);
        }
    }
    QList<ArchiveBatch> result;
    result.reserve(names.size());
    for (const QString& name : std::as_const(names)) {
        const QString path = m_directory + QLatin1Char('/') + name;
        const std::optional<QByteArray> text = FileSystem::readFile(path);
        // The name was listed a moment ago, so a file that is gone by now is reported as an error
        // rather than left out of the result.
        if (!text) {
            throwErrno(ENOENT, path);
        }
        result.append(archiveBatchFromJson(Json::parseObject(*text)));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const ArchiveBatch& a, const ArchiveBatch& b) { return a.createdAt > b.createdAt; });
    return result;
}

// --- walking and proving ---

QStringList ArchiveJournal::checkedComponents(const QString& relativePath) {
    // split() keeps empty parts, so "", "/a", "a//b" and "a/" are all refused. The dot rule also
    // refuses "." and "..", which keeps a path from climbing out of the root.
    const QStringList components = relativePath.split(QLatin1Char('/'));
    for (const QString& component : components) {
        if (component.isEmpty() || component.startsWith(QLatin1Char('.')) || component.contains(QChar(u'\0'))) {
            throw ArchiveError(ArchiveError::Kind::invalidPath);
        }
    }
    return components;
}

ArchiveJournal::Parent ArchiveJournal::openParent(const QString& root, const QString& relativePath) const {
    const QStringList components = checkedComponents(relativePath);
    FileSystem::UniqueFd folder(m_system->openDirectory(AT_FDCWD, FileSystem::encode(root)));
    if (!folder.valid()) {
        throwErrno(errno);
    }
    // Stops before the last component, which is returned as a name and not opened. For "a/b/c.pdf"
    // the result is the open folder b and "c.pdf"; for "c.pdf" the loop does not run and the root
    // itself is the parent.
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        FileSystem::UniqueFd next(m_system->openDirectory(folder.get(), FileSystem::encode(components[i])));
        if (!next.valid()) {
            throwErrno(errno);
        }
        folder = std::move(next);
    }
    return Parent{std::move(folder), FileSystem::encode(components.last())};
}

ArchiveBatch::Identity ArchiveJournal::fingerprint(int folder, const QByteArray& name,
                                                   const CancellationToken& token) const {
    const FileSystem::UniqueFd file(m_system->openFile(folder, name));
    if (!file.valid()) {
        throwErrno(errno);
    }
    // Taken before the first read, as the base for the comparison after the last one. Anything but
    // a regular file is refused here.
    struct stat first {};
    if (m_system->fileStatus(file.get(), &first) != 0 || !S_ISREG(first.st_mode)) {
        throw ArchiveError(ArchiveError::Kind::changed);
    }
    Sha256 digest;
    // One buffer per thread, reused from file to file, so hashing many files does not allocate a
    // chunk for each.
    thread_local std::vector<unsigned char> buffer(kChunkSize);
    for (;;) {
        const ssize_t count = m_system->read(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            throwErrno(errno);
        }
        if (count == 0) {
            break;
        }
        token.throwIfCancelled();
        digest.update(buffer.data(), static_cast<size_t>(count));
    }
    struct stat second {};
    struct stat named {};
    if (m_system->fileStatus(file.get(), &second) != 0 || m_system->nameStatus(folder, name, &named) != 0) {
        throw ArchiveError(ArchiveError::Kind::changed);
    }
    // The change time shows whether the open file was altered during the read. Device and inode
    // show whether the name still leads to that file; without this part the digest could belong to
    // a file that has since been replaced under its name.
    if (first.st_ctim.tv_sec != second.st_ctim.tv_sec || first.st_ctim.tv_nsec != second.st_ctim.tv_nsec ||
        second.st_dev != named.st_dev || second.st_ino != named.st_ino) {
        throw ArchiveError(ArchiveError::Kind::changed);
    }
    return ArchiveBatch::Identity{static_cast<quint64>(first.st_dev), static_cast<quint64>(first.st_ino),
                                  digest.finish()};
}

// A missing, unreadable or just altered file all give nullopt, so the caller learns only whether
// the file could be identified at this place. The full content is read again for each call.
std::optional<ArchiveBatch::Identity> ArchiveJournal::identityAt(const QString& root,
                                                                 const QString& relativePath) const {
    try {
        const Parent parent = openParent(root, relativePath);
        return fingerprint(parent.folder.get(), parent.name, CancellationToken::none());
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<QString> ArchiveJournal::destinationIssue(const ArchiveBatch& batch,
                                                        const ArchiveBatch::Item& item) const {
    const Parent parent = openParent(batch.root, item.destination);
    return nameIssue(parent.folder.get(), parent.name);
}

std::optional<QString> ArchiveJournal::nameIssue(int folder, const QByteArray& name) const {
    struct stat status {};
    if (m_system->nameStatus(folder, name, &status) == 0) {
        return kDestinationExists;
    }
    // Only ENOENT means the name is free. Other failures leave the question open and are thrown,
    // so an unreadable place is not taken for an empty one.
    if (errno == ENOENT) {
        return std::nullopt;
    }
    throwErrno(errno);
}

// --- planning ---

ArchiveBatch ArchiveJournal::preview(const QString& root, const QList<FileEntry>& entries, const QString& folder,
                                     const CancellationToken& token) const {
    const QString canonical = FileScanner::canonicalDirectory(root);
    if (!folder.isEmpty()) {
        // Walks every component of the folder as a real folder; the last name is never looked up.
        openParent(canonical, folder + QStringLiteral("/placeholder"));
    }
    ArchiveBatch batch;
    batch.id = QUuid::createUuid();
    batch.root = canonical;
    for (const FileEntry& entry : entries) {
        if (!isDocument(entry)) {
            continue;
        }
        ArchiveBatch::Item item;
        item.source = entry.relativePath;
        const QString name = fileName(entry.url);
        // The name comes from the entry's URL while the source keeps the relative path: "in/a.pdf"
        // planned into "Papers" gets the destination "Papers/a.pdf", and with an empty folder just
        // "a.pdf".
        item.destination = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        try {
            const Parent parent = openParent(canonical, item.source);
            item.identity = fingerprint(parent.folder.get(), parent.name, token);
            // A file already in its place keeps its identity but is not selected, so execute()
            // passes over it instead of failing it.
            item.selected = !sameText(item.destination, item.source);
        } catch (const Error& error) {
            // The error stays with this item. Being both unselected and failed, it is skipped by
            // execute(), and conflict() returns the stored text.
            item.selected = false;
            item.state = ArchiveBatch::State::failed;
            item.issue = error.message();
        }
        batch.items.append(item);
    }
    batch.createdAt = Date::now();
    return batch;
}

std::optional<QString> ArchiveJournal::conflict(const ArchiveBatch& batch, const ArchiveBatch::Item& item) const {
    if (item.issue) {
        return item.issue;
    }
    // Must come before the look-up on disk, which would find the file itself at its unchanged path
    // and report the destination as taken.
    if (sameText(item.destination, item.source)) {
        return std::nullopt;
    }
    if (!sameExtension(item.source, item.destination)) {
        return QStringLiteral("扩展名须与原件一致");
    }
    if (item.selected) {
        // Only selected items compete for a path, and an item is told from the others by its
        // source. "x/a.pdf" and "y/a.pdf" both bound for "Papers/a.pdf" each get this answer until
        // one is deselected.
        for (const ArchiveBatch::Item& other : batch.items) {
            if (other.selected && !sameText(other.source, item.source) &&
                sameText(other.destination, item.destination)) {
                return QStringLiteral("批次中目标路径重复");
            }
        }
    }
    try {
        return destinationIssue(batch, item);
    } catch (const Error& error) {
        return error.message();
    }
}

// --- moves ---

void ArchiveJournal::execute(ArchiveBatch& batch) const {
    const Lock held = lock();
    // Comes before the counting because it can turn an interrupted item back to ready, and that
    // item then claims its destination and takes part in this run.
    reconcileLocked(batch);
    QHash<QString, int> destinations;
    for (const ArchiveBatch::Item& item : std::as_const(batch.items)) {
        if (item.selected && item.state == ArchiveBatch::State::ready) {
            ++destinations[textKey(item.destination)];
        }
    }
    // Items refused by these checks only depend on the counts taken above, so they are all marked before the
    // first write rather than written one by one.
    QList<qsizetype> moves;
    for (qsizetype i = 0; i < batch.items.size(); ++i) {
        ArchiveBatch::Item& item = batch.items[i];
        if (!item.selected || item.state != ArchiveBatch::State::ready) {
            continue;
        }
        // Each item that shares a destination fails, not just the later ones, so the order of the
        // list does not decide which file gets the name.
        if (destinations.value(textKey(item.destination)) > 1 || sameText(item.destination, item.source) ||
            !sameExtension(item.source, item.destination)) {
            item.state = ArchiveBatch::State::failed;
            item.issue = kDuplicateOrUnchanged;
            continue;
        }
        moves.append(i);
    }
    Writer writer(*this, batch);
    // run() returns without writing when no moves are left, so this write is what records the
    // refusals.
    writer.write(batch);
    run(batch, moves, false);
}

void ArchiveJournal::undo(ArchiveBatch& batch) const {
    const Lock held = lock();
    reconcileLocked(batch);
    QList<qsizetype> moves;
    // Goes backward because a later move may have taken a name that an earlier one freed. After b
    // to c and then a to b, the second has to return to a before c can go back to b.
    for (qsizetype i = batch.items.size() - 1; i >= 0; --i) {
        if (batch.items[i].state == ArchiveBatch::State::moved) {
            moves.append(i);
        }
    }
    run(batch, moves, true);
}

void ArchiveJournal::reconcile(ArchiveBatch& batch) const {
    const Lock held = lock();
    reconcileLocked(batch);
}

void ArchiveJournal::reconcileLocked(ArchiveBatch& batch) const {
    bool examined = false;
    for (ArchiveBatch::Item& item : batch.items) {
        const bool forward = item.state == ArchiveBatch::State::moving;
        // Without a stored identity there is nothing to compare. The check also matters for the
        // comparisons below, where two empty optionals would count as equal and make a missing
        // file look found.
        if ((!forward && item.state != ArchiveBatch::State::reverting) || !item.identity) {
            continue;
        }
        examined = true;
        const bool atSource = identityAt(batch.root, item.source) == item.identity;
        const bool atDestination = identityAt(batch.root, item.destination) == item.identity;
        // Equal answers decide nothing: the file was identified at neither place, or at both, as
        // with a hard link under each name. The transitional state is kept, so a later reconcile
        // can try again.
        if (atSource == atDestination) {
            item.issue = kUndecided;
            continue;
        }
        // Found at the destination, the item is moved whichever way it was going: a move got
        // through, or an undo did not start. Found at the source, an interrupted move is ready
        // again and an interrupted undo is complete.
        item.state = atDestination ? ArchiveBatch::State::moved
                                   : (forward ? ArchiveBatch::State::ready : ArchiveBatch::State::reverted);
        item.issue.reset();
    }
    if (examined) {
        Writer(*this, batch).write(batch);
    }
}

// The state changes are written in groups: the transitional states of a group in one write, the outcomes in
// the next. Writing the whole batch around every single move costs the square of its size; reconciling
// settles an interrupted group from the disk exactly as it settles one interrupted item.
void ArchiveJournal::run(ArchiveBatch& batch, const QList<qsizetype>& indices, bool undo) const {
    if (indices.isEmpty()) {
        return;
    }
    const ArchiveBatch::State transitional = undo ? ArchiveBatch::State::reverting : ArchiveBatch::State::moving;
    const ArchiveBatch::State unstarted = undo ? ArchiveBatch::State::moved : ArchiveBatch::State::ready;
    // Group sizes double from 1 up to this limit: 100 quick moves run as 1, 2, 4, 8, 16, 32 and
    // 37. The limit is 64 for small runs and grows with long ones, for example 156 for 10000
    // moves.
    const qsizetype largest = std::max<qsizetype>(64, indices.size() / 64);
    Writer writer(*this, batch);
    qsizetype size = 1;
    for (qsizetype start = 0; start < indices.size();) {
        const qsizetype end = std::min(start + size, indices.size());
        for (qsizetype k = start; k < end; ++k) {
            ArchiveBatch::Item& item = batch.items[indices[k]];
            item.state = transitional;
            item.issue.reset();
        }
        // The record has to show the transitional states before the first rename of the group.
        // Otherwise a crash could leave a file moved while its item still reads as untouched, and
        // reconciling looks only at transitional items.
        writer.write(batch);
        const auto began = std::chrono::steady_clock::now();
        qsizetype done = start;
        // Items from "done" to the end of the group were announced but not attempted, so they
        // return to the state they had before it.
        const auto giveBackUnstarted = [&] {
            for (qsizetype k = done; k < end; ++k) {
                batch.items[indices[k]].state = unstarted;
            }
        };
        try {
            while (done < end) {
                // The index advances before the call, so an item whose folder sync throws counts
                // as attempted and keeps the outcome moveOne() gave it. The clock is read after a
                // move, so even a slow group completes at least one and the run advances.
                moveOne(batch, indices[done++], undo);
                if (std::chrono::steady_clock::now() - began >= kGroupTime) {
                    break;
                }
            }
        } catch (const Error&) {
            // A folder could not be synced: record what is known and stop the run.
            giveBackUnstarted();
            try {
                writer.write(batch);
            } catch (const Error&) {
                // The error of the sync is the one to report; reconciling settles the file.
            }
            throw;
        }
        giveBackUnstarted();
        writer.write(batch);
        // Continues at the first item not attempted, which may lie inside the group when time ran
        // out.
        start = done;
        size = std::min(size * 2, largest);
    }
}

void ArchiveJournal::moveOne(ArchiveBatch& batch, qsizetype index, bool undo) const {
    ArchiveBatch::Item& item = batch.items[index];
    const QString& from = undo ? item.destination : item.source;
    const QString& to = undo ? item.source : item.destination;
    const ArchiveBatch::State done = undo ? ArchiveBatch::State::reverted : ArchiveBatch::State::moved;
    // A failed undo leaves the item moved, since its file is still at the destination, and a later
    // undo picks it up again.
    const ArchiveBatch::State failed = undo ? ArchiveBatch::State::moved : ArchiveBatch::State::failed;
    Parent oldPlace;
    Parent newPlace;
    ArchiveBatch::Identity proven;
    try {
        oldPlace = openParent(batch.root, from);
        newPlace = openParent(batch.root, to);
        proven = fingerprint(oldPlace.folder.get(), oldPlace.name, CancellationToken::none());
        // The content is read and hashed again right before the rename, so a file edited or
        // replaced since it was planned is refused.
        if (!item.identity || proven != *item.identity) {
            throw ArchiveError(ArchiveError::Kind::changed);
        }
        if (m_system->renameExclusive(oldPlace.folder.get(), oldPlace.name, newPlace.folder.get(),
                                      newPlace.name) != 0) {
            throwExclusiveRenameErrno(errno);
        }
    } catch (const Error& error) {
        // Failures up to and including the rename belong to this item alone and the run goes on.
        // The sync errors further down are thrown instead and stop it.
        item.state = failed;
        item.issue = error.message();
        return;
    }
    // Something may have been swapped onto the old name between the proof and the rename.
    struct stat moved {};
    // The rename went by name, so the file now at the new name is compared by device and inode
    // with the one that was hashed. On a mismatch the rename is reversed and the item is marked as
    // changed.
    if (m_system->nameStatus(newPlace.folder.get(), newPlace.name, &moved) == 0 &&
        static_cast<quint64>(moved.st_dev) == proven.volume && static_cast<quint64>(moved.st_ino) == proven.inode) {
        item.state = done;
    } else {
        m_system->renameExclusive(newPlace.folder.get(), newPlace.name, oldPlace.folder.get(), oldPlace.name);
        item.state = failed;
        item.issue = ArchiveError(ArchiveError::Kind::changed).message();
    }
    // A rename alters the entries of two folders, so both are synced when they differ. "a/x.pdf"
    // to "a/y.pdf" needs one sync, "a/x.pdf" to "b/x.pdf" two. The item's outcome is already set
    // here, so it is kept when a sync throws.
    if (m_system->syncFolder(newPlace.folder.get()) != 0) {
        throwErrno(errno);
    }
    // Both names lie in one folder when only the name changes.
    if (FileSystem::parentPath(from) != FileSystem::parentPath(to) && m_system->syncFolder(oldPlace.folder.get()) != 0) {
        throwErrno(errno);
    }
}

} // namespace veldmark
