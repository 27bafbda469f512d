// Step 2 of the classification sheet, "第 2 步 · 审核分类": the groups, the proposals of the chosen group with
// their check boxes, the details of the selected proposal with its editable category, the saved results, and
// the bar that pauses, continues or retries the batches and saves the ticked proposals.
// Thread rules: main thread only.
#pragma once

#include <QWidget>

class QLineEdit;
class QSortFilterProxyModel;
class QStackedWidget;

namespace veldmark {

class AIClassificationView;
class ClassificationSavedBar;
class InventoryFileGlyph;
class InventorySpinner;
class KitButton;
class KitLabel;
class SheetListView;

class ClassificationReview : public QWidget {
    Q_OBJECT
public:
    static inline const QString kAllName = QStringLiteral("classificationAll");
    static inline const QString kGroupsName = QStringLiteral("classificationGroups");
    static inline const QString kProposalsName = QStringLiteral("classificationProposals");
    static inline const QString kTickName = QStringLiteral("classificationTick");
    static inline const QString kUntickName = QStringLiteral("classificationUntick");
    static inline const QString kShownCountName = QStringLiteral("classificationShownCount");
    static inline const QString kCategoryName = QStringLiteral("classificationCategory");
    static inline const QString kCategoryHintName = QStringLiteral("classificationCategoryHint");
    static inline const QString kReasonName = QStringLiteral("classificationReason");
    static inline const QString kExcerptName = QStringLiteral("classificationExcerpt");
    static inline const QString kDetailsEmptyName = QStringLiteral("classificationNoDetails");
    static inline const QString kProgressName = QStringLiteral("classificationProgress");
    static inline const QString kPauseName = QStringLiteral("classificationPause");
    static inline const QString kContinueName = QStringLiteral("classificationContinue");
    static inline const QString kSaveName = QStringLiteral("classificationSave");

    // The id of a proposal row, and of a group row its name (none for "全部建议").
    static constexpr int kIdRole = Qt::UserRole + 1;
    static constexpr int kGroupRole = Qt::UserRole + 2;
    static constexpr int kCountRole = Qt::UserRole + 3;
    static constexpr int kCategoryRole = Qt::UserRole + 4;
    static constexpr int kSavedRole = Qt::UserRole + 5;
    static constexpr int kUrlRole = Qt::UserRole + 6;

    ClassificationReview(AIClassificationView& view, QWidget* parent = nullptr);

    SheetListView* allList() const { return m_all; }
    SheetListView* groupList() const { return m_groups; }
    SheetListView* proposalList() const { return m_proposals; }
    QLineEdit* categoryField() const { return m_category; }
    ClassificationSavedBar* savedBar() const { return m_savedBar; }
    KitButton* saveButton() const { return m_save; }

    // Return on the page: saves when the button is enabled.
    void triggerSave();
    // Shows the sheet's state.
    void follow();

private:
    class GroupsModel;
    class GroupDelegate;
    class ProposalsModel;
    class ProposalDelegate;
    class GroupFilter;

    QWidget* buildProposals();
    QWidget* buildDetails();
    QWidget* buildActions();
    void followDetails();
    void toggle(qint64 id);

    AIClassificationView& m_view;
    SheetListView* m_all = nullptr;
    GroupsModel* m_allModel = nullptr;
    SheetListView* m_groups = nullptr;
    GroupsModel* m_groupsModel = nullptr;
    QWidget* m_toolbar = nullptr;
    KitButton* m_tick = nullptr;
    KitButton* m_untick = nullptr;
    KitLabel* m_shownCount = nullptr;
    SheetListView* m_proposals = nullptr;
    ProposalsModel* m_proposalsModel = nullptr;
    GroupFilter* m_filter = nullptr;
    std::optional<QString> m_filteredGroup;
    QStackedWidget* m_details = nullptr;
    QWidget* m_detailsEmpty = nullptr;
    QWidget* m_detailsPage = nullptr;
    InventoryFileGlyph* m_glyph = nullptr;
    KitLabel* m_name = nullptr;
    KitLabel* m_path = nullptr;
    QLineEdit* m_category = nullptr;
    KitLabel* m_hint = nullptr;
    KitLabel* m_reason = nullptr;
    QWidget* m_excerptBlock = nullptr;
    KitLabel* m_excerpt = nullptr;
    ClassificationSavedBar* m_savedBar = nullptr;
    QWidget* m_savedDivider = nullptr;
    KitLabel* m_progress = nullptr;
    InventorySpinner* m_spinner = nullptr;
    KitButton* m_pause = nullptr;
    KitButton* m_continue = nullptr;
    KitButton* m_save = nullptr;
};

} // namespace veldmark
