// A file's thumbnail in a square, or its kind glyph while there is none; only files stored here are read, and
// the reason for a missing picture is the square's hover help.
// Thread rules: main thread only; the picture is made by the thumbnail service.
#pragma once

#include "app/kit/ThumbnailService.h"
#include "engine/inventory/FileInventory.h"

#include <QWidget>

class QPainter;

namespace veldmark {

class LocalThumbnail : public QWidget {
    Q_OBJECT
public:
    // `size` is the side of the square in points; a null service means the shared one.
    LocalThumbnail(const FileEntry& entry, qreal size, QWidget* parent = nullptr, ThumbnailService* service = nullptr);

    const FileEntry& entry() const { return m_entry; }
    // A new identity (path, modification time, availability) clears the square and asks again.
    void setEntry(const FileEntry& entry);
    const ThumbnailState& state() const { return m_state; }

    QSize sizeHint() const override;

    // The square as delegates draw it: the picture scaled to fit, else the glyph at 0.54 of the side.
    static void paint(QPainter& painter, const QRectF& square, const FileEntry& entry, const ThumbnailState& state);
    // The hover help: the failure when there is one, else the file name.
    static QString help(const FileEntry& entry, const ThumbnailState& state);
    // The pixel side asked for a square of `size` points on a screen of `devicePixelRatio`.
    static int pixels(qreal size, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    FileEntry m_entry;
    qreal m_size;
    ThumbnailRequests* m_requests;
    ThumbnailState m_state;
};

} // namespace veldmark
