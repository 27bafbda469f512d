// The band above the browser's results: the folder's name and content pill, rescanning the level and the
// duplicate check; the search box with its scope; semantic search and AI classification; back, forward and up,
// the breadcrumbs, the layout switcher and the place of the collection menu; and, while the user types a phrase
// that reads as filters, the button that applies them. It keeps no state beyond the search field's focus.
// Thread rules: main thread only.
#pragma once

#include "app/browser/BrowserWindow.h"
#include "app/kit/FileLayout.h"
#include "engine/navigation/BrowserNavigation.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLineEdit;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace veldmark {

class InventoryKeycap;
class InventoryModel;
class InventoryStatusPill;
class KitButton;
class KitLabel;
class KitMenuButton;
class KitSegmentedControl;
class KitSymbolButton;
class KitSymbolView;

class BrowserHeader : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitleName = QStringLiteral("header.title");
    static inline const QString kContentPillName = QStringLiteral("header.contentPill");
    static inline const QString kRescanName = QStringLiteral("header.rescan");
    static inline const QString kDuplicatesName = QStringLiteral("header.duplicates");
    static inline const QString kSearchBoxName = QStringLiteral("header.searchBox");
    static inline const QString kScopeName = QStringLiteral("header.scope");
    static inline const QString kSearchFieldName = QStringLiteral("header.searchField");
    static inline const QString kClearName = QStringLiteral("header.clearSearch");
    static inline const QString kFindKeyName = QStringLiteral("header.findKey");
    static inline const QString kSemanticName = QStringLiteral("header.semanticSearch");
    static inline const QString kClassifyName = QStringLiteral("header.classify");
    static inline const QString kNavigationName = QStringLiteral("header.navigation");
    static inline const QString kBackName = QStringLiteral("header.back");
    static inline const QString kForwardName = QStringLiteral("header.forward");
    static inline const QString kUpName = QStringLiteral("header.up");
    static inline const QString kBreadcrumbsName = QStringLiteral("header.breadcrumbs");
    static inline const QString kLayoutsName = QStringLiteral("header.layouts");
    static inline const QString kRecognizedName = QStringLiteral("header.recognizedFilters");
    static inline const QString kFindName = QStringLiteral("header.find");
    static inline const QString kCollectionMenuSlotName = QStringLiteral("header.collectionMenuSlot");
    static inline const QString kCollectionBarSlotName = QStringLiteral("header.collectionBarSlot");

    // One segment of the breadcrumb bar: what it shows and the folder it opens ("" is the root).
    struct Segment {
        QString title;
        QString path;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    // "根目录", then one segment per non-empty part of `folder` with the path up to it.
    static QList<Segment> breadcrumbSegments(const QString& folder);
    // The recognized-filters button's text for `query`: the sort's label, then the rule's labels, joined with
    // " · "; none when the phrase names no constraint and keeps the path order.
    static std::optional<QString> recognizedFilters(const QString& query);
    // The object name of a layout's segment ("header.layout.gallery").
    static QString layoutSegmentName(FileLayout layout);

    BrowserHeader(InventoryModel& model, BrowserWindow window, QWidget* parent = nullptr);

    // Takes the model's state, the stored layout and the sheet table's availability again.
    void refresh();

    QLineEdit* searchField() const { return m_field; }
    bool searchFocused() const { return m_focused; }
    void focusSearch();
    // Takes the keyboard focus away from the search field (the submitted text became filters).
    void releaseSearchFocus();
    QList<QAbstractButton*> breadcrumbButtons() const;
    QMenu* scopeMenu() const { return m_scopeMenu; }

    // Where the collection picker goes at the end of the navigation row, and the collection bar under it.
    // Both are hidden until something is placed and shown there.
    QWidget* collectionMenuSlot() const { return m_collectionMenuSlot; }
    QWidget* collectionBarSlot() const { return m_collectionBarSlot; }

signals:
    // The search field gained or lost the keyboard focus.
    void searchFocusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTitleRow(QWidget* parent, QVBoxLayout* column);
    void buildSearchRow(QWidget* parent, QVBoxLayout* column);
    void buildNavigationRow(QWidget* parent, QVBoxLayout* column);
    void userEdited(const QString& text);
    void chooseScope(FileSearchScope scope);
    void refreshSearchBox();
    void refreshBreadcrumbs();

    InventoryModel& m_model;
    BrowserWindow m_window;
    bool m_focused = false;

    KitLabel* m_title = nullptr;
    InventoryStatusPill* m_contentPill = nullptr;
    KitButton* m_rescan = nullptr;
    KitButton* m_duplicates = nullptr;
    QWidget* m_searchBox = nullptr;
    KitMenuButton* m_scope = nullptr;
    QMenu* m_scopeMenu = nullptr;
    KitSymbolView* m_magnifier = nullptr;
    QLineEdit* m_field = nullptr;
    KitSymbolButton* m_clear = nullptr;
    InventoryKeycap* m_findKey = nullptr;
    KitButton* m_semantic = nullptr;
    KitButton* m_classify = nullptr;
    QWidget* m_navigation = nullptr;
    KitButton* m_back = nullptr;
    KitButton* m_forward = nullptr;
    KitButton* m_up = nullptr;
    QScrollArea* m_crumbArea = nullptr;
    QWidget* m_crumbs = nullptr;
    QHBoxLayout* m_crumbRow = nullptr;
    QList<Segment> m_shownSegments;
    bool m_shownBrowsingFolder = false;
    KitSegmentedControl* m_layouts = nullptr;
    QWidget* m_collectionMenuSlot = nullptr;
    QWidget* m_collectionBarSlot = nullptr;
    KitButton* m_recognized = nullptr;
};

} // namespace veldmark
