#include "app/launcher/GlobalSearchView.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/launcher/LauncherField.h"
#include "app/model/ModelTasks.h"
#include "engine/ai/DeepSeekEvidence.h"
#include "engine/core/Error.h"
#include "engine/core/TextRules.h"
#include "engine/store/InventoryStore.h"

#include <QAbstractListModel>
#include <QDir>
#include <QProcessEnvironment>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace veldmark {

namespace {

template <typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

struct RowLook {
    QString title;
    QString detail;
    QString symbol;
    KitColor tint;
    QString category;
    bool enabled = true;
};

constexpr int kRowHeight = 44;

// Freeing tens of thousands of hits takes milliseconds; a pool thread pays for it, not the keystroke that
// dropped them. The lists are shared, so the task's copy is the last one left.
template <typename T>
void releaseElsewhere(T&& value) {
    QThreadPool::globalInstance()->start([held = std::forward<T>(value)]() mutable { T gone = std::move(held); });
}

// The folder search's outcome, carried back to the main thread.
struct SearchOutcome {
    GlobalSearch::FolderHits results;
    std::optional<QString> error;
    bool cancelled = false;
};

// One line per field, folded as the search folds: a term, which holds no white space, never spans two.
QString foldedFields(const QStringList& fields) {
    return TextRules::containmentKey(fields.join(QLatin1Char('\n')));
}

// Whether every folded term of the query lies in `key` (GlobalSearch::matches over prefolded fields).
bool keyMatches(const QString& key, const QStringList& terms) {
    for (const QString& term : terms) {
        if (term.isEmpty() || !key.contains(term)) {
            return false;
        }
    }
    return true;
}

} // namespace

// The rows as the list shows them. Only the rows painted are made into hits and given a look, so a hundred
// thousand hits cost what is on screen.
class PanelRowModel : public QAbstractListModel {
public:
    using Row = GlobalSearchView::Row;

    PanelRowModel(std::function<RowLook(const Row&)> lookOf, QObject* parent)
        : QAbstractListModel(parent), m_lookOf(std::move(lookOf)) {}

    void setRows(const GlobalSearchView::Rows& rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    RowLook look(int row) const { return m_lookOf(m_rows.at(row)); }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows.size(); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size()) {
            return {};
        }
        switch (role) {
        case Qt::DisplayRole:
            return look(index.row()).title;
        case Qt::AccessibleTextRole:
            return accessibleName(m_rows.at(index.row()), look(index.row()));
        case Qt::ToolTipRole:
            return look(index.row()).enabled ? QVariant() : QVariant(notYetAvailableText());
        case GlobalSearchView::kSymbolRole:
            return look(index.row()).symbol;
        default:
            return {};
        }
    }

private:
    // An installed tool or a shell declaration is told apart from its namesakes by its detail (kind, version and
    // place; shell and line), so a screen reader hears both.
    static QString accessibleName(const Row& row, const RowLook& look) {
        const auto* hit = std::get_if<GlobalSearch::Hit>(&row);
        const bool catalogue = hit && (std::holds_alternative<GlobalSearch::Hit::ToolTarget>(hit->target) ||
                                       std::holds_alternative<GlobalSearch::Hit::ShellTarget>(hit->target));
        return catalogue ? look.title + QStringLiteral("，") + look.detail : look.title;
    }

    std::function<RowLook(const Row&)> m_lookOf;
    GlobalSearchView::Rows m_rows;
};

namespace {

// Each kind of installed tool its own glyph, so an application, a package and a toolchain read apart.
QString toolSymbol(InstalledTool::Kind kind) {
    switch (kind) {
    case InstalledTool::Kind::application: return QStringLiteral("app.dashed");
    case InstalledTool::Kind::homebrew: return QStringLiteral("shippingbox");
    case InstalledTool::Kind::npm: return QStringLiteral("curlybraces");
    case InstalledTool::Kind::pipx: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case InstalledTool::Kind::runtime: return QStringLiteral("wrench.and.screwdriver");
    }
    return QStringLiteral("shippingbox");
}

RowLook lookOf(const GlobalSearchView::Row& row, const QList<InventoryOverview::Tool>& pinned,
               const std::function<bool(InventoryOverview::Tool)>& isAvailable) {
    using Tool = InventoryOverview::Tool;
    const auto available = [&](Tool tool) { return !isAvailable || isAvailable(tool); };
    return std::visit(
        Overloaded{
            [&](Tool tool) {
                return RowLook{InventoryOverview::title(tool), InventoryOverview::subtitle(tool),
                               InventoryOverview::symbol(tool), InventoryOverview::tint(tool),
                               pinned.contains(tool) ? QStringLiteral("常用") : QStringLiteral("工具"),
                               available(tool)};
            },
            [&](const GlobalSearch::Hit& hit) {
                RowLook look = std::visit(
                    Overloaded{
                        [](const GlobalSearch::Hit::FileTarget&) {
                            return RowLook{{}, {}, QStringLiteral("doc.text"), InventoryAppearance::accent,
                                           QStringLiteral("文件")};
                        },
                        [](const GlobalSearch::Hit::CollectionTarget&) {
                            return RowLook{{}, {}, QStringLiteral("folder.fill"), InventoryAppearance::warning,
                                           QStringLiteral("合集")};
                        },
                        [&](const GlobalSearch::Hit::ProjectTarget&) {
                            return RowLook{{}, {}, QStringLiteral("folder.badge.gearshape"),
                                           InventoryAppearance::info, QStringLiteral("项目"),
                                           available(Tool::projects)};
                        },
                        [](const GlobalSearch::Hit::ToolTarget& target) {
                            return RowLook{{}, {}, toolSymbol(target.tool.kind), InventoryAppearance::indigo,
                                           GlobalSearch::kindLabel(target.tool.kind)};
                        },
                        [](const GlobalSearch::Hit::ShellTarget& target) {
                            return RowLook{{}, {}, QStringLiteral("terminal"), InventoryAppearance::teal,
                                           target.variable.isAlias ? QStringLiteral("命令别名")
                                                                   : QStringLiteral("环境变量")};
                        },
                    },
                    hit.target);
                look.title = hit.title;
                look.detail = Formatting::tildePaths(hit.detail);
                return look;
            },
        },
        row);
}

// One row: badge, title over detail, and the category at the trailing end; the current row on a soft fill.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const PanelRowModel& rows, QObject* parent) : QStyledItemDelegate(parent), m_rows(rows) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, kRowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const RowLook look = m_rows.look(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(option.rect).adjusted(6, 1, -6, -1);
        if (option.state & QStyle::State_Selected) {
            QPainterPath path;
            path.addRoundedRect(bounds, 8, 8);
            painter->fillPath(path, InventoryAppearance::activeFill.color());
        }
        if (!look.enabled) {
            painter->setOpacity(0.45);
        }
        const qreal badge = 32;
        const QRectF badgeRect(bounds.left() + 8, bounds.center().y() - badge / 2, badge, badge);
        InventoryIconBadge::paint(*painter, badgeRect, look.symbol, look.tint);

        const QFont categoryFont = TextStyles::font(TextStyle::caption);
        const QFontMetricsF categoryMetrics(categoryFont);
        const qreal categoryWidth = categoryMetrics.horizontalAdvance(look.category);
        const QRectF categoryRect(bounds.right() - 10 - categoryWidth, bounds.top(), categoryWidth, bounds.height());

        const qreal textLeft = badgeRect.right() + 11;
        const qreal textWidth = std::max<qreal>(0, categoryRect.left() - 8 - textLeft);
        const QFont titleFont = TextStyles::font(TextStyle::body, QFont::Medium);
        const QFont detailFont = TextStyles::font(TextStyle::callout);
        const QFontMetricsF titleMetrics(titleFont);
        const QFontMetricsF detailMetrics(detailFont);
        const qreal block = titleMetrics.height() + 3 + detailMetrics.height();
        const qreal top = bounds.center().y() - block / 2;

        painter->setFont(titleFont);
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(look.title, Qt::ElideRight, textWidth));
        painter->setFont(detailFont);
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(QRectF(textLeft, top + titleMetrics.height() + 3, textWidth, detailMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          detailMetrics.elidedText(look.detail, Qt::ElideMiddle, textWidth));
        painter->setFont(categoryFont);
        painter->drawText(categoryRect, Qt::AlignRight | Qt::AlignVCenter, look.category);
        painter->restore();
    }

private:
    const PanelRowModel& m_rows;
};

} // namespace

// The warning pill of the footer; a click lists the problems, one plain line each.
class ProblemsButton : public QWidget {
public:
    explicit ProblemsButton(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("searchPanel.problems"));
        setCursor(Qt::PointingHandCursor);
    }

    void setProblems(const QStringList& problems) {
        m_problems.clear();
        for (const QString& problem : problems) {
            m_problems.append(Formatting::tildePaths(problem));
        }
        m_text = QString::number(problems.size()) + QStringLiteral(" 项读取问题");
        setToolTip(problems.join(QLatin1Char('\n')));
        updateGeometry();
        update();
    }
    const QStringList& problems() const { return m_problems; }

    QSize sizeHint() const override { return measured().toSize() + QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSizeF size = measured();
        InventoryStatusPill::paint(painter, QRectF(QPointF(0, (height() - size.height()) / 2), size), m_text,
                                   kSymbol, InventoryAppearance::warning);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("searchPanel.problemMenu"));
        for (const QString& problem : m_problems) {
            menu.addAction(problem);
        }
        menu.exec(mapToGlobal(QPoint(0, height())));
    }

private:
    static inline const QString kSymbol = QStringLiteral("exclamationmark.triangle");
    QSizeF measured() const { return InventoryStatusPill::measure(m_text, kSymbol); }

    QStringList m_problems;
    QString m_text;
};

namespace {

// The panel's header and footer on the panel colour, kept inside the rounded outline of the whole view.
class Bar : public QWidget {
public:
    Bar(QWidget* outline, QWidget* parent) : QWidget(parent), m_outline(outline) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPoint offset = mapTo(m_outline, QPoint(0, 0));
        const QPainterPath outline =
            KitPainting::roundedRect(QRectF(m_outline->rect()).translated(-offset), GlobalSearchView::kCornerRadius);
        QPainterPath bar;
        bar.addRect(rect());
        painter.fillPath(outline.intersected(bar), InventoryAppearance::panel.color());
    }

private:
    QWidget* m_outline;
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), InventoryAppearance::hairline.color());
    }
};

} // namespace

QString GlobalSearchView::rowID(const Row& row) {
    return std::visit(Overloaded{
                          [](Tool tool) { return QStringLiteral("lumaro:") + InventoryOverview::rawValue(tool); },
                          [](const GlobalSearch::Hit& hit) { return hit.id; },
                      },
                      row);
}

GlobalSearchView::GlobalSearchView(Inputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_pinned(InventoryOverview::pinned(m_inputs.saved)) {
    setObjectName(QStringLiteral("globalSearch"));
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &GlobalSearchView::startSearch);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new Bar(this, this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 14, 18, 14);
    headerRow->setSpacing(10);
    auto* magnifier = new KitSymbolView(QStringLiteral("magnifyingglass"), InventoryAppearance::accent, 16, header);
    headerRow->addWidget(magnifier);
    LauncherField::Actions fieldActions;
    fieldActions.edited = [this](const QString& text) { setQuery(text); };
    fieldActions.close = [this] {
        if (m_inputs.close) {
            m_inputs.close();
        }
    };
    fieldActions.submit = [this] { chooseCurrent(); };
    fieldActions.move = [this](int step) { move(step); };
    m_field = new LauncherField(std::move(fieldActions), header);
    headerRow->addWidget(m_field, 1);
    m_clear = new KitSymbolButton(QStringLiteral("xmark.circle.fill"), InventoryAppearance::secondary,
                                  QStringLiteral("清除"), 16, header);
    m_clear->setObjectName(QStringLiteral("searchPanel.clear"));
    m_clear->setToolTip(QStringLiteral("清除搜索"));
    connect(m_clear, &QAbstractButton::clicked, this, &GlobalSearchView::clearQuery);
    headerRow->addWidget(m_clear);
    m_spinner = new InventorySpinner(header);
    headerRow->addWidget(m_spinner);
    auto* close = new KitSymbolButton(QStringLiteral("xmark.circle"), InventoryAppearance::secondary,
                                      QStringLiteral("关闭"), 16, header);
    close->setObjectName(QStringLiteral("searchPanel.close"));
    close->setToolTip(QStringLiteral("关闭启动器 (Esc)"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.close) {
            m_inputs.close();
        }
    });
    headerRow->addWidget(close);
    column->addWidget(header);
    column->addWidget(new Divider(this));

    m_body = new QStackedWidget(this);
    m_rowModel = new PanelRowModel(
        [this](const Row& row) { return lookOf(row, m_pinned, m_inputs.available); }, this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("searchPanel.list"));
    m_list->setModel(m_rowModel);
    m_list->setItemDelegate(new RowDelegate(*m_rowModel, m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->viewport()->setAutoFillBackground(false);
    KitStyle::makeTransparent(m_list);
    connect(m_list, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) {
                m_selectionHint = index.row();
                select(rowID(m_rows.at(index.row())));
            });
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.row() < m_rows.size()) {
            choose(m_rows.at(index.row()), false);
        }
    });
    m_body->addWidget(m_list);
    m_empty = new InventoryEmptyState(QStringLiteral("没有匹配结果"), QStringLiteral("magnifyingglass"), std::nullopt,
                                      InventoryAppearance::accent, m_body);
    m_empty->setObjectName(QStringLiteral("searchPanel.empty"));
    m_body->addWidget(m_empty);
    column->addWidget(m_body, 1);
    column->addWidget(new Divider(this));

    auto* footer = new Bar(this, this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 11, 16, 11);
    footerRow->setSpacing(10);
    m_count = new QLabel(footer);
    m_count->setObjectName(QStringLiteral("searchPanel.count"));
    m_count->setFont(TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)));
    footerRow->addWidget(m_count);
    m_problems = new ProblemsButton(footer);
    footerRow->addWidget(m_problems);
    footerRow->addStretch(1);
    m_assistant = new KitButton(QStringLiteral("交给 DeepSeek"), QStringLiteral("sparkles"), KitButton::Style::bordered,
                                KitButton::ControlSize::regular, footer);
    m_assistant->setObjectName(QStringLiteral("searchPanel.assistant"));
    if (m_inputs.available && !m_inputs.available(Tool::assistant)) {
        markNotYetAvailable(m_assistant);
    }
    connect(m_assistant, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<Row> row = currentRow()) {
            choose(*row, true);
        }
    });
    footerRow->addWidget(m_assistant);
    m_open = new KitButton(QStringLiteral("打开"), std::nullopt, KitButton::Style::prominent,
                           KitButton::ControlSize::regular, footer);
    m_open->setObjectName(QStringLiteral("searchPanel.open"));
    connect(m_open, &QAbstractButton::clicked, this, &GlobalSearchView::chooseCurrent);
    footerRow->addWidget(m_open);
    column->addWidget(footer);

    m_searchedQuery = trimmedQuery();
    rebuild();

    // The sources' text is folded while the user types, so the first search finds it ready.
    if (!m_inputs.arenas) {
        m_inputs.arenas = std::make_shared<FullTextArenas>();
    }
    QThreadPool::globalInstance()->start([sources = m_inputs.sources, arenas = m_inputs.arenas, token = m_warming] {
        for (const InventorySource& source : sources) {
            if (token.isCancelled()) {
                return;
            }
            if (source.snapshot) {
                try {
                    arenas->arena(source.id, source.snapshot->entries(), token);
                } catch (const Cancelled&) {
                    return;
                }
            }
        }
    });
}

GlobalSearchView::~GlobalSearchView() {
    m_warming.cancel();
    cancelSearch();
    cancelCatalogue();
}

void GlobalSearchView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(KitPainting::roundedRect(QRectF(rect()), m_cornerRadius), InventoryAppearance::canvas.color());
}

QList<GlobalSearchView::Row> GlobalSearchView::rows() const {
    QList<Row> all;
    all.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        all.append(m_rows.at(i));
    }
    return all;
}

std::optional<GlobalSearchView::Row> GlobalSearchView::currentRow() const {
    const int index = currentIndex();
    if (index < 0) {
        return std::nullopt;
    }
    return m_rows.at(index);
}

int GlobalSearchView::currentIndex() const {
    if (m_rows.isEmpty()) {
        return -1;
    }
    if (m_selection) {
        // Keys and clicks leave the index they chose, so a long list is not searched for it.
        if (m_selectionHint >= 0 && m_selectionHint < m_rows.size() &&
            rowID(m_rows.at(m_selectionHint)) == *m_selection) {
            return m_selectionHint;
        }
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (rowID(m_rows.at(i)) == *m_selection) {
                return static_cast<int>(i);
            }
        }
    }
    return 0;
}

bool GlobalSearchView::canChoose(const Row& row) const {
    const auto available = [this](Tool tool) { return !m_inputs.available || m_inputs.available(tool); };
    return std::visit(Overloaded{
                          [&](Tool tool) { return available(tool); },
                          [&](const GlobalSearch::Hit& hit) {
                              if (m_searching) {
                                  return false;
                              }
                              // A project opens in the development sheet, as the projects tool does.
                              if (std::holds_alternative<GlobalSearch::Hit::ProjectTarget>(hit.target)) {
                                  return available(Tool::projects);
                              }
                              return true;
                          },
                      },
                      row);
}

QStringList GlobalSearchView::problems() const {
    QStringList all = m_inputs.problems;
    all += m_local.issues;
    all += m_configuration.issues;
    if (m_installed) {
        for (const ScanIssue& issue : m_installed->issues) {
            all.append(issue.path + QStringLiteral(" · ") + issue.message);
        }
    }
    if (m_searchError) {
        all.append(*m_searchError);
    }
    if (m_scanError) {
        all.append(*m_scanError);
    }
    return all;
}

void GlobalSearchView::setQuery(const QString& query) {
    if (query == m_query) {
        return;
    }
    m_query = query;
    if (trimmedQuery() != m_searchedQuery) {
        queryChanged();
        rebuild();
    } else {
        follow();
    }
}

void GlobalSearchView::clearQuery() {
    m_focusRequest = QUuid::createUuid();
    if (m_query.isEmpty()) {
        follow();
        return;
    }
    setQuery(QString());
}

void GlobalSearchView::queryChanged() {
    m_searchedQuery = trimmedQuery();
    m_selection.reset();
    releaseElsewhere(std::exchange(m_local, {}));
    m_searchError.reset();
    m_searching = !m_searchedQuery.isEmpty();
    m_filling = false;
    cancelSearch();
    if (m_searching) {
        m_debounce.start();
    }
    // The catalogue is read once per panel, at the first query; clearing the query calls a running read off.
    if (m_searchedQuery.isEmpty()) {
        cancelCatalogue();
    } else if (!m_installed && !m_loading) {
        loadCatalogue();
    }
}

void GlobalSearchView::cancelCatalogue() {
    m_catalogueToken.cancel();
    m_catalogueToken = CancellationToken();
    m_loading = false;
}

void GlobalSearchView::loadCatalogue() {
    m_scanning = true;
    m_loading = true;
    m_parts = {};
    const CancellationToken token = m_catalogueToken;
    auto scanTools = m_inputs.scanTools ? m_inputs.scanTools : [](const CancellationToken& each) {
        return DevelopmentInventory::scanLocal(QDir::homePath(), std::nullopt, each);
    };
    auto readShell = m_inputs.readShell ? m_inputs.readShell : [](const CancellationToken& each) {
        return GlobalSearch::shell(QDir::homePath(), QProcessEnvironment::systemEnvironment(), each);
    };
    using ToolOutcome = std::variant<ToolPart, QString>;
    using ShellOutcome = std::variant<ShellPart, QString>;
    // A cancelled job's outcome is never looked at: the token says so first.
    auto tools = QtConcurrent::run([scanTools, token]() -> ToolOutcome {
        try {
            ToolPart part{scanTools(token), {}};
            part.keys.reserve(part.inventory.tools.size());
            for (const InstalledTool& tool : part.inventory.tools) {
                part.keys.append(foldedFields(tool.searchFields()));
            }
            return part;
        } catch (const Cancelled&) {
            return QString();
        } catch (const std::exception& error) {
            return errorMessage(error);
        }
    });
    auto shell = QtConcurrent::run([readShell, token]() -> ShellOutcome {
        try {
            ShellPart part{readShell(token), {}};
            part.keys.reserve(part.results.hits.size());
            for (const GlobalSearch::Hit& hit : part.results.hits) {
                part.keys.append(foldedFields({hit.title, hit.detail}));
            }
            return part;
        } catch (const Cancelled&) {
            return QString();
        } catch (const std::exception& error) {
            return errorMessage(error);
        }
    });
    whenFinished(this, std::move(shell), [this, token](const ShellOutcome& part) {
        if (!token.isCancelled()) {
            m_parts.shell = part;
            applyCatalogue(token);
        }
    });
    whenFinished(this, std::move(tools), [this, token](const ToolOutcome& part) {
        if (!token.isCancelled()) {
            m_parts.tools = part;
            applyCatalogue(token);
        }
    });
}

void GlobalSearchView::applyCatalogue(const CancellationToken& token) {
    if (token.isCancelled() || !m_parts.shell) {
        return;
    }
    const auto* shell = std::get_if<ShellPart>(&*m_parts.shell);
    if (!m_parts.shellApplied) {
        m_parts.shellApplied = true;
        if (shell) {
            m_configuration = shell->results;
            m_catalogue = std::make_shared<const Catalogue>(Catalogue{{}, shell->results.hits});
            m_catalogueKeys = shell->keys;
        }
        // The shell rows show before the slower inventory is done.
        rebuild();
    }
    if (!m_parts.tools) {
        return;
    }
    QStringList failures;
    if (const auto* tools = std::get_if<ToolPart>(&*m_parts.tools)) {
        m_installed = tools->inventory;
        m_catalogue = std::make_shared<const Catalogue>(
            Catalogue{tools->inventory.tools, shell ? shell->results.hits : QList<GlobalSearch::Hit>()});
        m_catalogueKeys = tools->keys + (shell ? shell->keys : QStringList());
    } else {
        failures.append(std::get<QString>(*m_parts.tools));
    }
    if (const auto* failure = std::get_if<QString>(&*m_parts.shell)) {
        failures.append(*failure);
    }
    m_scanError = failures.isEmpty() ? std::nullopt : std::optional(failures.join(QStringLiteral(" · ")));
    m_scanning = false;
    m_loading = false;
    m_parts = {}; // what they held lives on in the catalogue
    rebuild();
}

void GlobalSearchView::cancelSearch() {
    m_debounce.stop();
    m_token.cancel();
    m_token = CancellationToken();
}

void GlobalSearchView::startSearch() {
    if (m_searchedQuery.isEmpty()) {
        return;
    }
    search(m_searchedQuery, true);
    emit searchStarted(m_searchedQuery);
}

void GlobalSearchView::search(const QString& query, bool firstPage) {
    const CancellationToken token = m_token;
    auto job = QtConcurrent::run([sources = m_inputs.sources, database = m_inputs.database,
                                  arenas = m_inputs.arenas, query, token, firstPage] {
        SearchOutcome outcome;
        try {
            outcome.results = GlobalSearch::folderHits(sources, query, *arenas, database,
                                                       firstPage ? std::optional(kFirstPage) : std::nullopt, token);
        } catch (const Cancelled&) {
            outcome.cancelled = true;
        } catch (const std::exception& error) {
            outcome.error = errorMessage(error);
        }
        return outcome;
    });
    whenFinished(this, std::move(job), [this, query, token](const SearchOutcome& outcome) {
        // A result of an earlier query, or of a search that was called off, changes nothing.
        if (outcome.cancelled || token.isCancelled() || query != trimmedQuery()) {
            return;
        }
        if (outcome.error) {
            m_searchError = outcome.error;
        } else {
            releaseElsewhere(std::exchange(m_local, outcome.results));
        }
        m_searching = false;
        // The first page is shown at once; the rest of the list follows it, the same hits in the same order.
        m_filling = !outcome.error && !outcome.results.complete;
        rebuild();
        if (m_filling) {
            search(query, false);
        }
    });
}

void GlobalSearchView::move(int step) {
    if (m_rows.isEmpty()) {
        return;
    }
    const int start = std::max(currentIndex(), 0);
    const int index = std::clamp(start + step, 0, static_cast<int>(m_rows.size()) - 1);
    m_selectionHint = index;
    select(rowID(m_rows.at(index)));
}

void GlobalSearchView::select(const std::optional<QString>& id) {
    m_selection = id;
    follow();
}

void GlobalSearchView::chooseCurrent() {
    if (const std::optional<Row> row = currentRow()) {
        choose(*row, false);
    }
}

void GlobalSearchView::choose(const Row& row, bool withAI) {
    if (!canChoose(row)) {
        return;
    }
    std::visit(Overloaded{
                   [this](Tool tool) {
                       if (m_inputs.launch) {
                           m_inputs.launch(tool);
                       }
                   },
                   [this, withAI](const GlobalSearch::Hit& hit) {
                       if (m_inputs.open) {
                           m_inputs.open(hit, withAI);
                       }
                   },
               },
               row);
}

void GlobalSearchView::rebuild() {
    const QString query = trimmedQuery();
    Rows rows;
    for (Tool tool : InventoryOverview::ordered(m_inputs.saved)) {
        if (query.isEmpty() || GlobalSearch::matches(query, {InventoryOverview::title(tool),
                                                              InventoryOverview::keywords(tool)})) {
            rows.tools.append(tool);
        }
    }
    if (!query.isEmpty()) {
        rows.hits = m_local;
        QStringList terms;
        for (const QString& term : TextRules::splitTerms(query)) {
            terms.append(TextRules::containmentKey(term));
        }
        rows.catalogue.all = m_catalogue;
        for (qsizetype i = 0; i < m_catalogueKeys.size(); ++i) {
            if (keyMatches(m_catalogueKeys.at(i), terms)) {
                rows.catalogue.shown.append(i);
            }
        }
    }
    Rows shown = std::exchange(m_rows, std::move(rows));
    m_rowModel->setRows(m_rows);
    releaseElsewhere(std::move(shown));
    m_body->setCurrentWidget(m_rows.isEmpty() ? static_cast<QWidget*>(m_empty) : m_list);
    if (m_searching || m_scanning) {
        m_empty->setTitle(QStringLiteral("正在搜索…"));
        m_empty->setMessage(std::nullopt);
    } else {
        m_empty->setTitle(QStringLiteral("没有匹配结果"));
        m_empty->setMessage(QStringLiteral("尝试更换更短的关键词，或检查目标目录是否已建立索引。"));
    }
    m_count->setText(QStringLiteral("%1 项结果 · %2 个扫描目录").arg(m_rows.size()).arg(m_inputs.sources.size()));
    const QStringList problems = this->problems();
    m_problems->setProblems(problems);
    m_problems->setVisible(!problems.isEmpty());
    m_spinner->setVisible(m_searching || m_filling || (m_scanning && !query.isEmpty()));
    follow();
}

void GlobalSearchView::follow() {
    const int current = currentIndex();
    if (current >= 0) {
        const QModelIndex index = m_rowModel->index(current);
        if (m_list->selectionModel()->currentIndex() != index || !m_list->selectionModel()->isSelected(index)) {
            m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            m_list->scrollTo(index);
        }
    }
    m_field->update(m_query, m_focusRequest);
    m_clear->setVisible(!m_query.isEmpty());

    const std::optional<Row> row = currentRow();
    bool shareable = false;
    if (row) {
        if (const auto* hit = std::get_if<GlobalSearch::Hit>(&*row)) {
            if (const auto* file = std::get_if<GlobalSearch::Hit::FileTarget>(&hit->target)) {
                shareable = DeepSeekEvidence::canShare(file->entry);
            }
        }
    }
    m_assistant->setVisible(shareable);
    const bool choosable = row && canChoose(*row);
    m_open->setEnabled(choosable);
    const bool waiting = row && std::holds_alternative<GlobalSearch::Hit>(*row) && m_searching;
    m_open->setToolTip(row && !choosable && !waiting ? notYetAvailableText() : QString());
    emit changed();
}

} // namespace veldmark
