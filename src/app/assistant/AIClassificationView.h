// The sheet "智能分类": DeepSeek proposes a category for each file of one folder (and of loaded subfolders the
// user ticks); the user reviews and corrects them, saves the ticked ones as the folder's collections, and can
// leave for one saved collection or hand its documents to the archive. Step 1 shows exactly what will be sent;
// step 2 receives the proposals batch by batch and reviews them.
// Thread rules: main thread only. The key is read through the secret store's asynchronous job; each batch
// request runs on the global pool with the run's token and comes back through a watcher the sheet owns; the
// answer is merged only while the run was not cancelled. Pausing or the sheet going away cancels the token.
#pragma once

#include "app/assistant/ClassificationState.h"
#include "app/kit/SheetDialog.h"
#include "engine/ai/DeepSeekClient.h"
#include "engine/ai/DeepSeekCredentials.h"
#include "engine/inventory/InventorySource.h"

#include <QPointer>
#include <functional>

class QMessageBox;
class QStackedWidget;

namespace veldmark {

class ClassificationPreparation;
class ClassificationReview;
class InventoryStatusBanner;
class InventoryStatusPill;
class SecretStore;

class AIClassificationView : public SheetDialog {
    Q_OBJECT
public:
    struct Inputs {
        InventorySource source;
        QString folder; // relative to the source's folder; empty for its top
        FileInventory inventory;
        ClassificationRules::SaveCollections save;
        ClassificationRules::ShowCollection showCollection;
        ClassificationRules::ArchiveCollection archive;
        SecretStore* secrets = nullptr; // outlives the sheet
        DeepSeekCredentials credentials = DeepSeekCredentials::standard();
        DeepSeekConfiguration configuration;
    };

    static inline const QString kStepName = QStringLiteral("classificationStep");
    static inline const QString kBannerName = QStringLiteral("classificationBanner");
    static inline const QString kLeaveAlertName = QStringLiteral("classificationLeave");
    static inline const QString kNoKey = QStringLiteral("请先在「DeepSeek 助手 → API 设置」配置 API Key。");

    explicit AIClassificationView(Inputs inputs, QWidget* parent = nullptr);
    ~AIClassificationView() override;

    const ClassificationState& state() const { return m_state; }
    const Inputs& inputs() const { return m_inputs; }
    ClassificationPreparation* preparation() const { return m_preparation; }
    ClassificationReview* review() const { return m_review; }
    // The leave confirmation while it shows.
    QMessageBox* leaveAlert() const;

    // --- what the user does ---
    void setSubfolders(const QSet<QString>& subfolders);
    void setExcerpts(bool excerpts);
    // "发送并生成分类", "继续生成", "重试本批": starts a run unless one runs or nothing is left.
    void nextBatch();
    // "暂停": asks the run to stop; it ends (and `running` clears) once its request has ended.
    void pause();
    // An edit of the state by the review page (ticks, the group, the selection, a category).
    void edit(const std::function<void(ClassificationState&)>& change);
    void saveAccepted();
    void requestDestination(ClassificationDestination destination);
    // The screenshot tour shows the review from a state made up front.
    void showState(const ClassificationState& state);

signals:
    // Any change of the state; the pages follow it.
    void changed();
    // A batch's answer was merged, or the run ended.
    void batchEnded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    struct Outcome {
        QList<AIFileClassification::Suggestion> suggestions;
        std::optional<QString> error;
    };

    void prepare();
    void send(const QString& key, const CancellationToken& token);
    void endRun();
    void openSavedDestination(ClassificationDestination destination);
    void confirmLeaving(std::optional<ClassificationDestination> destination);
    void stopRun();
    void refresh();

    Inputs m_inputs;
    ClassificationState m_state;
    InventoryStatusPill* m_step = nullptr;
    QStackedWidget* m_pages = nullptr;
    ClassificationPreparation* m_preparation = nullptr;
    ClassificationReview* m_review = nullptr;
    InventoryStatusBanner* m_banner = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace veldmark
