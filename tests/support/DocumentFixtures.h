// Documents built by the tests themselves (Office XML members packed with the `zip` program) and readable
// printers for document text values.
#pragma once

#include "engine/documents/DocumentText.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <ostream>
#include <utility>

namespace veldmark {
void PrintTo(const DocumentText::Section& section, std::ostream* os);
void PrintTo(const DocumentText& text, std::ostream* os);
} // namespace veldmark

namespace veldmark::test {

using Members = QList<std::pair<QString, QByteArray>>;

// The bytes of a ZIP archive holding `members` in this order (deflated; encrypted with `password` when
// given).
QByteArray zipArchive(const Members& members, const QString& password = {});

// The XML of a word-processing document with one w:p per paragraph and one w:t run per piece.
QByteArray docxDocument(const QList<QStringList>& paragraphs);
// A PDF file of the given objects (object n is objects[n - 1], the catalog first) with its cross-reference
// table; `trailerExtra` is added to the trailer dictionary.
QByteArray pdfFile(const QList<QByteArray>& objects, const QByteArray& trailerExtra = {});

// A slide whose text body holds one a:p per paragraph.
QByteArray pptxSlide(const QStringList& paragraphs);

// Writes `source` as HEIC with libheif's HEVC encoder; false when there is none.
bool writeHeic(const QImage& source, const QByteArray& path);

} // namespace veldmark::test
