#include "engine/inventory/FileScanner.h"

#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/SharedText.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileAvailability.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/syscall.h>
#include <numeric>
#include <unistd.h>

namespace veldmark::FileScanner {

namespace {

using FileSystem::UniqueFd;

// The place of the last "." in `name`, or -1: a short loop over a name instead of a call.
qsizetype lastDot(QStringView name) {
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name[i] == QLatin1Char('.')) {
            return i;
        }
    }
    return -1;
}

// isPackageName of one component (no "/"), on a view: only a name with an extension is looked up; a plain
// ASCII one is lowered on the stack, and one longer than every package extension is none.
bool packageName(QStringView name) {
    const qsizetype dot = lastDot(name);
    if (dot <= 0 || dot + 1 >= name.size()) {
        return false;
    }
    const QStringView extension = name.sliced(dot + 1);
    constexpr qsizetype kLongest = 15; // "systemextension"
    char16_t lower[kLongest];
    qsizetype n = 0;
    for (const QChar c : extension) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80) {
            return packageExtensions().contains(extension.toString().toLower());
        }
        if (n < kLongest) {
            lower[n] = unit >= u'A' && unit <= u'Z' ? char16_t(unit + 0x20) : unit;
        }
        ++n;
    }
    return n <= kLongest &&
           packageExtensions().contains(QString::fromRawData(reinterpret_cast<const QChar*>(lower), n));
}

QString rootPrefix(const QString& root) {
    return root == QStringLiteral("/") ? root : root + QLatin1Char('/');
}

// A relative path counts as removed when it or one of its ancestors is in `removed`.
bool isRemoved(QStringView relativePath, const QSet<QString>& removed) {
    if (removed.isEmpty()) {
        return false;
    }
    if (removed.contains(relativePath.toString())) {
        return true;
    }
    for (qsizetype i = relativePath.indexOf(QLatin1Char('/')); i >= 0;
         i = relativePath.indexOf(QLatin1Char('/'), i + 1)) {
        if (removed.contains(relativePath.left(i).toString())) {
            return true;
        }
    }
    return false;
}

bool hasParentLevel(QStringView relativePath, const QString& level) {
    if (level.isEmpty()) {
        return !relativePath.contains(QLatin1Char('/'));
    }
    // Most paths fail the prefix test at once; only the level's own need the search for a further "/".
    return relativePath.size() >= level.size() + 1 && relativePath.startsWith(level) &&
           relativePath[level.size()] == QLatin1Char('/') &&
           !relativePath.mid(level.size() + 1).contains(QLatin1Char('/'));
}

// The relative path of `filePath` below `root` by path components; nullopt unless strictly below.
std::optional<QString> relativeBelow(const QString& filePath, const QString& root) {
    const QString prefix = rootPrefix(root);
    if (filePath.startsWith(prefix) && root.startsWith(QLatin1Char('/')) &&
        !root.contains(QStringLiteral("//")) && (root.size() == 1 || !root.endsWith(QLatin1Char('/')))) {
        const QStringView rest = QStringView(filePath).mid(prefix.size());
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')) && !rest.endsWith(QLatin1Char('/')) &&
            !rest.contains(QStringLiteral("//"))) {
            return rest.toString();
        }
    }
    const QStringList fileParts = FileSystem::components(filePath);
    const QStringList rootParts = FileSystem::components(root);
    if (fileParts.size() <= rootParts.size() ||
        !std::equal(rootParts.begin(), rootParts.end(), fileParts.begin())) {
        return std::nullopt;
    }
    return fileParts.mid(rootParts.size()).join(QLatin1Char('/'));
}

// The Chinese comment of a MIME type, read from the shared MIME database's XML: QMimeType::comment() follows
// the process-wide default locale, which a background scan must not change.
std::optional<QString> chineseComment(const QMimeType& type) {
    const QString file = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation, QStringLiteral("mime/") + type.name() + QStringLiteral(".xml"));
    QFile xml(file);
    if (!file.isEmpty() && xml.open(QIODevice::ReadOnly)) {
        QXmlStreamReader reader(&xml);
        QString chinese;
        QString simplified;
        while (reader.readNextStartElement() || !reader.atEnd()) {
            if (reader.isStartElement() && reader.name() == QStringLiteral("comment")) {
                const QStringView lang = reader.attributes().value(QStringLiteral("xml:lang"));
                if (lang == QStringLiteral("zh_CN")) {
                    simplified = reader.readElementText();
                } else if (lang == QStringLiteral("zh")) {
                    chinese = reader.readElementText();
                }
            } else if (!reader.isStartElement()) {
                reader.readNext();
            }
        }
        if (!simplified.isEmpty()) {
            return simplified;
        }
        if (!chinese.isEmpty()) {
            return chinese;
        }
    }
    const QString comment = type.comment();
    return comment.isEmpty() ? std::nullopt : std::optional<QString>(comment);
}

// The type is decided by the extension alone, as the content type of a name is; nothing is opened. The
// records of one type share its text.
SharedOptional<QString> typeDescription(QStringView fileName) {
    const qsizetype dot = lastDot(fileName);
    const QStringView name = dot > 0 ? fileName.mid(dot + 1) : QStringView();
    // The files of a folder mostly share a few extensions: the last one asked is answered without a copy.
    thread_local QString lastExtension;
    thread_local SharedOptional<QString> lastDescription;
    thread_local bool asked = false;
    if (asked && name == lastExtension) {
        return lastDescription;
    }
    thread_local QHash<QString, SharedOptional<QString>> byExtension;
    // Looked up on the name's own units; only a new extension is copied.
    const auto found = byExtension.constFind(QString::fromRawData(name.data(), name.size()));
    if (found != byExtension.constEnd()) {
        lastExtension = found.key();
        lastDescription = *found;
        asked = true;
        return *found;
    }
    const QString extension = name.toString();
    SharedOptional<QString> description;
    if (!extension.isEmpty()) {
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault()) {
            thread_local QHash<QString, std::optional<QString>> byType;
            const auto known = byType.constFind(type.name());
            description =
                known != byType.constEnd() ? *known : *byType.insert(type.name(), chineseComment(type));
        }
    }
    byExtension.insert(extension, description);
    lastExtension = extension;
    lastDescription = description;
    asked = true;
    return description;
}

FileEntry makeEntry(const QString& filePath, QString relativePath, const struct stat* st) {
    FileEntry entry;
    entry.url = filePath;
    entry.typeDescription =
        typeDescription(QStringView(filePath).mid(filePath.lastIndexOf(QLatin1Char('/')) + 1));
    entry.relativePath = std::move(relativePath);
    if (st == nullptr) {
        entry.observedAvailability = FileAvailability::unavailable;
        entry.shareText();
        return entry;
    }
    entry.size = static_cast<qint64>(st->st_size);
    entry.modifiedAt = Date::fromUnix(FileSystem::modificationTime(*st));
    entry.allocatedSize = static_cast<qint64>(st->st_blocks) * 512;
    // Files of one level share a device almost always; skip the identifier's lock for repeats.
    thread_local dev_t lastDevice = 0;
    thread_local QString lastVolume;
    if (lastVolume.isEmpty() || lastDevice != st->st_dev) {
        lastVolume = volumeIdentifier(st->st_dev);
        lastDevice = st->st_dev;
    }
    entry.filesystemID = filesystemIdentity(lastVolume, static_cast<quint64>(st->st_ino));
    entry.observedAvailability = FileAvailabilityRules::inspect(*st, {});
    entry.changedAt = Date::fromUnix(FileSystem::changeTime(*st));
    entry.shareText();
    return entry;
}

// Indices of `texts` in the Finder-like order, into `order`; equal keys keep their input order (and with
// `tieBreak` go by code points). The texts are names of one level: their full paths start with the same units,
// which put the same weights before each name, so the names alone give the order of the paths.
void orderedIndices(const std::vector<QStringView>& texts, bool tieBreak, const CancellationToken& token,
                    std::vector<qsizetype>& order) {
    order.resize(texts.size());
    if (texts.size() < 2) {
        std::iota(order.begin(), order.end(), 0);
        return;
    }
    thread_local QByteArray keys; // every key, one after another
    thread_local std::vector<qsizetype> ends;
    keys.truncate(0);
    ends.clear();
    TextRules::appendBatchSortKeys(texts, keys, ends);
    const auto key = [&](qsizetype i) {
        const qsizetype begin = i == 0 ? 0 : ends[size_t(i - 1)];
        return QByteArrayView(keys.constData() + begin, ends[size_t(i)] - begin);
    };
    // A key's first eight bytes as one number (missing ones as zero): most compares end there. Sorted with
    // its index beside it, so those compares read no other array.
    struct Keyed {
        quint64 head;
        qsizetype index;
    };
    thread_local std::vector<Keyed> keyed;
    keyed.resize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const QByteArrayView bytes = key(qsizetype(i));
        quint64 head = 0;
        for (qsizetype b = 0; b < 8; ++b) {
            head = (head << 8) | (b < bytes.size() ? quint8(bytes[b]) : 0);
        }
        keyed[i] = Keyed{head, qsizetype(i)};
    }
    // Ties go by code points or else by place, so a plain sort gives the stable order without its buffer.
    // Equal keys are equal to the collator too, so only the code points are left to break a tie.
    token.throwIfCancelled();
    unsigned compares = 0;
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& x, const Keyed& y) {
        if ((++compares & 1023U) == 0) {
            token.throwIfCancelled();
        }
        if (x.head != y.head) {
            return x.head < y.head;
        }
        const int byKey = key(x.index).compare(key(y.index));
        if (byKey != 0) {
            return byKey < 0;
        }
        const int byUnits =
            tieBreak ? TextRules::compareCodePoints(texts[size_t(x.index)], texts[size_t(y.index)]) : 0;
        return byUnits != 0 ? byUnits < 0 : x.index < y.index;
    });
    for (size_t i = 0; i < keyed.size(); ++i) {
        order[i] = keyed[i].index;
    }
}

// A listing's names, one after another, and where each starts; decoded from the directory's bytes in place.
struct Names {
    std::vector<char16_t> units;
    std::vector<qsizetype> starts; // one more than the names: the end of the last

    void clear() {
        units.clear();
        starts.assign(1, 0);
    }
    QStringView operator[](size_t i) const {
        return QStringView(units.data() + starts[i], starts[i + 1] - starts[i]);
    }
    size_t size() const { return starts.size() - 1; }
    void add(const char* name) {
        const size_t at = units.size();
        const size_t length = std::strlen(name);
        units.resize(at + length);
        char16_t* out = units.data() + at;
        const char* c = name;
        for (; *c != '\0' && static_cast<unsigned char>(*c) < 0x80; ++c) {
            *out++ = char16_t(*c);
        }
        if (*c != '\0') { // not plain ASCII: the whole name by the general rule
            units.resize(at);
            const QString decoded = FileSystem::decode(QByteArrayView(name));
            units.insert(units.end(), decoded.utf16(), decoded.utf16() + decoded.size());
        }
        starts.push_back(qsizetype(units.size()));
    }
};

// The units of ":" and the decimal `number`, into `out`; their count.
qsizetype identityTail(quint64 number, char16_t (&out)[24]) {
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out[0] = u':';
    qsizetype n = 1;
    for (const char* d = digits; d != end; ++d) {
        out[n++] = char16_t(*d);
    }
    return n;
}

// The count of decimal digits of `number`.
qsizetype decimalDigits(quint64 number) {
    qsizetype digits = 1;
    for (; number >= 10; number /= 10) {
        ++digits;
    }
    return digits;
}

// A regular file met in a listing: its name's place among the names and its lstat record.
struct MetFile {
    size_t name;
    struct stat st;
};

// The records of the files met, in the order `order` gives, their texts in one buffer.
QList<FileEntry> levelEntries(const std::vector<MetFile>& met, const std::vector<qsizetype>& order, const Names& names,
                              const QString& folderPrefix, qsizetype rootLength) {
    // Files of one level share a device almost always; skip the identifier's lock for repeats.
    thread_local dev_t lastDevice = 0;
    thread_local QString lastVolume;
    const auto volume = [&](dev_t device) -> const QString& {
        if (lastVolume.isEmpty() || lastDevice != device) {
            lastVolume = volumeIdentifier(device);
            lastDevice = device;
        }
        return lastVolume;
    };
    qsizetype total = 0;
    for (const MetFile& file : met) {
        // The identity's tail is ":" and the inode number.
        total += folderPrefix.size() + names[file.name].size() + 1 + volume(file.st.st_dev).size() + 1 +
                 decimalDigits(quint64(file.st.st_ino)) + 1;
    }
    // Every text of the level's records in one buffer: each record's path, a NUL, its identity, a NUL.
    SharedText::Packed texts(total);
    QList<FileEntry> entries;
    entries.reserve(qsizetype(order.size()));
    for (const qsizetype index : order) {
        const MetFile& file = met[size_t(index)];
        const struct stat& st = file.st;
        const QStringView name = names[file.name];
        FileEntry& entry = entries.emplaceBack();
        entry.url = texts.add(folderPrefix, name);
        entry.relativePath = SharedText::tail(entry.url, rootLength);
        entry.typeDescription = typeDescription(name);
        entry.size = static_cast<qint64>(st.st_size);
        entry.modifiedAt = Date::fromUnix(FileSystem::modificationTime(st));
        entry.allocatedSize = static_cast<qint64>(st.st_blocks) * 512;
        char16_t tail[24];
        const qsizetype tailLength = identityTail(quint64(st.st_ino), tail);
        entry.filesystemID = texts.add(volume(st.st_dev), QStringView(tail, tailLength));
        entry.observedAvailability = FileAvailabilityRules::inspect(st, {});
        entry.changedAt = Date::fromUnix(FileSystem::changeTime(st));
    }
    return entries;
}

// The folder whose path followed by "/" is `prefix` (as rootPrefix makes it).
QString folderOf(const QString& prefix) {
    return prefix.size() == 1 ? prefix : prefix.chopped(1);
}

// Reads the open folder `dirFd` one level deep: sub-folders and regular files, each in the Finder-like order,
// and per-item issues. `folderPrefix` is the folder's path and a "/", whose first `rootLength` units are the
// root's (the rest is the level's path and a "/", or nothing for the root). The listing is read with
// getdents64 into a buffer kept per thread: a DIR of its own (fdopendir's allocation, fstat and fcntl, and
// closedir's release) would cost every level as much as a few files. Names and lstat records are gathered
// first and the records made in their order, their texts in one buffer; so are the sub-folders' paths.
Batch readLevel(UniqueFd dirFd, const QString& folderPrefix, qsizetype rootLength, const CancellationToken& token) {
    Batch batch;
    const int fd = dirFd.get();
    constexpr size_t kListing = 32768;
    thread_local const std::unique_ptr<char[]> listing(new char[kListing]);
    thread_local Names names;
    thread_local std::vector<MetFile> met;
    thread_local std::vector<size_t> folders;
    thread_local std::vector<QStringView> texts;
    thread_local std::vector<size_t> shown; // the folders that are not packages
    thread_local std::vector<qsizetype> order;
    names.clear();
    met.clear();
    folders.clear();
    texts.clear();
    shown.clear();
    char* const buffer = listing.get();
    bool first = true;
    for (;;) {
        const ssize_t read = ::getdents64(fd, buffer, kListing);
        if (read < 0) {
            const int error = errno;
            if (first && error == ENOTDIR) {
                throw FileError(FileError::ReadUnknown, folderOf(folderPrefix));
            }
            throw SystemError(error, folderOf(folderPrefix));
        }
        first = false;
        if (read == 0) {
            break;
        }
        for (ssize_t offset = 0; offset < read;) {
            const auto* item = reinterpret_cast<const struct dirent64*>(buffer + offset);
            offset += item->d_reclen;
            // Hidden items (and "." and "..") are never listed.
            if (item->d_name[0] == '.') {
                continue;
            }
            token.throwIfCancelled();
            unsigned char type = item->d_type;
            if (type != DT_UNKNOWN && type != DT_REG && type != DT_DIR) {
                continue; // links, devices, sockets, pipes
            }
            if (type == DT_DIR) {
                names.add(item->d_name);
                folders.push_back(names.size() - 1);
                continue;
            }
            MetFile file{0, {}};
            if (::fstatat(fd, item->d_name, &file.st, AT_SYMLINK_NOFOLLOW) != 0) {
                const int error = errno;
                batch.issues.append({folderPrefix + FileSystem::decode(QByteArrayView(item->d_name)),
                                     SystemError::describe(error)});
                continue;
            }
            if (!S_ISDIR(file.st.st_mode) && !S_ISREG(file.st.st_mode)) {
                continue;
            }
            names.add(item->d_name);
            if (S_ISDIR(file.st.st_mode)) {
                folders.push_back(names.size() - 1);
                continue;
            }
            file.name = names.size() - 1;
            met.push_back(file);
        }
    }

    // Built from the held root and one name each, the paths lie below the root by construction.
    const QStringView levelPrefix = QStringView(folderPrefix).sliced(rootLength);
    qsizetype room = 0;
    for (const size_t folder : folders) {
        if (!packageName(names[folder])) {
            shown.push_back(folder);
            texts.push_back(names[folder]);
            room += SharedText::Packed::room(levelPrefix) + names[folder].size();
        }
    }
    if (!shown.empty()) {
        orderedIndices(texts, false, token, order);
        SharedText::Packed paths(room);
        batch.directories.reserve(qsizetype(shown.size()));
        for (const qsizetype index : order) {
            batch.directories.append(paths.add(levelPrefix, names[shown[size_t(index)]]));
        }
    }

    texts.clear();
    for (const MetFile& file : met) {
        texts.push_back(names[file.name]);
    }
    if (!met.empty()) {
        orderedIndices(texts, true, token, order);
        batch.entries = levelEntries(met, order, names, folderPrefix, rootLength);
    }
    return batch;
}

} // namespace

QString canonicalDirectory(const QString& path) {
    const QString standardized = FileSystem::standardize(path);
    // A NUL would cut the path short and name another item.
    if (standardized.contains(QChar(u'\0'))) {
        throw FileError(FileError::ReadInvalidFileName, standardized);
    }
    const struct stat st = FileSystem::lstatOrThrow(standardized);
    if (!S_ISDIR(st.st_mode)) {
        throw FileError(FileError::ReadUnsupportedScheme, standardized);
    }
    return FileSystem::realPath(standardized);
}

const QSet<QString>& packageExtensions() {
    static const QSet<QString> extensions = {
        QStringLiteral("app"),           QStringLiteral("appex"),        QStringLiteral("band"),
        QStringLiteral("bundle"),        QStringLiteral("component"),    QStringLiteral("docset"),
        QStringLiteral("dsym"),          QStringLiteral("fcpbundle"),    QStringLiteral("framework"),
        QStringLiteral("imovielibrary"), QStringLiteral("kext"),         QStringLiteral("key"),
        QStringLiteral("logicx"),        QStringLiteral("mdimporter"),   QStringLiteral("mpkg"),
        QStringLiteral("numbers"),       QStringLiteral("pages"),        QStringLiteral("photoslibrary"),
        QStringLiteral("playground"),    QStringLiteral("plugin"),       QStringLiteral("prefpane"),
        QStringLiteral("qlgenerator"),   QStringLiteral("rtfd"),         QStringLiteral("saver"),
        QStringLiteral("scptd"),         QStringLiteral("sparsebundle"), QStringLiteral("systemextension"),
        QStringLiteral("vst"),           QStringLiteral("vst3"),         QStringLiteral("wdgt"),
        QStringLiteral("xcarchive"),     QStringLiteral("xcodeproj"),    QStringLiteral("xcworkspace"),
        QStringLiteral("xpc"),
    };
    return extensions;
}

bool isPackageName(const QString& name) {
    return packageExtensions().contains(FileSystem::lowerExtension(name));
}

void append(const QString& filePath, const struct stat* st, const QString& root, Batch& batch) {
    std::optional<QString> relativePath = relativeBelow(filePath, root);
    if (!relativePath) {
        batch.issues.append({filePath, QStringLiteral("无法确定相对路径")});
        return;
    }
    batch.entries.append(makeEntry(filePath, std::move(*relativePath), st));
}

namespace {

// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; -1 with errno set where it fails or is not offered.
int openBeneath(int dirFd, const char* path) {
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return int(::syscall(SYS_openat2, dirFd, path, &how, sizeof how));
}

// FileSystem::encode(path) in a buffer kept per thread, valid until the next call: a level's path is mostly
// plain ASCII, whose bytes are its units.
const char* encodedPath(const QString& path) {
    thread_local QByteArray bytes;
    if (std::all_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        bytes.resize(path.size());
        std::transform(path.cbegin(), path.cend(), bytes.begin(), [](QChar c) { return char(c.unicode()); });
    } else {
        bytes = FileSystem::encode(path);
    }
    return bytes.constData();
}

} // namespace

LevelReader::LevelReader(const QString& root) : m_root(canonicalDirectory(root)), m_rootPrefix(rootPrefix(m_root)) {
    const int fd = openBeneath(AT_FDCWD, FileSystem::encode(m_root).constData());
    // Any failure is told by the walk from "/", which also stands in where openat2 is not offered.
    m_rootFd = fd >= 0 ? UniqueFd(fd) : FileSystem::openDirectoryNoFollow(m_root);
}

FileInventory scanLevel(const QString& root, const QString& path,
                        const std::optional<FileInventory>& previous, const CancellationToken& token) {
    return LevelReader(root).scanLevel(path, previous, token);
}

FileInventory LevelReader::scanLevel(const QString& path, const std::optional<FileInventory>& previous,
                                     const CancellationToken& token, QStringList* gone) const {
    const QString& canonicalRoot = m_root;
    // Every component named, not hidden, without a NUL; a path through a package is opened by the walk,
    // which refuses it with its name.
    bool package = false;
    for (qsizetype from = 0; !path.isEmpty() && from <= path.size();) {
        qsizetype slash = path.indexOf(QLatin1Char('/'), from);
        if (slash < 0) {
            slash = path.size();
        }
        const QStringView part = QStringView(path).sliced(from, slash - from);
        if (part.isEmpty() || part.startsWith(QLatin1Char('.')) || part.contains(QChar(u'\0'))) {
            throw FileError(FileError::ReadInvalidFileName, QString());
        }
        package = package || packageName(part);
        from = slash + 1;
    }
    // The level's folder and a "/": every record's path starts with it.
    QString folderPrefix = m_rootPrefix;
    if (!path.isEmpty()) {
        folderPrefix.reserve(m_rootPrefix.size() + path.size() + 1);
        folderPrefix.append(path).append(QLatin1Char('/'));
    }

    UniqueFd dirFd;
    if (path.isEmpty()) {
        dirFd = UniqueFd(::fcntl(m_rootFd.get(), F_DUPFD_CLOEXEC, 0));
        // The copy shares the held descriptor's place in the listing, which an earlier read left at its end.
        if (!dirFd.valid() || ::lseek(dirFd.get(), 0, SEEK_SET) < 0) {
            throwErrno(errno, canonicalRoot);
        }
    } else if (!package) {
        const int fd = openBeneath(m_rootFd.get(), encodedPath(path));
        if (fd >= 0) {
            dirFd = UniqueFd(fd);
        }
    }
    if (!dirFd.valid()) {
        // Walk down from the held root so that a folder swapped for a link after a check is never entered;
        // this also names the component that is no plain folder.
        dirFd = UniqueFd(::fcntl(m_rootFd.get(), F_DUPFD_CLOEXEC, 0));
        if (!dirFd.valid()) {
            throwErrno(errno, canonicalRoot);
        }
        QString walked = canonicalRoot;
        for (const QString& part : path.split(QLatin1Char('/'))) {
            walked = rootPrefix(walked) + part;
            struct stat st {};
            if (::fstatat(dirFd.get(), FileSystem::encode(part).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                throwErrno(errno, walked);
            }
            if (!S_ISDIR(st.st_mode) || isPackageName(part)) {
                throw FileError(FileError::ReadUnsupportedScheme, walked);
            }
            dirFd = FileSystem::openDirectoryAt(dirFd.get(), part);
        }
    }

    Batch batch = readLevel(std::move(dirFd), folderPrefix, m_rootPrefix.size(), token);

    // Nothing of a previous snapshot without a level map survives.
    const std::optional<FileInventory::LoadedDirectories> levels =
        previous ? previous->loadedDirectories() : std::nullopt;
    const bool haveBase = levels.has_value();
    std::optional<FileInventory> none;
    const FileInventory& base = haveBase ? *previous : none.emplace();
    const QStringList& folders = batch.directories;

    QSet<QString> removed;
    if (haveBase) {
        const QStringList old = levels->value(path);
        if (!old.isEmpty()) {
            for (const QString& folder : old) {
                removed.insert(folder);
            }
            for (const QString& folder : folders) {
                removed.remove(folder);
            }
        }
    }
    if (gone) {
        *gone = QStringList(removed.cbegin(), removed.cend());
    }

    FileInventory result = base.replacingLevel(path, std::move(batch.entries), folders, removed, token);
    // The issues of the level's own items and of the levels that went are dropped, and those of other roots;
    // where none is, the list is shared as it was.
    QList<ScanIssue> issues;
    if (haveBase) {
        const QList<ScanIssue>& held = previous->issues;
        const auto keeps = [&](const ScanIssue& issue) {
            if (!issue.path.startsWith(m_rootPrefix)) {
                return false;
            }
            const QStringView rest = QStringView(issue.path).mid(m_rootPrefix.size());
            return !hasParentLevel(rest, path) && !isRemoved(rest, removed);
        };
        const auto first = std::find_if_not(held.cbegin(), held.cend(), keeps);
        if (first == held.cend()) {
            issues = held;
        } else {
            issues.reserve(held.size());
            issues.append(QList<ScanIssue>(held.cbegin(), first));
            std::copy_if(first + 1, held.cend(), std::back_inserter(issues), keeps);
        }
    }
    issues.append(batch.issues);
    result.issues = std::move(issues);
    return result;
}

QStringList loadedLevelsAffected(const std::optional<QSet<QString>>& changed, const QString& root,
                                 const std::optional<FileInventory>& snapshot) {
    if (!snapshot || !snapshot->loadedDirectories()) {
        return {QString()};
    }
    const FileInventory::LoadedDirectories levels = *snapshot->loadedDirectories();
    QString rootPath;
    try {
        rootPath = canonicalDirectory(root);
    } catch (const Error&) {
        rootPath = root;
    }
    const QString prefix = rootPrefix(rootPath);

    QSet<QString> marked;
    if (!changed || changed->contains(rootPath)) {
        for (const QString& level : levels.keys()) {
            marked.insert(level);
        }
    } else {
        for (const QString& changedPath : *changed) {
            if (!changedPath.startsWith(prefix)) {
                continue;
            }
            const QString rest = changedPath.mid(prefix.size());
            const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (std::any_of(parts.begin(), parts.end(),
                            [](const QString& part) { return part.startsWith(QLatin1Char('.')); })) {
                continue;
            }
            const QString parent = FileSystem::parentPath(rest);
            if (levels.contains(parent)) {
                marked.insert(parent);
            }
            if (levels.contains(rest)) {
                marked.insert(rest);
            }
        }
    }
    QStringList result(marked.begin(), marked.end());
    // Plain code-point order: UTF-16 order differs only around surrogates, so compare code points.
    std::sort(result.begin(), result.end(),
              [](const QString& a, const QString& b) { return TextRules::compareCodePoints(a, b) < 0; });
    return result;
}

} // namespace veldmark::FileScanner
