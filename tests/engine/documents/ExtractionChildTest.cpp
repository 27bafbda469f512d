// PDFs and images are decoded in the extraction child: the results of well-formed files are those of the
// extraction itself, and a file that hangs, eats memory or crashes the decoder costs only that file.
#include "engine/core/Error.h"
#include "engine/core/ProcessRunner.h"
#include "engine/documents/DocumentText.h"
#include "engine/documents/ExtractionChild.h"
#include "engine/documents/FileThumbnail.h"
#include "support/DocumentFixtures.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veldmark;
using namespace std::chrono_literals;

namespace {

// Script run in place of the real child. It picks its behaviour from the name of the file it is
// asked about, so the tests below steer it by file name.
const QString kStandIn = QStringLiteral(VELDMARK_FIXTURES_DIR "/extract-child.sh");

// One page whose compressed content expands to `operators` text-showing operators: small on disk, a long
// time in any decoder.
QByteArray slowPdf(qsizetype operators) {
    // Each operator adds 7 bytes, and the opening and closing text add 14, so the reserve of 16
    // spare bytes avoids any reallocation. With 12,000,000 operators the content is about 84 MB.
    QByteArray content = "BT /F1 1 Tf ";
    content.reserve(operators * 7 + 16);
    for (qsizetype i = 0; i < operators; ++i)
        content += "(a) Tj ";
    content += "ET";
    const QByteArray deflated = qCompress(content, 9).mid(4); // a zlib stream without Qt's length prefix
    // The order matters: the references inside count the entries from 1, so the catalog is object
    // 1, the page tree 2, the page 3, its content 4 and the font 5.
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(deflated.size()) + " /Filter /FlateDecode >>\nstream\n" + deflated +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    return test::pdfFile(objects);
}

class ExtractionChildTest : public ::testing::Test {
protected:
    // Returns the full path for calls that take one; extraction takes the folder and the relative
    // name instead.
    QString write(const QString& relative, const QByteArray& data) {
        const QString path = m_dir.filePath(relative);
        test::writeFile(path, data);
        return path;
    }
    // The test framework builds a new fixture object for each test, so every test starts with an
    // empty folder that is removed afterwards.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ExtractionChildTest, APageWithoutBoundOnWorkEndsAtTheTimeLimit) {
    // Tens of megabytes of operators from a file of a few hundred kilobytes.
    const QByteArray pdf = slowPdf(12'000'000);
    // Keeps the premise honest: the file must stay under 1 MiB, so that the work in it and not its
    // size on disk is what runs into the limit.
    ASSERT_LT(pdf.size(), 1024 * 1024);
    write(QStringLiteral("slow.pdf"), pdf);
    write(QStringLiteral("good.pdf"), slowPdf(3));
    // Only the two durations are shortened to keep the test quick; the address space limit stays
    // at its current value.
    const ExtractionChild::ScopedLimits limits({300ms, 2s, ExtractionChild::limits().addressSpace});

    // Running out of time is a result stored for the file, not an exception, so a caller can go on
    // with the next file.
    EXPECT_EQ(DocumentText::extract(m_dir.path(), QStringLiteral("slow.pdf"), QStringLiteral("pdf")),
              DocumentText::unavailable(QStringLiteral("文档处理超过时间上限")));
    // The next file is read as ever, with the result the extraction gives in this process.
    const std::optional<DocumentText> good =
        DocumentText::extract(m_dir.path(), QStringLiteral("good.pdf"), QStringLiteral("pdf"));
    EXPECT_EQ(good, DocumentText::extractInProcess(m_dir.path(), QStringLiteral("good.pdf"), QStringLiteral("pdf")));
    // The three operators each show one letter, hence "aaa" on page 1. This pins the text itself,
    // in case both ways of extracting were wrong alike.
    EXPECT_EQ(good, DocumentText::searchable({DocumentText::Section{QStringLiteral("aaa"), 1, std::nullopt}}));
}

TEST_F(ExtractionChildTest, ChildThatDiesOrFailsGivesThatFileItsReason) {
    const ProcessRunner::ScopedProgram standIn(QStringLiteral("veldmark-extract"), kStandIn);
    const ExtractionChild::ScopedLimits limits({500ms, 5s, ExtractionChild::limits().addressSpace});
    struct Case {
        const char* name;
        QString file;
        QString reason;
    };
    // A crash and an unreadable reply share the reason for a PDF that cannot be parsed, while
    // running out of memory or time each have a reason of their own.
    const Case cases[] = {
        {"crash", QStringLiteral("crash.pdf"), QStringLiteral("无法解析 PDF")},
        {"out of memory", QStringLiteral("out-of-memory.pdf"), QStringLiteral("文档处理超过内存上限")},
        {"output that is no record", QStringLiteral("garbage.pdf"), QStringLiteral("无法解析 PDF")},
        {"no progress", QStringLiteral("silent.pdf"), QStringLiteral("文档处理超过时间上限")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All files hold the same bytes, so only the name can lead to a different outcome.
        write(c.file, "%PDF-1.4");
        EXPECT_EQ(DocumentText::extract(m_dir.path(), c.file, QStringLiteral("pdf")),
                  DocumentText::unavailable(c.reason));
    }
}

TEST_F(ExtractionChildTest, AChildServesOneDocumentAfterAnotherUntilOneFails) {
    const ProcessRunner::ScopedProgram standIn(QStringLiteral("veldmark-extract"), kStandIn);
    const ExtractionChild::ScopedLimits limits({500ms, 5s, ExtractionChild::limits().addressSpace});
    // The order carries the test: two documents that succeed, then a crash, then one more that
    // must get a new child.
    for (const char* name : {"served-1.pdf", "served-2.pdf", "crash.pdf", "served-3.pdf"}) {
        write(QString::fromLatin1(name), "%PDF-1.4");
        DocumentText::extract(m_dir.path(), QString::fromLatin1(name), QStringLiteral("pdf"));
    }
    QFile served(m_dir.filePath(QStringLiteral("served")));
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    const QList<QByteArray> children = served.readAll().trimmed().split('\n');
    // Four documents leave three lines, each naming the child that served one. Without this check
    // the indexes below could run past the end.
    ASSERT_EQ(children.size(), 3);
    EXPECT_EQ(children[0], children[1]); // kept for the next document
    EXPECT_NE(children[1], children[2]); // the one that crashed was not reused
}

TEST_F(ExtractionChildTest, ErrorsOfTheExtractionKeepTheirTextAndKind) {
    // The folder carries a .pdf name, so it passes for a document until something tries to read
    // it.
    test::makeFolder(m_dir.filePath(QStringLiteral("folder.pdf")));
    try {
        DocumentText::extract(m_dir.path(), QStringLiteral("folder.pdf"), QStringLiteral("pdf"));
        ADD_FAILURE() << "a folder is no document";
    } catch (const DocumentReadError& error) {
        // The expected text is taken from FileError itself, so the test checks that the message
        // crosses the process border unchanged, without repeating its wording.
        EXPECT_EQ(error.message(), FileError(FileError::ReadUnsupportedScheme, QString()).message());
    }
    EXPECT_THROW(DocumentText::extract(m_dir.path(), QStringLiteral("missing.pdf"), QStringLiteral("pdf")), Error);
    // A child that cannot be started is the machine's problem, not the file's.
    const ProcessRunner::ScopedProgram missing(QStringLiteral("veldmark-extract"), m_dir.filePath(QStringLiteral("none")));
    // The PDF is a good one, so the missing program is the only possible cause. The error must be
    // thrown, because a stored reason would blame the file.
    write(QStringLiteral("a.pdf"), slowPdf(1));
    EXPECT_THROW(DocumentText::extract(m_dir.path(), QStringLiteral("a.pdf"), QStringLiteral("pdf")), SystemError);
}

TEST_F(ExtractionChildTest, ThumbnailOfTheFirstPageOrTheImage) {
    const QString pdf = write(QStringLiteral("page.pdf"), slowPdf(3));
    const QImage page = ExtractionChild::thumbnail(pdf, 120);
    // The page is 300 by 200 points, so a width of 120 gives a height of 200 * 120 / 300 = 80.
    EXPECT_EQ(page.size(), QSize(120, 80));
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString png = m_dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(png));
    const QImage scaled = ExtractionChild::thumbnail(png, 100);
    EXPECT_EQ(scaled.size(), QSize(100, 25));
    // The picture has one colour and PNG loses nothing, so scaling must leave the middle pixel
    // exactly red.
    EXPECT_EQ(scaled.pixelColor(50, 12), QColor(Qt::red));
    // Content that cannot be decoded gives a null image here and no exception.
    EXPECT_TRUE(ExtractionChild::thumbnail(write(QStringLiteral("junk.pdf"), "junk"), 100).isNull());
}

TEST_F(ExtractionChildTest, APictureCrossesFromTheChildAsTheDecoderMadeIt) {
    QImage photo(300, 200, QImage::Format_RGB32);
    QImage clear(240, 240, QImage::Format_ARGB32);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            // Every channel varies, alpha included, so swapped channels or lost transparency would
            // show. The pixel at (10, 20), for example, is red 10, green 20, blue 200 and alpha
            // 30.
            clear.setPixel(x, y, qRgba(x, y, (x * y) % 256, (x + y) % 256));
            if (x < 300 && y < 200)
                photo.setPixel(x, y, qRgb(x % 256, y, 255 - x % 256));
        }
    }
    // These three conversions give pixels of 8 bits grey, 8 bits through a colour table and 64
    // bits, so that the decoder meets layouts other than 32-bit ones.
    const QImage grey = clear.convertToFormat(QImage::Format_Grayscale8);
    const QImage palette = photo.convertToFormat(QImage::Format_Indexed8);
    const QImage deep = clear.convertToFormat(QImage::Format_RGBA64);
    struct Case {
        const char* name;
        QString file;
        QImage image;
        const char* format;
    };
    // The crop of 33 by 7 is already smaller than the limit of 100, so it also covers a picture
    // with an odd width that needs no shrinking.
    const Case cases[] = {
        {"JPEG", QStringLiteral("photo.jpg"), photo, "JPEG"},
        {"PNG with alpha", QStringLiteral("clear.png"), clear, "PNG"},
        {"grey PNG", QStringLiteral("grey.png"), grey, "PNG"},
        {"palette PNG", QStringLiteral("palette.png"), palette, "PNG"},
        {"16 bits a channel", QStringLiteral("deep.png"), deep, "PNG"},
        {"odd width", QStringLiteral("odd.png"), photo.copy(0, 0, 33, 7), "PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_dir.filePath(c.file);
        ASSERT_TRUE(c.image.save(path, c.format));
        // Both results come from the same saved file, so loss from JPEG encoding affects them
        // equally and cannot make them differ.
        const QImage here = FileThumbnail::makeInProcess(path, 100);
        const QImage there = ExtractionChild::thumbnail(path, 100);
        ASSERT_FALSE(there.isNull());
        EXPECT_EQ(there.size(), here.size());
        // Formats the pipe carries stay; others arrive as 32-bit pixels of the same colours.
        if (there.format() == here.format()) {
            EXPECT_TRUE(there == here);
        } else {
            EXPECT_TRUE(there.format() == QImage::Format_ARGB32 || there.format() == QImage::Format_RGB32);
            // QImage treats images of different formats as unequal, so the local one is converted
            // to the format that arrived before the pixels are compared.
            EXPECT_TRUE(there == here.convertToFormat(there.format()));
        }
    }
    const QString pdf = write(QStringLiteral("page.pdf"), slowPdf(3));
    EXPECT_TRUE(ExtractionChild::thumbnail(pdf, 120) == FileThumbnail::makeInProcess(pdf, 120));
}

TEST_F(ExtractionChildTest, AReplyThatIsNoPictureOfTheSizeAskedGivesNone) {
    const ProcessRunner::ScopedProgram standIn(QStringLiteral("veldmark-extract"), kStandIn);
    const QImage good = ExtractionChild::thumbnail(m_dir.filePath(QStringLiteral("frame-good")), 100);
    ASSERT_EQ(good.size(), QSize(2, 1));
    EXPECT_EQ(good.format(), QImage::Format_RGB32);
    // The pixel bytes arrive as A, B, C and a fourth. On a little-endian machine a 32-bit pixel
    // stores blue first, so A is blue and C is red.
    EXPECT_EQ(good.pixel(0, 0), qRgb('C', 'B', 'A'));
    EXPECT_EQ(good.pixel(1, 0), qRgb('G', 'F', 'E'));
    for (const char* name : {"frame-short", "frame-long", "frame-large", "frame-indexed", "frame-header", "frame-other"}) {
        SCOPED_TRACE(name);
        QString reason;
        EXPECT_TRUE(ExtractionChild::thumbnail(m_dir.filePath(QString::fromLatin1(name)), 100, CancellationToken::none(),
                                               &reason)
                        .isNull());
        // A rejected reply leaves the reason empty, so a caller can tell it from a child that was
        // stopped at a limit.
        EXPECT_TRUE(reason.isEmpty());
    }
}

TEST_F(ExtractionChildTest, APdfPictureThatTakesTooLongIsStoppedAndTheNextOneIsMade) {
    const QString slow = write(QStringLiteral("slow.pdf"), slowPdf(12'000'000));
    const QString good = write(QStringLiteral("good.pdf"), slowPdf(3));
    const ExtractionChild::ScopedLimits limits({300ms, 2s, ExtractionChild::limits().addressSpace});
    try {
        // Unlike ExtractionChild::thumbnail, which returns a null image, this call reports the
        // stopped child as an exception with the reason in its message.
        FileThumbnail::make(slow, 120);
        ADD_FAILURE() << "the page should not be drawn in the time allowed";
    } catch (const FileThumbnail::ThumbnailError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("文档处理超过时间上限"));
    }
    // Stopping one child must not spoil the next request, which has to succeed under the same
    // short limits.
    EXPECT_EQ(FileThumbnail::make(good, 120).size(), QSize(120, 80));
}
