// The sheet "开机启动项管理": the startup items of this user grouped by the application they start, with each
// group's combined state, a switch for the group and, on demand, its items with their own action; search, scope
// and sort; every change confirmed first, carried out item by item, read again and reported in a banner.
// Thread rules: main thread only. Readings and changes run on the global pool; one loader with a generation
// counter applies only the newest reading, and a superseded or cancelled one changes nothing (not even `busy`).
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/core/CancellationToken.h"
#include "engine/startup/StartupInventory.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QMessageBox;
class QStackedWidget;

namespace veldmark {

class InventoryEmptyState;
class InventorySearchField;
class InventoryStatusBanner;
class KitButton;
class KitSegmentedControl;
class StartupList;
class StartupIssues;
class Workspace;

// One row of the list: the items of one application, or one item that belongs to none.
struct StartupGroup {
    // The combined state, in sort order.
    enum class State { allEnabled, partlyEnabled, allDisabled, unverified };

    QString id; // "app:" + the application's path, else "agent:" + the item's file
    QString name;
    std::optional<QString> application;
    QList<StartupInventory::Item> items; // in the reading's order

    // Every item enabled (a group without items counts as enabled).
    bool enabled() const;
    // Every item may be switched and has a known state.
    bool canChange() const;
    State state() const;
};

enum class StartupSort { name, state };

// A change waiting for confirmation: what the dialog and the outcome name, the wanted state, the items.
struct StartupChange {
    QString name;
    bool enabled = false;
    QList<StartupInventory::Item> items;
};

// Everything the sheet shows, as one plain value.
struct StartupState {
    std::optional<StartupInventory> report; // the last successful reading; dropped when a reading fails
    QHash<QString, QString> entryNames;     // an autostart entry's localized Name, by its file
    QString query;
    bool userOnly = true;
    std::optional<StartupChange> pending;
    QSet<QString> expanded; // group ids
    StartupSort sort = StartupSort::name;
    bool ascending = true;
    bool busy = true;
    qint64 revision = 0;
    std::optional<QString> errorMessage;
    std::optional<QString> resultMessage;
};

namespace StartupRules {
// The rows: the reading's items in scope, grouped by application (else one per item), kept whole when their
// fields match the query, and sorted by the key and direction (ties by name, then id in code points).
QList<StartupGroup> groups(const StartupState& state);
// The texts and pill colour of a group's and of an item's state.
QString stateText(StartupGroup::State state);
QString itemStateText(const std::optional<bool>& enabled);
// The change the group's switch asks for when turned to `value`: its items not yet in that state; none
// when there are none.
std::optional<StartupChange> switchChange(const StartupGroup& group, bool value);
// The change an item's own button asks for; none while its state is unknown.
std::optional<StartupChange> itemChange(const StartupInventory::Item& item);
// "name · 已停用 N 项": the items changed, the failed ones left out.
QString summary(const StartupChange& change, qsizetype failed);
} // namespace StartupRules

class StartupView : public SheetDialog {
    Q_OBJECT
public:
    // Where the items are read and switched, and the desktop asked to open folders. The readings default to
    // the engine over `places`; tests hold them or let them fail.
    struct Inputs {
        StartupPlaces places = StartupPlaces::current();
        std::function<StartupInventory(const StartupPlaces&, const CancellationToken&)> inspect;
        std::function<void(bool enabled, const StartupInventory::Item&, const StartupPlaces&,
                           const CancellationToken&)>
            setEnabled;
        Workspace* workspace = nullptr; // the program's when null
    };

    static inline const QString kSearchName = QStringLiteral("startupSearch");
    static inline const QString kRefreshName = QStringLiteral("startupRefresh");
    static inline const QString kSettingsName = QStringLiteral("startupSettings");
    static inline const QString kScopeName = QStringLiteral("startupScope");
    static inline const QString kLoadingName = QStringLiteral("startupLoading");
    static inline const QString kEmptyName = QStringLiteral("startupEmpty");
    static inline const QString kEmptyActionName = QStringLiteral("startupEmptyAction");
    static inline const QString kListName = QStringLiteral("startupList");
    static inline const QString kIssuesName = QStringLiteral("startupIssues");
    static inline const QString kBannerName = QStringLiteral("startupBanner");
    static inline const QString kConfirmationName = QStringLiteral("startupConfirmation");

    explicit StartupView(Inputs inputs, QWidget* parent = nullptr);
    ~StartupView() override;

    const StartupState& state() const { return m_state; }
    // The rows shown now (StartupRules::groups of the state, made again at each change).
    const QList<StartupGroup>& groups() const { return m_groups; }
    StartupList* list() const { return m_list; }
    QMessageBox* confirmation() const { return m_confirmation; }
    // The icon of an application's row; null until the reading that names it has arrived.
    QIcon applicationIcon(const QString& application) const { return m_icons.value(application); }

    // --- what the controls change ---
    void setQuery(const QString& query);
    void setUserOnly(bool userOnly);
    // The sort buttons: the same key flips the direction, another key sorts ascending by it.
    void sortBy(StartupSort sort);
    void toggleExpanded(const QString& groupId);
    // Asks for confirmation of `change`; nothing while busy.
    void request(const StartupChange& change);
    // "刷新": reads everything again; nothing while busy.
    void refresh();
    // "自动启动设置": the user's autostart folder (its parent while it does not exist) in the file manager.
    void openSettings();
    void dismissBanner();

signals:
    // The state changed (tests wait on it).
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refreshView();
    void load();
    void change(const StartupChange& change);
    void confirm();

    Inputs m_inputs;
    StartupState m_state;
    QList<StartupGroup> m_groups;
    QHash<QString, QIcon> m_icons; // by application path
    qint64 m_generation = 0;       // of the loader: only the newest reading applies
    CancellationToken m_loadToken;
    CancellationToken m_changeToken;
    bool m_started = false;

    InventorySearchField* m_search = nullptr;
    KitButton* m_refresh = nullptr;
    KitButton* m_settings = nullptr;
    KitSegmentedControl* m_scope = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_loading = nullptr;
    InventoryEmptyState* m_empty = nullptr;
    KitButton* m_emptyAction = nullptr;
    StartupList* m_list = nullptr;
    StartupIssues* m_issues = nullptr;
    InventoryStatusBanner* m_banner = nullptr;
    QMessageBox* m_confirmation = nullptr;
};

} // namespace veldmark
