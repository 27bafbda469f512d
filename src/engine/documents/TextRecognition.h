// Text recognition in images (simplified Chinese and English) and the decoding of image files for it.
// Thread rules: any thread; each call uses a recognition engine of its own from a small guarded pool, and
// recognition runs on the calling thread only.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Error.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace veldmark::TextRecognition {

// The machine cannot recognise text now (no language data installed, engine start failed). Not a property of
// the document, so it is never stored as a document's reason.
class RecognitionError : public Error {
public:
    explicit RecognitionError(QString detail);
};

// The recognition languages installed here, of "chi_sim" and "eng", in that order.
QStringList languages();

// The recognised lines of `image`, joined by "\n"; "" when nothing was found. Throws RecognitionError and
// Cancelled (also noticed while the engine works).
QString recognize(const QImage& image, const CancellationToken& token = CancellationToken::none());

// The decoded image in `bytes` (format by content; HEIF through libheif), orientation applied, scaled down
// so that its longest side is at most `maxPixelSize`; a null image when it cannot be decoded.
QImage thumbnail(const QByteArray& bytes, int maxPixelSize);

} // namespace veldmark::TextRecognition
