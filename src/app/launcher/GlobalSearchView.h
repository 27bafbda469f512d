// The content of the floating search panel: the field, the rows (the sixteen tools as commands, then the
// folder-source hits of the current query) and a footer with counts, reading problems and the buttons that act
// on the current row. Built afresh for every opening, so each starts with an empty query.
// Thread rules: main thread only; the folder search runs on the thread pool and comes back through a watcher
// this view owns.
#pragma once

#include "app/home/InventoryOverview.h"
#include "engine/core/CancellationToken.h"
#include "engine/development/DevelopmentInventory.h"
#include "engine/inventory/InventorySource.h"
#include "engine/search/GlobalSearch.h"
#include "engine/store/FolderSearch.h"

#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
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
        // The folded text of the sources, kept by the model between openings; the view keeps its own when none.
        std::shared_ptr<FullTextArenas> arenas;
        QStringList problems; // known when the panel opened
        std::function<void()> close;
        QString saved; // the pinned-tools text
        std::function<void(Tool)> launch;
        std::function<void(const GlobalSearch::Hit&, bool withAI)> open;
        // Whether the sheet a tool opens exists yet; empty: every one does.
        std::function<bool(Tool)> available;
        // The catalogue read once at the first query, on the pool: the installed tools and the shell
        // declarations. The running user's (scanLocal with the default folders, GlobalSearch::shell of the
        // home) when empty.
        std::function<DevelopmentInventory(const CancellationToken&)> scanTools;
        std::function<GlobalSearch::Results(const CancellationToken&)> readShell;
    };

    using Row = std::variant<Tool, GlobalSearch::Hit>;
    // What the panel read once: the installed tools, then the shell declarations' hits.
    struct Catalogue {
        QList<InstalledTool> tools;
        QList<GlobalSearch::Hit> shell;
        GlobalSearch::Hit at(qsizetype index) const {
            return index < tools.size() ? GlobalSearch::toolHit(tools.at(index)) : shell.at(index - tools.size());
        }
    };
    // The matching installed tools and shell declarations: their places in the catalogue, each hit made when
    // asked for, so a keystroke copies none.
    struct CatalogueRows {
        std::shared_ptr<const Catalogue> all;
        QList<qsizetype> shown;
        qsizetype size() const { return shown.size(); }
        GlobalSearch::Hit at(qsizetype index) const { return all->at(shown.at(index)); }
    };
    // The rows: the matching commands, the folder hits (each made when asked for), then the matching
    // installed tools and shell declarations.
    struct Rows {
        QList<Tool> tools;
        GlobalSearch::FolderHits hits;
        CatalogueRows catalogue;
        qsizetype size() const { return tools.size() + hits.size() + catalogue.size(); }
        bool isEmpty() const { return size() == 0; }
        Row at(qsizetype index) const {
            if (index < tools.size()) {
                return Row(tools.at(index));
            }
            index -= tools.size();
            return index < hits.size() ? Row(hits.at(index)) : Row(catalogue.at(index - hits.size()));
        }
    };
    // "lumaro:" and the tool's case name for a command, the hit's id for a result.
    static QString rowID(const Row& row);
    // The symbol name a row of the list draws in its badge.
    static constexpr int kSymbolRole = Qt::UserRole + 1;
    // How long typing rests before the folder sources are searched.
    static constexpr int kDebounceMs = 140;
    // Hits found and shown before the rest of the list.
    static constexpr qsizetype kFirstPage = 64;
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
    // No hit of the query is shown yet.
    bool searching() const { return m_searching; }
    // The first hits are shown; the rest of the list is still being found.
    bool filling() const { return m_filling; }
    // The catalogue of installed tools and shell declarations is being read.
    bool scanning() const { return m_scanning; }
    // Typing has not rested long enough yet for the folder search to start.
    bool waitingToSearch() const { return m_debounce.isActive(); }
    // Every row, each hit made (for tests: a long list is read with rowCount() and rowAt()).
    QList<Row> rows() const;
    qsizetype rowCount() const { return m_rows.size(); }
    Row rowAt(qsizetype index) const { return m_rows.at(index); }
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
    // Searches the folder sources for `query` on the pool: a first page, or all hits.
    void search(const QString& query, bool firstPage);
    void cancelSearch();
    // The catalogue: two jobs on the pool sharing one token; the shell part is applied first.
    void loadCatalogue();
    void cancelCatalogue();
    void applyCatalogue(const CancellationToken& token);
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
    GlobalSearch::FolderHits m_local;
    bool m_searching = false;
    bool m_filling = false;
    std::optional<QString> m_searchError;
    Rows m_rows;

    // The parts as read on the pool, each one's search text folded there (one field a line): a tool's search
    // fields, a declaration's title and detail.
    struct ToolPart {
        DevelopmentInventory inventory;
        QStringList keys;
    };
    struct ShellPart {
        GlobalSearch::Results results;
        QStringList keys;
    };
    struct CatalogueParts {
        std::optional<std::variant<ToolPart, QString>> tools;   // the inventory or its failure
        std::optional<std::variant<ShellPart, QString>> shell; // the declarations or their failure
        bool shellApplied = false;
    };
    std::optional<DevelopmentInventory> m_installed;
    GlobalSearch::Results m_configuration;
    // The catalogue and its folded search text, in its order.
    std::shared_ptr<const Catalogue> m_catalogue = std::make_shared<const Catalogue>();
    QStringList m_catalogueKeys;
    bool m_scanning = false;
    bool m_loading = false; // a catalogue load runs
    CatalogueParts m_parts;
    std::optional<QString> m_scanError;
    CancellationToken m_catalogueToken;

    QTimer m_debounce;
    CancellationToken m_token;
    CancellationToken m_warming; // folding the sources' text ahead of the first search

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
