// The cover of a collection: a fanned stack of the thumbnails of its first three files, or its symbol when it
// is empty; the stack spreads further while the cover is expanded.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "app/kit/ThumbnailService.h"
#include "engine/inventory/FileInventory.h"

#include <QPointF>
#include <functional>
#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace veldmark {

class AlbumCover : public QWidget {
    Q_OBJECT
public:
    // One card of the fan: its file, its turn in degrees (clockwise) and its shift from the centre.
    struct Card {
        FileEntry file;
        qreal angle = 0;
        QPointF offset;
    };

    static constexpr int kAnimationMs = 190;

    AlbumCover(const QList<FileEntry>& files, const KitColor& tint, const QString& symbol, bool expanded,
               QWidget* parent = nullptr, ThumbnailService* service = nullptr);

    void setFiles(const QList<FileEntry>& files);
    bool expanded() const { return m_expanded; }
    // Eases into the new spread, or jumps there when motion is reduced.
    void setExpanded(bool expanded);

    // The cards in drawing order (the first file last, on top), at the current point of the spread.
    QList<Card> cards() const;
    static QList<Card> cards(const QList<FileEntry>& files, qreal spread);
    // Draws a cover into `bounds` at `spread` (0 folded, 1 expanded), as the widget does; delegates use it.
    // `thumbnail` gives the state of a file's picture at a pixel size.
    using Thumbnail = std::function<ThumbnailState(const FileEntry&, int pixels)>;
    static void paint(QPainter& painter, const QRectF& bounds, const QList<FileEntry>& files, const KitColor& tint,
                      const QString& symbol, qreal spread, qreal devicePixelRatio, const Thumbnail& thumbnail);
    static constexpr int kMinimumHeight = 126;
    // 0 folded, 1 expanded; between the two while the spread eases.
    qreal spread() const { return m_spread; }
    bool animating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<FileEntry> m_files;
    KitColor m_tint;
    QString m_symbol;
    bool m_expanded;
    qreal m_spread;
    QVariantAnimation* m_animation;
    ThumbnailRequests* m_requests;
};

} // namespace veldmark
