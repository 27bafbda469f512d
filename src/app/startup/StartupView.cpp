#include "app/startup/StartupView.h"

#include "app/browser/SheetParts.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitAlert.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitWidgets.h"
#include "app/model/ModelTasks.h"
#include "app/startup/StartupList.h"
#include "engine/core/Error.h"
#include "engine/core/PropertyList.h"
#include "engine/core/TextRules.h"
#include "engine/development/DesktopEntry.h"
#include "engine/search/GlobalSearch.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>

namespace veldmark {

using Item = StartupInventory::Item;
using State = StartupGroup::State;

// --- groups ---

bool StartupGroup::enabled() const {
    return std::all_of(items.begin(), items.end(), [](const Item& item) { return item.enabled == true; });
}

bool StartupGroup::canChange() const {
    return std::all_of(items.begin(), items.end(),
                       [](const Item& item) { return item.canChange && item.enabled.has_value(); });
}

State StartupGroup::state() const {
    if (enabled()) {
        return State::allEnabled;
    }
    if (std::any_of(items.begin(), items.end(), [](const Item& item) { return !item.enabled.has_value(); })) {
        return State::unverified;
    }
    if (std::any_of(items.begin(), items.end(), [](const Item& item) { return item.enabled == true; })) {
        return State::partlyEnabled;
    }
    return State::allDisabled;
}

namespace StartupRules {

QList<StartupGroup> groups(const StartupState& state) {
    QList<StartupGroup> rows;
    if (!state.report) {
        return rows;
    }
    QHash<QString, qsizetype> positions;
    for (const Item& item : state.report->items) {
        if (state.userOnly && !item.isUserAgent) {
            continue;
        }
        const QString id = item.application ? QStringLiteral("app:") + *item.application
                                             : QStringLiteral("agent:") + item.agent.configuration;
        const auto found = positions.constFind(id);
        if (found != positions.cend()) {
            rows[*found].items.append(item);
            continue;
        }
        positions.insert(id, rows.size());
        const QString name =
            item.applicationName.value_or(state.entryNames.value(item.agent.configuration, item.agent.label));
        rows.append(StartupGroup{id, name, item.application, {item}});
    }
    QList<StartupGroup> kept;
    kept.reserve(rows.size());
    for (StartupGroup& group : rows) {
        QStringList fields{group.name, group.application.value_or(QString())};
        for (const Item& item : group.items) {
            fields << item.agent.label << item.agent.configuration << item.agent.program.value_or(QString());
        }
        if (GlobalSearch::matches(state.query, fields)) {
            kept.append(std::move(group));
        }
    }
    const StartupSort sort = state.sort;
    const bool ascending = state.ascending;
    std::stable_sort(kept.begin(), kept.end(), [sort, ascending](const StartupGroup& a, const StartupGroup& b) {
        if (sort == StartupSort::state && a.state() != b.state()) {
            return ascending ? a.state() < b.state() : a.state() > b.state();
        }
        if (const int names = TextRules::compare(a.name, b.name); names != 0) {
            return sort == StartupSort::name && !ascending ? names > 0 : names < 0;
        }
        return a.id.toUcs4() < b.id.toUcs4();
    });
    return kept;
}

QString stateText(State state) {
    switch (state) {
    case State::allEnabled: return QStringLiteral("全部启用");
    case State::partlyEnabled: return QStringLiteral("部分启用");
    case State::allDisabled: return QStringLiteral("全部停用");
    case State::unverified: return QStringLiteral("无法核实");
    }
    return {};
}

QString itemStateText(const std::optional<bool>& enabled) {
    if (!enabled) {
        return QStringLiteral("无法核实");
    }
    return *enabled ? QStringLiteral("允许加载") : QStringLiteral("已停用");
}

std::optional<StartupChange> switchChange(const StartupGroup& group, bool value) {
    StartupChange change{group.name, value, {}};
    for (const Item& item : group.items) {
        if (item.enabled != value) {
            change.items.append(item);
        }
    }
    if (change.items.isEmpty()) {
        return std::nullopt;
    }
    return change;
}

std::optional<StartupChange> itemChange(const Item& item) {
    if (!item.enabled) {
        return std::nullopt;
    }
    return StartupChange{item.agent.label, !*item.enabled, {item}};
}

QString summary(const StartupChange& change, qsizetype failed) {
    return change.name + QStringLiteral(" · ") + (change.enabled ? QStringLiteral("已启用") : QStringLiteral("已停用")) +
           QLatin1Char(' ') + QString::number(change.items.size() - failed) + QStringLiteral(" 项");
}

} // namespace StartupRules

// --- background work ---

namespace {

// An application's icon as the desktop keeps it: a theme name or a picture file.
struct IconSource {
    QString themeName;
    QString file;
};

struct Loaded {
    std::optional<StartupInventory> report;
    QHash<QString, IconSource> icons;
    QHash<QString, QString> entryNames;
    std::optional<QString> failure;
    bool cancelled = false;
};

// A desktop entry's Icon, or a bundle's CFBundleIconFile below Contents/Resources; nothing when neither reads.
IconSource iconSource(const QString& application) {
    IconSource source;
    try {
        if (application.endsWith(QStringLiteral(".desktop"))) {
            const QString icon = DesktopEntry::read(application).value(QStringLiteral("Icon")).value_or(QString());
            if (icon.startsWith(QLatin1Char('/'))) {
                source.file = icon;
            } else {
                source.themeName = icon;
            }
            return source;
        }
        const QVariantMap information =
            PropertyList::readDictionary(application + QStringLiteral("/Contents/Info.plist"));
        QString name = information.value(QStringLiteral("CFBundleIconFile")).toString();
        if (!name.isEmpty() && !name.contains(QLatin1Char('/'))) {
            if (QFileInfo(name).suffix().isEmpty()) {
                name += QStringLiteral(".icns");
            }
            source.file = application + QStringLiteral("/Contents/Resources/") + name;
        }
    } catch (const std::exception&) {
        // An unreadable entry or list shows the generic icon.
    }
    return source;
}

QIcon iconFrom(const IconSource& source) {
    QIcon icon;
    if (!source.themeName.isEmpty()) {
        icon = QIcon::fromTheme(source.themeName);
    } else if (!source.file.isEmpty() && QFileInfo(source.file).isFile()) {
        icon = QIcon(source.file);
    }
    return icon.isNull() ? QIcon::fromTheme(QStringLiteral("application-x-executable")) : icon;
}

const QString kConfirmText = QStringLiteral("更改启动策略，当前运行的进程可能继续运行。");

} // namespace

// --- the sheet ---

StartupView::StartupView(Inputs inputs, QWidget* parent)
    : SheetDialog(QStringLiteral("开机启动项管理"), std::nullopt, QStringLiteral("power"), InventoryAppearance::info,
                  QStringLiteral("完成"), parent),
      m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("showsStartup"));
    setMinimumSize(740, 490);
    resize(820, 560);
    if (!m_inputs.inspect) {
        m_inputs.inspect = [](const StartupPlaces& places, const CancellationToken& token) {
            return StartupInventory::inspect(places, token);
        };
    }
    if (!m_inputs.setEnabled) {
        m_inputs.setEnabled = [](bool enabled, const Item& item, const StartupPlaces& places,
                                 const CancellationToken& token) {
            StartupInventory::setEnabled(enabled, item, places, token);
        };
    }
    build();
    refreshView();
}

StartupView::~StartupView() {
    m_loadToken.cancel();
    m_changeToken.cancel();
}

void StartupView::build() {
    m_search = new InventorySearchField(QStringLiteral("搜索应用或启动项…"), QString(), std::nullopt, {}, header());
    m_search->setObjectName(kSearchName);
    m_search->setFixedWidth(190);
    connect(m_search, &InventorySearchField::textEdited, this, &StartupView::setQuery);
    m_refresh = new KitButton(QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"), KitButton::Style::bordered,
                              KitButton::ControlSize::regular, header());
    m_refresh->setObjectName(kRefreshName);
    connect(m_refresh, &QAbstractButton::clicked, this, &StartupView::refresh);
    m_settings = new KitButton(QStringLiteral("自动启动设置"), QStringLiteral("gear"), KitButton::Style::bordered,
                               KitButton::ControlSize::regular, header());
    m_settings->setObjectName(kSettingsName);
    connect(m_settings, &QAbstractButton::clicked, this, &StartupView::openSettings);
    header()->addControl(m_search);
    header()->addControl(m_refresh);
    header()->addControl(m_settings);

    auto* backdrop = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scopeBar = new KitBackdrop(InventoryAppearance::panel, backdrop);
    auto* scopeRow = new QHBoxLayout(scopeBar);
    scopeRow->setContentsMargins(18, 10, 18, 10);
    m_scope = new KitSegmentedControl(QStringLiteral("范围"), KitButton::ControlSize::regular, scopeBar);
    m_scope->setObjectName(kScopeName);
    m_scope->addSegment(QStringLiteral("当前用户"), std::nullopt, QStringLiteral("startupScopeUser"));
    m_scope->addSegment(QStringLiteral("全部"), std::nullopt, QStringLiteral("startupScopeAll"));
    connect(m_scope, &KitSegmentedControl::currentChanged, this, [this](int index) { setUserOnly(index == 0); });
    scopeRow->addWidget(m_scope);
    scopeRow->addStretch(1);
    column->addWidget(scopeBar);
    column->addWidget(divider(backdrop));

    m_content = new QStackedWidget(backdrop);
    m_loading = loadingPanel(kLoadingName, QStringLiteral("正在读取启动项…"), m_content);
    m_content->addWidget(m_loading);
    m_list = new StartupList(*this, m_inputs.workspace, m_content);
    m_list->setObjectName(kListName);
    m_content->addWidget(m_list);
    m_empty = new InventoryEmptyState(QStringLiteral("没有匹配的启动项"), QStringLiteral("power"), std::nullopt,
                                      InventoryAppearance::accent, m_content);
    m_empty->setObjectName(kEmptyName);
    m_emptyAction = new KitButton(QString(), std::nullopt, KitButton::Style::bordered, KitButton::ControlSize::regular,
                                  m_empty);
    m_emptyAction->setObjectName(kEmptyActionName);
    connect(m_emptyAction, &QAbstractButton::clicked, this, [this] {
        if (!m_state.query.isEmpty()) {
            setQuery(QString());
        } else if (m_state.userOnly) {
            setUserOnly(false);
        }
    });
    m_empty->addControl(m_emptyAction);
    m_content->addWidget(m_empty);
    column->addWidget(m_content, 1);

    m_issues = new StartupIssues(backdrop);
    m_issues->setObjectName(kIssuesName);
    column->addWidget(m_issues);
    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(), [this] { dismissBanner(); },
                                         backdrop);
    m_banner->setObjectName(kBannerName);
    column->addWidget(m_banner);
    setContent(backdrop);

    setTabOrder(m_search, m_refresh);
    setTabOrder(m_refresh, m_settings);
    setTabOrder(m_settings, header()->closeButton());
    setTabOrder(header()->closeButton(), m_scope);
}

void StartupView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    if (m_started) {
        return;
    }
    m_started = true;
    // The first frame already says that the reading is under way; it starts on the next turn.
    QTimer::singleShot(0, this, [this] { load(); });
}

void StartupView::load() {
    m_loadToken.cancel();
    m_loadToken = CancellationToken();
    const qint64 generation = ++m_generation;
    QFuture<Loaded> future = QtConcurrent::run(
        [inspect = m_inputs.inspect, places = m_inputs.places, token = m_loadToken]() -> Loaded {
            Loaded loaded;
            try {
                loaded.report = inspect(places, token);
                for (const Item& item : loaded.report->items) {
                    if (item.application && !loaded.icons.contains(*item.application)) {
                        loaded.icons.insert(*item.application, iconSource(*item.application));
                    }
                    // An autostart entry of no application is called by its own localized Name.
                    if (!item.applicationName && item.agent.kind == BackgroundInventory::Agent::Kind::autostart) {
                        try {
                            const QString name = DesktopEntry::read(item.agent.configuration).name().trimmed();
                            if (!name.isEmpty()) {
                                loaded.entryNames.insert(item.agent.configuration, name);
                            }
                        } catch (const Error&) {
                            // The file name stands in for a name that cannot be read.
                        }
                    }
                }
            } catch (const Cancelled&) {
                loaded.cancelled = true;
            } catch (const std::exception& error) {
                loaded.failure = errorMessage(error);
            }
            return loaded;
        });
    whenFinished(this, std::move(future), [this, generation](const Loaded& loaded) {
        // A newer reading took over, or this one was called off: it owns the state, `busy` included.
        if (generation != m_generation || loaded.cancelled) {
            return;
        }
        if (loaded.report) {
            m_state.report = loaded.report;
            m_state.entryNames = loaded.entryNames;
            for (auto it = loaded.icons.cbegin(); it != loaded.icons.cend(); ++it) {
                m_icons.insert(it.key(), iconFrom(it.value()));
            }
        } else {
            m_state.report.reset();
            m_state.errorMessage = loaded.failure;
        }
        m_state.busy = false;
        refreshView();
    });
}

void StartupView::refresh() {
    if (m_state.busy) {
        return;
    }
    m_state.busy = true;
    m_state.errorMessage.reset();
    m_state.resultMessage.reset();
    ++m_state.revision;
    refreshView();
    load();
}

void StartupView::setQuery(const QString& query) {
    if (m_state.query == query) {
        return;
    }
    m_state.query = query;
    refreshView();
}

void StartupView::setUserOnly(bool userOnly) {
    if (m_state.userOnly == userOnly) {
        return;
    }
    m_state.userOnly = userOnly;
    refreshView();
}

void StartupView::sortBy(StartupSort sort) {
    m_state.ascending = m_state.sort == sort ? !m_state.ascending : true;
    m_state.sort = sort;
    refreshView();
}

void StartupView::toggleExpanded(const QString& groupId) {
    if (!m_state.expanded.remove(groupId)) {
        m_state.expanded.insert(groupId);
    }
    refreshView();
}

void StartupView::request(const StartupChange& change) {
    if (m_state.busy || m_state.pending || change.items.isEmpty()) {
        return;
    }
    m_state.pending = change;
    confirm();
    refreshView();
}

void StartupView::confirm() {
    const StartupChange& pending = *m_state.pending;
    const QString title = pending.enabled ? QStringLiteral("启用启动项？") : QStringLiteral("停用启动项？");
    auto* box = new KitAlert(title,
                             pending.name + QStringLiteral(" · ") + QString::number(pending.items.size()) +
                                 QStringLiteral(" 项\n") + kConfirmText,
                             this);
    box->setObjectName(kConfirmationName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* action =
        box->addAction(pending.enabled ? QStringLiteral("确认启用") : QStringLiteral("确认停用"),
                       pending.enabled ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addAction(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    m_confirmation = box;
    connect(box, &QMessageBox::finished, this, [this, box, action] {
        m_confirmation = nullptr;
        const std::optional<StartupChange> presented = m_state.pending;
        m_state.pending.reset();
        if (box->clickedButton() == action && presented) {
            this->change(*presented);
        } else {
            refreshView();
        }
    });
    box->open();
}

void StartupView::change(const StartupChange& change) {
    if (m_state.busy) {
        return;
    }
    m_state.busy = true;
    m_state.resultMessage.reset();
    m_state.errorMessage.reset();
    refreshView();
    m_changeToken = CancellationToken();
    QFuture<QStringList> future = QtConcurrent::run(
        [set = m_inputs.setEnabled, places = m_inputs.places, token = m_changeToken, change]() -> QStringList {
            QStringList failures;
            for (const Item& item : change.items) {
                if (token.isCancelled()) {
                    break;
                }
                try {
                    set(change.enabled, item, places, token);
                } catch (const Cancelled&) {
                    break;
                } catch (const std::exception& error) {
                    failures.append(item.agent.label + QStringLiteral(" · ") + errorMessage(error));
                }
            }
            return failures;
        });
    whenFinished(this, std::move(future), [this, change](const QStringList& failures) {
        const QString summary = StartupRules::summary(change, failures.size());
        if (failures.isEmpty()) {
            m_state.resultMessage = summary;
        } else {
            m_state.errorMessage = (QStringList{summary} + failures).join(QLatin1Char('\n'));
        }
        refreshView();
        load();
    });
}

void StartupView::openSettings() {
    if (!StartupRows::openAutostartFolder(m_inputs.workspace, m_inputs.places)) {
        m_state.errorMessage = QStringLiteral("无法打开「自动启动设置」。请在系统设置中打开。");
        refreshView();
    }
}

void StartupView::dismissBanner() {
    if (m_state.errorMessage) {
        m_state.errorMessage.reset();
    } else {
        m_state.resultMessage.reset();
    }
    refreshView();
}

void StartupView::refreshView() {
    m_groups = StartupRules::groups(m_state);
    header()->setBusy(m_state.busy);
    m_refresh->setEnabled(!m_state.busy);
    if (m_search->text() != m_state.query) {
        m_search->setText(m_state.query);
    }
    m_scope->setCurrentIndex(m_state.userOnly ? 0 : 1);
    m_list->refresh();
    if (m_state.busy && !m_state.report) {
        m_content->setCurrentWidget(m_loading);
    } else if (!m_groups.isEmpty()) {
        m_content->setCurrentWidget(m_list);
    } else {
        m_empty->setTitle(m_state.errorMessage && !m_state.report ? QStringLiteral("无法读取启动项")
                                                                  : QStringLiteral("没有匹配的启动项"));
        const bool clears = !m_state.query.isEmpty();
        m_emptyAction->setTitle(clears ? QStringLiteral("清除搜索") : QStringLiteral("查看全部"));
        m_emptyAction->setVisible(clears || m_state.userOnly);
        m_content->setCurrentWidget(m_empty);
    }
    m_issues->setIssues(m_state.report ? m_state.report->issues : QList<ScanIssue>());
    if (m_state.errorMessage) {
        m_banner->setKind(InventoryStatusBanner::Kind::error);
        m_banner->setMessage(*m_state.errorMessage);
    } else if (m_state.resultMessage) {
        m_banner->setKind(InventoryStatusBanner::Kind::success);
        m_banner->setMessage(*m_state.resultMessage);
    }
    m_banner->setVisible(m_state.errorMessage || m_state.resultMessage);
    emit stateChanged();
}

} // namespace veldmark
