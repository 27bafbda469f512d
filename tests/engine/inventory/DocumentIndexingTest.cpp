#include "engine/core/ProcessRunner.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/FileScanner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "support/DocumentFixtures.h"
#include "support/TestSupport.h"

using namespace veldmark;
using Section = DocumentText::Section;

namespace {

FileEntry record(const QString& relativePath) {
    FileEntry entry;
    entry.url = QStringLiteral("/data/") + relativePath;
    entry.relativePath = relativePath;
    entry.size = 120;
    entry.modifiedAt = Date{700000000.25};
    entry.filesystemID = QStringLiteral("dev:42:7");
    entry.observedAvailability = FileAvailability::local;
    entry.changedAt = Date{700000001.5};
    return entry;
}

DocumentText words(const QString& text) {
    return DocumentText::searchable({Section{text, std::nullopt, std::nullopt}});
}

FileInventory inventoryOf(QList<FileEntry> entries) {
    return FileInventory(std::move(entries));
}

const FileEntry* entryAt(const FileInventory& inventory, const QString& relativePath) {
    for (const FileEntry& entry : inventory.entries()) {
        if (entry.relativePath == relativePath) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

TEST(DocumentReuse, UnchangedFilesTakeOverTheirOldDocument) {
    const DocumentText old = words(QStringLiteral("旧文本"));
    const DocumentText reason = DocumentText::unavailable(QStringLiteral("PDF 已加密"));
    struct Case {
        const char* name;
        std::function<void(FileEntry& fresh, FileEntry& previous)> change;
        std::optional<DocumentText> expected;
    };
    const QList<Case> cases{
        {"unchanged file", [](FileEntry&, FileEntry&) {}, old},
        {"old reason handed on", [&](FileEntry&, FileEntry& previous) { previous.document = reason; },
         reason},
        {"old record without a document hands on nothing",
         [](FileEntry&, FileEntry& previous) { previous.document.reset(); }, std::nullopt},
        {"renamed file",
         [](FileEntry& fresh, FileEntry&) { fresh.url = QStringLiteral("/data/renamed.txt"); }, std::nullopt},
        {"change time moved, size and date equal",
         [](FileEntry& fresh, FileEntry&) { fresh.changedAt = Date{700000009.0}; }, std::nullopt},
        {"old record without identity",
         [](FileEntry&, FileEntry& previous) { previous.filesystemID.reset(); }, std::nullopt},
        {"both without identity",
         [](FileEntry& fresh, FileEntry& previous) {
             fresh.filesystemID.reset();
             previous.filesystemID.reset();
         },
         std::nullopt},
        {"old record without size", [](FileEntry&, FileEntry& previous) { previous.size.reset(); },
         std::nullopt},
        {"old record without modification date",
         [](FileEntry&, FileEntry& previous) { previous.modifiedAt.reset(); }, std::nullopt},
        {"old record without change time",
         [](FileEntry&, FileEntry& previous) { previous.changedAt.reset(); }, std::nullopt},
        {"availability changed",
         [](FileEntry& fresh, FileEntry&) { fresh.observedAvailability = FileAvailability::cloudOnly; },
         std::nullopt},
        {"new record already has a document",
         [](FileEntry& fresh, FileEntry&) {
             fresh.document = DocumentText::unavailable(QStringLiteral("新"));
         },
         DocumentText::unavailable(QStringLiteral("新"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileEntry fresh = record(QStringLiteral("notes/a.txt"));
        FileEntry previous = fresh;
        previous.document = old;
        c.change(fresh, previous);
        FileInventory current = inventoryOf({fresh});
        current.issues = {{QStringLiteral("/data/x"), QStringLiteral("问题")}};
        current.setLoadedDirectories(QMap<QString, QStringList>{{QString(), {QStringLiteral("notes")}}});
        const FileInventory result = current.reusingDocuments(inventoryOf({previous}));
        ASSERT_EQ(result.entries().size(), 1);
        EXPECT_EQ(result.entries().first().document, c.expected);
        EXPECT_EQ(result.issues, current.issues);
        EXPECT_EQ(result.loadedDirectories()->toMap(), current.loadedDirectories()->toMap());
    }
}

TEST(DocumentReuse, FirstOfEqualOldPathsCountsAndCancellationStops) {
    FileEntry previousFirst = record(QStringLiteral("a.txt"));
    previousFirst.document = words(QStringLiteral("第一"));
    FileEntry previousSecond = previousFirst;
    previousSecond.document = words(QStringLiteral("第二"));
    const FileInventory current = inventoryOf({record(QStringLiteral("a.txt"))});
    EXPECT_EQ(current.reusingDocuments(inventoryOf({previousFirst, previousSecond})).entries().first().document,
              words(QStringLiteral("第一")));
    EXPECT_FALSE(current.reusingDocuments(std::nullopt).entries().first().document.has_value());

    CancellationToken token;
    token.cancel();
    EXPECT_THROW(current.reusingDocuments(inventoryOf({previousFirst}), token), Cancelled);
}

TEST(DocumentMatch, ExcerptAroundTheFirstOpenTerm) {
    const QString longText = QString(100, u'甲') + QStringLiteral("目标") + QString(100, u'乙');
    const QString nearStart = QStringLiteral("  Résumé\n of the\tproject ") + QString(80, u'x');
    const DocumentText pages = DocumentText::searchable(
        {Section{QStringLiteral("第一页没有"), 1, std::nullopt}, Section{longText, 2, std::nullopt}});
    const DocumentText slides =
        DocumentText::searchable({Section{nearStart, std::nullopt, QStringLiteral("幻灯片 3")}});
    struct Case {
        const char* name;
        std::optional<DocumentText> document;
        QString query;
        std::optional<DocumentMatch> expected;
    };
    const QList<Case> cases{
        {"36 characters before, 54 after, with the page", pages, QStringLiteral("目标"),
         DocumentMatch{QString(36, u'甲') + QStringLiteral("目标") + QString(54, u'乙'), 2, std::nullopt}},
        {"hit near the start, blanks collapsed, case and accents ignored", slides, QStringLiteral("RESUME"),
         DocumentMatch{QStringLiteral("Résumé of the project ") + QString(37, u'x'), std::nullopt,
                       QStringLiteral("幻灯片 3")}},
        {"first term in the path, second only in the text", pages, QStringLiteral("report 目标"),
         DocumentMatch{QString(36, u'甲') + QStringLiteral("目标") + QString(54, u'乙'), 2, std::nullopt}},
        {"every term in the path", pages, QStringLiteral("REPORT pdf"), std::nullopt},
        {"no terms", pages, QStringLiteral("  \n "), std::nullopt},
        {"term nowhere", pages, QStringLiteral("缺席"), std::nullopt},
        {"unavailable document", DocumentText::unavailable(QStringLiteral("PDF 已加密")),
         QStringLiteral("目标"), std::nullopt},
        {"no document", std::nullopt, QStringLiteral("目标"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileEntry entry = record(QStringLiteral("Docs/report.pdf"));
        entry.document = c.document;
        const std::optional<DocumentMatch> match = entry.documentMatch(c.query);
        ASSERT_EQ(match.has_value(), c.expected.has_value());
        if (match) {
            EXPECT_EQ(match->excerpt, c.expected->excerpt);
            EXPECT_EQ(match->page, c.expected->page);
            EXPECT_EQ(match->location, c.expected->location);
        }
    }
}

TEST(DocumentMatch, CountsUserPerceivedCharacters) {
    // Each flag is two code points; the excerpt keeps 36 whole flags before the hit.
    QString flags;
    for (int i = 0; i < 40; ++i) {
        flags += QStringLiteral("🇨🇳");
    }
    FileEntry entry = record(QStringLiteral("a.txt"));
    entry.document = words(flags + QStringLiteral("词"));
    const std::optional<DocumentMatch> match = entry.documentMatch(QStringLiteral("词"));
    ASSERT_TRUE(match);
    QString expected;
    for (int i = 0; i < 36; ++i) {
        expected += QStringLiteral("🇨🇳");
    }
    EXPECT_EQ(match->excerpt, expected + QStringLiteral("词"));
}

class DocumentIndexing : public ::testing::Test {
protected:
    QString root() const { return FileScanner::canonicalDirectory(m_dir.path()); }
    void write(const QString& relative, const QByteArray& data) {
        test::writeFile(m_dir.filePath(relative), data);
    }
    FileInventory scan() const { return FileScanner::scanLevel(root(), QString(), std::nullopt); }

    QTemporaryDir m_dir;
};

TEST_F(DocumentIndexing, ExtractsMissingTextAndGuardsEveryFile) {
    write(QStringLiteral("plain.txt"), "正文内容");
    write(QStringLiteral("touched.txt"), "会被改动");
    write(QStringLiteral("blank.md"), "   ");
    write(QStringLiteral("broken.docx"), "not a zip");
    write(QStringLiteral("picture.rtf"), "{\\rtf1}");
    write(QStringLiteral("cloud.txt"), "云");
    write(QStringLiteral("unknown.txt"), "未知");
    write(QStringLiteral("gone.txt"), "消失");
    FileInventory scanned = scan();
    ASSERT_EQ(scanned.entries().size(), 8);
    QList<FileEntry> entries = scanned.entries().toList();
    for (FileEntry& entry : entries) {
        if (entry.relativePath == u"cloud.txt") {
            entry.observedAvailability = FileAvailability::cloudOnly;
        } else if (entry.relativePath == u"unknown.txt") {
            entry.observedAvailability.reset();
        }
    }
    scanned = FileInventory(entries, scanned.issues, scanned.loadedDirectories()->toMap());
    // Changed after the scan: its change time no longer matches the record.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.filePath(QStringLiteral("touched.txt"))).constData(), 0600), 0);
    QFile::remove(m_dir.filePath(QStringLiteral("gone.txt")));

    const FileInventory indexed = scanned.indexingDocuments(m_dir.path());
    struct Case {
        const char* path;
        std::optional<DocumentText> expected;
    };
    const Case cases[] = {
        {"plain.txt", words(QStringLiteral("正文内容"))},
        {"touched.txt", DocumentText::unavailable(QStringLiteral("原件在扫描期间发生变化"))},
        {"gone.txt", DocumentText::unavailable(QStringLiteral("原件在扫描期间发生变化"))},
        {"blank.md", DocumentText::unavailable(QStringLiteral("文档正文为空"))},
        {"broken.docx", DocumentText::unavailable(QStringLiteral("Office 文件加密、损坏或结构不受支持"))},
        {"picture.rtf", std::nullopt},
        {"cloud.txt", DocumentText::unavailable(QStringLiteral("云端原件未就绪"))},
        {"unknown.txt", DocumentText::unavailable(QStringLiteral("无法核实原件"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileEntry* entry = entryAt(indexed, QString::fromUtf8(c.path));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->document, c.expected);
    }
    EXPECT_FALSE(indexed.needsDocumentIndexing());
}

TEST_F(DocumentIndexing, ErrorsOfTheMachineLeaveTheDocumentForTheNextRun) {
    write(QStringLiteral("report.docx"),
          test::zipArchive(
              {{QStringLiteral("word/document.xml"), test::docxDocument({{QStringLiteral("季度")}})}}));
    const FileInventory scanned = scan();
    {
        ProcessRunner::ScopedProgram missing(QStringLiteral("unzip"), QStringLiteral("/nonexistent/unzip"));
        const FileInventory failed = scanned.indexingDocuments(m_dir.path());
        EXPECT_FALSE(failed.entries().first().document.has_value());
        EXPECT_TRUE(failed.needsDocumentIndexing());
    }
    const FileInventory retried = scanned.indexingDocuments(m_dir.path());
    EXPECT_EQ(retried.entries().first().document, words(QStringLiteral("季度")));
}

TEST_F(DocumentIndexing, FileChangedWhileItsTextWasReadGetsTheIndexingReason) {
    write(QStringLiteral("report.docx"),
          test::zipArchive(
              {{QStringLiteral("word/document.xml"), test::docxDocument({{QStringLiteral("季度")}})}}));
    const FileInventory scanned = scan();
    // An unzip that changes the original's metadata while the text is being read.
    QTemporaryDir tools;
    const QString unzip = tools.filePath(QStringLiteral("unzip"));
    test::writeFile(unzip, "#!/bin/sh\n/bin/chmod 600 '" +
                               QFile::encodeName(m_dir.filePath(QStringLiteral("report.docx"))) +
                               "'\nexec /usr/bin/unzip \"$@\"\n");
    QFile::setPermissions(unzip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ProcessRunner::ScopedProgram fixture(QStringLiteral("unzip"), unzip);
    EXPECT_EQ(scanned.indexingDocuments(m_dir.path()).entries().first().document,
              DocumentText::unavailable(QStringLiteral("原件在索引期间发生变化")));
}

TEST_F(DocumentIndexing, RootProblemsAndCancellationEndTheWalk) {
    write(QStringLiteral("a.txt"), "甲");
    const FileInventory scanned = scan();
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(scanned.indexingDocuments(m_dir.path(), token), Cancelled);
    EXPECT_THROW(scanned.indexingDocuments(m_dir.filePath(QStringLiteral("a.txt"))), FileError);
    EXPECT_THROW(scanned.indexingDocuments(m_dir.filePath(QStringLiteral("missing"))), Error);
}

TEST(DocumentMatch, TheExcerptOfAHitDeepInAOneLineTextIsTheNeighbourhoodOfTheHit) {
    // Two million characters on one line, the hit after a flag and before combining accents: the excerpt is
    // the hit's 36 and 54 characters, as in a short text.
    const QString before = QStringLiteral("前").repeated(2'000'000) + QStringLiteral("🇨🇳") + QStringLiteral("前").repeated(35);
    const QString after = QStringLiteral("e\u0301").repeated(54);
    FileEntry entry = record(QStringLiteral("long.txt"));
    entry.document = words(before + QStringLiteral("目标") + after + QStringLiteral("后").repeated(1000));
    const std::optional<DocumentMatch> match = entry.documentMatch(QStringLiteral("目标"));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->excerpt,
              QStringLiteral("🇨🇳") + QStringLiteral("前").repeated(35) + QStringLiteral("目标") + after);
}
