// The small picture of a file's content: images by their content (HEIF included), the first page of a PDF.
// Thread rules: any thread; each call works on its own file descriptor and decoder.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/core/Error.h"

#include <QImage>
#include <QString>

namespace veldmark::FileThumbnail {

// Why a file has no picture; the message is the reason alone ("不支持此类文件").
class ThumbnailError : public Error {
public:
    using Error::Error;
};

// The picture of the file at `path`, its longest side at most `maxPixelSize` pixels. The file is opened
// without following a link at its last component and its kind is told by its first bytes, never by its name.
// Throws ThumbnailError for a kind without a picture or content that does not decode (also past the
// allocation limit), SystemError when the file cannot be opened or read, Cancelled.
// Requires: maxPixelSize > 0.
// Every kind is decoded in the extraction child (bounded in time and memory); a child that fails gives
// ThumbnailError with the reason it could tell ("文档处理超过时间上限"…), or "无法解码此文件".
QImage make(const QString& path, int maxPixelSize, const CancellationToken& token = CancellationToken::none());

// The same, every kind decoded in this process: what the extraction child runs.
QImage makeInProcess(const QString& path, int maxPixelSize,
                     const CancellationToken& token = CancellationToken::none());

} // namespace veldmark::FileThumbnail
