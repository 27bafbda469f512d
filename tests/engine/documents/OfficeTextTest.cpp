/*
 * Builds Office archives in memory and checks the sections OfficeText::extract returns for them,
 * or the kind of failure it throws. Small helpers write the XML members of a workbook, and a guard
 * object redirects TMPDIR so that tests can see whether an extraction cleans up after itself. The
 * limits on slides, text and nesting are tried from both sides. The last two tests put another
 * program in the place of unzip to observe the temporary folder, cancellation and a failed start.
 */
#include "engine/documents/OfficeText.h"

#include "engine/core/ProcessRunner.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include "support/DocumentFixtures.h"
#include "support/TestSupport.h"

using namespace veldmark;
using namespace std::chrono_literals;
using test::Members;
using Section = DocumentText::Section;
using Kind = OfficeText::Failure::Kind;

namespace {

// Office sections carry no page number; a slide or sheet is named through the location instead.
Section plain(const QString& text, const std::optional<QString>& location = std::nullopt) {
    return Section{text, std::nullopt, location};
}

QByteArray workbookXml(const QList<std::pair<QString, QString>>& sheets) {
    QByteArray xml =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    for (const auto& [name, id] : sheets) {
        // Every sheet gets the same sheetId, so a reader can tell them apart only by the
        // relationship id. The names are not escaped, so callers must pass text that is valid
        // inside an attribute.
        xml += "<sheet name=\"" + name.toUtf8() + "\" sheetId=\"1\" r:id=\"" + id.toUtf8() + "\"/>";
    }
    return xml + "</sheets></workbook>";
}

// Each relation is an id, a target and whether it is external. An external one keeps its target
// but points outside the package.
QByteArray relsXml(const QList<std::tuple<QString, QString, bool>>& relations) {
    QByteArray xml = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, target, external] : relations) {
        xml += "<Relationship Id=\"" + id.toUtf8() + "\" Type=\"t\" Target=\"" + target.toUtf8() + "\"" +
               (external ? " TargetMode=\"External\"" : "") + "/>";
    }
    return xml + "</Relationships>";
}

// Cells as (value, shared) pairs in one row.
QByteArray sheetXml(const QList<std::pair<QString, bool>>& cells) {
    QByteArray xml =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row>";
    for (const auto& [value, shared] : cells) {
        // The type "s" turns the value into an index into the shared strings. All cells claim to
        // be A1, so the expected texts rest on the order of the cells and not on their references.
        xml += QByteArray("<c r=\"A1\"") + (shared ? " t=\"s\"" : "") + "><v>" + value.toUtf8() + "</v></c>";
    }
    return xml + "</row></sheetData></worksheet>";
}

QByteArray sharedStringsXml(int count) {
    QByteArray xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (int i = 0; i < count; ++i) {
        // Entry 1 has no text but must still take up its index. A reader that skipped it would
        // shift the later entries, and index 7 would no longer give 共享7.
        xml += i == 1 ? QByteArray("<si/>") : "<si><t>共享" + QByteArray::number(i) + "</t></si>";
    }
    return xml + "</sst>";
}

// Points TMPDIR at an empty folder of its own, so a test sees what an extraction leaves behind.
class TemporaryFolder {
public:
    // The old value is saved before the variable is overwritten. The folder has been created by
    // then, as the first member, so it lies in the usual temporary location.
    TemporaryFolder() : m_saved(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(m_dir.path())); }
    ~TemporaryFolder() {
        // An empty saved value can mean that the variable was not set at all, so it is removed
        // instead of being set to nothing.
        if (m_saved.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", m_saved);
        }
    }
    QStringList leftovers() const {
        // Meant to be called while the object lives, since the folder disappears with it.
        return QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

} // namespace

TEST(OfficeText, ReadsTheSectionsOfEachFormat) {
    // Three kinds of target: one absolute within the package, one relative to the folder of the
    // workbook, and one marked external, which must not lend its sheet name to the member it seems
    // to point at.
    const QByteArray rels =
        relsXml({{QStringLiteral("rId1"), QStringLiteral("/xl/worksheets/sheet1.xml"), false},
                 {QStringLiteral("rId2"), QStringLiteral("worksheets/sheet2.xml"), false},
                 {QStringLiteral("rId3"), QStringLiteral("worksheets/sheet3.xml"), true}});
    // The last sheet names a relationship that does not exist; it adds no section and does not
    // make the workbook fail.
    const QByteArray book = workbookXml({{QStringLiteral("预算"), QStringLiteral("rId1")},
                                         {QStringLiteral("人员"), QStringLiteral("rId2")},
                                         {QStringLiteral("外部"), QStringLiteral("rId3")},
                                         {QStringLiteral("无关系"), QStringLiteral("rId9")}});
    // The members are listed in archive order, the sections in the order the extraction must
    // return them.
    struct Case {
        const char* name;
        QString format;
        Members members;
        QList<Section> sections;
    };
    // Runs join directly and paragraphs with a line break, and a document of empty paragraphs
    // still gives one empty section. Slides follow their number, so 10 comes after 2, and the .bak
    // and .rels members are no slides. In the workbook, 7 resolves to the last of eight shared
    // strings, while 7.5 and 8 are no valid index and stay as written. Index 1 is the empty string
    // and keeps its line. The external sheet falls back to its member name, sheet3.
    const QList<Case> cases{
        {"docx runs joined, empty paragraphs left out",
         QStringLiteral("docx"),
         {{QStringLiteral("word/document.xml"),
           test::docxDocument(
               {{QStringLiteral("季度"), QStringLiteral("报告 & 附录")}, {}, {QStringLiteral("第二段")}})}},
         {plain(QStringLiteral("季度报告 & 附录\n第二段"))}},
        {"docx of empty paragraphs only",
         QStringLiteral("docx"),
         {{QStringLiteral("word/document.xml"), test::docxDocument({{}, {}})}},
         {plain(QString())}},
        {"pptx slides in numeric order with their locations",
         QStringLiteral("pptx"),
         {{QStringLiteral("ppt/slides/slide10.xml"), test::pptxSlide({QStringLiteral("十")})},
          {QStringLiteral("ppt/slides/slide2.xml"),
           test::pptxSlide({QStringLiteral("二"), QStringLiteral("贰")})},
          {QStringLiteral("ppt/slides/slide1.xml"), test::pptxSlide({QStringLiteral("一")})},
          {QStringLiteral("ppt/slides/_rels/slide1.xml.rels"), relsXml({})},
          {QStringLiteral("ppt/slides/slide1.xml.bak"), test::pptxSlide({QStringLiteral("旧")})}},
         {plain(QStringLiteral("一"), QStringLiteral("幻灯片 1")),
          plain(QStringLiteral("二\n贰"), QStringLiteral("幻灯片 2")),
          plain(QStringLiteral("十"), QStringLiteral("幻灯片 10"))}},
        {"pptx without slides",
         QStringLiteral("pptx"),
         {{QStringLiteral("ppt/presentation.xml"), "<p/>"}},
         {}},
        {"xlsx shared strings, sheet names through relationships",
         QStringLiteral("xlsx"),
         {{QStringLiteral("xl/workbook.xml"), book},
          {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
          {QStringLiteral("xl/sharedStrings.xml"), sharedStringsXml(8)},
          {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml({{QStringLiteral("7"), true},
                                                                 {QStringLiteral("7.5"), true},
                                                                 {QStringLiteral("8"), true},
                                                                 {QStringLiteral("1"), true},
                                                                 {QStringLiteral("42"), false}})},
          {QStringLiteral("xl/worksheets/sheet2.xml"), sheetXml({{QStringLiteral("0"), true}})},
          {QStringLiteral("xl/worksheets/sheet3.xml"), sheetXml({{QStringLiteral("外"), false}})}},
         {plain(QStringLiteral("共享7\n7.5\n8\n\n42"), QStringLiteral("预算")),
          plain(QStringLiteral("共享0"), QStringLiteral("人员")),
          plain(QStringLiteral("外"), QStringLiteral("sheet3"))}},
        {"xlsx without shared strings keeps raw indexes",
         QStringLiteral("xlsx"),
         {{QStringLiteral("xl/workbook.xml"), workbookXml({})},
          {QStringLiteral("xl/_rels/workbook.xml.rels"), relsXml({})},
          {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml({{QStringLiteral("0"), true}})}},
         {plain(QStringLiteral("0"), QStringLiteral("sheet1"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so that leftovers can be blamed on the case that made them.
        TemporaryFolder temporary;
        EXPECT_EQ(OfficeText::extract(test::zipArchive(c.members), c.format), c.sections);
        EXPECT_TRUE(temporary.leftovers().isEmpty()) << temporary.leftovers().join(u',').toStdString();
    }
}

TEST(OfficeText, RefusesDamagedUnexpectedAndOversizedDocuments) {
    const QByteArray document = test::docxDocument({{QStringLiteral("正文")}});
    Members manySlides;
    for (int i = 1; i <= 501; ++i) {
        // Each slide is malformed. If one were parsed before the count was checked, the failure
        // would be of the invalid kind and not the limit kind.
        manySlides.append({QStringLiteral("ppt/slides/slide%1.xml").arg(i), "<broken"});
    }
    // Two members that pack small but together expand past the output budget.
    const QByteArray large = "<worksheet>" + QByteArray(9 * 1024 * 1024, ' ') + "</worksheet>";
    struct Case {
        const char* name;
        QByteArray bytes;
        QString format;
        Kind kind;
    };
    // Damage, encryption, a missing required member and an unknown format all count as invalid;
    // only too many slides or too much output count as a limit. The entity cases are refused for
    // the declaration alone: the parameter entity is never used in its document.
    const QList<Case> cases{
        {"not a ZIP archive", QByteArray("PK\x03\x04 this is not really an archive"), QStringLiteral("docx"),
         Kind::invalid},
        {"random bytes", QByteArray(4096, '\x9c'), QStringLiteral("xlsx"), Kind::invalid},
        {"docx without its document member", test::zipArchive({{QStringLiteral("word/other.xml"), document}}),
         QStringLiteral("docx"), Kind::invalid},
        {"entity declaration",
         test::zipArchive(
             {{QStringLiteral("word/document.xml"),
               "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"boom\">]><d><p><t>&e;</t></p></d>"}}),
         QStringLiteral("docx"), Kind::invalid},
        {"parameter entity declaration",
         test::zipArchive({{QStringLiteral("word/document.xml"),
                            "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY % e \"x\">]><d/>"}}),
         QStringLiteral("docx"), Kind::invalid},
        {"malformed XML", test::zipArchive({{QStringLiteral("word/document.xml"), "<d><p>"}}),
         QStringLiteral("docx"), Kind::invalid},
        {"encrypted member",
         test::zipArchive({{QStringLiteral("word/document.xml"), document}}, QStringLiteral("geheim")),
         QStringLiteral("docx"), Kind::invalid},
        {"workbook without its relationships",
         test::zipArchive({{QStringLiteral("xl/workbook.xml"), workbookXml({})},
                           {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml({})}}),
         QStringLiteral("xlsx"), Kind::invalid},
        {"format none of the three", test::zipArchive({{QStringLiteral("word/document.xml"), document}}),
         QStringLiteral("odt"), Kind::invalid},
        {"501 slides, refused before any is read", test::zipArchive(manySlides), QStringLiteral("pptx"),
         Kind::limit},
        {"members expanding past the budget",
         test::zipArchive({{QStringLiteral("xl/workbook.xml"), workbookXml({})},
                           {QStringLiteral("xl/_rels/workbook.xml.rels"), relsXml({})},
                           {QStringLiteral("xl/worksheets/sheet1.xml"), large},
                           {QStringLiteral("xl/worksheets/sheet2.xml"), large}}),
         QStringLiteral("xlsx"), Kind::limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder temporary;
        try {
            // The return value is dropped on purpose: coming back at all is the mistake, and the
            // next line reports it.
            OfficeText::extract(c.bytes, c.format);
            ADD_FAILURE() << "expected a failure";
        } catch (const OfficeText::Failure& failure) {
            EXPECT_EQ(failure.kind(), c.kind);
            // The message depends on the kind alone, so a user sees the same text for an encrypted
            // archive as for a damaged one.
            EXPECT_EQ(failure.message(), c.kind == Kind::invalid
                                             ? QStringLiteral("Office 文件加密、损坏或结构不受支持")
                                             : QStringLiteral("Office 文件超出正文索引处理范围"));
        }
        // The temporary folder must be gone after a failure just as after a success.
        EXPECT_TRUE(temporary.leftovers().isEmpty());
    }
}

TEST(OfficeText, TextBudgetCountsEveryJoinedValueWithItsSeparator) {
    // Cells naming one shared string of 1 MiB - 1 bytes cost exactly 1 MiB each: 16 fill the budget.
    const QByteArray strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" +
                               QByteArray(1024 * 1024 - 1, 'w') + "</t></si></sst>";
    struct Case {
        const char* name;
        int cells;
        // Empty when the extraction is expected to succeed.
        std::optional<Kind> failure;
    };
    const Case cases[] = {
        {"exactly the budget", 16, std::nullopt},
        {"one value more", 17, Kind::limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every cell holds index 0, so one stored string is counted again for each cell that names
        // it. The archive itself barely grows between 16 and 17 cells.
        const QByteArray archive = test::zipArchive(
            {{QStringLiteral("xl/workbook.xml"), workbookXml({})},
             {QStringLiteral("xl/_rels/workbook.xml.rels"), relsXml({})},
             {QStringLiteral("xl/sharedStrings.xml"), strings},
             {QStringLiteral("xl/worksheets/sheet1.xml"),
              sheetXml(QList<std::pair<QString, bool>>(c.cells, {QStringLiteral("0"), true}))}});
        try {
            const QList<Section> sections = OfficeText::extract(archive, QStringLiteral("xlsx"));
            // Reached only when nothing was thrown, so a case that should have failed is caught
            // here.
            EXPECT_FALSE(c.failure);
            ASSERT_EQ(sections.size(), 1);
            // 16 values of 1 MiB - 1 characters and the 15 line breaks between them make 16 MiB -
            // 1. The budget charges a separator for the last value too, which brings the cost to
            // exactly 16 MiB.
            EXPECT_EQ(sections.first().text.size(), qsizetype(c.cells) * 1024 * 1024 - 1);
        } catch (const OfficeText::Failure& failure) {
            // An unexpected failure is caught here as well, because a kind never equals the empty
            // optional of the first case.
            EXPECT_EQ(std::optional(failure.kind()), c.failure);
        }
    }
}

TEST(OfficeText, FiveHundredSlidesAreRead) {
    Members slides;
    // 500 is the largest count accepted; the refusal test above uses 501.
    for (int i = 1; i <= 500; ++i) {
        slides.append(
            {QStringLiteral("ppt/slides/slide%1.xml").arg(i), test::pptxSlide({QString::number(i)})});
    }
    const QList<Section> sections = OfficeText::extract(test::zipArchive(slides), QStringLiteral("pptx"));
    ASSERT_EQ(sections.size(), 500);
    // The last section also proves the numeric order: sorted as text, slide 99 would come last.
    EXPECT_EQ(sections.last(), plain(QStringLiteral("500"), QStringLiteral("幻灯片 500")));
}

TEST(OfficeText, NestingDeeperThanAnyDocumentIsRefused) {
    // Wraps one paragraph in the given number of nested elements. Without closing, the document
    // ends right after the paragraph, so the wrappers, the body and the root all stay open.
    const auto nested = [](int levels, bool closed) {
        QByteArray xml = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
        for (int i = 0; i < levels; ++i)
            xml += "<w:sdt>";
        xml += "<w:p><w:r><w:t>tief</w:t></w:r></w:p>";
        if (closed) {
            for (int i = 0; i < levels; ++i)
                xml += "</w:sdt>";
            xml += "</w:body></w:document>";
        }
        return test::zipArchive({{QStringLiteral("word/document.xml"), xml}});
    };
    // A hundred levels must still be read, so the depth limit cannot be lowered to a value that
    // real nesting might reach.
    EXPECT_EQ(OfficeText::extract(nested(100, true), QStringLiteral("docx")), QList<Section>{plain(QStringLiteral("tief"))});
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"well-formed but a thousand levels deep", nested(1000, true)},
        // Packs to a few kilobytes; the reader would hold every one of the open elements.
        {"a million unclosed elements", nested(1'000'000, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            OfficeText::extract(c.bytes, QStringLiteral("docx"));
            ADD_FAILURE() << "expected a failure";
        } catch (const OfficeText::Failure& failure) {
            // Too much nesting is reported as an invalid structure, not as a limit on size.
            EXPECT_EQ(failure.kind(), Kind::invalid);
        }
    }
}

TEST(OfficeText, TemporaryFolderLiesInsideAnExistingTemporaryDirectory) {
    // A stand-in unzip that records the archive it was given and fails.
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("archives"));
    const QString unzip = dir.filePath(QStringLiteral("unzip"));
    // The third argument is the path of the archive, so the order of the arguments passed to unzip
    // matters to this script. It appends the path to the record and ends with an error, which lets
    // the test look at the path without a real archive.
    test::writeFile(unzip, "#!/bin/sh\necho \"$3\" >> " + QFile::encodeName(record) + "\nexit 9\n");
    QFile::setPermissions(unzip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // From here on, a request for unzip runs the script.
    const ProcessRunner::ScopedProgram fixture(QStringLiteral("unzip"), unzip);
    const QString chosen = dir.filePath(QStringLiteral("chosen"));
    test::makeFolder(chosen);
    struct Case {
        const char* name;
        QByteArray tmpdir;
        QString expectedFolder;
    };
    // Only a folder that exists is used. A name that leads nowhere and an empty value both fall
    // back to /tmp.
    const Case cases[] = {
        {"TMPDIR names a folder", QFile::encodeName(chosen), chosen},
        {"TMPDIR names nothing", "/nonexistent-veldmark-tmp", QStringLiteral("/tmp")},
        {"TMPDIR is empty", "", QStringLiteral("/tmp")},
    };
    // The environment belongs to the whole process, so the value is read before the loop starts to
    // change it.
    const QByteArray saved = qgetenv("TMPDIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script appends, so a record from the previous case would put a second path in front
        // of the one being checked.
        QFile::remove(record);
        qputenv("TMPDIR", c.tmpdir);
        EXPECT_THROW(OfficeText::extract("PK", QStringLiteral("docx")), OfficeText::Failure);
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString archive = QString::fromUtf8(file.readAll().trimmed());
        // The archive lies in a folder of its own, and the last part of that folder's path is cut
        // off to find where it was created. For an archive /tmp/x/a, the folder is /tmp/x and the
        // result is /tmp.
        EXPECT_EQ(QFileInfo(archive).dir().absolutePath().section(QLatin1Char('/'), 0, -2), c.expectedFolder)
            << archive.toStdString();
    }
    qputenv("TMPDIR", saved);
}

TEST(OfficeText, CancellationAndStartFailuresStopTheChildAndCleanUp) {
    // Shared by both blocks below, in which the child never gets as far as unpacking it.
    const QByteArray archive = test::zipArchive({{QStringLiteral("word/document.xml"), "<d/>"}});
    {
        SCOPED_TRACE("cancelled while the child writes nothing");
        // A stand-in unzip that never answers: only cancellation can end the extraction.
        const QString script = QStringLiteral(VELDMARK_FIXTURES_DIR "/process-child.sh");
        QTemporaryDir dir;
        TemporaryFolder temporary;
        const QString silentUnzip = dir.filePath(QStringLiteral("unzip"));
        // With exec the shell becomes the silent program instead of starting it as a child of its
        // own, so ending the one process ends everything.
        test::writeFile(silentUnzip, "#!/bin/sh\nexec " + QFile::encodeName(script) + " silent\n");
        // The file has to be executable by its owner, or the test would meet a start failure
        // instead of a cancellation.
        QFile::setPermissions(silentUnzip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ProcessRunner::ScopedProgram fixture(QStringLiteral("unzip"), silentUnzip);
        CancellationToken token;
        // The lambda holds a copy of the token. Copies share their state, so cancelling this one
        // reaches the extraction that was given the original.
        std::thread canceller([token] {
            // The pause gives the extraction time to start its child, so that the cancellation
            // arrives during the wait and not before it.
            std::this_thread::sleep_for(300ms);
            token.cancel();
        });
        EXPECT_THROW(OfficeText::extract(archive, QStringLiteral("docx"), token), Cancelled);
        // The thread has to be joined before it goes out of scope, because destroying a running
        // std::thread ends the whole program.
        canceller.join();
        // A cancelled extraction must remove its folder too, although it leaves by an exception.
        EXPECT_TRUE(temporary.leftovers().isEmpty());
    }
    {
        SCOPED_TRACE("the child cannot be started");
        TemporaryFolder temporary;
        ProcessRunner::ScopedProgram fixture(QStringLiteral("unzip"), QStringLiteral("/nonexistent/unzip"));
        // The archive plays no part in this error, so it is a SystemError and not an
        // OfficeText::Failure, which would blame the document.
        EXPECT_THROW(OfficeText::extract(archive, QStringLiteral("docx")), SystemError);
        // Nothing may remain on disk even though no child ever ran.
        EXPECT_TRUE(temporary.leftovers().isEmpty());
    }
}
