// The section "后台任务" of the development sheet: what runs in the background for this user, read and never
// changed: the systemd user units with their load state, the crontab's time expressions and what could not be
// read; "刷新" reads again, "自动启动设置" opens the user's autostart folder. The view lives while its section is
// shown: a new one reads afresh.
// Thread rules: main thread only. The reading runs on the global pool; only the newest one applies, and one
// whose view went or that a newer one replaced changes nothing.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "engine/core/CancellationToken.h"
#include "engine/startup/BackgroundInventory.h"

#include <QWidget>
#include <functional>
#include <optional>

class QStackedWidget;

namespace veldmark {

class BackgroundRowsModel;
class InventoryEmptyState;
class KitButton;
class KitLabel;
class SheetListView;
class Workspace;

class BackgroundView : public QWidget {
    Q_OBJECT
public:
    // Where the reading looks and whom it asks to open a folder; the reading defaults to the engine over
    // `places` (tests hold it or let it fail).
    struct Inputs {
        StartupPlaces places = StartupPlaces::current();
        std::function<BackgroundInventory(const QString& home, const StartupPlaces&, const CancellationToken&)> inspect;
        Workspace* workspace = nullptr; // the program's when null
    };

    // An agent's status as its pill shows it.
    struct Pill {
        QString text;
        std::optional<QString> symbol;
        KitColor tint;
    };
    static Pill statePill(const BackgroundInventory::Agent& agent);

    static inline const QString kRefreshName = QStringLiteral("backgroundRefresh");
    static inline const QString kSettingsName = QStringLiteral("backgroundSettings");
    static inline const QString kObservedName = QStringLiteral("backgroundObserved");
    static inline const QString kLoadingName = QStringLiteral("backgroundLoading");
    static inline const QString kFailureName = QStringLiteral("backgroundFailure");
    static inline const QString kListName = QStringLiteral("backgroundList");
    static inline const QString kCopy = QStringLiteral("copy");
    static inline const QString kReveal = QStringLiteral("reveal");

    explicit BackgroundView(Inputs inputs, QWidget* parent = nullptr);
    ~BackgroundView() override;

    const std::optional<BackgroundInventory>& report() const { return m_report; }
    const std::optional<QString>& error() const { return m_error; }
    qint64 refreshCount() const { return m_refresh; }
    SheetListView* list() const { return m_list; }
    // The text of each list row, in order (what the bus reads).
    QStringList rowTexts() const;

    // "刷新": a new reading replaces the one under way.
    void refresh();
    void openSettings();

signals:
    // A reading was applied (tests wait on it).
    void applied();

private:
    void load();
    void refreshView();
    void pressed(const QModelIndex& index, const QString& id);

    Inputs m_inputs;
    std::optional<BackgroundInventory> m_report;
    std::optional<QString> m_error;
    qint64 m_refresh = 0;
    CancellationToken m_token;

    KitLabel* m_observed = nullptr;
    QWidget* m_observedRow = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_loading = nullptr;
    InventoryEmptyState* m_failure = nullptr;
    SheetListView* m_list = nullptr;
    BackgroundRowsModel* m_model = nullptr;
};

} // namespace veldmark
