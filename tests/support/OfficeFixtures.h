// Office documents built by the tests themselves: XML members packed with the `zip` program.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace veldmark::test {

using Members = QList<std::pair<QString, QByteArray>>;

// The bytes of a ZIP archive holding `members` in this order (deflated; encrypted with `password` when given).
QByteArray zipArchive(const Members& members, const QString& password = {});

// The XML of a word-processing document with one w:p per paragraph and one w:t run per piece.
QByteArray docxDocument(const QList<QStringList>& paragraphs);
// A slide whose text body holds one a:p per paragraph.
QByteArray pptxSlide(const QStringList& paragraphs);

} // namespace veldmark::test
