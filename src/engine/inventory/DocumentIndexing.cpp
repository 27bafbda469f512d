// Document text across scans: carried over from unchanged files, extracted for the rest, and cut into
// excerpts for search hits.
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/documents/OfficeText.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/FileScanner.h"

#include <QHash>

namespace veldmark {

namespace {

template <typename Optional> bool presentAndEqual(const Optional& a, const Optional& b) {
    return a && b && *a == *b;
}

// Whether an extraction error describes the document itself, so that it may stand as the stored reason
// until the file changes. Errors of the machine or the moment (missing recognition data, a full disk, too
// many open files, a child that could not start, a permission that may be granted later) leave the document
// absent, and the next indexing tries again.
bool isDocumentError(const std::exception& error) {
    if (dynamic_cast<const OfficeText::Failure*>(&error) || dynamic_cast<const DocumentReadError*>(&error))
        return true;
    if (const auto* file = dynamic_cast<const FileError*>(&error))
        return file->code() == FileError::ReadInvalidFileName ||
               file->code() == FileError::ReadUnsupportedScheme;
    return false;
}

} // namespace

bool FileEntry::sameDocument(const FileEntry& other) const {
    return url == other.url && presentAndEqual(filesystemID, other.filesystemID) &&
           presentAndEqual(size, other.size) && presentAndEqual(modifiedAt, other.modifiedAt) &&
           presentAndEqual(changedAt, other.changedAt) && availability() == other.availability();
}

std::optional<DocumentMatch> FileEntry::documentMatch(const QString& query) const {
    if (!document || !document->isSearchable())
        return std::nullopt;
    QStringList open;
    for (const QString& term : TextRules::splitTerms(query))
        if (!TextRules::contains(relativePath, term))
            open.append(term);
    if (open.isEmpty())
        return std::nullopt;

    constexpr qsizetype kBefore = 36;
    constexpr qsizetype kAfter = 54;
    for (const DocumentText::Section& section : document->sections()) {
        for (const QString& term : open) {
            const std::optional<TextRules::Range> range = TextRules::find(section.text, term);
            if (!range)
                continue;
            const TextRules::Range span = TextRules::graphemeSpan(section.text, *range, kBefore, kAfter);
            const QString excerpt =
                TextRules::splitWhitespace(section.text.mid(span.start, span.length)).join(QLatin1Char(' '));
            return DocumentMatch{excerpt, section.page, section.location};
        }
    }
    return std::nullopt;
}

FileInventory FileInventory::reusingDocuments(const std::optional<FileInventory>& previous,
                                              const CancellationToken& token) const {
    if (!previous)
        return *this;
    // A path lies in one level only, and a level both snapshots share already carries its text.
    QHash<const LevelFiles*, LevelFilesPtr> replaced;
    for (const LevelChange& change : differingLevels(*previous, *this)) {
        if (!change.before || !change.after)
            continue;
        QHash<QString, const FileEntry*> byPath;
        for (const FileEntry& old : change.before->entries())
            if (!byPath.contains(old.relativePath)) // the first of equal paths counts
                byPath.insert(old.relativePath, &old);
        std::optional<QList<FileEntry>> carried;
        const QList<FileEntry>& entries = change.after->entries();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            token.throwIfCancelled();
            const FileEntry& entry = entries.at(i);
            if (entry.document)
                continue;
            const FileEntry* old = byPath.value(entry.relativePath);
            if (!old || !entry.sameDocument(*old) || !old->document)
                continue;
            if (!carried)
                carried = entries;
            (*carried)[i].document = old->document;
        }
        if (carried)
            replaced.insert(change.after.get(), std::make_shared<const LevelFiles>(std::move(*carried)));
    }
    return replacingFiles(replaced);
}

FileInventory FileInventory::indexingDocuments(const QString& root, const CancellationToken& token) const {
    const QString canonicalRoot = FileScanner::canonicalDirectory(root);
    QHash<const LevelFiles*, LevelFilesPtr> replaced;
    for (const QString& path : levelPaths()) {
        const LevelFilesPtr files = filesIn(path);
        if (!files)
            continue;
        std::optional<QList<FileEntry>> indexed;
        const QList<FileEntry>& entries = files->entries();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            token.throwIfCancelled();
            const FileEntry& entry = entries.at(i);
            if (entry.document || !DocumentText::supportedExtensions().contains(FileSystem::lowerExtension(entry.url)))
                continue;
            if (!indexed)
                indexed = entries;
            (*indexed)[i] = FileScanner::indexDocument(entry, canonicalRoot, token);
        }
        if (indexed)
            replaced.insert(files.get(), std::make_shared<const LevelFiles>(std::move(*indexed)));
    }
    return replacingFiles(replaced);
}

namespace FileScanner {

bool matchesScan(const FileEntry& entry) {
    const std::optional<struct stat> st = FileSystem::lstat(entry.url);
    if (!st || !S_ISREG(st->st_mode))
        return false;
    // Linux keeps no dataless placeholders; a file that is there has its content on the disk.
    return entry.changedAt && *entry.changedAt == Date::fromUnix(FileSystem::changeTime(*st));
}

FileEntry indexDocument(const FileEntry& entry, const QString& root, const CancellationToken& token) {
    FileEntry result = entry;
    switch (entry.availability()) {
    case FileAvailability::cloudOnly:
        result.document = DocumentText::unavailable(QStringLiteral("云端原件未就绪"));
        return result;
    case FileAvailability::unavailable:
        result.document = DocumentText::unavailable(QStringLiteral("无法核实原件"));
        return result;
    case FileAvailability::local:
        break;
    }
    if (!matchesScan(entry) || FileAvailabilityRules::inspect(entry.url) != FileAvailability::local) {
        result.document = DocumentText::unavailable(QStringLiteral("原件在扫描期间发生变化"));
        return result;
    }
    try {
        result.document = DocumentText::extract(root, entry.relativePath, FileSystem::lowerExtension(entry.url), token);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        result.document = isDocumentError(error)
                              ? std::optional(DocumentText::unavailable(errorMessage(error)))
                              : std::nullopt;
        return result;
    }
    if (!matchesScan(entry))
        result.document = DocumentText::unavailable(QStringLiteral("原件在索引期间发生变化"));
    return result;
}

} // namespace FileScanner

} // namespace veldmark
