// Step 1 of the classification sheet, "第 1 步 · 预览范围": which loaded subfolders go along, whether excerpts
// go, the figures, every file exactly as it will be sent, and the send bar.
// Thread rules: main thread only.
#pragma once

#include "engine/ai/AIFileClassification.h"

#include <QWidget>

class QCheckBox;
class QMenu;
class QStackedWidget;
class QWidgetAction;

namespace veldmark {

class AIClassificationView;
class InventoryMetricItem;
class InventorySpinner;
class KitButton;
class KitLabel;
class KitMenuButton;
class KitSwitch;
class SheetListView;

class ClassificationPreparation : public QWidget {
    Q_OBJECT
public:
    static inline const QString kScopeName = QStringLiteral("classificationScope");
    static inline const QString kExcerptsName = QStringLiteral("classificationExcerpts");
    static inline const QString kCandidatesName = QStringLiteral("classificationCandidates");
    static inline const QString kSendName = QStringLiteral("classificationSend");
    static inline const QString kSendTextName = QStringLiteral("classificationSendText");
    static inline const QString kEmptyName = QStringLiteral("classificationNothingToSend");
    static inline const QString kFilesName = QStringLiteral("classificationFileCount");
    static inline const QString kExcerptCountName = QStringLiteral("classificationExcerptCount");
    static inline const QString kBatchesName = QStringLiteral("classificationBatchCount");
    static inline const QString kSelectAllName = QStringLiteral("classificationScopeAll");
    static inline const QString kCurrentOnlyName = QStringLiteral("classificationScopeCurrent");

    // What a candidate row holds besides its display text (the file name).
    static constexpr int kTypeRole = Qt::UserRole + 1;    // the type pill's text
    static constexpr int kExcerptRole = Qt::UserRole + 2; // the excerpt; empty when none
    static constexpr int kUrlRole = Qt::UserRole + 3;

    ClassificationPreparation(AIClassificationView& view, QWidget* parent = nullptr);

    KitMenuButton* scopeButton() const { return m_scope; }
    QMenu* scopeMenu() const { return m_menu; }
    // The scope menu's check box for `option`; null for none.
    QCheckBox* scopeToggle(const QString& option) const;
    SheetListView* candidateList() const { return m_list; }

    // Shows the sheet's state.
    void follow();

private:
    class CandidatesModel;
    class CandidateDelegate;

    // The card with the scope menu, the excerpt switch and the sensitive-path pill.
    QWidget* buildScope(QWidget* parent);

    AIClassificationView& m_view;
    QStringList m_options;
    QList<AIFileClassification::Candidate> m_shown; // what the list shows
    KitMenuButton* m_scope = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_selectAll = nullptr;
    QAction* m_currentOnly = nullptr;
    QAction* m_groupEnd = nullptr;
    QList<QCheckBox*> m_toggles;
    KitSwitch* m_excerpts = nullptr;
    InventoryMetricItem* m_files = nullptr;
    InventoryMetricItem* m_excerptCount = nullptr;
    InventoryMetricItem* m_batches = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_listPage = nullptr;
    SheetListView* m_list = nullptr;
    CandidatesModel* m_model = nullptr;
    QWidget* m_empty = nullptr;
    KitLabel* m_sendText = nullptr;
    InventorySpinner* m_spinner = nullptr;
    KitButton* m_send = nullptr;
};

} // namespace veldmark
