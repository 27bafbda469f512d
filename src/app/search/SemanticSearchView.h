// The sheet "语义搜索": the user describes the wanted documents in plain words, the folder's documents come
// back ranked (keyword matches marked), and picking one shows it selected in its folder. Opening does not
// search; each request (the button, or Return in the field, even an empty one) replaces the results, and a
// search still running is cancelled and its outcome dropped. Thread rules: main thread only. The search runs
// on the global thread pool with a token this sheet cancels when a new request comes or the sheet goes; its
// outcome comes back through a watcher the sheet owns.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/core/CancellationToken.h"
#include "engine/inventory/InventorySource.h"
#include "engine/search/SemanticSearch.h"

#include <functional>
#include <optional>

class QStackedWidget;

namespace veldmark {

class InventoryEmptyState;
class InventorySearchField;
class KitButton;
class SheetListView;

class SemanticSearchView : public SheetDialog {
    Q_OBJECT
public:
    // The engine's search, off the main thread; tests hold it to see the sheet while it runs.
    using Search = std::function<QList<SemanticHit>(const QString& query, const FileInventory& inventory,
                                                    const CancellationToken&)>;

    static inline const QString kFieldName = QStringLiteral("semanticQuery");
    static inline const QString kSearchName = QStringLiteral("semanticSearchButton");
    static inline const QString kHitsName = QStringLiteral("semanticHits");
    static inline const QString kEmptyName = QStringLiteral("semanticEmpty");

    static inline const QString kPromptTitle = QStringLiteral("输入问题或描述开始查找");
    static inline const QString kWorkingTitle = QStringLiteral("正在匹配语义…");
    static inline const QString kNothingFound = QStringLiteral("未找到相关文档");
    static inline const QString kHint =
        QStringLiteral("结合本机语义索引与关键词排序，点击结果即可直接在清单中定位。");

    // What a hit row holds besides its display text (the file name).
    static constexpr int kPathRole = Qt::UserRole + 1;    // the relative path
    static constexpr int kExcerptRole = Qt::UserRole + 2; // the excerpt
    static constexpr int kKeywordRole = Qt::UserRole + 3; // bool: a keyword match
    static constexpr int kUrlRole = Qt::UserRole + 4;     // the file's path, for its glyph

    // `source` as it was when the sheet opened; `query` the browser's search text; `choose` shows a file.
    SemanticSearchView(InventorySource source, const QString& query,
                       std::function<void(const FileEntry&)> choose, QWidget* parent = nullptr,
                       Search search = {});
    ~SemanticSearchView() override;

    // --- the state ---
    const QString& query() const { return m_query; }
    const QString& submitted() const { return m_submitted; }
    int revision() const { return m_revision; }
    const QList<SemanticHit>& hits() const { return m_hits; }
    const std::optional<QString>& status() const { return m_status; }
    bool working() const { return m_working; }
    // Whether "搜索" may run: the query holds more than spaces and tabs, and no search runs.
    bool canSearch() const;

    InventorySearchField* field() const { return m_field; }
    SheetListView* hitList() const { return m_list; }

    // --- what the user does ---
    // The field's text, as typing sets it.
    void setQuery(const QString& query);
    // The one request: the query becomes the submitted one, the results go, and a new search starts.
    void search();
    // Picks the hit in `row`: hands its file to `choose`, then closes.
    void pick(int row);

signals:
    // The state shown changed: a request, a search starting or its outcome.
    void changed();
    // A search ended and its outcome is shown (not for one that was replaced).
    void searched();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class HitsModel;
    class HitDelegate;
    struct Outcome {
        QList<SemanticHit> hits;
        std::optional<QString> error;
        bool cancelled = false;
    };

    void run();
    void apply(const Outcome& outcome);
    void refresh();

    InventorySource m_source;
    std::function<void(const FileEntry&)> m_choose;
    Search m_search;
    QString m_query;
    QString m_submitted;
    int m_revision = 0;
    QList<SemanticHit> m_hits;
    std::optional<QString> m_status;
    bool m_working = false;
    bool m_picked = false;
    CancellationToken m_token;

    InventorySearchField* m_field = nullptr;
    KitButton* m_searchButton = nullptr;
    QStackedWidget* m_body = nullptr;
    SheetListView* m_list = nullptr;
    HitsModel* m_model = nullptr;
    InventoryEmptyState* m_empty = nullptr;
};

} // namespace veldmark
