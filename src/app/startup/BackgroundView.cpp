#include "app/startup/BackgroundView.h"

#include "app/browser/SheetParts.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "app/startup/StartupList.h"
#include "engine/core/Error.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <QtMath>

namespace veldmark {

using Agent = BackgroundInventory::Agent;

namespace {

enum class RowKind { heading, agent, noSchedules, schedule, issue };

constexpr int kLineGap = 6;
constexpr int kPadding = 3;
constexpr int kInset = 12;

QFont headingFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption, QFont::DemiBold));
}
QFont labelFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}
QFont programFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::caption));
}
QFont expressionFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::callout));
}
QFont calloutFont() {
    return TextStyles::font(TextStyle::callout);
}
QFont captionFont() {
    return TextStyles::font(TextStyle::caption);
}

int heightOf(const QFont& font) {
    return QFontMetrics(font).height();
}

void drawLine(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, const KitColor& color,
              Qt::TextElideMode elide = Qt::ElideRight) {
    painter.setFont(font);
    painter.setPen(color.color());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(font).elidedText(text, elide, rect.width()));
}

QString lineText(qint64 line) {
    return QStringLiteral("第 ") + QString::number(line) + QStringLiteral(" 行");
}

struct Loaded {
    std::optional<BackgroundInventory> report;
    std::optional<QString> failure;
    bool cancelled = false;
};

} // namespace

BackgroundView::Pill BackgroundView::statePill(const Agent& agent) {
    if (agent.pid) {
        return {QStringLiteral("运行中 · PID ") + QString::number(*agent.pid), QStringLiteral("circle.fill"),
                InventoryAppearance::success};
    }
    if (agent.loaded == true) {
        return {QStringLiteral("已加载 · 无进程"), std::nullopt, InventoryAppearance::warning};
    }
    if (agent.loaded == false) {
        return {QStringLiteral("未加载"), std::nullopt, InventoryAppearance::secondary};
    }
    return {QStringLiteral("无法核实"), std::nullopt, InventoryAppearance::secondary};
}

// --- the rows ---

class BackgroundRowsModel : public QAbstractListModel {
public:
    struct Row {
        RowKind kind;
        qsizetype index = -1;
        QString heading;
    };

    explicit BackgroundRowsModel(QObject* parent) : QAbstractListModel(parent) {}

    void rebuild(const std::optional<BackgroundInventory>& report) {
        beginResetModel();
        m_report = report;
        m_rows.clear();
        if (m_report) {
            m_rows.append({RowKind::heading, -1, QStringLiteral("systemd 用户单元（%1）").arg(m_report->agents.size())});
            for (qsizetype i = 0; i < m_report->agents.size(); ++i) {
                m_rows.append({RowKind::agent, i, {}});
            }
            m_rows.append({RowKind::heading, -1, QStringLiteral("用户定时任务（%1）").arg(m_report->schedules.size())});
            if (m_report->schedules.isEmpty()) {
                m_rows.append({RowKind::noSchedules, -1, {}});
            }
            for (qsizetype i = 0; i < m_report->schedules.size(); ++i) {
                m_rows.append({RowKind::schedule, i, {}});
            }
            if (!m_report->issues.isEmpty()) {
                m_rows.append({RowKind::heading, -1, QStringLiteral("读取状态（%1）").arg(m_report->issues.size())});
                for (qsizetype i = 0; i < m_report->issues.size(); ++i) {
                    m_rows.append({RowKind::issue, i, {}});
                }
            }
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
            return {};
        }
        const Row& r = m_rows.at(index.row());
        switch (r.kind) {
        case RowKind::heading: return r.heading;
        case RowKind::noSchedules: return QStringLiteral("暂无用户 crontab 定时任务");
        case RowKind::agent: {
            const Agent& a = agent(r);
            return a.label + QStringLiteral(" · ") + BackgroundView::statePill(a).text;
        }
        case RowKind::schedule: {
            const BackgroundInventory::Schedule& s = schedule(r);
            return s.expression + QStringLiteral(" · ") + lineText(s.line);
        }
        case RowKind::issue: {
            const ScanIssue& i = m_report->issues.at(r.index);
            return i.path + QStringLiteral(" · ") + i.message;
        }
        }
        return {};
    }

    const Row& row(int position) const { return m_rows.at(position); }
    const Agent& agent(const Row& r) const { return m_report->agents.at(r.index); }
    const BackgroundInventory::Schedule& schedule(const Row& r) const { return m_report->schedules.at(r.index); }

private:
    std::optional<BackgroundInventory> m_report;
    QList<Row> m_rows;
};

namespace {

struct AgentGeometry {
    QRect label, pill, program;
    StartupRows::PathRow path;
};

AgentGeometry agentGeometry(const QRect& card, const Agent& agent) {
    const QRect inner = card.adjusted(kInset, kPadding, -kInset, -kPadding);
    AgentGeometry g;
    const BackgroundView::Pill pill = BackgroundView::statePill(agent);
    const QSizeF size = InventoryStatusPill::measure(pill.text, pill.symbol);
    const int first = qMax(heightOf(labelFont()), qCeil(size.height()));
    g.pill = QRect(inner.right() + 1 - qCeil(size.width()), inner.top() + (first - qCeil(size.height())) / 2,
                   qCeil(size.width()), qCeil(size.height()));
    g.label = QRect(inner.left(), inner.top(), qMax(0, g.pill.left() - 8 - inner.left()), first);
    g.path = StartupRows::pathRow(QPoint(inner.left(), inner.top() + first + kLineGap), inner.width());
    if (agent.program) {
        g.program = QRect(inner.left(), g.path.path.bottom() + 1 + kLineGap, inner.width(), heightOf(programFont()));
    }
    return g;
}

class BackgroundRowDelegate : public KitCardList::Delegate {
public:
    using KitCardList::Delegate::Delegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto* model = static_cast<const BackgroundRowsModel*>(index.model());
        const BackgroundRowsModel::Row& r = model->row(index.row());
        switch (r.kind) {
        case RowKind::heading: return {0, (index.row() == 0 ? 6 : 16) + heightOf(headingFont()) + 6};
        case RowKind::noSchedules: return {0, heightOf(calloutFont()) + 8};
        case RowKind::schedule: return {0, heightOf(expressionFont()) + 12};
        case RowKind::issue: return {0, heightOf(captionFont()) + 8};
        case RowKind::agent: break;
        }
        const Agent& agent = model->agent(r);
        const QRect probe(0, 0, 600, 1000);
        const AgentGeometry g = agentGeometry(probe, agent);
        const int bottom = agent.program ? g.program.bottom() : g.path.path.bottom();
        return {0, bottom + 1 + kPadding};
    }

    QList<KitCardList::Button> buttons(const QModelIndex& index) const override {
        const auto* model = static_cast<const BackgroundRowsModel*>(index.model());
        if (model->row(index.row()).kind != RowKind::agent) {
            return {};
        }
        return {{BackgroundView::kCopy, StartupRows::copyLook()}, {BackgroundView::kReveal, StartupRows::revealLook()}};
    }

    QList<QRect> buttonRects(const QRect& card, const QModelIndex& index) const override {
        const auto* model = static_cast<const BackgroundRowsModel*>(index.model());
        const BackgroundRowsModel::Row& r = model->row(index.row());
        if (r.kind != RowKind::agent) {
            return {};
        }
        const AgentGeometry g = agentGeometry(card, model->agent(r));
        return {g.path.copy, g.path.reveal};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const BackgroundRowsModel*>(index.model());
        const BackgroundRowsModel::Row& r = model->row(index.row());
        const QRect content = option.rect.adjusted(kInset, 0, -kInset, 0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        switch (r.kind) {
        case RowKind::heading:
            drawLine(*painter, QRect(content.left(), content.bottom() - 5 - heightOf(headingFont()), content.width(),
                                     heightOf(headingFont())),
                     r.heading, headingFont(), InventoryAppearance::secondary);
            break;
        case RowKind::noSchedules:
            drawLine(*painter, content, QStringLiteral("暂无用户 crontab 定时任务"), calloutFont(),
                     InventoryAppearance::secondary);
            break;
        case RowKind::schedule: {
            const BackgroundInventory::Schedule& schedule = model->schedule(r);
            const QString line = lineText(schedule.line);
            const QSizeF size = InventoryStatusPill::measure(line, std::nullopt);
            const QRectF pill(content.right() + 1 - size.width(), content.center().y() - size.height() / 2,
                              size.width(), size.height());
            InventoryStatusPill::paint(*painter, pill, line, std::nullopt, InventoryAppearance::secondary);
            drawLine(*painter, content.adjusted(0, 0, -int(size.width()) - 12, 0), schedule.expression,
                     expressionFont(), InventoryAppearance::primary);
            break;
        }
        case RowKind::issue:
            drawLine(*painter, content, model->data(index, Qt::DisplayRole).toString(), captionFont(),
                     InventoryAppearance::primary, Qt::ElideMiddle);
            break;
        case RowKind::agent: {
            const Agent& agent = model->agent(r);
            const AgentGeometry g = agentGeometry(option.rect, agent);
            drawLine(*painter, g.label, agent.label, labelFont(), InventoryAppearance::primary);
            const BackgroundView::Pill pill = BackgroundView::statePill(agent);
            InventoryStatusPill::paint(*painter, QRectF(g.pill), pill.text, pill.symbol, pill.tint);
            StartupRows::paintPathRow(*painter, g.path, QStringLiteral("配置文件"), agent.configuration);
            if (agent.program) {
                drawLine(*painter, g.program, *agent.program, programFont(), InventoryAppearance::secondary,
                         Qt::ElideMiddle);
            }
            paintButtons(*painter, option, index);
            break;
        }
        }
        painter->restore();
    }
};

} // namespace

// --- the view ---

BackgroundView::BackgroundView(Inputs inputs, QWidget* parent) : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("backgroundTasks"));
    if (!m_inputs.inspect) {
        m_inputs.inspect = [](const QString& home, const StartupPlaces& places, const CancellationToken& token) {
            return BackgroundInventory::inspect(home, places, token);
        };
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    m_observedRow = new QWidget(this);
    auto* observed = new QHBoxLayout(m_observedRow);
    observed->setContentsMargins(0, 0, 0, 0);
    observed->setSpacing(4);
    observed->addWidget(new KitSymbolView(QStringLiteral("clock"), InventoryAppearance::secondary,
                                          SymbolTable::sideForFontSize(11), m_observedRow));
    m_observed = styledLabel(QString(), TextStyle::caption, InventoryAppearance::secondary, m_observedRow);
    m_observed->setObjectName(kObservedName);
    observed->addWidget(m_observed);
    header->addWidget(m_observedRow);
    header->addStretch(1);
    auto* refresh = new KitButton(QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"), KitButton::Style::bordered,
                                  KitButton::ControlSize::small, this);
    refresh->setObjectName(kRefreshName);
    connect(refresh, &QAbstractButton::clicked, this, &BackgroundView::refresh);
    header->addWidget(refresh);
    auto* settings = new KitButton(QStringLiteral("自动启动设置"), QStringLiteral("gear"), KitButton::Style::bordered,
                                   KitButton::ControlSize::small, this);
    settings->setObjectName(kSettingsName);
    connect(settings, &QAbstractButton::clicked, this, &BackgroundView::openSettings);
    header->addWidget(settings);
    column->addLayout(header);

    m_content = new QStackedWidget(this);
    m_loading = loadingPanel(kLoadingName, QStringLiteral("正在读取后台任务…"), m_content);
    m_content->addWidget(m_loading);
    m_failure = new InventoryEmptyState(QStringLiteral("后台任务不可用"), QStringLiteral("clock.badge.exclamationmark"),
                                        std::nullopt, InventoryAppearance::warning, m_content);
    m_failure->setObjectName(kFailureName);
    m_content->addWidget(m_failure);
    m_list = new SheetListView(kListName, m_content);
    m_list->setAccessibleName(QStringLiteral("后台任务"));
    m_model = new BackgroundRowsModel(m_list);
    m_list->setModel(m_model);
    m_list->setCardDelegate(new BackgroundRowDelegate(m_list));
    connect(m_list, &KitCardList::buttonPressed, this, &BackgroundView::pressed);
    m_content->addWidget(m_list);
    column->addWidget(m_content, 1);

    refreshView();
    load();
}

BackgroundView::~BackgroundView() {
    m_token.cancel();
}

QStringList BackgroundView::rowTexts() const {
    QStringList texts;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        texts.append(m_model->data(m_model->index(i), Qt::DisplayRole).toString());
    }
    return texts;
}

void BackgroundView::refresh() {
    ++m_refresh;
    load();
}

void BackgroundView::load() {
    // The reading under way, if any, is replaced: it will change nothing.
    m_token.cancel();
    m_token = CancellationToken();
    const CancellationToken token = m_token;
    QFuture<Loaded> future = QtConcurrent::run(
        [inspect = m_inputs.inspect, places = m_inputs.places, token]() -> Loaded {
            Loaded loaded;
            try {
                loaded.report = inspect(places.home, places, token);
            } catch (const Cancelled&) {
                loaded.cancelled = true;
            } catch (const std::exception& error) {
                loaded.failure = errorMessage(error);
            }
            return loaded;
        });
    whenFinished(this, std::move(future), [this, token](const Loaded& loaded) {
        if (token.isCancelled() || loaded.cancelled) {
            return;
        }
        if (loaded.report) {
            m_report = loaded.report;
            m_error.reset();
        } else {
            m_error = loaded.failure;
        }
        refreshView();
        emit applied();
    });
}

void BackgroundView::openSettings() {
    // Nothing is said when the desktop does not open it.
    StartupRows::openAutostartFolder(m_inputs.workspace, m_inputs.places);
}

void BackgroundView::pressed(const QModelIndex& index, const QString& id) {
    const BackgroundRowsModel::Row& row = m_model->row(index.row());
    if (row.kind != RowKind::agent) {
        return;
    }
    const QString path = m_model->agent(row).configuration;
    if (id == kCopy) {
        StartupRows::copyPath(path);
    } else if (id == kReveal) {
        StartupRows::revealPath(m_inputs.workspace, path);
    }
}

void BackgroundView::refreshView() {
    m_observedRow->setVisible(m_report.has_value());
    if (m_report) {
        m_observed->setFullText(QStringLiteral("观测时间：") + Formatting::dateTime(m_report->observedAt));
    }
    m_model->rebuild(m_report);
    if (m_report) {
        m_content->setCurrentWidget(m_list);
    } else if (m_error) {
        m_failure->setMessage(*m_error);
        m_content->setCurrentWidget(m_failure);
    } else {
        m_content->setCurrentWidget(m_loading);
    }
}

} // namespace veldmark
