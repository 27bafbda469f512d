// The tiles of the shelf bar's unfolded list: the shelf's files or the browser's selection, one tile per
// reference, each looked up in its own folder's last snapshot (missing ones show a question mark).
// Thread rules: main thread only; the lookup runs on the pool over copies and lands only for the key it
// started with.
#pragma once

#include "app/home/ShelfLookup.h"
#include "app/kit/ThumbnailService.h"

#include <QListView>
#include <functional>
#include <optional>

namespace veldmark {

class InventoryModel;
class ShelfTiles;

class ShelfItems : public QListView {
    Q_OBJECT
public:
    using Preview = std::function<void(const FileEntry&)>;

    static constexpr int kHeight = 84;
    static constexpr QSize kTile{94, 70};
    static constexpr int kThumbnail = 44;

    ShelfItems(InventoryModel& model, Preview preview, QWidget* parent = nullptr, ThumbnailService* service = nullptr);
    ~ShelfItems() override;

    // What the list shows: the references, whether they are the shelf's (else the selection's), the highlight.
    void setReferences(const QSet<LibraryReference>& references, bool tray);
    void setFlash(const QSet<LibraryReference>& flash);
    // Looks again when the model's folders, scans or errors changed the key.
    void modelChanged();

    bool tray() const;
    // The references in tile order.
    const QList<LibraryReference>& references() const;
    std::optional<FileEntry> entry(const LibraryReference& reference) const;
    // A tile and its remove button, in viewport coordinates; empty for a reference not shown.
    std::optional<QRect> tileRect(const LibraryReference& reference) const;
    std::optional<QRect> removeRect(const LibraryReference& reference) const;
    QString help(const LibraryReference& reference) const;
    // Whether a lookup is running whose result will be taken.
    bool lookingUp() const { return m_pending; }
    // Scrolls, without animation, so that one tile of `references` is centred.
    void centreOn(const QSet<LibraryReference>& references);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void lookUp();
    void remove(const LibraryReference& reference);
    std::optional<LibraryReference> referenceAt(const QPoint& pos) const;

    InventoryModel& m_model;
    Preview m_preview;
    ShelfTiles* m_tiles;
    ThumbnailRequests* m_thumbnails;
    std::optional<ShelfLookup::Contents> m_key;
    std::optional<CancellationToken> m_lookup;
    std::optional<LibraryReference> m_pressed;
    bool m_tray = true;
    bool m_pending = false;
};

} // namespace veldmark
