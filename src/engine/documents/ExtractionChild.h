// Decoding of untrusted documents (PDF text and pages, images, HEIC) in a child process of our own, so that
// a decoder that loops, eats memory or crashes costs one file, not the program: every run has a time limit
// per page, a limit for the whole document and an address-space limit, and cancellation ends it.
// Thread rules: any thread; each call runs and waits for its own child. The limits are process-wide.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/documents/DocumentText.h"

#include <QImage>
#include <QString>
#include <chrono>
#include <optional>

namespace veldmark::ExtractionChild {

struct Limits {
    // Most time without progress (one PDF page, one image) before the child is ended.
    std::chrono::milliseconds perStep{60'000};
    // Most time for a whole document.
    std::chrono::milliseconds perDocument{30 * 60'000};
    // Address space the child may map; a child built with the address sanitizer cannot be limited.
    qint64 addressSpace = qint64(4) * 1024 * 1024 * 1024;
};
Limits limits();

// Replaces the limits for its lifetime (tests).
class ScopedLimits {
public:
    explicit ScopedLimits(const Limits& limits);
    ~ScopedLimits();
    ScopedLimits(const ScopedLimits&) = delete;
    ScopedLimits& operator=(const ScopedLimits&) = delete;

private:
    Limits m_previous;
};

// The text of the PDF or image at `relativePath` below `root`, extracted in the child exactly as
// DocumentText::extractInProcess would. A child that runs out of time or memory, or dies, gives that file
// its reason. Throws what the extraction throws (the child's error text, kept as a document's reason when it
// describes the document), SystemError when the child cannot be started, and Cancelled.
DocumentText extractText(const QString& root, const QString& relativePath, const QString& extension,
                         const CancellationToken& token = CancellationToken::none());

// The picture of a PDF's first page or of an image file (HEIC too), decoded in the child as
// FileThumbnail::makeInProcess does and scaled to fit `maxPixels` on its longest side; a null image when the
// file gives none within the limits, with the reason in `reason` when one is given. Cancellation is looked at
// before the child is asked, not while it decodes, so a kept child is not ended for a picture a view no
// longer wants. Throws SystemError when the child cannot be started, and Cancelled.
QImage thumbnail(const QString& path, int maxPixels, const CancellationToken& token = CancellationToken::none(),
                 QString* reason = nullptr);

// The child's side: the whole program veldmark-extract ("serve <address space>": reads one request line
// after another and answers each with one framed reply).
int childMain(int argc, char** argv);

} // namespace veldmark::ExtractionChild
