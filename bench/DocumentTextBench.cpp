// Document text extraction throughput for plain text, PDF text pages and Office files, beside a floor for
// each: a bare read and decode of the same text file, and bare `unzip -p` runs of the same Office members.
#include "RatioReporter.h"
#include "engine/core/FileSystem.h"
#include "engine/core/ProcessRunner.h"
#include "engine/documents/DocumentText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <unistd.h>

using namespace veldmark;

namespace {

using Members = QList<std::pair<QString, QByteArray>>;

// Generates text, PDF and Office files in a temporary folder and times their extraction beside
// cheaper ways of reading the same files. fixture() makes them all once and records the sizes and
// member names from which the benchmarks derive their rates. Extraction goes through
// extractOrAbort(), which ends the program when a file yields no searchable text, so a broken
// extraction cannot pass as a fast one. The in-process PDF run makes the same check itself. main
// builds the fixture before the first measurement and compares the results by name at the end.
constexpr int kLetters = 40;

struct Fixture {
    // Deletes the folder when destroyed, so the fixture must live as long as any benchmark that
    // reads from it.
    QTemporaryDir dir;
    QString root;
    qint64 textBytes = 0;
    qint64 pdfBytes = 0;
    QMap<QString, QStringList> officeMembers; // file name -> members the extraction reads
};

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::abort();
    }
}

// Writes the members to a staging folder and runs zip inside it, so the archive stores the
// relative names the extraction looks for. The archive path must therefore be absolute, or the
// file would land in the staging folder and vanish with it.
void zipInto(const QString& archive, const Members& members) {
    QTemporaryDir staging;
    // -q silences the progress output and -X leaves out extra file attributes such as owner and
    // times.
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-X"), archive};
    for (const auto& [name, content] : members) {
        writeFile(staging.filePath(name), content);
        arguments.append(name);
    }
    QProcess zip;
    zip.setWorkingDirectory(staging.path());
    zip.start(QStringLiteral("/usr/bin/zip"), arguments);
    if (!zip.waitForFinished(120000) || zip.exitCode() != 0) {
        std::abort();
    }
}

// Pages of Helvetica text written by hand: one text object per line.
QByteArray pdfDocument(int pages, int linesPerPage) {
    // The object at index n gets the number n + 1, so the order of appending fixes the references
    // written into the text.
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        // Objects 1 to 3 are the catalog, the page tree and the font. Page i is then object 4 + 2i
        // and its content 5 + 2i: the first page has 4 and 5, the second 6 and 7.
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    }
    objects << "<< /Type /Catalog /Pages 2 0 R >>"
            << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>"
            << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pages; ++i) {
        // Text starts at height 800 with 11 points between lines, and the ' operator moves down
        // before it shows its string. Sixty lines end at 800 - 660 = 140; beyond 72 lines the text
        // would leave the page.
        QByteArray content = "BT /F1 9 Tf 36 800 Td 11 TL\n";
        for (int line = 0; line < linesPerPage; ++line) {
            content += "(Page " + QByteArray::number(i + 1) + " line " + QByteArray::number(line) +
                       ": quarterly figures for the northern region and the budget review) '\n";
        }
        content += "ET";
        objects
            << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " +
                   QByteArray::number(5 + 2 * i) + " 0 R >>"
            << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype n = 0; n < objects.size(); ++n) {
        // Taken before the object is appended, since the cross-reference table needs the byte
        // where each object starts. Nothing may be inserted ahead of these objects afterwards.
        offsets << out.size();
        out += QByteArray::number(n + 1) + " 0 obj\n" + objects.at(n) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The table has one entry more than there are objects, because entry 0 heads the list of free
    // ones. For 100 pages that is 203 objects and 204 entries.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets) {
        // Each entry must be exactly 20 bytes: ten digits of offset, then ten more characters
        // including the space before the newline.
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    // Readers start from the end: startxref leads to the table, and Root names object 1, so the
    // catalog must remain the first object.
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The number makes each paragraph distinct, and the Chinese text gives the decoders multi-byte
// UTF-8 to handle.
QByteArray paragraphText(int i) {
    return "第" + QByteArray::number(i) + "段：季度报告显示北方地区的销售额持续增长，预算评审将在下月进行。";
}

// Built on the first call and kept until the program ends. The initializer must work through f and
// not call fixture() itself, since re-entering a static's initialization is undefined.
Fixture& fixture() {
    static const std::unique_ptr<Fixture> made = [] {
        auto f = std::make_unique<Fixture>();
        f->root = FileSystem::realPath(f->dir.path());

        QByteArray text;
        // Stops at the first line that reaches 4 MiB, so the file is slightly larger. textBytes
        // keeps the exact size for the throughput and the read buffer.
        for (int i = 0; text.size() < 4 * 1024 * 1024; ++i) {
            text += paragraphText(i) + " Quarterly report line " + QByteArray::number(i) + ".\n";
        }
        writeFile(f->root + QStringLiteral("/notes.txt"), text);
        f->textBytes = text.size();

        // The page count is repeated as 100 in BM_ExtractPdfTextPages and in the label in main;
        // change them together.
        const QByteArray pdf = pdfDocument(100, 60);
        writeFile(f->root + QStringLiteral("/report.pdf"), pdf);
        f->pdfBytes = pdf.size();
        // A folder of ordinary PDFs: letters of three pages.
        for (int i = 0; i < kLetters; ++i) {
            // The numbers run from 0 to 39, matching the name.arg(i) of the PDF benchmarks.
            writeFile(f->root + QStringLiteral("/letters/letter-%1.pdf").arg(i), pdfDocument(3, 40));
        }

        QByteArray document =
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:body>";
        for (int i = 0; i < 2000; ++i) {
            // Each paragraph is split into two runs, so its text has to be gathered from two
            // elements.
            document +=
                "<w:p><w:r><w:t>" + paragraphText(i) + "</w:t></w:r><w:r><w:t> (附注)</w:t></w:r></w:p>";
        }
        document += "</w:body></w:document>";
        zipInto(f->root + QStringLiteral("/report.docx"), {{QStringLiteral("word/document.xml"), document}});
        // Keyed by the bare file name, which the Office benchmarks use for lookup. Without an
        // entry they would find no members and report no items.
        f->officeMembers.insert(QStringLiteral("report.docx"), {QStringLiteral("word/document.xml")});

        Members slides;
        QStringList slideNames;
        for (int s = 1; s <= 50; ++s) {
            QByteArray slide =
                "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld>"
                "<p:spTree><p:sp><p:txBody>";
            for (int i = 0; i < 20; ++i) {
                // Slide 1 takes paragraphs 100 to 119, slide 2 takes 200 to 219, so no text
                // appears on two slides.
                slide += "<a:p><a:r><a:t>" + paragraphText(s * 100 + i) + "</a:t></a:r></a:p>";
            }
            slide += "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
            const QString name = QStringLiteral("ppt/slides/slide%1.xml").arg(s);
            slides.append({name, slide});
            slideNames.append(name);
        }
        zipInto(f->root + QStringLiteral("/deck.pptx"), slides);
        f->officeMembers.insert(QStringLiteral("deck.pptx"), slideNames);

        Members book;
        QByteArray shared = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        for (int i = 0; i < 1000; ++i) {
            shared += "<si><t>" + paragraphText(i) + "</t></si>";
        }
        shared += "</sst>";
        book.append({QStringLiteral("xl/sharedStrings.xml"), shared});
        QByteArray workbook =
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
        QByteArray rels =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        QStringList bookMembers{QStringLiteral("xl/sharedStrings.xml"), QStringLiteral("xl/workbook.xml"),
                                QStringLiteral("xl/_rels/workbook.xml.rels")};
        for (int s = 1; s <= 5; ++s) {
            // A sheet is found in two steps: the workbook gives it a relationship id, and the
            // relationships file maps that id to a target. Thus rId1 leads to
            // worksheets/sheet1.xml, which is relative to xl/, while the archive member carries
            // the full name.
            workbook += "<sheet name=\"表" + QByteArray::number(s) + "\" sheetId=\"" + QByteArray::number(s) +
                        "\" r:id=\"rId" + QByteArray::number(s) + "\"/>";
            rels += "<Relationship Id=\"rId" + QByteArray::number(s) +
                    "\" Type=\"ws\" Target=\"worksheets/sheet" + QByteArray::number(s) + ".xml\"/>";
            QByteArray sheet =
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                "<sheetData>";
            for (int r = 0; r < 400; ++r) {
                // The first cell holds an index into the shared strings, and the modulo keeps it
                // within their 1,000 entries: row 399 of sheet 5 gives 2,798 and so entry 798. The
                // second cell is a plain number, 6.5 for row 2.
                sheet += "<row><c t=\"s\"><v>" + QByteArray::number((r * 7 + s) % 1000) + "</v></c><c><v>" +
                         QByteArray::number(r * 3.25) + "</v></c></row>";
            }
            sheet += "</sheetData></worksheet>";
            const QString name = QStringLiteral("xl/worksheets/sheet%1.xml").arg(s);
            book.append({name, sheet});
            bookMembers.append(name);
        }
        // Appended only after the loop, when the sheet list and the relationships are complete and
        // can be closed.
        book.append({QStringLiteral("xl/workbook.xml"), workbook + "</sheets></workbook>"});
        book.append({QStringLiteral("xl/_rels/workbook.xml.rels"), rels + "</Relationships>"});
        zipInto(f->root + QStringLiteral("/figures.xlsx"), book);
        f->officeMembers.insert(QStringLiteral("figures.xlsx"), bookMembers);
        return f;
    }();
    return *made;
}

// Runs the extraction under test and requires searchable text, not merely a result.
void extractOrAbort(const QString& relativePath, const QString& extension) {
    const std::optional<DocumentText> text = DocumentText::extract(fixture().root, relativePath, extension);
    if (!text || !text->isSearchable()) {
        std::cerr << "extraction failed: " << relativePath.toStdString() << '\n';
        std::abort();
    }
    benchmark::DoNotOptimize(text->sections().size());
}

void BM_ExtractPlainText(benchmark::State& state) {
    for (auto _ : state) {
        extractOrAbort(QStringLiteral("notes.txt"), QStringLiteral("txt"));
    }
    // Counts the bytes of the source file, as the raw read does, so the two rates compare
    // directly.
    state.SetBytesProcessed(state.iterations() * fixture().textBytes);
}

// The floor for plain text: read the file in one go and decode it.
void BM_RawReadAndDecode(benchmark::State& state) {
    const QByteArray path = FileSystem::encode(fixture().root + QStringLiteral("/notes.txt"));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        // Allocated in each iteration so that its cost is timed as part of the floor; leaving it
        // uninitialized avoids filling memory that read() overwrites.
        QByteArray bytes(fixture().textBytes, Qt::Uninitialized);
        const ssize_t n = ::read(fd, bytes.data(), static_cast<size_t>(bytes.size()));
        ::close(fd);
        // Decodes only the bytes that read() reported, not the whole buffer.
        benchmark::DoNotOptimize(QString::fromUtf8(bytes.constData(), n).size());
    }
    state.SetBytesProcessed(state.iterations() * fixture().textBytes);
}

void BM_ExtractPdfTextPages(benchmark::State& state) {
    for (auto _ : state) {
        extractOrAbort(QStringLiteral("report.pdf"), QStringLiteral("pdf"));
    }
    state.SetItemsProcessed(state.iterations() * 100);
    state.SetBytesProcessed(state.iterations() * fixture().pdfBytes);
}

// The same PDFs through the extraction child (what indexing does) and in this process (what the child does):
// the difference is the price of isolating the decoder.
void BM_PdfInChild(benchmark::State& state, const QString& name, int count) {
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            // A single file's name has no %1 to fill, so arg() is applied only when there are
            // several.
            extractOrAbort(count == 1 ? name : name.arg(i), QStringLiteral("pdf"));
        }
    }
    // Items are whole files, so the folder run counts 40 per iteration and its rate is PDFs per
    // second.
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_PdfInProcess(benchmark::State& state, const QString& name, int count) {
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            // Calls extractInProcess() directly because extractOrAbort() would go through
            // extract(), the path this one is compared with.
            const auto text = DocumentText::extractInProcess(fixture().root, count == 1 ? name : name.arg(i),
                                                             QStringLiteral("pdf"));
            if (!text || !text->isSearchable()) {
                std::abort();
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ExtractOffice(benchmark::State& state, const QString& name) {
    // Takes the part after the last dot: "report.docx" gives "docx".
    const QString extension = name.section(QLatin1Char('.'), -1);
    for (auto _ : state) {
        extractOrAbort(name, extension);
    }
    // Items are archive members, the same unit as in BM_RawUnzip.
    state.SetItemsProcessed(state.iterations() * fixture().officeMembers.value(name).size());
}

// The floor for Office files: the listing and one bare `unzip -p` per member read, output discarded.
void BM_RawUnzip(benchmark::State& state, const QString& name) {
    const QString archive = fixture().root + QLatin1Char('/') + name;
    const QStringList members = fixture().officeMembers.value(name);
    ProcessRunner::Request request;
    request.program = QStringLiteral("/usr/bin/unzip");
    request.environment = {{QStringLiteral("LC_ALL"), QStringLiteral("C")}};
    for (auto _ : state) {
        // -Z -1 makes unzip print only the member names, one per line.
        request.arguments = {QStringLiteral("-Z"), QStringLiteral("-1"), archive};
        benchmark::DoNotOptimize(ProcessRunner::run(request).standardOutput.size());
        // One process per member after the listing: 2 runs for the docx, 51 for the pptx and 9 for
        // the xlsx in each iteration. Process starts are thus a large part of this floor.
        for (const QString& member : members) {
            request.arguments = {QStringLiteral("-p"), archive, member};
            benchmark::DoNotOptimize(ProcessRunner::run(request).standardOutput.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * members.size());
}

BENCHMARK(BM_ExtractPlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadAndDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractPdfTextPages)->Unit(benchmark::kMillisecond);
// The second argument becomes the end of the name, here BM_PdfInChild/report, by which main finds
// the result.
BENCHMARK_CAPTURE(BM_PdfInChild, report, QStringLiteral("report.pdf"), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfInProcess, report, QStringLiteral("report.pdf"), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfInChild, folder, QStringLiteral("letters/letter-%1.pdf"), kLetters)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfInProcess, folder, QStringLiteral("letters/letter-%1.pdf"), kLetters)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractOffice, docx, QStringLiteral("report.docx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawUnzip, docx, QStringLiteral("report.docx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractOffice, pptx, QStringLiteral("deck.pptx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawUnzip, pptx, QStringLiteral("deck.pptx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractOffice, xlsx, QStringLiteral("figures.xlsx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawUnzip, xlsx, QStringLiteral("figures.xlsx"))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Builds the files up front. Several benchmarks first call fixture() inside their timed loop,
    // and the first of them would otherwise be charged for the generation.
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The labels repeat the fixture's sizes by hand and do not follow changes to its counts or to
    // kLetters.
    reporter.printRatio("PDF, 100 text pages", "BM_PdfInChild/report", "BM_PdfInProcess/report", "child / in process");
    reporter.printRatio("folder of 40 ordinary PDFs", "BM_PdfInChild/folder", "BM_PdfInProcess/folder",
                        "child / in process");
    reporter.printRatio("plain text, 4 MiB", "BM_ExtractPlainText", "BM_RawReadAndDecode", "extract / floor");
    reporter.printRatio("docx, 2,000 paragraphs", "BM_ExtractOffice/docx", "BM_RawUnzip/docx", "extract / floor");
    reporter.printRatio("pptx, 50 slides", "BM_ExtractOffice/pptx", "BM_RawUnzip/pptx", "extract / floor");
    reporter.printRatio("xlsx, 5 sheets and shared strings", "BM_ExtractOffice/xlsx", "BM_RawUnzip/xlsx", "extract / floor");
    benchmark::Shutdown();
    return 0;
}
