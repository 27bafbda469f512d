#include "app/uninstall/ApplicationUninstallView.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryPathRow.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitCardList.h"
#include "app/kit/KitConfirmation.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "platform/FreedesktopTrash.h"
#include "platform/Pasteboard.h"
#include "platform/RunningApplications.h"
#include "platform/SoftwareCentre.h"
#include "platform/UnverifiableCodeSigning.h"
#include "platform/Workspace.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace veldmark {

using Kind = ApplicationUninstall::Route::Kind;

namespace {

constexpr int kUrlRole = Qt::UserRole + 1;
constexpr int kTitleRole = Qt::UserRole + 2;
constexpr int kDetailRole = Qt::UserRole + 3; // further lines under the path, '\n' between them
constexpr int kFailedRole = Qt::UserRole + 4; // the detail says why a move failed
const QString kTickButton = QStringLiteral("tick");

constexpr int kInset = 8;
constexpr int kBox = 16;
constexpr int kGap = 10;
constexpr int kPadding = 6;

QFont titleFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}
QFont pathFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::caption));
}
QFont detailFont() {
    return TextStyles::font(TextStyle::caption);
}

QStringList detailLines(const QModelIndex& index) {
    const QString detail = index.data(kDetailRole).toString();
    return detail.isEmpty() ? QStringList{} : detail.split(QLatin1Char('\n'));
}

// A row as the sheet's path rows read: what it is over the path (with the home as "~"), then any detail. A leftover
// that may be cleaned has a check box in front, a real button of the list: Tab and a click reach it, Space ticks
// it, and the bus sees a check box "选择 <name>" with a press action.
class RowDelegate final : public KitCardList::Delegate {
public:
    using KitCardList::Delegate::Delegate;

    static QRect boxRect(const QRect& row) {
        return {row.left() + kInset, row.top() + kPadding + 1, kBox, kBox};
    }
    static bool tickable(const QModelIndex& index) { return index.data(Qt::CheckStateRole).isValid(); }

    QList<KitCardList::Button> buttons(const QModelIndex& index) const override {
        if (!tickable(index)) {
            return {};
        }
        KitCardList::Button tick;
        tick.id = kTickButton;
        tick.look.title = QStringLiteral("选择 ") + index.data(kTitleRole).toString();
        tick.look.style = KitButton::Style::borderless;
        tick.look.symbolOnly = true;
        tick.checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return {tick};
    }
    QList<QRect> buttonRects(const QRect& card, const QModelIndex& index) const override {
        return tickable(index) ? QList<QRect>{boxRect(card)} : QList<QRect>{};
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int height = QFontMetrics(titleFont()).height() + 2 + QFontMetrics(pathFont()).height() +
                           int(detailLines(index).size()) * (QFontMetrics(detailFont()).height() + 1);
        return {0, height + 2 * kPadding};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF highlight = QRectF(option.rect).adjusted(2, 1, -2, -1);
        if (option.state & QStyle::State_MouseOver) {
            KitPainting::fill(*painter, highlight, 6, InventoryAppearance::hoverFill.color());
        }
        const bool buttonFocused = list()->focusedButton() == std::pair(index.row(), 0);
        if ((option.state & QStyle::State_HasFocus) && list()->hasFocus() && !list()->focusedButton()) {
            KitPainting::strokeInside(*painter, highlight, 6, InventoryAppearance::accent.color(), 1.5);
        }
        int left = option.rect.left() + kInset;
        if (tickable(index)) {
            const QRectF box = boxRect(option.rect);
            if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
                KitPainting::fill(*painter, box, 4, InventoryAppearance::accent.color());
                painter->setPen(QPen(InventoryAppearance::textOn(InventoryAppearance::accent.color()), 2, Qt::SolidLine,
                                     Qt::RoundCap, Qt::RoundJoin));
                painter->drawPolyline(QPolygonF{{box.left() + 4, box.center().y()},
                                                {box.left() + 7, box.bottom() - 4},
                                                {box.right() - 3.5, box.top() + 4}});
            } else {
                KitPainting::fill(*painter, box, 4, InventoryAppearance::elevated.color());
                KitPainting::strokeInside(*painter, box, 4, InventoryAppearance::secondary.color(), 1);
            }
            if (buttonFocused) {
                KitPainting::strokeInside(*painter, box.adjusted(-2.5, -2.5, 2.5, 2.5), 6,
                                          InventoryAppearance::accent.opacity(0.6).color(), 2);
            }
            left += kBox + kGap;
        }
        const int width = std::max(0, option.rect.right() - kInset - left);
        int top = option.rect.top() + kPadding;
        const auto line = [&](const QFont& font, const QColor& color, const QString& text, Qt::TextElideMode mode) {
            const QFontMetrics metrics(font);
            painter->setFont(font);
            painter->setPen(color);
            painter->drawText(QRect(left, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(text, mode, width));
            top += metrics.height();
        };
        line(titleFont(), InventoryAppearance::primary.color(), index.data(kTitleRole).toString(), Qt::ElideRight);
        top += 2;
        line(pathFont(), InventoryAppearance::secondary.color(),
             Formatting::tildePath(index.data(kUrlRole).toString()), Qt::ElideMiddle);
        const QColor detail = index.data(kFailedRole).toBool() ? InventoryAppearance::danger.textColor()
                                                               : InventoryAppearance::secondary.color();
        for (const QString& text : detailLines(index)) {
            top += 1;
            line(detailFont(), detail, text, Qt::ElideRight);
        }
        painter->restore();
    }
};

KitLabel* label(const QString& text, const KitColor& color, TextStyle style, QWidget* parent,
                std::optional<QFont::Weight> weight = std::nullopt) {
    auto* shown = new KitLabel(parent);
    shown->setFullText(text);
    shown->setColor(color);
    shown->setFontFactory([style, weight] { return TextStyles::font(style, weight); });
    return shown;
}

// One part of the form: its header over a card. `header` receives the header's label.
QVBoxLayout* addSection(QWidget* section, const QString& title, KitLabel** header = nullptr) {
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    KitLabel* heading = label(title, InventoryAppearance::secondary, TextStyle::caption, section, QFont::DemiBold);
    column->addWidget(heading);
    if (header) {
        *header = heading;
    }
    auto* card = new InventoryCard(12, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder, section);
    card->contentLayout()->setSpacing(8);
    column->addWidget(card);
    return card->contentLayout();
}

void setHeading(KitLabel* header, const QString& text) {
    header->setFullText(text);
    header->setAccessibleName(text);
}

KitCardList* rowList(const QString& name, const QString& accessibleName, QStandardItemModel* model, QWidget* parent) {
    auto* list = new KitCardList(parent);
    list->setObjectName(name);
    list->setAccessibleName(accessibleName);
    list->setModel(model);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setUniformItemSizes(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAttribute(Qt::WA_Hover);
    KitStyle::makeTransparent(list);
    list->setCardDelegate(new RowDelegate(list));
    return list;
}

// As high as its rows, up to eight of them; the sheet's scroll area takes the rest.
void fitRows(QListView* list) {
    const int rows = list->model()->rowCount();
    int height = 2 * list->frameWidth() + 4;
    for (int row = 0; row < std::min(rows, 8); ++row) {
        height += list->sizeHintForRow(row);
    }
    list->setFixedHeight(rows == 0 ? 0 : height);
    list->setVisible(rows > 0);
}

QStandardItem* row(const QString& title, const QString& path, const std::optional<QString>& detail = std::nullopt) {
    QString text = title + QStringLiteral(" · ") + FileSystem::displayText(path);
    if (detail) {
        text += QLatin1Char('\n') + *detail;
    }
    auto* item = new QStandardItem(text);
    item->setData(path, kUrlRole);
    item->setData(title, kTitleRole);
    item->setData(detail.value_or(QString()), kDetailRole);
    item->setData(text, Qt::ToolTipRole);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// The controls Tab reaches within `widget` (itself included), in the order they were made.
QList<QWidget*> tabStops(QWidget* widget) {
    QList<QWidget*> stops;
    if (!widget) {
        return stops;
    }
    if (widget->focusPolicy() & Qt::TabFocus) {
        stops.append(widget);
    }
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (child->focusPolicy() & Qt::TabFocus) {
            stops.append(child);
        }
    }
    return stops;
}

} // namespace

struct ApplicationUninstallView::Checked {
    std::optional<bool> removed;
    std::optional<Residue> residue;
    QString error;
};

struct ApplicationUninstallView::Acted {
    std::optional<ApplicationUninstall> plan; // a preparation's
    QList<Outcome> outcomes;
    std::optional<Checked> checked; // the re-check that followed the action
    std::optional<QString> error;   // the action failed before its check
    std::optional<QString> handler; // the software centre found for a package's vendor action
};

namespace {

// Asks whether the application is gone and, when it is, what remains. Never throws.
template <typename Checked>
Checked checkOn(const ApplicationUninstall& plan, const CancellationToken& token) {
    Checked checked;
    try {
        checked.removed = plan.isApplicationRemoved();
        if (*checked.removed) {
            checked.residue = plan.remaining(token);
        }
    } catch (const std::exception& error) {
        checked.error = errorMessage(error);
    }
    return checked;
}

// Fails while the application runs: a process of its ID in any letter case, or (a bundle) one whose program
// lies inside it.
void ensureNotRunning(RunningApplications& running, const ApplicationUninstall& plan, const QString& name) {
    const QStringList inside = !plan.isDesktopEntry() ? QStringList{plan.application().url}
                               : plan.program()   ? QStringList{plan.program()->url}
                                                  : QStringList{};
    const std::optional<RunningApplication> found = running.runningProcess(plan.bundleID(), inside);
    if (found && !running.isTerminated(*found)) {
        throw Error(ApplicationUninstallView::runningMessage(name));
    }
}

} // namespace

QString ApplicationUninstallView::runningMessage(const QString& name) {
    return QStringLiteral("请先退出正在运行的 ") + name + QStringLiteral("，再执行此操作。");
}

ApplicationUninstallView::ApplicationUninstallView(Inputs inputs, QWidget* parent)
    : SheetDialog(QStringLiteral("卸载应用 · ") + inputs.tool.name, inputs.tool.version, QStringLiteral("trash"),
                  InventoryAppearance::danger, QStringLiteral("完成"), parent),
      m_inputs(std::move(inputs)) {
    setObjectName(kName);
    setMinimumSize(660, 490);
    resize(700, 560);
    m_signing = m_inputs.services.signing ? m_inputs.services.signing : std::make_shared<UnverifiableCodeSigning>();
    m_running = m_inputs.services.running ? m_inputs.services.running : makeRunningApplications();
    ApplicationActivation* activation =
        m_inputs.services.activation ? m_inputs.services.activation : &ApplicationActivation::system();
    connect(activation, &ApplicationActivation::becameActive, this, &ApplicationUninstallView::becameActive);
    build();
    refreshView();
}

ApplicationUninstallView::~ApplicationUninstallView() {
    m_openToken.cancel();
}

void ApplicationUninstallView::build() {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // No Tab stop of its own: Tab goes to the controls, and the area follows the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_form = new QWidget(scroll);
    auto* column = new QVBoxLayout(m_form);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    Workspace* workspace = m_inputs.workspace;

    // The application itself.
    auto* application = new QWidget(m_form);
    QVBoxLayout* rows = addSection(application, QStringLiteral("应用本体"));
    m_location = new InventoryPathRow(QStringLiteral("安装位置"), m_inputs.tool.location, std::nullopt, workspace, application);
    m_location->setObjectName(kLocationName);
    rows->addWidget(m_location);
    m_program = new InventoryPathRow(QStringLiteral("安装位置"), QString(), std::nullopt, workspace, application);
    m_program->setObjectName(kProgramName);
    m_program->setVisible(false);
    rows->addWidget(m_program);
    m_openedVendor = new InventoryPathRow(QStringLiteral("已打开的卸载器"), QString(), std::nullopt, workspace, application);
    m_openedVendor->setObjectName(kOpenedVendorName);
    rows->addWidget(m_openedVendor);
    m_route = new QWidget(application);
    m_route->setObjectName(kRouteName);
    m_routeLayout = new QVBoxLayout(m_route);
    m_routeLayout->setContentsMargins(0, 0, 0, 0);
    m_routeLayout->setSpacing(8);
    rows->addWidget(m_route);
    m_recheck = new KitButton(QStringLiteral("重新核对原位置"), QStringLiteral("arrow.clockwise"), KitButton::Style::bordered,
                              KitButton::ControlSize::regular, application);
    m_recheck->setObjectName(kRecheckName);
    connect(m_recheck, &QAbstractButton::clicked, this, &ApplicationUninstallView::check);
    rows->addWidget(m_recheck, 0, Qt::AlignLeft);
    m_retry = new KitButton(QStringLiteral("重新检查"), QStringLiteral("arrow.clockwise"), KitButton::Style::bordered,
                            KitButton::ControlSize::regular, application);
    m_retry->setObjectName(kRetryName);
    connect(m_retry, &QAbstractButton::clicked, this, &ApplicationUninstallView::prepare);
    rows->addWidget(m_retry, 0, Qt::AlignLeft);
    column->addWidget(application);

    // The leftovers found.
    m_leftoverSection = new QWidget(m_form);
    rows = addSection(m_leftoverSection, QString(), &m_leftoverHeader);
    m_leftoverHeader->setObjectName(kLeftoverHeaderName);
    m_noLeftovers = label(QStringLiteral("在检查范围内未发现残留"), InventoryAppearance::secondary, TextStyle::callout,
                          m_leftoverSection);
    m_noLeftovers->setObjectName(kNoLeftoversName);
    m_noLeftovers->setAccessibleName(m_noLeftovers->fullText());
    rows->addWidget(m_noLeftovers);
    m_leftoverModel = new QStandardItemModel(this);
    m_leftovers = rowList(kLeftoversName, QStringLiteral("关联数据"), m_leftoverModel, m_leftoverSection);
    connect(m_leftovers, &KitCardList::buttonPressed, this, [this](const QModelIndex& index, const QString& id) {
        const QString url = index.data(kUrlRole).toString();
        if (id == kTickButton) {
            setSelected(url, !m_selected.contains(url));
        }
    });
    rows->addWidget(m_leftovers);
    m_leftoverActions = new QWidget(m_leftoverSection);
    auto* actions = new QHBoxLayout(m_leftoverActions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    m_selectAll = new KitButton(QStringLiteral("全选"), QStringLiteral("checklist"), KitButton::Style::bordered,
                                KitButton::ControlSize::regular, m_leftoverActions);
    m_selectAll->setObjectName(kSelectAllName);
    connect(m_selectAll, &QAbstractButton::clicked, this, &ApplicationUninstallView::selectAll);
    actions->addWidget(m_selectAll);
    actions->addStretch(1);
    m_clean = new KitButton(QString(), QStringLiteral("trash"), KitButton::Style::bordered,
                            KitButton::ControlSize::regular, m_leftoverActions);
    m_clean->setObjectName(kCleanName);
    m_clean->setDestructive(true);
    connect(m_clean, &QAbstractButton::clicked, this, &ApplicationUninstallView::confirm);
    actions->addWidget(m_clean);
    rows->addWidget(m_leftoverActions);
    column->addWidget(m_leftoverSection);

    // What the engine would not touch.
    m_reviewSection = new QWidget(m_form);
    m_reviewSection->setObjectName(kReviewSectionName);
    rows = addSection(m_reviewSection, QString(), &m_reviewHeader);
    m_reviewModel = new QStandardItemModel(this);
    m_review = rowList(kReviewName, QStringLiteral("待人工核对或保留"), m_reviewModel, m_reviewSection);
    rows->addWidget(m_review);
    column->addWidget(m_reviewSection);

    // Once the application is gone.
    m_resultSection = new QWidget(m_form);
    m_resultSection->setObjectName(kResultSectionName);
    rows = addSection(m_resultSection, QStringLiteral("卸载结果"));
    rows->addWidget(new InventoryStatusPill(QStringLiteral("应用原位置已移除"), QStringLiteral("checkmark.circle.fill"),
                                            InventoryAppearance::success, m_resultSection),
                    0, Qt::AlignLeft);
    auto* results = new QHBoxLayout;
    results->setSpacing(8);
    auto* again = new KitButton(QStringLiteral("复查残留"), QStringLiteral("arrow.clockwise"), KitButton::Style::bordered,
                                KitButton::ControlSize::regular, m_resultSection);
    again->setObjectName(kRecheckLeftoversName);
    connect(again, &QAbstractButton::clicked, this, &ApplicationUninstallView::check);
    results->addWidget(again);
    auto* copy = new KitButton(QStringLiteral("复制卸载明细"), QStringLiteral("doc.on.doc"), KitButton::Style::bordered,
                               KitButton::ControlSize::regular, m_resultSection);
    copy->setObjectName(kCopyReportName);
    connect(copy, &QAbstractButton::clicked, this, &ApplicationUninstallView::copyReport);
    results->addWidget(copy);
    results->addStretch(1);
    rows->addLayout(results);
    column->addWidget(m_resultSection);

    // Every move made here.
    m_outcomeSection = new QWidget(m_form);
    m_outcomeSection->setObjectName(kOutcomeSectionName);
    rows = addSection(m_outcomeSection, QStringLiteral("执行明细"));
    m_outcomeModel = new QStandardItemModel(this);
    m_outcomeList = rowList(kOutcomesName, QStringLiteral("执行明细"), m_outcomeModel, m_outcomeSection);
    rows->addWidget(m_outcomeList);
    column->addWidget(m_outcomeSection);
    column->addStretch(1);

    scroll->setWidget(m_form);
    contentLayout()->addWidget(scroll, 1);
    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(), [this] {
        m_error.reset();
        refreshView();
    }, this);
    m_banner->setObjectName(kErrorName);
    contentLayout()->addWidget(m_banner);
}

void ApplicationUninstallView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    if (m_started) {
        return;
    }
    m_started = true;
    // The opening task: busy from the first frame, cancelled with the sheet.
    m_busy = true;
    refreshView();
    QFuture<Acted> future = QtConcurrent::run(
        [tool = m_inputs.tool.location, roots = m_inputs.roots, machine = m_inputs.machine, signing = m_signing,
         own = QGuiApplication::desktopFileName(), token = m_openToken]() -> Acted {
            Acted acted;
            try {
                acted.plan = ApplicationUninstall::plan(tool, roots, machine.home, {machine, signing, own}, token);
            } catch (const std::exception& error) {
                acted.error = errorMessage(error);
            }
            return acted;
        });
    whenFinished(this, std::move(future), [this](const Acted& acted) {
        if (m_openToken.isCancelled()) {
            return;
        }
        finish(acted);
    });
}

void ApplicationUninstallView::done(int result) {
    m_openToken.cancel();
    SheetDialog::done(result);
}

void ApplicationUninstallView::run(std::function<Acted()> work, std::function<void(const Acted&)> apply) {
    if (m_busy) {
        return;
    }
    m_busy = true;
    m_error.reset();
    refreshView();
    whenFinished(this, QtConcurrent::run(std::move(work)), [this, apply = std::move(apply)](const Acted& acted) {
        if (apply) {
            apply(acted);
        }
        finish(acted);
    });
}

void ApplicationUninstallView::finish(const Acted& acted) {
    if (acted.plan) {
        m_plan = acted.plan;
        m_residue = m_plan->residue();
        m_program->setUrl(m_plan->program() ? m_plan->program()->url : QString());
        rebuildRoute();
    }
    m_outcomes.append(acted.outcomes);
    if (acted.error) {
        m_error = acted.error;
    } else if (acted.checked) {
        applyCheck(*acted.checked, false);
    }
    m_busy = false;
    refreshView();
    emit idle();
}

void ApplicationUninstallView::applyCheck(const Checked& checked, bool quietWhilePresent) {
    if (!checked.removed) {
        m_error = checked.error;
        return;
    }
    const bool wasRemoved = m_removed;
    m_removed = *checked.removed;
    if (!m_removed) {
        if (quietWhilePresent) {
            return;
        }
        if (wasRemoved) {
            m_residue.reset();
            m_selected.clear();
        }
        m_error = kStillPresent;
        return;
    }
    if (!wasRemoved && m_inputs.refresh) {
        m_inputs.refresh();
    }
    m_residue.reset();
    if (!checked.residue) {
        m_error = checked.error;
        return;
    }
    const Residue& fresh = *checked.residue;
    QSet<QString> freshUrls;
    for (const Item& item : fresh.removable) {
        freshUrls.insert(item.url);
    }
    if (!wasRemoved && (m_vendor || m_outcomes.isEmpty())) {
        QSet<QString> reviewed;
        for (const ScanIssue& issue : fresh.review) {
            reviewed.insert(issue.path);
        }
        m_absent.clear();
        for (const Item& item : m_plan->residue().removable) {
            if (!freshUrls.contains(item.url) && !reviewed.contains(item.url)) {
                m_absent.append(item);
            }
        }
    }
    m_selected.intersect(freshUrls);
    m_residue = fresh;
}

void ApplicationUninstallView::prepare() {
    run([tool = m_inputs.tool.location, roots = m_inputs.roots, machine = m_inputs.machine, signing = m_signing,
         own = QGuiApplication::desktopFileName()]() -> Acted {
        Acted acted;
        try {
            acted.plan = ApplicationUninstall::plan(tool, roots, machine.home, {machine, signing, own});
        } catch (const std::exception& error) {
            acted.error = errorMessage(error);
        }
        return acted;
    });
}

void ApplicationUninstallView::check() {
    if (!m_plan) {
        return;
    }
    run([plan = *m_plan]() -> Acted {
        Acted acted;
        acted.checked = checkOn<Checked>(plan, CancellationToken::none());
        return acted;
    });
}

void ApplicationUninstallView::openVendor(const Item& item) {
    if (!m_plan) {
        return;
    }
    const std::optional<PackageOwner> package = m_plan->route().package;
    SoftwareCentre* centre = m_inputs.services.softwareCentre ? m_inputs.services.softwareCentre : &SoftwareCentre::system();
    run(
        [plan = *m_plan, running = m_running, name = m_inputs.tool.name, item, centre, packaged = package.has_value()]() -> Acted {
            Acted acted;
            try {
                ensureNotRunning(*running, plan, name);
                plan.validateVendor(item);
                if (packaged) {
                    acted.handler = centre->handler();
                }
            } catch (const std::exception& error) {
                acted.error = errorMessage(error);
            }
            return acted;
        },
        [this, url = item.url, package, centre](const Acted& acted) {
            if (acted.error) {
                return;
            }
            if (package) {
                // Nothing is run here with other rights: the software centre asks for them, or the user runs the
                // command shown.
                if (!acted.handler) {
                    m_command = package->command();
                    return;
                }
                if (const std::optional<QString> failed = centre->open(*acted.handler, package->softwareCentreAddress())) {
                    m_error = *failed;
                    m_command = package->command();
                    return;
                }
                m_vendor = *acted.handler;
                return;
            }
            Workspace& workspace = m_inputs.workspace ? *m_inputs.workspace : Workspace::system();
            if (workspace.open(QUrl::fromLocalFile(url))) {
                m_vendor = url;
            } else {
                m_error = QStringLiteral("无法打开“") + FileSystem::displayText(url) + QStringLiteral("”。");
            }
        });
}

void ApplicationUninstallView::becameActive() {
    if (!m_plan || !(m_vendor || m_command) || m_removed || m_busy) {
        return;
    }
    m_busy = true;
    m_error.reset();
    refreshView();
    whenFinished(this, QtConcurrent::run([plan = *m_plan] { return checkOn<Checked>(plan, CancellationToken::none()); }),
                 [this](const Checked& checked) {
                     applyCheck(checked, true);
                     m_busy = false;
                     refreshView();
                     emit idle();
                 });
}

void ApplicationUninstallView::confirm() {
    if (!m_plan || m_busy) {
        return;
    }
    const bool cleaning = m_removed;
    if (cleaning && m_selected.isEmpty()) {
        return;
    }
    KitConfirmation::open(this, kConfirmationName,
                          cleaning ? QStringLiteral("清理所选应用数据？")
                                   : QStringLiteral("卸载 ") + m_inputs.tool.name + QStringLiteral("？"),
                          cleaning ? QStringLiteral("所选数据可能包括设置和本地记录，将移到回收站。")
                                   : QStringLiteral("应用将从安装位置移到回收站。"),
                          cleaning ? QStringLiteral("清理所选数据") : QStringLiteral("卸载应用"),
                          [this] { confirmed(); }, QMessageBox::DestructiveRole);
}

void ApplicationUninstallView::confirmed() {
    if (!m_plan) {
        return;
    }
    std::optional<QList<Item>> items;
    if (m_removed && m_residue) {
        items.emplace();
        for (const Item& item : m_residue->removable) {
            if (m_selected.contains(item.url)) {
                items->append(item);
            }
        }
    }
    run([plan = *m_plan, running = m_running, name = m_inputs.tool.name, items]() -> Acted {
        Acted acted;
        try {
            ensureNotRunning(*running, plan, name);
            // The Trash of the data home the plan resolved: the desktop's own.
            FreedesktopTrash trash(plan.places().dataHome);
            if (items) {
                acted.outcomes = plan.clean(*items, trash);
            } else {
                acted.outcomes = plan.removeApplication(trash);
            }
        } catch (const std::exception& error) {
            acted.error = errorMessage(error);
            return acted;
        }
        acted.checked = checkOn<Checked>(plan, CancellationToken::none());
        return acted;
    });
}

void ApplicationUninstallView::setSelected(const QString& url, bool selected) {
    if (selected) {
        m_selected.insert(url);
    } else {
        m_selected.remove(url);
    }
    refreshView();
}

void ApplicationUninstallView::selectAll() {
    m_selected.clear();
    if (m_residue) {
        for (const Item& item : m_residue->removable) {
            m_selected.insert(item.url);
        }
    }
    refreshView();
}

void ApplicationUninstallView::copyReport() {
    if (!m_plan) {
        return;
    }
    write(ApplicationUninstall::report(m_inputs.tool.name, *m_plan, m_vendor, m_absent, m_outcomes, m_residue));
}

void ApplicationUninstallView::copyCommand() {
    if (m_command) {
        write(*m_command);
    }
}

void ApplicationUninstallView::write(const QString& text) {
    if (m_inputs.services.pasteboard) {
        m_inputs.services.pasteboard->replaceText(text);
    } else {
        SystemPasteboard().replaceText(text);
    }
}

void ApplicationUninstallView::rebuildRoute() {
    while (QLayoutItem* child = m_routeLayout->takeAt(0)) {
        if (QWidget* widget = child->widget()) {
            widget->deleteLater();
        }
        delete child;
    }
    const ApplicationUninstall::Route& route = m_plan->route();
    Workspace* workspace = m_inputs.workspace;
    m_commandBlock = nullptr;
    m_commandText = nullptr;
    switch (route.kind) {
    case Kind::vendor:
    case Kind::chooseVendor:
        if (route.package) {
            packageBlock(route.items.first(), *route.package);
            break;
        }
        for (const Item& item : route.items) {
            auto* block = new QWidget(m_route);
            auto* stack = new QVBoxLayout(block);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(6);
            auto* signedRow = new InventoryPathRow(QStringLiteral("已核实厂商签名"), item.url, std::nullopt, workspace, block);
            signedRow->setObjectName(kVendorName);
            stack->addWidget(signedRow);
            auto* open = new KitButton(QStringLiteral("打开厂商卸载器"), QStringLiteral("arrow.up.forward.app"),
                                       KitButton::Style::prominent, KitButton::ControlSize::regular, block);
            open->setObjectName(kOpenVendorName);
            open->setAccessibleName(QStringLiteral("打开厂商卸载器 ") + FileSystem::displayText(item.url));
            connect(open, &QAbstractButton::clicked, this, [this, item] { openVendor(item); });
            stack->addWidget(open, 0, Qt::AlignLeft);
            m_routeLayout->addWidget(block);
        }
        break;
    case Kind::manual:
        for (const Item& item : route.items) {
            auto* manual = new InventoryPathRow(QStringLiteral("疑似厂商卸载器 · 待核实"), item.url, std::nullopt,
                                                workspace, m_route);
            manual->setObjectName(kManualName);
            m_routeLayout->addWidget(manual);
        }
        break;
    case Kind::trash: {
        auto* remove = new KitButton(QStringLiteral("卸载应用…"), QStringLiteral("trash"), KitButton::Style::bordered,
                                     KitButton::ControlSize::regular, m_route);
        remove->setObjectName(kRemoveName);
        remove->setDestructive(true);
        connect(remove, &QAbstractButton::clicked, this, &ApplicationUninstallView::confirm);
        m_routeLayout->addWidget(remove, 0, Qt::AlignLeft);
        break;
    }
    }
    // Made after the rest of the form, the route's controls would come last on Tab: put them where they stand.
    const QList<QWidget*> before = tabStops(m_openedVendor);
    QWidget* previous = before.isEmpty() ? m_openedVendor : before.last();
    for (int i = 0; i < m_routeLayout->count(); ++i) {
        for (QWidget* stop : tabStops(m_routeLayout->itemAt(i)->widget())) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
    QWidget::setTabOrder(previous, m_recheck);
}

void ApplicationUninstallView::packageBlock(const Item& item, const PackageOwner& package) {
    auto* block = new QWidget(m_route);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* record = new InventoryPathRow(item.label, item.url, package.description(), m_inputs.workspace, block);
    record->setObjectName(kVendorName);
    stack->addWidget(record);
    auto* open = new KitButton(QStringLiteral("打开厂商卸载器"), QStringLiteral("arrow.up.forward.app"),
                               KitButton::Style::prominent, KitButton::ControlSize::regular, block);
    open->setObjectName(kOpenVendorName);
    open->setAccessibleName(QStringLiteral("打开厂商卸载器 ") + package.description());
    open->setToolTip(QStringLiteral("在软件中心打开此应用"));
    connect(open, &QAbstractButton::clicked, this, [this, item] { openVendor(item); });
    stack->addWidget(open, 0, Qt::AlignLeft);

    // Shown once no software centre could be opened: the command the user runs, never run here.
    m_commandBlock = new QWidget(block);
    auto* commandRows = new QVBoxLayout(m_commandBlock);
    commandRows->setContentsMargins(0, 4, 0, 0);
    commandRows->setSpacing(4);
    commandRows->addWidget(label(QStringLiteral("未找到可打开的软件中心。请在终端中运行以下命令卸载，完成后回到本窗口核对："),
                                 InventoryAppearance::secondary, TextStyle::callout, m_commandBlock));
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_commandText = new KitLabel(m_commandBlock);
    m_commandText->setObjectName(kCommandName);
    m_commandText->setFullText(package.command());
    m_commandText->setColor(InventoryAppearance::primary);
    m_commandText->setFontFactory([] { return TextStyles::monospaced(TextStyles::font(TextStyle::callout)); });
    m_commandText->setSelectable(true);
    m_commandText->setAccessibleName(package.command());
    line->addWidget(m_commandText, 1);
    auto* copy = new KitButton(QStringLiteral("复制命令"), QStringLiteral("doc.on.doc"), KitButton::Style::bordered,
                               KitButton::ControlSize::regular, m_commandBlock);
    copy->setObjectName(kCopyCommandName);
    connect(copy, &QAbstractButton::clicked, this, &ApplicationUninstallView::copyCommand);
    line->addWidget(copy);
    commandRows->addLayout(line);
    m_commandBlock->setVisible(false);
    stack->addWidget(m_commandBlock);
    m_routeLayout->addWidget(block);
}

void ApplicationUninstallView::rebuildLeftovers() {
    m_leftoverModel->clear();
    if (m_residue) {
        for (const Item& item : m_residue->removable) {
            QStandardItem* shown = row(item.label, item.url);
            if (m_removed) {
                shown->setCheckState(m_selected.contains(item.url) ? Qt::Checked : Qt::Unchecked);
            }
            m_leftoverModel->appendRow(shown);
        }
    }
    fitRows(m_leftovers);
}

void ApplicationUninstallView::rebuildLists() {
    // Rebuilt only when what they list changed, so a tick keeps the focused row.
    if (m_residue != m_shownResidue || m_removed != m_shownRemoved) {
        m_shownResidue = m_residue;
        m_shownRemoved = m_removed;
        rebuildLeftovers();
        rebuildReview();
    } else {
        for (int i = 0; i < m_leftoverModel->rowCount(); ++i) {
            QStandardItem* item = m_leftoverModel->item(i);
            if (item->data(Qt::CheckStateRole).isValid()) {
                item->setCheckState(m_selected.contains(item->data(kUrlRole).toString()) ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
    if (m_outcomes.size() + m_absent.size() != m_outcomeModel->rowCount()) {
        rebuildOutcomes();
    }
}

void ApplicationUninstallView::rebuildReview() {
    m_reviewModel->clear();
    if (m_residue) {
        for (const ScanIssue& issue : m_residue->review) {
            m_reviewModel->appendRow(row(QStringLiteral("待核对"), issue.path, issue.message));
        }
    }
    fitRows(m_review);
}

void ApplicationUninstallView::rebuildOutcomes() {
    m_outcomeModel->clear();
    for (const Item& item : std::as_const(m_absent)) {
        m_outcomeModel->appendRow(row(QStringLiteral("卸载后复查未发现"), item.url, item.label));
    }
    for (const Outcome& outcome : std::as_const(m_outcomes)) {
        QString detail = outcome.item.label;
        if (outcome.error) {
            detail += QLatin1Char('\n') + *outcome.error;
        } else if (outcome.destination) {
            detail += QLatin1Char('\n') + QStringLiteral("回收站位置 · ") + Formatting::tildePath(FileSystem::displayText(*outcome.destination));
        }
        QStandardItem* shown = row(outcome.error ? QStringLiteral("处理失败") : QStringLiteral("已移到回收站"),
                                   outcome.item.url, detail);
        if (outcome.error) {
            shown->setData(true, kFailedRole);
        }
        m_outcomeModel->appendRow(shown);
    }
    fitRows(m_outcomeList);
}

void ApplicationUninstallView::refreshView() {
    header()->setBusy(m_busy);
    header()->setSubtitle(m_plan ? std::optional<QString>(m_plan->bundleID()) : m_inputs.tool.version);
    m_form->setEnabled(!m_busy);
    m_location->setLabel(m_removed ? QStringLiteral("已核实原位置移除") : QStringLiteral("安装位置"));
    m_program->setLabel(m_removed ? QStringLiteral("已核实原位置移除") : QStringLiteral("安装位置"));
    m_program->setVisible(m_plan && m_plan->program());
    if (m_commandBlock) {
        m_commandBlock->setVisible(m_command.has_value());
    }
    m_openedVendor->setVisible(m_vendor.has_value());
    m_openedVendor->setUrl(m_vendor.value_or(QString()));
    const bool planned = m_plan && !m_removed;
    m_route->setVisible(planned);
    m_recheck->setVisible(planned);
    m_retry->setVisible(!m_plan && m_error);

    m_leftoverSection->setVisible(m_residue.has_value());
    const qsizetype count = m_residue ? m_residue->removable.size() : 0;
    setHeading(m_leftoverHeader, (m_removed ? QStringLiteral("待清理数据（%1）") : QStringLiteral("发现的关联数据（%1）")).arg(count));
    m_noLeftovers->setVisible(m_residue && m_residue->removable.isEmpty() && m_residue->review.isEmpty());
    m_leftoverActions->setVisible(m_removed && count > 0);
    m_clean->setTitle(QStringLiteral("将所选 %1 项移到回收站…").arg(m_selected.size()));
    m_clean->setEnabled(!m_selected.isEmpty());
    const qsizetype reviewCount = m_residue ? m_residue->review.size() : 0;
    m_reviewSection->setVisible(reviewCount > 0);
    setHeading(m_reviewHeader, QStringLiteral("待人工核对或保留（%1）").arg(reviewCount));
    m_resultSection->setVisible(m_removed && m_plan);
    m_outcomeSection->setVisible(!m_outcomes.isEmpty() || !m_absent.isEmpty());
    rebuildLists();

    m_banner->setVisible(m_error.has_value());
    m_banner->setMessage(m_error.value_or(QString()));
}

} // namespace veldmark
