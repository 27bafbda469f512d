#include "engine/archive/ArchiveJournal.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace veldmark;

namespace {

FileEntry entryAt(const QString& relativePath) {
    FileEntry entry;
    entry.url = QStringLiteral("/scan/") + relativePath;
    entry.relativePath = relativePath;
    return entry;
}

} // namespace

TEST(ArchiveJournalDocumentTest, DocumentsAreKnownExtensionsOutsideHiddenAndDependencyFolders) {
    struct Case {
        const char* name;
        QString relativePath;
        bool document;
    } cases[] = {
        {"upper-case extension at the top", QStringLiteral("Report.PDF"), true},
        {"markdown", QStringLiteral("notes/a.markdown"), true},
        {"keynote in a deep folder", QStringLiteral("x/y/z/talk.key"), true},
        {"numbers", QStringLiteral("sheet.Numbers"), true},
        {"extension outside the table", QStringLiteral("photo.jpg"), false},
        {"no extension", QStringLiteral("README"), false},
        {"trailing dot", QStringLiteral("memo."), false},
        {"extension only in a folder name", QStringLiteral("a.pdf/readme"), false},
        {"inside node_modules", QStringLiteral("node_modules/pkg/doc.pdf"), false},
        {"inside vendor at depth", QStringLiteral("app/lib/vendor/doc.pdf"), false},
        {"inside Pods", QStringLiteral("Pods/doc.pdf"), false},
        {"inside target", QStringLiteral("x/target/doc.pdf"), false},
        {"lower-case pods is an ordinary folder", QStringLiteral("pods/doc.pdf"), true},
        {"upper-case Target is an ordinary folder", QStringLiteral("Target/doc.pdf"), true},
        {"a name only beginning like an excluded folder", QStringLiteral("vendor.pdf"), true},
        {"hidden file", QStringLiteral("docs/.draft.md"), false},
        {"hidden folder", QStringLiteral(".cache/doc.pdf"), false},
        {"hidden folder deep down", QStringLiteral("a/b/.git/notes.txt"), false},
        {"dot inside a name is not hidden", QStringLiteral("v1.2/notes.txt"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveJournal::isDocument(entryAt(c.relativePath)), c.document) << c.relativePath.toStdString();
    }
}

TEST(ArchiveJournalDocumentTest, EveryListedExtensionIsADocument) {
    for (const char* extension : {"txt", "md", "markdown", "pdf", "rtf", "docx", "xlsx", "pptx", "pages", "numbers", "key"}) {
        SCOPED_TRACE(extension);
        EXPECT_TRUE(ArchiveJournal::isDocument(entryAt(QStringLiteral("f.") + QString::fromLatin1(extension))));
    }
    EXPECT_FALSE(ArchiveJournal::isDocument(entryAt(QStringLiteral("f.doc"))));
}

TEST(ArchiveJournalDocumentTest, EntryWithoutRelativePathIsJudgedByItsExtension) {
    FileEntry entry;
    entry.url = QStringLiteral("/scan/.hidden/report.pdf");
    EXPECT_TRUE(ArchiveJournal::isDocument(entry));
    entry.url = QStringLiteral("/scan/report.zip");
    EXPECT_FALSE(ArchiveJournal::isDocument(entry));
}
