// Files with pictures for the kit's and the shelf's widget tests, and a thumbnail service that counts what it
// decodes.
#pragma once

#include "app/kit/ThumbnailService.h"
#include "app/model/InventoryModelTestSupport.h"
#include "engine/documents/FileThumbnail.h"

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <memory>

namespace veldmark::test {

inline QByteArray imageBytes(const QSize& size, const char* format = "PNG", QColor color = Qt::darkCyan) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The engine's decoder behind a counter.
struct CountingThumbnails {
    std::shared_ptr<std::atomic_int> decodes = std::make_shared<std::atomic_int>(0);
    ThumbnailService service{[count = decodes](const QString& path, int pixels, const CancellationToken& token) {
        ++*count;
        return FileThumbnail::make(path, pixels, token);
    }};
    int count() const { return decodes->load(); }
};

// The entry of the current inventory with this relative path.
inline FileEntry scannedEntry(const InventoryModel& model, const QString& relativePath) {
    if (const std::optional<FileInventory> inventory = model.inventory()) {
        for (const FileEntry& entry : inventory->entries()) {
            if (entry.relativePath == relativePath)
                return entry;
        }
    }
    ADD_FAILURE() << "no entry " << relativePath.toStdString();
    return {};
}

} // namespace veldmark::test
