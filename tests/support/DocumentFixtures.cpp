/*
 * Produces test documents as bytes or files and prints document text values in failure messages.
 * PDF and Office XML are assembled as strings; the XML from docxDocument and pptxSlide is a single
 * member, which becomes a package once zipArchive packs it with the others. zipArchive runs the
 * external zip program in a temporary directory, and writeHeic goes through libheif's C interface,
 * releasing each handle by hand. The builders share no state and can be called in any order.
 */
#include "support/DocumentFixtures.h"

#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "support/TestSupport.h"

namespace veldmark {

// GoogleTest finds PrintTo through the namespace of the printed type, so both overloads stand in
// veldmark and not in veldmark::test. The text is cut after 200 UTF-16 units to keep failure
// messages readable.
void PrintTo(const DocumentText::Section& section, std::ostream* os) {
    *os << "Section(\"" << section.text.left(200).toStdString() << (section.text.size() > 200 ? "…" : "")
        << '"';
    if (section.page) {
        *os << ", page " << *section.page;
    }
    if (section.location) {
        *os << ", " << section.location->toStdString();
    }
    *os << ')';
}

void PrintTo(const DocumentText& text, std::ostream* os) {
    if (!text.isSearchable()) {
        *os << "unavailable(" << text.reason().value_or(QString()).toStdString() << ')';
        return;
    }
    *os << "searchable[" << text.sections().size() << "](";
    // At most three sections are printed; the count in brackets still gives the full number.
    for (qsizetype i = 0; i < std::min<qsizetype>(text.sections().size(), 3); ++i) {
        *os << (i ? ", " : "");
        PrintTo(text.sections().at(i), os);
    }
    *os << (text.sections().size() > 3 ? ", …)" : ")");
}

} // namespace veldmark

namespace veldmark::test {

// Offsets in a PDF count bytes from the start of the file, so each is taken from the output's
// length just before its object is appended. The first object always starts at 9, the length of
// the header line, and its table entry reads "0000000009 00000 n ".
QByteArray pdfFile(const QList<QByteArray>& objects, const QByteArray& trailerExtra) {
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype n = 0; n < objects.size(); ++n) {
        offsets << out.size();
        out += QByteArray::number(n + 1) + " 0 obj\n" + objects.at(n) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // Entry 0 is the head of the free list and no real object, hence the one extra: three objects
    // give "0 4" here and /Size 4 in the trailer. Every entry must be exactly 20 bytes, which is
    // why a space stands before the line end.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets) {
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R" + trailerExtra +
           " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray zipArchive(const Members& members, const QString& password) {
    QTemporaryDir dir;
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-X"), QStringLiteral("archive.zip")};
    if (!password.isEmpty()) {
        // Prepending in reverse order leaves "-P" directly before the password, ahead of the other
        // options.
        arguments.prepend(password);
        arguments.prepend(QStringLiteral("-P"));
    }
    for (const auto& [name, content] : members) {
        writeFile(dir.filePath(QStringLiteral("members/") + name), content);
        arguments.append(name);
    }
    QProcess zip;
    // zip stores names as given on its command line, so it runs inside the members directory:
    // "word/document.xml" is stored under just that name.
    zip.setWorkingDirectory(dir.filePath(QStringLiteral("members")));
    // The archive's path is made absolute, since a relative one would now land among the members.
    arguments.replace(arguments.indexOf(QStringLiteral("archive.zip")),
                      dir.filePath(QStringLiteral("archive.zip")));
    zip.start(QStringLiteral("/usr/bin/zip"), arguments);
    EXPECT_TRUE(zip.waitForFinished(60000));
    EXPECT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
    QFile archive(dir.filePath(QStringLiteral("archive.zip")));
    EXPECT_TRUE(archive.open(QIODevice::ReadOnly));
    // The bytes are read out before dir goes out of scope and deletes the archive.
    return archive.readAll();
}

QByteArray docxDocument(const QList<QStringList>& paragraphs) {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    for (const QStringList& runs : paragraphs) {
        xml += "<w:p>";
        for (const QString& run : runs) {
            // The four characters toHtmlEscaped replaces become entities that XML knows as well.
            // xml:space keeps blanks at a run's edges, so the runs "a " and "b" read as "a b".
            xml += "<w:r><w:t xml:space=\"preserve\">" + run.toHtmlEscaped().toUtf8() + "</w:t></w:r>";
        }
        xml += "</w:p>";
    }
    return xml + "</w:body></w:document>";
}

// All paragraphs share one shape's text body, each as a single run; an empty list leaves the body
// without paragraphs.
QByteArray pptxSlide(const QStringList& paragraphs) {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
        "<p:sp><p:txBody>";
    for (const QString& paragraph : paragraphs) {
        xml += "<a:p><a:r><a:t>" + paragraph.toHtmlEscaped().toUtf8() + "</a:t></a:r></a:p>";
    }
    return xml + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// Writes `source` as HEIC with libheif's HEVC encoder; false when there is none.
bool writeHeic(const QImage& source, const QByteArray& path) {
#if defined(__SANITIZE_ADDRESS__)
    // The HEVC encoder keeps an allocation for the life of the process; only the test writes images.
    __lsan::ScopedDisabler encoderAllocations;
#endif
    // Three bytes per pixel in the order red, green, blue, the layout of the interleaved plane
    // filled below.
    const QImage scan = source.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return false;
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    // Stays null when creation fails, which the cleanup at the end tests for.
    heif_image* image = nullptr;
    bool written =
        heif_image_create(scan.width(), scan.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &image)
                .code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, scan.width(), scan.height(), 8).code ==
            heif_error_Ok;
    if (written) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Rows are copied one by one because both sides may pad them differently: at width 5 a row
        // has 15 bytes of pixels, while QImage's line takes 16. The encoder's stride is its own.
        for (int y = 0; y < scan.height(); ++y) {
            std::memcpy(plane + y * stride, scan.constScanLine(y), static_cast<size_t>(scan.width()) * 3);
        }
        // Encoding adds the image to the context, and only then is there something to write; a
        // failed encode skips the file.
        written =
            heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
            heif_context_write_to_file(context, path.constData()).code == heif_error_Ok;
    }
    if (image) {
        heif_image_release(image);
    }
    heif_encoder_release(encoder);
    heif_context_free(context);
    return written;
}

} // namespace veldmark::test
