// The sheet "重复文件检查": the groups of identical files a duplicate check found and the files it could not
// check. One copy per group is kept, by a click or a strategy; the other copies go on to the Trash request or,
// the documents among them, to the archive sheet. The sheet itself moves nothing: it hands lists to the window.
// Thread rules: main thread only; it starts no work and redraws when the window hands it the report.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/navigation/DuplicateFinder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QStackedWidget;

namespace veldmark {

class InventoryFilterChip;
class KitButton;
class InventoryMetricItem;
class KitLabel;
class SheetListView;
class Workspace;

class DuplicateResultsView : public SheetDialog {
    Q_OBJECT
public:
    enum class Strategy { newest, oldest, shortestPath };
    static const QList<Strategy>& allStrategies();
    // The chip's title and symbol.
    static QString rawValue(Strategy strategy);
    static QString symbol(Strategy strategy);

    // Which copy each group keeps, and what follows from that for a report. Pure values.
    struct Choices {
        QHash<QString, QString> keptByGroup; // group id -> url of the kept member
        std::optional<Strategy> activeStrategy;

        // The stored choice while it is still a member, else the first member; none for a group without members.
        std::optional<QString> keptEntryID(const DuplicateGroup& group) const;
        // A click on one member: it becomes the group's kept file and no strategy stays active.
        void choose(const DuplicateGroup& group, const QString& url);
        // Replaces every choice by the strategy's pick in each group; nothing without a report.
        void apply(Strategy strategy, const std::optional<DuplicateReport>& report);
        // Every member but the kept one, group by group in report order, members in their order.
        QList<FileEntry> redundantEntries(const std::optional<DuplicateReport>& report) const;

        static qsizetype duplicateFileCount(const std::optional<DuplicateReport>& report);
        // The entries the archive may move, in their order.
        static QList<FileEntry> redundantDocuments(const QList<FileEntry>& redundant);
        // Recorded logical sizes added up; an unknown size adds nothing.
        static qint64 reclaimableBytes(const QList<FileEntry>& redundant);
    };

    using Handover = std::function<void(const QList<FileEntry>&)>;

    static inline const QString kLoadingName = QStringLiteral("duplicatesLoading");
    static inline const QString kNothingFoundName = QStringLiteral("duplicatesNothingFound");
    static inline const QString kResultsName = QStringLiteral("duplicatesResults");
    static inline const QString kListName = QStringLiteral("duplicatesList");
    static inline const QString kStrategiesName = QStringLiteral("duplicatesStrategies");
    static inline const QString kActionBarName = QStringLiteral("duplicatesActionBar");
    static inline const QString kMarkedName = QStringLiteral("duplicatesMarked");
    static inline const QString kDocumentsLineName = QStringLiteral("duplicatesDocumentsLine");
    static inline const QString kTrashName = QStringLiteral("duplicatesTrash");
    static inline const QString kArchiveName = QStringLiteral("duplicatesArchive");

    // The list's rows, in order: per group a header and one row per member (cards spaced by gap rows), then, with
    // issues, the issue card's header and one row per issue.
    enum class RowKind { groupHeader, member, issueHeader, issue };
    static constexpr int kKindRole = Qt::UserRole + 1;
    // The member row's own buttons, drawn by the delegate and pressed by a click, the keyboard (the focus follows
    // the current row; Left and Right move between them) or a screen reader: where each sits in a member row of
    // `row`.
    enum class MemberButton { keep, reveal };
    static inline const QString kKeepTitle = QStringLiteral("设为本组保留项");
    static inline const QString kKeptTitle = QStringLiteral("当前设为保留");
    static inline const QString kRevealTitle = QStringLiteral("在文件管理器中显示");
    static QRect memberButtonRect(MemberButton button, const QRect& row);

    // `close` hides the sheet; `archive` and `trash` take the redundant copies and hide it. An empty `archive` or
    // `trash` means the window cannot take them yet: its button stays off. `workspace` reveals files (the
    // system's when null).
    DuplicateResultsView(std::optional<DuplicateReport> report, std::function<void()> close, Handover archive,
                         Handover trash, QWidget* parent = nullptr, Workspace* workspace = nullptr);
    ~DuplicateResultsView() override;

    // The window's report changed (it arrived, or the check was stopped); the choices made so far stay.
    void setReport(std::optional<DuplicateReport> report);
    const std::optional<DuplicateReport>& report() const { return m_report; }
    const Choices& choices() const { return m_choices; }

    std::optional<QString> keptEntryID(const DuplicateGroup& group) const { return m_choices.keptEntryID(group); }
    void apply(Strategy strategy);
    void choose(int group, const QString& url);
    QList<FileEntry> redundantEntries() const { return m_choices.redundantEntries(m_report); }

private:
    class ListModel;
    class Delegate;

    void showState();
    void refreshFigures();
    void buildResults();

    std::optional<DuplicateReport> m_report;
    Choices m_choices;
    std::function<void()> m_close;
    Handover m_archive;
    Handover m_trash;
    Workspace* m_workspace;

    QStackedWidget* m_body = nullptr;
    QWidget* m_results = nullptr;
    SheetListView* m_list = nullptr;
    ListModel* m_model = nullptr;
    InventoryMetricItem* m_groupsMetric = nullptr;
    InventoryMetricItem* m_filesMetric = nullptr;
    InventoryMetricItem* m_redundantMetric = nullptr;
    QList<InventoryFilterChip*> m_chips;
    KitLabel* m_marked = nullptr;
    KitLabel* m_documentsLine = nullptr;
    KitButton* m_trashButton = nullptr;
    KitButton* m_archiveButton = nullptr;
};

} // namespace veldmark
