// The content of the floating search panel: the field, the rows (the sixteen tools as commands, then the
// folder-source hits of the current query) and a footer with counts, reading problems and the buttons that act
// on the current row. Built afresh for every opening, so each starts with an empty query.
// Thread rules: main thread only; the folder search runs on the thread pool and comes back through a watcher
// this view owns.
#pragma once

#include "app/home/InventoryOverview.h"
#include "engine/core/CancellationToken.h"
#include "engine/inventory/InventorySource.h"
#include "engine/search/GlobalSearch.h"

#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>

class QListView;
class QStackedWidget;
class QLabel;

namespace veldmark {

class InventoryEmptyState;
class InventorySpinner;
class KitButton;
class KitSymbolButton;
class LauncherField;
class PanelRowModel;
class ProblemsButton;

class GlobalSearchView : public QWidget {
    Q_OBJECT
public:
    using Tool = InventoryOverview::Tool;

    struct Inputs {
        QList<InventorySource> sources; // without those with an error recorded
        std::optional<QString> database;
        QStringList problems; // known when the panel opened
        std::function<void()> close;
        QString saved; // the pinned-tools text
        std::function<void(Tool)> launch;
        std::function<void(const GlobalSearch::Hit&, bool withAI)> open;
        // Whether the sheet a tool opens exists yet; empty: every one does.
        std::function<bool(Tool)> available;
    };

    using Row = std::variant<Tool, GlobalSearch::Hit>;
    // "lumaro:" and the tool's case name for a command, the hit's id for a result.
    static QString rowID(const Row& row);
    // How long typing rests before the folder sources are searched.
    static constexpr int kDebounceMs = 140;
    // The view fills a rounded rectangle of this radius; the panel draws the outline over it.
    static constexpr qreal kCornerRadius = 16;
    // Square corners where the panel has no shadow margin to show rounded ones in.
    void setCornerRadius(qreal radius) { m_cornerRadius = radius; update(); }

    explicit GlobalSearchView(Inputs inputs, QWidget* parent = nullptr);
    ~GlobalSearchView() override;

    // --- the state, for the panel and for tests ---
    const QString& query() const { return m_query; }
    QString trimmedQuery() const { return m_query.trimmed(); }
    const std::optional<QString>& selection() const { return m_selection; }
    bool searching() const { return m_searching; }
    // Typing has not rested long enough yet for the folder search to start.
    bool waitingToSearch() const { return m_debounce.isActive(); }
    const QList<Row>& rows() const { return m_rows; }
    // The row the keys act on: the selected one, else the first.
    std::optional<Row> currentRow() const;
    bool canChoose(const Row& row) const;
    // The footer's problems, in order.
    QStringList problems() const;

    // --- what the user does ---
    void setQuery(const QString& query);
    // The clear button: an empty query, and the field takes focus again.
    void clearQuery();
    // Down (+1) and Up (-1), clamped to the first and last row.
    void move(int step);
    // Return or "打开": the current row, when it can be chosen.
    void chooseCurrent();
    void select(const std::optional<QString>& id);

    LauncherField* field() const { return m_field; }
    QListView* list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent* event) override;

signals:
    // After the rows, the selection or the pending mark changed.
    void changed();
    // The folder search for `query` went off the main thread.
    void searchStarted(const QString& query);

private:
    qreal m_cornerRadius = kCornerRadius;
    void queryChanged();
    void startSearch();
    void cancelSearch();
    // The rows and what depends on them; after a change of the query, the hits or the pending mark.
    void rebuild();
    // The current row's highlight, the field and the footer's buttons; after any change.
    void follow();
    void choose(const Row& row, bool withAI);
    int currentIndex() const;

    Inputs m_inputs;
    QList<Tool> m_pinned;
    QUuid m_focusRequest = QUuid::createUuid();
    QString m_query;
    QString m_searchedQuery; // the trimmed query the rows were last built for
    std::optional<QString> m_selection;
    int m_selectionHint = -1;
    GlobalSearch::Results m_local;
    bool m_searching = false;
    std::optional<QString> m_searchError;
    QList<Row> m_rows;

    QTimer m_debounce;
    CancellationToken m_token;

    LauncherField* m_field;
    KitSymbolButton* m_clear;
    InventorySpinner* m_spinner;
    QStackedWidget* m_body;
    QListView* m_list;
    PanelRowModel* m_rowModel;
    InventoryEmptyState* m_empty;
    QLabel* m_count;
    ProblemsButton* m_problems;
    KitButton* m_assistant;
    KitButton* m_open;
};

} // namespace veldmark
