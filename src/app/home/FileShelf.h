// The shelf bar at the bottom of the browser's results: a header row with the selection and shelf counts and
// the manage button, and on demand a row of tiles of the selection or of the shelf. File URLs dropped on it
// join the shelf; after every addition it unfolds the shelf and highlights the added files.
// Thread rules: main thread only.
#pragma once

#include "app/kit/ThumbnailService.h"
#include "engine/library/Library.h"

#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace veldmark {

class InventoryModel;
class ShelfItems;

class FileShelf : public QWidget {
    Q_OBJECT
public:
    enum class Mode { selection, tray };

    static constexpr int kHighlightMs = 950;
    static constexpr int kAnimationMs = 160;
    static constexpr int kHeaderHeight = 34;
    static constexpr int kEmptyHeight = 50;

    // `manage` hands the shelf to the collections window; `preview` shows one file.
    FileShelf(InventoryModel& model, std::function<void()> manage, std::function<void(const FileEntry&)> preview,
              QWidget* parent = nullptr, ThumbnailService* service = nullptr);
    ~FileShelf() override;

    const std::optional<Mode>& mode() const { return m_mode; }
    bool hovering() const { return m_hovering; }
    const QSet<LibraryReference>& flash() const { return m_flash; }
    // How long a highlight lasts after the last addition.
    void setHighlightInterval(int milliseconds);
    const QTimer& highlightTimer() const { return *m_highlight; }
    ShelfItems* items() const { return m_items; }
    // The height the unfolded part is easing towards, and whether it is easing now.
    int bodyTarget() const { return m_bodyTarget; }
    bool animating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setMode(std::optional<Mode> mode);
    void libraryChanged();
    void selectionChanged();
    void refresh();
    QSet<LibraryReference> shownReferences() const;

    InventoryModel& m_model;
    std::function<void()> m_manage;
    std::function<void(const FileEntry&)> m_preview;
    std::optional<Mode> m_mode;
    bool m_hovering = false;
    QSet<LibraryReference> m_flash;
    QUuid m_pulse;
    bool m_hadSelection = false;

    QToolButton* m_selectionButton;
    QLabel* m_pageCount;
    QToolButton* m_trayButton;
    QToolButton* m_manageButton;
    QWidget* m_body;
    QLabel* m_empty;
    ShelfItems* m_items;
    QTimer* m_highlight;
    QVariantAnimation* m_animation;
    int m_bodyTarget = 0;
};

} // namespace veldmark
