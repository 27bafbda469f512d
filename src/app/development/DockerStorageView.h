// The development sheet's "Docker 用量": the local Docker engine's disk use, one block per kind of object
// (count, in use, size and what Docker estimates it can free), and the removal of the unused build cache after
// a confirmation, followed by a fresh reading. Without Docker it says why.
// Thread rules: main thread only. The reading runs on the global pool, bound to the view (the view going
// away ends the docker child); a started clean-up runs to its end, and every docker child ends when the
// program quits.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/workspace/DockerStorage.h"

#include <QWidget>
#include <optional>

class QStackedLayout;

namespace veldmark {

class InventoryEmptyState;
class InventorySpinner;
class InventoryStatusBanner;
class KitButton;
class SheetListView;
class DockerRowsModel;

class DockerStorageView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCleanName = QStringLiteral("dockerClean");
    static inline const QString kListName = QStringLiteral("dockerRows");
    static inline const QString kEmptyName = QStringLiteral("dockerEmpty");
    static inline const QString kRetryName = QStringLiteral("dockerRetry");
    static inline const QString kLoadingName = QStringLiteral("dockerLoading");
    static inline const QString kResultName = QStringLiteral("dockerResult");
    static inline const QString kErrorName = QStringLiteral("dockerError");
    static inline const QString kConfirmationName = QStringLiteral("dockerCleanConfirmation");

    struct State {
        std::optional<DockerStorage> report; // the last successful reading
        std::optional<QString> error;
        std::optional<QString> result; // Docker's words after the last clean-up
        bool pruning = false;          // a clean-up and the reading after it
        bool reading = false;
        bool offline = false; // the last reading found the command but no engine to talk to
    };

    explicit DockerStorageView(DockerStorage::Setup setup, QWidget* parent = nullptr);
    ~DockerStorageView() override;

    const State& state() const { return m_state; }
    bool isWorking() const { return m_state.reading || m_state.pruning; }
    SheetListView* list() const { return m_list; }

    // Asks to confirm the clean-up (window-modal); confirming starts it.
    void confirmPrune();

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scan(std::function<void()> then = {});
    void prune();
    void refresh();

    DockerStorage::Setup m_setup;
    State m_state;
    bool m_started = false;
    CancellationToken m_readToken;

    QStackedLayout* m_faces;
    QWidget* m_reportFace;
    InventoryEmptyState* m_empty;
    QWidget* m_loading;
    KitButton* m_clean;
    KitButton* m_retry;
    InventorySpinner* m_spinner;
    InventoryStatusBanner* m_resultBanner;
    InventoryStatusBanner* m_errorBanner;
    SheetListView* m_list;
    DockerRowsModel* m_model;
};

} // namespace veldmark
