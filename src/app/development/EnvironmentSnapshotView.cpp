#include "app/development/EnvironmentSnapshotView.h"

#include "app/browser/SheetParts.h"
#include "app/kit/FolderChooser.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QAbstractListModel>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <cmath>

namespace veldmark {

namespace {

using Item = EnvironmentSnapshot::Item;
using Difference = EnvironmentSnapshot::Difference;
using RowKind = EnvironmentSnapshotView::RowKind;

constexpr int kInset = 18;
constexpr int kGap = 10;
constexpr int kSlack = 8;
const QString kJsonFilter = QStringLiteral("JSON (*.json)");

// The outcome of one capture: the inventory, or the text of its failure, or neither when it was cancelled.
struct Outcome {
    std::optional<EnvironmentSnapshot::Captured> captured;
    std::optional<QString> error;
};

QFont nameFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}
QFont captionFont() {
    return TextStyles::font(TextStyle::caption);
}
QFont versionFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::caption));
}
QFont headingFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption, QFont::DemiBold));
}

// One of Qt's own file dialogs over `owner`, window-modal, answering once when it closes.
QFileDialog* jsonPanel(QWidget* owner, const QString& title, QFileDialog::AcceptMode mode,
                       EnvironmentSnapshotView::Chosen chosen) {
    auto* panel = new QFileDialog(owner, title);
    panel->setObjectName(mode == QFileDialog::AcceptOpen ? QStringLiteral("snapshotOpenPanel")
                                                         : QStringLiteral("snapshotSavePanel"));
    // Qt's own dialog, so it looks alike everywhere and answers through signals.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    localizeFileList(*panel);
    panel->setAcceptMode(mode);
    panel->setNameFilter(kJsonFilter);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, chosen = std::move(chosen)](int result) {
        const QStringList files = panel->selectedFiles();
        chosen(result == QDialog::Accepted && !files.isEmpty() ? std::optional(files.first()) : std::nullopt);
    });
    return panel;
}

} // namespace

// --- texts ---

QString EnvironmentSnapshotView::versionsText(const QStringList& versions) {
    return versions.isEmpty() ? QStringLiteral("—") : versions.join(QStringLiteral("、"));
}

QString EnvironmentSnapshotView::comparisonLine(const Difference& difference) {
    return QStringLiteral("旧机 ") + versionsText(difference.previous) + QStringLiteral("  →  本机 ") +
           versionsText(difference.current);
}

QString EnvironmentSnapshotView::itemDetail(const Item& item) {
    QStringList parts;
    for (const QString& part : {item.kind, item.channel, item.version.value_or(QString())}) {
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    return parts.join(QStringLiteral(" · "));
}

EnvironmentSnapshotView::Panels EnvironmentSnapshotView::Panels::standard() {
    Panels panels;
    panels.open = [](QWidget* owner, const QString& start, Chosen chosen) {
        QFileDialog* panel = jsonPanel(owner, QStringLiteral("导入旧机清单"), QFileDialog::AcceptOpen, std::move(chosen));
        panel->setFileMode(QFileDialog::ExistingFile);
        panel->setDirectory(start);
        panel->open();
    };
    panels.save = [](QWidget* owner, const QString& proposedPath, Chosen chosen) {
        QFileDialog* panel = jsonPanel(owner, QStringLiteral("导出本机清单"), QFileDialog::AcceptSave, std::move(chosen));
        panel->setFileMode(QFileDialog::AnyFile);
        panel->setDefaultSuffix(QStringLiteral("json"));
        panel->selectFile(proposedPath);
        panel->open();
    };
    return panels;
}

// --- the list ---

class EnvironmentSnapshotView::ListModel : public QAbstractListModel {
public:
    struct Row {
        RowKind kind;
        qsizetype index = -1; // into the section's list; for a heading, its text
        QString heading;
    };

    ListModel(const EnvironmentSnapshotView* view, QObject* parent) : QAbstractListModel(parent), m_view(view) {}

    void rebuild() {
        beginResetModel();
        m_rows.clear();
        if (const std::optional<EnvironmentSnapshot>& current = m_view->current()) {
            if (m_view->baseline()) {
                const QList<Difference>& differences = m_view->differences();
                m_rows.append({RowKind::heading, -1,
                               QStringLiteral("对比结果 · ") + m_view->baselineName() + QStringLiteral("（") +
                                   QString::number(differences.size()) + QStringLiteral(" 项差异）")});
                if (differences.isEmpty()) {
                    m_rows.append({RowKind::identical, 0, {}});
                }
                for (qsizetype i = 0; i < differences.size(); ++i) {
                    m_rows.append({RowKind::difference, i, {}});
                }
            } else {
                m_rows.append({RowKind::heading, -1,
                               QStringLiteral("本机清单（") + QString::number(current->items.size()) +
                                   QStringLiteral(" 项）")});
                for (qsizetype i = 0; i < current->items.size(); ++i) {
                    m_rows.append({RowKind::item, i, {}});
                }
            }
            const QList<ScanIssue>& issues = m_view->issues();
            if (!issues.isEmpty()) {
                m_rows.append({RowKind::heading, -1,
                               QStringLiteral("本机读取问题（") + QString::number(issues.size()) + QStringLiteral(" 项）")});
                for (qsizetype i = 0; i < issues.size(); ++i) {
                    m_rows.append({RowKind::issue, i, {}});
                }
            }
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return m_rows.at(index.row()).kind == RowKind::heading ? Qt::ItemIsEnabled
                                                               : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const Row& row = m_rows.at(index.row());
        switch (role) {
        case kRowKindRole:
            return int(row.kind);
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            return text(row);
        default:
            return {};
        }
    }

    const Row& row(int position) const { return m_rows.at(position); }
    const Item& item(const Row& row) const { return m_view->current()->items[row.index]; }
    const Difference& difference(const Row& row) const { return m_view->differences()[row.index]; }
    const ScanIssue& issue(const Row& row) const { return m_view->issues()[row.index]; }

private:
    // What a row says in one line: what copying it gives and what the accessibility bus reads.
    QString text(const Row& row) const {
        switch (row.kind) {
        case RowKind::heading:
            return row.heading;
        case RowKind::identical:
            return QStringLiteral("两份已盘点清单完全一致");
        case RowKind::item: {
            const Item& i = item(row);
            const QString detail = itemDetail(i);
            return detail.isEmpty() ? i.name : i.name + QStringLiteral(" · ") + detail;
        }
        case RowKind::difference: {
            const Difference& d = difference(row);
            return d.item.name + QStringLiteral(" · ") + d.item.kind + QStringLiteral(" · ") +
                   Difference::rawValue(d.status) + QStringLiteral(" · ") + comparisonLine(d);
        }
        case RowKind::issue: {
            const ScanIssue& i = issue(row);
            return i.path + QStringLiteral(" · ") + i.message;
        }
        }
        return {};
    }

    const EnvironmentSnapshotView* m_view;
    QList<Row> m_rows;
};

// Rows without buttons: the list's accessible rows are its cards, each with nothing to press.
class EnvironmentSnapshotView::Delegate : public KitCardList::Delegate {
public:
    explicit Delegate(SheetListView* list) : KitCardList::Delegate(list) {
        measure();
        // Measured once: thousands of rows are asked for their height at each layout.
        connect(list, &SheetListView::appearanceChanged, this, [this] { measure(); });
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        switch (RowKind(index.data(kRowKindRole).toInt())) {
        case RowKind::heading: return {0, (index.row() == 0 ? 10 : 18) + m_heading + 6};
        case RowKind::difference: return {0, 3 + m_name + 3 + m_version + 3 + 8};
        case RowKind::issue: return {0, m_caption + 10};
        case RowKind::item:
        case RowKind::identical: break;
        }
        return {0, m_name + 14};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const ListModel*>(index.model());
        const ListModel::Row& row = model->row(index.row());
        const QRect content = option.rect.adjusted(kInset, 0, -kInset, 0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (row.kind != RowKind::heading && (option.state & QStyle::State_Selected)) {
            KitPainting::fill(*painter, QRectF(content).adjusted(-6, 1, 6, -1), 5,
                              InventoryAppearance::accent.opacity(0.16).color());
        }
        switch (row.kind) {
        case RowKind::heading: {
            painter->setFont(headingFont());
            painter->setPen(InventoryAppearance::secondary.color());
            const QRect line(content.left(), content.bottom() - 6 - m_heading + 1, content.width(), m_heading);
            drawText(*painter, line, Qt::AlignLeft, row.heading, Qt::ElideRight);
            break;
        }
        case RowKind::identical: {
            const int side = m_name;
            const QRectF symbol(content.left(), content.center().y() - side / 2.0 + 0.5, side, side);
            SymbolTable::paint(*painter, symbol, QStringLiteral("checkmark.circle.fill"),
                               InventoryAppearance::success.color());
            painter->setFont(nameFont());
            painter->setPen(InventoryAppearance::primary.color());
            drawText(*painter, content.adjusted(side + 8, 0, 0, 0), Qt::AlignLeft,
                     QStringLiteral("两份已盘点清单完全一致"), Qt::ElideRight);
            break;
        }
        case RowKind::item: paintItem(*painter, content, model->item(row)); break;
        case RowKind::difference: paintDifference(*painter, content, model->difference(row)); break;
        case RowKind::issue: {
            const ScanIssue& issue = model->issue(row);
            painter->setFont(captionFont());
            painter->setPen(InventoryAppearance::primary.color());
            drawText(*painter, content, Qt::AlignLeft, issue.path + QStringLiteral(" · ") + issue.message,
                     Qt::ElideMiddle);
            break;
        }
        }
        painter->restore();
    }

    QList<KitCardList::Button> buttons(const QModelIndex&) const override { return {}; }
    QList<QRect> buttonRects(const QRect&, const QModelIndex&) const override { return {}; }

private:
    static void drawText(QPainter& painter, const QRect& rect, Qt::Alignment alignment, const QString& text,
                         Qt::TextElideMode elide) {
        painter.drawText(rect, alignment | Qt::AlignVCenter, painter.fontMetrics().elidedText(text, elide, rect.width()));
    }

    void paintItem(QPainter& painter, const QRect& content, const Item& item) const {
        // Widths come from the painter's own metrics, with room for what shaping mixed scripts adds.
        const QString detail = itemDetail(item);
        painter.setFont(captionFont());
        const int detailWidth = qMin(painter.fontMetrics().horizontalAdvance(detail) + kSlack, content.width() / 2);
        painter.setPen(InventoryAppearance::secondary.color());
        drawText(painter, QRect(content.right() - detailWidth + 1, content.top(), detailWidth, content.height()),
                 Qt::AlignRight, detail, Qt::ElideMiddle);
        painter.setFont(nameFont());
        painter.setPen(InventoryAppearance::primary.color());
        drawText(painter, content.adjusted(0, 0, -(detailWidth + kGap), 0), Qt::AlignLeft, item.name, Qt::ElideRight);
    }

    void paintDifference(QPainter& painter, const QRect& content, const Difference& difference) const {
        const QString status = Difference::rawValue(difference.status);
        const QSizeF statusSize = InventoryStatusPill::measure(status, std::nullopt);
        const QRectF statusPill(content.right() - statusSize.width() + 1, content.center().y() - statusSize.height() / 2,
                                statusSize.width(), statusSize.height());
        InventoryStatusPill::paint(painter, statusPill, status, std::nullopt, InventoryAppearance::info);

        const int width = qMax(0, int(statusPill.left()) - kGap - content.left());
        const int top = content.center().y() - (m_name + 3 + m_version) / 2;
        const QSizeF kindSize = InventoryStatusPill::measure(difference.item.kind, std::nullopt);
        painter.setFont(nameFont());
        const int nameWidth = qMin(painter.fontMetrics().horizontalAdvance(difference.item.name) + kSlack,
                                   qMax(0, width - 6 - int(std::ceil(kindSize.width()))));
        painter.setPen(InventoryAppearance::primary.color());
        drawText(painter, QRect(content.left(), top, nameWidth, m_name), Qt::AlignLeft, difference.item.name,
                 Qt::ElideRight);
        const QRectF kindPill(content.left() + nameWidth + 6, top + (m_name - kindSize.height()) / 2, kindSize.width(),
                              kindSize.height());
        InventoryStatusPill::paint(painter, kindPill, difference.item.kind, std::nullopt, InventoryAppearance::secondary);

        painter.setFont(versionFont());
        painter.setPen(InventoryAppearance::secondary.color());
        drawText(painter, QRect(content.left(), top + m_name + 3, width, m_version), Qt::AlignLeft,
                 comparisonLine(difference), Qt::ElideRight);
    }

    void measure() {
        m_heading = QFontMetrics(headingFont()).height();
        m_name = QFontMetrics(nameFont()).height();
        m_caption = QFontMetrics(captionFont()).height();
        m_version = QFontMetrics(versionFont()).height();
    }

    int m_heading = 0;
    int m_name = 0;
    int m_caption = 0;
    int m_version = 0;
};

// --- the sheet ---

EnvironmentSnapshotView::EnvironmentSnapshotView(DevelopmentInventory::Machine machine, QWidget* parent,
                                                 Panels panels, Capture capture)
    : SheetDialog(QStringLiteral("换机与环境对账"), std::nullopt, QStringLiteral("arrow.left.arrow.right"),
                  InventoryAppearance::info, QStringLiteral("完成"), parent),
      m_machine(std::move(machine)), m_panels(std::move(panels)), m_capture(std::move(capture)) {
    setObjectName(QStringLiteral("showsEnvironmentSnapshot"));
    setMinimumSize(780, 500);
    resize(900, 600);
    if (!m_capture) {
        m_capture = [machine = m_machine](const CancellationToken& token) {
            return EnvironmentSnapshot::capture(machine.home, token, machine);
        };
    }
    // Closing stops the capture, so the sheet closes while it runs.
    header()->setClosesWhileBusy(true);

    m_rescan = new KitButton(QStringLiteral("重新盘点"), QStringLiteral("arrow.clockwise"), KitButton::Style::bordered,
                             KitButton::ControlSize::regular, header());
    m_rescan->setObjectName(kRescanName);
    connect(m_rescan, &QAbstractButton::clicked, this, &EnvironmentSnapshotView::rescan);
    m_import = new KitButton(QStringLiteral("导入旧机清单…"), QStringLiteral("square.and.arrow.down"),
                             KitButton::Style::bordered, KitButton::ControlSize::regular, header());
    m_import->setObjectName(kImportName);
    connect(m_import, &QAbstractButton::clicked, this, &EnvironmentSnapshotView::importSnapshot);
    m_export = new KitButton(QStringLiteral("导出本机清单…"), QStringLiteral("square.and.arrow.up"),
                             KitButton::Style::prominent, KitButton::ControlSize::regular, header());
    m_export->setObjectName(kExportName);
    connect(m_export, &QAbstractButton::clicked, this, &EnvironmentSnapshotView::exportSnapshot);
    for (KitButton* button : {m_rescan, m_import, m_export}) {
        header()->addControl(button);
    }

    auto* backdrop = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_body = new QStackedWidget(backdrop);
    m_loadingPanel = loadingPanel(kLoadingName, QStringLiteral("正在盘点本机环境…"), m_body);
    m_body->addWidget(m_loadingPanel);
    m_empty = new InventoryEmptyState(QStringLiteral("暂无本机清单"), QStringLiteral("list.bullet"), std::nullopt,
                                      InventoryAppearance::info, m_body);
    m_empty->setObjectName(kEmptyName);
    m_body->addWidget(m_empty);
    m_list = new SheetListView(kListName, m_body);
    m_list->setAccessibleName(QStringLiteral("本机环境清单"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_model = new ListModel(this, m_list);
    m_list->setModel(m_model);
    m_list->setCardDelegate(new Delegate(m_list));
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);
    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, {}, [this] {
        m_error.reset();
        refresh();
    }, backdrop);
    m_banner->setObjectName(kBannerName);
    column->addWidget(m_banner);
    m_savedBanner = new InventoryStatusBanner(InventoryStatusBanner::Kind::success, {}, [this] {
        m_saved.reset();
        refresh();
    }, backdrop);
    m_savedBanner->setObjectName(kSavedName);
    column->addWidget(m_savedBanner);
    setContent(backdrop);

    setTabOrder(m_rescan, m_import);
    setTabOrder(m_import, m_export);
    setTabOrder(m_export, header()->closeButton());
    setTabOrder(header()->closeButton(), m_list);
    startCapture();
}

EnvironmentSnapshotView::~EnvironmentSnapshotView() {
    m_token.cancel();
}

void EnvironmentSnapshotView::done(int result) {
    m_token.cancel();
    SheetDialog::done(result);
}

void EnvironmentSnapshotView::rescan() {
    // The button waits for the capture under way; a call meanwhile replaces it.
    ++m_revision;
    startCapture();
}

void EnvironmentSnapshotView::startCapture() {
    // The capture still waiting, if any, is replaced: its outcome will change nothing.
    m_token.cancel();
    m_token = CancellationToken();
    m_loading = true;
    m_error.reset();
    m_current.reset();
    refresh();

    // The job owns the capture and the token, never the sheet.
    const CancellationToken token = m_token;
    QFuture<Outcome> future = QtConcurrent::run([capture = m_capture, token]() -> Outcome {
        try {
            return Outcome{capture(token), std::nullopt};
        } catch (const Cancelled&) {
            return Outcome{};
        } catch (const std::exception& error) {
            return Outcome{std::nullopt, errorMessage(error)};
        }
    });
    whenFinished(this, future, [this, token](const Outcome& outcome) {
        if (token.isCancelled()) {
            emit captureDropped(); // replaced or closed: the newer capture owns the state
            return;
        }
        if (outcome.captured) {
            m_current = outcome.captured->snapshot;
            m_issues = outcome.captured->issues;
        } else {
            m_error = outcome.error.value_or(Cancelled().message());
        }
        m_loading = false;
        refresh();
        emit captureFinished();
    });
}

void EnvironmentSnapshotView::importSnapshot() {
    m_panels.open(this, m_machine.home, [sheet = QPointer(this)](std::optional<QString> path) {
        if (sheet && path) {
            sheet->importFile(*path);
        }
    });
}

void EnvironmentSnapshotView::importFile(const QString& path) {
    try {
        m_baseline = EnvironmentSnapshot::read(path);
        m_baselineName = QFileInfo(path).fileName();
        m_error.reset();
    } catch (const std::exception& error) {
        m_error = errorMessage(error);
    }
    refresh();
}

void EnvironmentSnapshotView::exportSnapshot() {
    if (!m_current || m_loading) {
        return;
    }
    const QString proposed = m_machine.home + QLatin1Char('/') + kProposedName;
    m_panels.save(this, proposed, [sheet = QPointer(this)](std::optional<QString> path) {
        if (!sheet || !path || !sheet->m_current) {
            return;
        }
        try {
            FileSystem::writeAtomically(*path, sheet->m_current->encoded());
            sheet->m_error.reset();
            sheet->m_saved = QStringLiteral("已导出本机清单到 ") + Formatting::tildePath(*path);
        } catch (const std::exception& error) {
            sheet->m_error = errorMessage(error);
            sheet->m_saved.reset();
        }
        sheet->refresh();
    });
}

void EnvironmentSnapshotView::refresh() {
    header()->setSubtitle(m_baseline ? QStringLiteral("正在对比旧机基线：") + m_baselineName
                                     : QStringLiteral("导出本机环境清单或导入旧机 JSON 清单对比差异"));
    header()->setBusy(m_loading);
    m_rescan->setEnabled(!m_loading);
    m_export->setEnabled(m_current.has_value() && !m_loading);

    m_differences = m_current && m_baseline ? m_current->differences(*m_baseline) : QList<Difference>();
    m_model->rebuild();
    if (m_loading) {
        m_body->setCurrentWidget(m_loadingPanel);
    } else if (m_current) {
        m_body->setCurrentWidget(m_list);
    } else {
        m_body->setCurrentWidget(m_empty);
    }
    if (m_error) {
        m_banner->setMessage(*m_error);
    }
    m_banner->setVisible(m_error.has_value());
    m_savedBanner->setMessage(m_saved.value_or(QString()));
    m_savedBanner->setVisible(m_saved.has_value());
}

} // namespace veldmark
