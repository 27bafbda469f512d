/*
 * Builds small images and PDFs in memory, writes them to a temporary folder and checks the
 * thumbnail made from each path: its size, a few colours, or the error it ends in. The type is
 * recognised from the content and not from the file name. The later tests cover links, pipes,
 * cancellation, HEIC and an image that takes too long to decode, which must end at the time limit
 * without harming the next file.
 */
#include "engine/documents/FileThumbnail.h"

#include "engine/documents/DocumentText.h"
#include "engine/documents/ExtractionChild.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "support/DocumentFixtures.h"
#include "support/TestSupport.h"

using namespace veldmark;
using namespace std::chrono_literals;

namespace {

// Gives the encoded file as bytes, so that a test can store it under a misleading name or cut it
// short.
QByteArray encoded(const QSize& size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A one-page PDF of 300 × 200 points with a red box in its top left corner.
QByteArray pdfPage() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(300, 200), QPageSize::Point));
    // Without margins the painter's origin is the corner of the page itself, which the pixel
    // checks rely on.
    writer.setPageMargins(QMarginsF());
    // At 72 dots per inch one painter unit is one point, so the box of 100 units covers a third of
    // the page width.
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, 100, 100), Qt::red);
    // Ending the painter writes the rest of the PDF into the buffer. This has to happen before the
    // bytes are returned, or the document could be incomplete.
    painter.end();
    return bytes;
}

} // namespace

TEST(FileThumbnail, PicturesByContentWithinTheSize) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        QSize expected;
    };
    // The longer side is brought down to 100 and the other follows: 400 by 200 becomes 100 by 50,
    // and the page of 300 by 200 becomes 100 by 66, with 66.7 rounded down. Pictures already
    // within the size are not enlarged.
    const QList<Case> cases{
        {"PNG scaled down", QStringLiteral("wide.png"), encoded({400, 200}, "PNG"), {100, 50}},
        {"JPEG scaled down", QStringLiteral("tall.jpg"), encoded({150, 300}, "JPEG"), {50, 100}},
        {"small image stays", QStringLiteral("small.png"), encoded({30, 20}, "PNG"), {30, 20}},
        {"image under a text name", QStringLiteral("notes.txt"), encoded({200, 200}, "PNG"), {100, 100}},
        {"PDF first page", QStringLiteral("page.pdf"), pdfPage(), {100, 66}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.file);
        test::writeFile(path, c.bytes);
        const QImage image = FileThumbnail::make(path, 100);
        EXPECT_EQ(image.size(), c.expected);
    }
    const QImage page = FileThumbnail::make(dir.filePath(QStringLiteral("page.pdf")), 100);
    // The scale is one third, so the red box covers about the first 33 pixels each way. (5, 5)
    // lies inside it, and (90, 50) stands for the point (270, 150) on the white part of the page.
    EXPECT_EQ(QColor(page.pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(page.pixel(90, 50)), QColor(Qt::white));
}

TEST(FileThumbnail, FailuresNameTheirReason) {
    QTemporaryDir dir;
    QByteArray cut = encoded({400, 400}, "PNG");
    // The PNG signature and header chunk take 33 bytes, so 60 bytes still identify the file as PNG
    // while most of the picture is gone.
    cut.truncate(60);
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        QString reason;
    };
    // Two reasons are told apart: content of no known type is unsupported whatever the name says,
    // and content that is recognised but broken cannot be decoded.
    const QList<Case> cases{
        {"plain text", QStringLiteral("a.txt"), "hello", QStringLiteral("不支持此类文件")},
        {"text under an image name", QStringLiteral("b.png"), "hello", QStringLiteral("不支持此类文件")},
        {"empty file", QStringLiteral("c.jpg"), {}, QStringLiteral("不支持此类文件")},
        {"cut PNG", QStringLiteral("d.png"), cut, QStringLiteral("无法解码此文件")},
        {"broken PDF", QStringLiteral("e.pdf"), "%PDF-1.4\nnothing else", QStringLiteral("无法解码此文件")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.file);
        test::writeFile(path, c.bytes);
        try {
            FileThumbnail::make(path, 64);
            ADD_FAILURE() << "no failure";
        } catch (const FileThumbnail::ThumbnailError& error) {
            EXPECT_EQ(error.message(), c.reason);
        }
    }
}

TEST(FileThumbnail, NeitherFollowsALinkNorWaitsOnAPipe) {
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("a.png"));
    test::writeFile(image, encoded({20, 20}, "PNG"));
    const QString link = dir.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(image, link));
    // The target is a good PNG, so the link itself is what gets refused.
    EXPECT_THROW(FileThumbnail::make(link, 64), SystemError);

    const QString pipe = dir.filePath(QStringLiteral("pipe.png"));
    // The pipe has no writer, so a plain blocking open for reading would hang the test here
    // instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_THROW_MESSAGE(FileThumbnail::make(pipe, 64), FileThumbnail::ThumbnailError, "不支持此类文件");

    CancellationToken token;
    // The token is cancelled before the call, and the image is a valid one, so nothing but the
    // token can end the work.
    token.cancel();
    EXPECT_THROW(FileThumbnail::make(image, 64, token), Cancelled);
}

TEST(FileThumbnail, HeicPicturesThroughLibheif) {
    QTemporaryDir dir;
    QImage source(320, 160, QImage::Format_RGB32);
    source.fill(Qt::darkGreen);
    const QString path = dir.filePath(QStringLiteral("photo.heic"));
    // Writing HEIC needs an encoder that not every machine has; the test is skipped there and not
    // failed.
    if (!test::writeHeic(source, QFile::encodeName(path)))
        GTEST_SKIP() << "no HEVC encoder to write the test image";
    EXPECT_EQ(FileThumbnail::make(path, 80).size(), QSize(80, 40));
}

namespace {

// A progressive JPEG of `side` × `side` grey pixels whose last scan is repeated `repeats` times: a small file
// whose every scan walks all of its blocks again.
QByteArray repeatedScanJpeg(int side, int repeats) {
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(128);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // A baseline grey JPEG has a single scan. Progressive writing splits the picture into several,
    // and a decoder accepts more of them.
    writer.setProgressiveScanWrite(true);
    if (!writer.write(image))
        return {};
    // Outside a marker, entropy-coded data never holds 0xFF followed by 0xDA.
    const qsizetype lastScan = bytes.lastIndexOf("\xFF\xDA");
    const qsizetype end = bytes.lastIndexOf("\xFF\xD9");
    // Also catches a missing end marker, because its index of -1 is below any valid scan position.
    if (lastScan < 0 || end < lastScan)
        return {};
    const QByteArray scan = bytes.mid(lastScan, end - lastScan);
    // The copies go in before the end marker, since a decoder stops reading there.
    return bytes.left(end) + scan.repeated(repeats) + bytes.mid(end);
}

} // namespace

TEST(FileThumbnail, AnImageThatDecodesWithoutEndIsStoppedInTheChildAndTheNextOneIsMade) {
    QTemporaryDir dir;
    // 8000 by 8000 pixels make 1,000,000 blocks of 8 by 8, and 4000 extra scans visit them about 4
    // billion times.
    const QByteArray hostile = repeatedScanJpeg(8000, 4000);
    ASSERT_FALSE(hostile.isEmpty());
    const QString slow = dir.filePath(QStringLiteral("scans.jpg"));
    test::writeFile(slow, hostile);
    const QString good = dir.filePath(QStringLiteral("good.jpg"));
    test::writeFile(good, encoded({300, 150}, "JPEG"));
    const ExtractionChild::ScopedLimits limits({1s, 2s, ExtractionChild::limits().addressSpace});
    EXPECT_THROW_MESSAGE(FileThumbnail::make(slow, 224), FileThumbnail::ThumbnailError, "文档处理超过时间上限");
    EXPECT_EQ(FileThumbnail::make(good, 100).size(), QSize(100, 50));
    // Text recognition reads its images in the child too.
    const std::optional<DocumentText> text = DocumentText::extract(dir.path(), QStringLiteral("scans.jpg"), QStringLiteral("jpg"));
    // The result has to exist before its reason is read. Extraction stores the time limit as a
    // reason, where the thumbnail call above throws.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->reason(), std::optional(QStringLiteral("文档处理超过时间上限")));
}
