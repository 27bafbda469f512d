/*
 * Writes documents of many kinds into a temporary folder and checks what DocumentText makes of
 * them. A call to extract can end in four ways, and the tests keep them apart: searchable
 * sections, an unavailable result with a reason, nullopt for an unsupported extension, or an
 * exception. The helpers build the input, including PDFs assembled object by object and pictures
 * of text for recognition. The opening of files below a root is also tested directly through
 * openFile, with a count of descriptors around each call.
 */
#include "engine/documents/DocumentText.h"

#include "engine/documents/OfficeText.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include "support/DocumentFixtures.h"
#include "support/TestSupport.h"

using namespace veldmark;
using Section = DocumentText::Section;

namespace {

// Reads Linux's /proc. The listing may include the descriptor used to read the folder itself, so
// only the difference between two calls means anything.
int openDescriptors() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// The result expected of plain text: one section holding the whole content, with neither a page
// number nor a label.
DocumentText text(const QString& value) {
    return DocumentText::searchable({Section{value, std::nullopt, std::nullopt}});
}

// The RC4 stream cipher, needed for the password entries of the PDF below. The key must not be
// empty, because its size is used as a divisor.
QByteArray rc4(const QByteArray& key, const QByteArray& data) {
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<unsigned char>(i);
    }
    // Shuffles the table by the key, which repeats as often as needed: with a 5-byte key, i = 7
    // uses key byte 2. The mask keeps j within the 256 entries.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key.at(i % key.size()))) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    // Both indexes carry on from byte to byte, and i is raised before its first use, so the stream
    // starts at s[1] and wraps from 255 to 0. The swap has to come before the lookup that yields
    // the key byte.
    for (qsizetype n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(data.at(n) ^ s[(s[i] + s[j]) & 0xff]);
    }
    return out;
}

// A PDF written by hand: one page per entry of `pages` (the text it shows, or none), optionally protected by
// a user password with the standard 40-bit security handler.
QByteArray pdfDocument(const QList<std::optional<QByteArray>>& pages, const QByteArray& userPassword = {}) {
    QList<QByteArray> objects; // object n is objects[n - 1]
    const int pagesCount = static_cast<int>(pages.size());
    QByteArray kids;
    // The references are written before the objects exist, so they rely on the order of appending
    // below: 1 is the catalog, 2 the page tree, 3 the font, and page i takes 4 + 2i with its
    // content at 5 + 2i. Two pages thus give 4 and 6, with contents at 5 and 7.
    for (int i = 0; i < pagesCount; ++i) {
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    }
    objects << "<< /Type /Catalog /Pages 2 0 R >>"
            << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pagesCount) + " >>"
            << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pagesCount; ++i) {
        // A page without text still gets an object and an empty stream, so it counts and keeps its
        // number. The text goes between parentheses unescaped, so callers must avoid backslashes
        // and unbalanced parentheses.
        const QByteArray content =
            pages.at(i) ? "BT /F1 14 Tf 20 100 Td (" + *pages.at(i) + ") Tj ET" : QByteArray();
        // Exactly two objects per page, page first and then content, or the numbers computed above
        // no longer fit. The length covers the content alone, not the line break before endstream.
        objects
            << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " +
                   QByteArray::number(5 + 2 * i) + " 0 R >>"
            << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    // The encryption key is hashed over this identifier, so the trailer has to carry the same
    // bytes.
    const QByteArray id = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    QByteArray trailerExtra;
    if (!userPassword.isEmpty()) {
        const QByteArray pad =
            QByteArray::fromHex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");
        // Brings a password to exactly 32 bytes: "secret" keeps its 6 bytes and is followed by the
        // first 26 of the padding.
        const auto padded = [&](const QByteArray& password) { return (password + pad).left(32); };
        // Five bytes of the digest make the 40-bit key.
        const QByteArray ownerKey =
            QCryptographicHash::hash(padded("owner"), QCryptographicHash::Md5).left(5);
        // The owner entry encrypts the padded user password and has to be ready before the
        // document key, whose hash includes it.
        const QByteArray o = rc4(ownerKey, padded(userPassword));
        const qint32 permissions = -44;
        // The hash takes the permissions as four bytes, lowest first: -44 is 0xFFFFFFD4, giving D4
        // FF FF FF. The same number must stand in the /P entry below, because a reader hashes what
        // it finds there.
        QByteArray p(4, '\0');
        for (int i = 0; i < 4; ++i) {
            p[i] = static_cast<char>((permissions >> (8 * i)) & 0xff);
        }
        const QByteArray key =
            QCryptographicHash::hash(padded(userPassword) + o + p + id, QCryptographicHash::Md5).left(5);
        // A reader derives the key from the password it is given, encrypts the padding and
        // compares the result with this value. Without the password the comparison fails, which
        // makes the document locked.
        const QByteArray u = rc4(key, pad);
        // Appended last so that the page numbering stays as it is and the list size equals its own
        // object number: with one page it is object 6, after three shared objects and two for the
        // page.
        objects << "<< /Filter /Standard /V 1 /R 2 /O <" + o.toHex() + "> /U <" + u.toHex() + "> /P -44 >>";
        trailerExtra = " /Encrypt " + QByteArray::number(objects.size()) + " 0 R";
    }
    return test::pdfFile(objects, " /ID [<" + id.toHex() + "> <" + id.toHex() + ">]" + trailerExtra);
}

// Counts from 1, so that the text of each page names the page number expected in its section.
QList<std::optional<QByteArray>> numberedPages(int count) {
    QList<std::optional<QByteArray>> pages;
    for (int i = 1; i <= count; ++i) {
        pages << "Seite " + QByteArray::number(i);
    }
    return pages;
}

// Large dark text on white, as a scan would show it.
QImage textImage(const QStringList& lines) {
    // Each line gets 260 pixels of height, with 80 more at the end: two lines make an image 600
    // high with baselines at 200 and 460.
    QImage image(1600, 260 * static_cast<int>(lines.size()) + 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The tests draw Chinese as well as Latin text, so the font has to have glyphs for both.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(110);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        painter.drawText(60, 200 + 260 * static_cast<int>(i), lines.at(i));
    }
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// GoogleTest creates a new fixture object for each test, so every test starts with an empty root
// folder.
class DocumentTextExtraction : public ::testing::Test {
protected:
    QString root() const { return m_dir.path(); }
    // Callers pass paths such as "docs/a.txt" without creating the folder first, so the write has
    // to make missing folders itself. Writing the same name again replaces the content, as the PDF
    // cases rely on.
    QString write(const QString& relative, const QByteArray& data) {
        const QString path = m_dir.filePath(relative);
        test::writeFile(path, data);
        return path;
    }
    std::optional<DocumentText> extract(const QString& relative, const QString& extension) {
        return DocumentText::extract(root(), relative, extension);
    }

    // Deletes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

} // namespace

// The path is given as a list of components, and no link may be followed at any level: neither the
// root, nor a folder on the way, nor the file itself.
TEST_F(DocumentTextExtraction, OpenFileWalksBelowTheRootWithoutFollowingLinks) {
    write(QStringLiteral("docs/a.txt"), "A");
    test::makeFolder(m_dir.filePath(QStringLiteral("docs/inner")));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("docs/a.txt")),
                            m_dir.filePath(QStringLiteral("docs/link.txt"))));
    ASSERT_TRUE(
        QFile::link(m_dir.filePath(QStringLiteral("docs")), m_dir.filePath(QStringLiteral("linked"))));
    // The link to the root lies in a folder of its own, so the root under test does not contain a
    // link to itself.
    QTemporaryDir linkedRootParent;
    const QString linkedRoot = linkedRootParent.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QFile::link(root(), linkedRoot));

    // The first failure kinds, invalidName and notRegular, arrive as FileError with different
    // codes, while errnoError arrives as SystemError with the system's number.
    enum class Outcome { opened, invalidName, notRegular, errnoError };
    struct Case {
        const char* name;
        QString root;
        QStringList components;
        Outcome outcome;
        int errnum = 0;
    };
    // Dot components are refused by name, even where the path would stay below the root, as
    // docs/../docs does. The two link errors differ because Linux reports ELOOP for a link opened
    // with O_NOFOLLOW, but ENOTDIR when O_DIRECTORY is asked for as well. An empty component is
    // not refused by name; it reaches the system and comes back as ENOENT.
    const QList<Case> cases{
        {"a file below a folder", root(), {QStringLiteral("docs"), QStringLiteral("a.txt")}, Outcome::opened},
        {"empty list", root(), {}, Outcome::invalidName},
        {"dot dot",
         root(),
         {QStringLiteral("docs"), QStringLiteral(".."), QStringLiteral("docs")},
         Outcome::invalidName},
        {"dot", root(), {QStringLiteral("."), QStringLiteral("docs")}, Outcome::invalidName},
        {"slash inside a component", root(), {QStringLiteral("docs/a.txt")}, Outcome::invalidName},
        {"NUL inside a component", root(), {QStringLiteral("a") + QChar(u'\0')}, Outcome::invalidName},
        {"folder as the last component",
         root(),
         {QStringLiteral("docs"), QStringLiteral("inner")},
         Outcome::notRegular},
        {"symbolic link as the file",
         root(),
         {QStringLiteral("docs"), QStringLiteral("link.txt")},
         Outcome::errnoError,
         ELOOP},
        {"symbolic link as a folder",
         root(),
         {QStringLiteral("linked"), QStringLiteral("a.txt")},
         Outcome::errnoError,
         ENOTDIR},
        {"root that is a symbolic link",
         linkedRoot,
         {QStringLiteral("docs"), QStringLiteral("a.txt")},
         Outcome::errnoError,
         ENOTDIR},
        {"empty component, refused by the system",
         root(),
         {QStringLiteral("docs"), QString(), QStringLiteral("a.txt")},
         Outcome::errnoError,
         ENOENT},
        {"missing file",
         root(),
         {QStringLiteral("docs"), QStringLiteral("none.txt")},
         Outcome::errnoError,
         ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so a leak in one case is not blamed on the next.
        const int before = openDescriptors();
        try {
            // The descriptor lives only inside the try block, so it is closed again before the
            // final count.
            FileSystem::UniqueFd fd = DocumentText::openFile(c.root, c.components);
            EXPECT_EQ(c.outcome, Outcome::opened);
            char byte = 0;
            EXPECT_EQ(::read(fd.get(), &byte, 1), 1);
            EXPECT_EQ(byte, 'A');
            // Exactly one more than before: the descriptors of folders passed on the way must
            // already be closed while the file is open.
            EXPECT_EQ(openDescriptors(), before + 1);
        } catch (const FileError& error) {
            // Any FileError outside the invalid-name cases must carry the code for something that
            // is not a regular file. The two checks that follow catch cases which should have
            // opened or failed with a system error.
            EXPECT_EQ(error.code(), c.outcome == Outcome::invalidName ? FileError::ReadInvalidFileName
                                                                      : FileError::ReadUnsupportedScheme);
            EXPECT_NE(c.outcome, Outcome::opened);
            EXPECT_NE(c.outcome, Outcome::errnoError);
        } catch (const SystemError& error) {
            EXPECT_EQ(c.outcome, Outcome::errnoError);
            EXPECT_EQ(error.errnum(), c.errnum);
        }
        // Reached after success and failure alike, so it also shows that a walk broken off halfway
        // leaves no folder descriptor open.
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST_F(DocumentTextExtraction, PlainTextLimitsEncodingsAndExclusions) {
    // The same three characters in both byte orders, each after its byte order mark: the bytes 87
    // 65 read low byte first give 0x6587, as do 65 87 read high byte first. The space at the end
    // must survive.
    const QByteArray utf16le = QByteArray("\xFF\xFE", 2) + QByteArray::fromHex("87652c672000");
    const QByteArray utf16be = QByteArray("\xFE\xFF", 2) + QByteArray::fromHex("6587672c0020");
    struct Case {
        const char* name;
        QString relativePath; // written below the root unless `bytes` is null
        QByteArray bytes;
        QString extension;
        std::optional<DocumentText> expected;
    };
    const QString excluded = QStringLiteral("已排除配置或凭据文件");
    // The limit includes its own value: 16 * 1024 * 1024 = 16777216 bytes are read and one more is
    // refused. Excluded names match without regard to case, as Config and Secrets show, but the
    // extension is case-sensitive. A name is compared as a whole: my-config passes, and so does
    // secrets.tar.md, whose stem is secrets.tar.
    const QList<Case> cases{
        {"exactly 16 MiB is read", QStringLiteral("big.txt"), QByteArray(16777216, 'a'),
         QStringLiteral("txt"), text(QString(16777216, u'a'))},
        {"one byte more is refused", QStringLiteral("bigger.txt"), QByteArray(16777217, 'a'),
         QStringLiteral("txt"), DocumentText::unavailable(QStringLiteral("文件超过 16 MiB 正文索引上限"))},
        {"white space kept untrimmed", QStringLiteral("notes.md"), "  第一行\n\n", QStringLiteral("md"),
         text(QStringLiteral("  第一行\n\n"))},
        {"doubled slash gives two components", QStringLiteral("a//b.markdown"), "x",
         QStringLiteral("markdown"), text(QStringLiteral("x"))},
        {"only blanks and line breaks", QStringLiteral("blank.txt"), " \n\t\r\n ", QStringLiteral("txt"),
         DocumentText::unavailable(QStringLiteral("文档正文为空"))},
        {"empty file", QStringLiteral("empty.txt"), "", QStringLiteral("txt"),
         DocumentText::unavailable(QStringLiteral("文档正文为空"))},
        {"NUL byte", QStringLiteral("nul.txt"), QByteArray("a\0b", 3), QStringLiteral("txt"),
         DocumentText::unavailable(QStringLiteral("无法识别文本编码"))},
        {"Latin-1 bytes", QStringLiteral("latin.txt"), "caf\xe9", QStringLiteral("txt"),
         DocumentText::unavailable(QStringLiteral("无法识别文本编码"))},
        {"truncated UTF-8", QStringLiteral("cut.txt"), "\xe6\x96", QStringLiteral("txt"),
         DocumentText::unavailable(QStringLiteral("无法识别文本编码"))},
        {"UTF-16 little endian", QStringLiteral("le.txt"), utf16le, QStringLiteral("txt"),
         text(QStringLiteral("文本 "))},
        {"UTF-16 big endian", QStringLiteral("be.txt"), utf16be, QStringLiteral("txt"),
         text(QStringLiteral("文本 "))},
        {"UTF-16 with an unpaired surrogate", QStringLiteral("surrogate.txt"),
         QByteArray("\xFF\xFE", 2) + QByteArray::fromHex("00d84100"), QStringLiteral("txt"),
         DocumentText::unavailable(QStringLiteral("无法识别文本编码"))},
        {"UTF-16 of an odd length", QStringLiteral("odd.txt"), utf16le + 'x', QStringLiteral("txt"),
         DocumentText::unavailable(QStringLiteral("无法识别文本编码"))},
        {"upper-case extension is not supported", QStringLiteral("UPPER.TXT"), "x", QStringLiteral("TXT"),
         std::nullopt},
        {"unsupported extension, file not touched", QStringLiteral("missing.rtf"), QByteArray(),
         QStringLiteral("rtf"), std::nullopt},
        {"hidden folder", QStringLiteral("notes/.git/readme.md"), QByteArray(), QStringLiteral("md"),
         DocumentText::unavailable(excluded)},
        {"folder named config", QStringLiteral("Config/readme.md"), QByteArray(), QStringLiteral("md"),
         DocumentText::unavailable(excluded)},
        {"key file stem", QStringLiteral("keys/id_rsa.txt"), QByteArray(), QStringLiteral("txt"),
         DocumentText::unavailable(excluded)},
        {"secrets in capitals", QStringLiteral("backup/Secrets.md"), QByteArray(), QStringLiteral("md"),
         DocumentText::unavailable(excluded)},
        {"name that only contains config", QStringLiteral("my-config.txt"), "ok", QStringLiteral("txt"),
         text(QStringLiteral("ok"))},
        {"stem of two extensions", QStringLiteral("secrets.tar.md"), "ok", QStringLiteral("md"),
         text(QStringLiteral("ok"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Null and empty differ here: "" writes an empty file, while QByteArray() writes none.
        // With no file on disk, the excluded and unsupported cases prove that the name alone
        // decides, since opening the file would throw ENOENT.
        if (!c.bytes.isNull()) {
            write(c.relativePath, c.bytes);
        }
        EXPECT_EQ(extract(c.relativePath, c.extension), c.expected);
    }
}

// A missing file, or a folder in its place, is reported by exception and not as an unavailable
// result, so callers have to handle both ways.
TEST_F(DocumentTextExtraction, ProblemsOfTheFileAreThrown) {
    // Named like a text file so that it gets past the extension check and fails only on being
    // opened.
    test::makeFolder(m_dir.filePath(QStringLiteral("folder.txt")));
    try {
        extract(QStringLiteral("gone.txt"), QStringLiteral("txt"));
        ADD_FAILURE() << "expected an error";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.errnum(), ENOENT);
    }
    try {
        extract(QStringLiteral("folder.txt"), QStringLiteral("txt"));
        ADD_FAILURE() << "expected an error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::ReadUnsupportedScheme);
    }
    // The file is readable and supported, so only the cancelled token can cause the exception.
    write(QStringLiteral("a.txt"), "x");
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(DocumentText::extract(root(), QStringLiteral("a.txt"), QStringLiteral("txt"), token),
                 Cancelled);
}

TEST_F(DocumentTextExtraction, PdfPagesLimitsAndDamage) {
    // The spaces around the second text are there to be trimmed; plain text files, by contrast,
    // keep theirs.
    const QByteArray good = pdfDocument({QByteArray("Erste Seite"), QByteArray("  Zweite Seite  ")});
    QList<Section> fiveHundred;
    for (qint64 i = 1; i <= 500; ++i) {
        fiveHundred << Section{QStringLiteral("Seite %1").arg(i), i, std::nullopt};
    }
    // Computed by formula, so each run sees the same bytes: 13, then (7919 + 13) % 251 = 151, and
    // so on, all between 0 and 250.
    QByteArray randomBytes(20000, '\0');
    for (qsizetype i = 0; i < randomBytes.size(); ++i) {
        randomBytes[i] = static_cast<char>((i * 7919 + 13) % 251);
    }
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<DocumentText> expected; // nullopt: any reason, as long as nothing breaks
    };
    // Section numbers are page numbers, not positions in the list: with an empty first page, the
    // only section has number 2. The page limit includes 500, and a longer document is refused
    // whole instead of being cut off.
    const QList<Case> cases{
        {"text pages, trimmed, numbered", good,
         DocumentText::searchable({Section{QStringLiteral("Erste Seite"), 1, std::nullopt},
                                   Section{QStringLiteral("Zweite Seite"), 2, std::nullopt}})},
        {"page without text is skipped, numbers kept",
         pdfDocument({std::nullopt, QByteArray("Nach der Leere")}),
         DocumentText::searchable({Section{QStringLiteral("Nach der Leere"), 2, std::nullopt}})},
        {"500 pages are read", pdfDocument(numberedPages(500)), DocumentText::searchable(fiveHundred)},
        {"501 pages are refused", pdfDocument(numberedPages(501)),
         DocumentText::unavailable(QStringLiteral("PDF 超过 500 页索引上限"))},
        {"locked", pdfDocument({QByteArray("Geheim")}, "secret"),
         DocumentText::unavailable(QStringLiteral("PDF 已加密"))},
        {"no page with text", pdfDocument({std::nullopt}),
         DocumentText::unavailable(QStringLiteral("PDF 无可提取文字"))},
        {"random bytes", randomBytes, DocumentText::unavailable(QStringLiteral("无法解析 PDF"))},
        {"truncated", good.left(good.size() / 2), std::nullopt},
        {"header only", QByteArray("%PDF-1.7\n"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("doc.pdf"), c.bytes);
        const std::optional<DocumentText> result = extract(QStringLiteral("doc.pdf"), QStringLiteral("pdf"));
        // Has to stop the test because the result is dereferenced below. As pdf is a supported
        // extension, nullopt would be wrong even for damaged input.
        ASSERT_TRUE(result.has_value());
        if (c.expected) {
            EXPECT_EQ(*result, *c.expected);
        } else {
            // For damaged input the exact reason is left open, since a reader may try to repair
            // the file; it only must not count as searchable.
            EXPECT_FALSE(result->isSearchable());
        }
    }
}

// A blank slide yields no section, but the next one keeps its own number in the label. Blank only
// decides whether a section is dropped: the spaces around the remaining text stay.
TEST_F(DocumentTextExtraction, OfficeDocumentsDropBlankSections) {
    const QByteArray presentation = test::zipArchive(
        {{QStringLiteral("ppt/slides/slide1.xml"), test::pptxSlide({QStringLiteral("  ")})},
         {QStringLiteral("ppt/slides/slide2.xml"), test::pptxSlide({QStringLiteral(" 要点 ")})}});
    write(QStringLiteral("deck.pptx"), presentation);
    EXPECT_EQ(extract(QStringLiteral("deck.pptx"), QStringLiteral("pptx")),
              DocumentText::searchable(
                  {Section{QStringLiteral(" 要点 "), std::nullopt, QStringLiteral("幻灯片 2")}}));

    // When the only section is blank nothing is left, and the reason is the same as for an empty
    // text file.
    write(QStringLiteral("blank.docx"), test::zipArchive({{QStringLiteral("word/document.xml"),
                                                           test::docxDocument({{QStringLiteral(" \n ")}})}}));
    EXPECT_EQ(extract(QStringLiteral("blank.docx"), QStringLiteral("docx")),
              DocumentText::unavailable(QStringLiteral("文档正文为空")));

    // An unreadable container is thrown as an error, unlike a damaged PDF or image, which gives an
    // unavailable result.
    write(QStringLiteral("broken.xlsx"), "not a zip");
    EXPECT_THROW(extract(QStringLiteral("broken.xlsx"), QStringLiteral("xlsx")), OfficeText::Failure);
}

TEST_F(DocumentTextExtraction, ImagesWithoutTextOrUnreadable) {
    QImage white(400, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    // The format serves as file suffix, as encoder name and as extension, so each round writes and
    // reads the same type. The save is asserted because a missing image plugin would otherwise
    // show up as a wrong extraction result.
    for (const char* format : {"png", "jpg", "tiff"}) {
        SCOPED_TRACE(format);
        const QString name = QStringLiteral("white.") + QString::fromLatin1(format);
        ASSERT_TRUE(white.save(m_dir.filePath(name), format));
        EXPECT_EQ(extract(name, QString::fromLatin1(format)),
                  DocumentText::unavailable(QStringLiteral("图像未识别到文字")));
    }
    // The extension promises an image but the bytes are none, which must give a different reason
    // from an image that was read and held no text.
    write(QStringLiteral("fake.jpg"), "this is not an image");
    EXPECT_EQ(extract(QStringLiteral("fake.jpg"), QStringLiteral("jpg")),
              DocumentText::unavailable(QStringLiteral("无法读取图像")));
}

// Recognition output differs between engines and versions: only recognisable words are asserted.
TEST_F(DocumentTextExtraction, RecognisesChineseAndEnglishInImagesAndScannedPages) {
    const QImage scan = textImage({QStringLiteral("文档识别测试"), QStringLiteral("Invoice 2024")});
    write(QStringLiteral("scan.png"), png(scan));
    const std::optional<DocumentText> image = extract(QStringLiteral("scan.png"), QStringLiteral("png"));
    // Stops before the sections are used. The message carries the reason given by the extraction,
    // with guards for a missing result or a missing reason.
    ASSERT_TRUE(image && image->isSearchable())
        << (image ? image->reason().value_or(QString()).toStdString() : "");
    // value(0) gives a default section if the list is empty, so the test fails on the missing
    // words instead of on an invalid index.
    const QString recognised = image->sections().value(0).text;
    // One check for Latin letters and digits and another for Chinese, so both scripts must be
    // recognised, though one word of each is enough.
    EXPECT_TRUE(recognised.contains(QStringLiteral("Invoice")) || recognised.contains(QStringLiteral("2024")))
        << recognised.toStdString();
    EXPECT_TRUE(recognised.contains(QStringLiteral("识别")) || recognised.contains(QStringLiteral("文档")) ||
                recognised.contains(QStringLiteral("测试")))
        << recognised.toStdString();

    // A page that is only a picture is rendered and recognised.
    QByteArray pdf;
    {
        // Painter, writer and buffer are confined to this block, so the PDF is complete before its
        // bytes are written to disk.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // Sets the drawing unit to 1/150 inch: the 1000 by 200 target is about 6.7 by 1.3 inches
        // and fits across the page. The 1600 by 600 scan is squeezed into it, more in height than
        // in width.
        writer.setResolution(150);
        QPainter painter(&writer);
        painter.drawImage(QRect(0, 0, 1000, 200), scan);
        painter.end();
    }
    write(QStringLiteral("scan.pdf"), pdf);
    const std::optional<DocumentText> page = extract(QStringLiteral("scan.pdf"), QStringLiteral("pdf"));
    ASSERT_TRUE(page && page->isSearchable())
        << (page ? page->reason().value_or(QString()).toStdString() : "");
    // Text gained by recognition carries its page number just as embedded text does.
    EXPECT_EQ(page->sections().value(0).page, 1);
    EXPECT_TRUE(page->sections().value(0).text.contains(QStringLiteral("Invoice")) ||
                page->sections().value(0).text.contains(QStringLiteral("2024")))
        << page->sections().value(0).text.toStdString();
}

// HEIF images are decoded by libheif, which Qt's image plugins here do not cover.
TEST_F(DocumentTextExtraction, RecognisesTextInHeicImages) {
    // Writing the image needs an HEVC encoder, which not every system has, so its absence skips
    // the test instead of failing it.
    if (!test::writeHeic(textImage({QStringLiteral("Invoice 2024")}),
                   QFile::encodeName(m_dir.filePath(QStringLiteral("scan.heic"))))) {
        GTEST_SKIP() << "no HEVC encoder to write the test image";
    }
    const std::optional<DocumentText> result = extract(QStringLiteral("scan.heic"), QStringLiteral("heic"));
    ASSERT_TRUE(result && result->isSearchable())
        << (result ? result->reason().value_or(QString()).toStdString() : "");
    // Only one line is drawn, and either of its two words is enough, as recognition may misread
    // the other.
    const QString recognised = result->sections().value(0).text;
    EXPECT_TRUE(recognised.contains(QStringLiteral("Invoice")) || recognised.contains(QStringLiteral("2024")))
        << recognised.toStdString();
}
