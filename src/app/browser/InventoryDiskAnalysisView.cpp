/*
 * Runs the space analysis of a file snapshot in the background and shows its outcome in a sheet.
 * The constructor puts up a loading page and calls start(), which hands copies of the snapshot,
 * token and analysis to a pool thread; the outcome returns through apply(), which adds either an
 * error page or the report page built by showReport(). The report's two lists draw their rows with
 * delegates over small read-only models, and presses on row buttons or on the header button end in
 * showFiles() or in revealing a file. One cancellation token links it all: closing, destroying or
 * leaving the sheet cancels it, and a result that arrives afterwards is dropped.
 */
#include "app/browser/InventoryDiskAnalysisView.h"

#include "app/browser/SheetParts.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitCardList.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/core/TextRules.h"
#include "platform/Workspace.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace veldmark {

namespace {

using Directory = InventoryDiskAnalysis::Directory;
using RowButton = InventoryDiskAnalysisView::RowButton;

// Upper limit handed to the default analysis. The heading over the file list states how many files
// the report really holds, which may be fewer.
constexpr int kLargestCount = 50;
// Shared by the row buttons, the row contents and the heading over the file list, so that their
// edges line up.
constexpr int kRowInset = 18;
// The symbol inside is drawn 6 smaller than this side, so 16 for a side of 22.
constexpr int kButtonSide = 22;
// Display name of the folder entry whose path is empty. It is only shown; filtering uses the empty
// path itself.
const QString kRootFilesName = QStringLiteral("根目录直属文件");

// Outcome of one background run: a report, or the text of its failure, or neither when it was cancelled.
struct Outcome {
    std::optional<InventoryDiskAnalysis> report;
    std::optional<QString> error;
};

// The common starting point of the filters handed to the browser: callers add a folder, a size
// class or nothing, and the order stays largest first.
InventoryFileFilters largestFirst() {
    InventoryFileFilters filters;
    filters.sort = InventoryFileFilters::Sort::largest;
    return filters;
}

// Feeds the folder list. Names and the spoken share come through data(), while the delegate reads
// counts and sizes directly through directory() and total().
class FolderModel : public QAbstractListModel {
public:
    // The total must not be zero, because both data() and the delegate divide by it; showReport()
    // passes barTotal(), which is at least 1.
    FolderModel(QList<Directory> directories, qint64 total, QObject* parent)
        : QAbstractListModel(parent), m_directories(std::move(directories)), m_total(total) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list has no children, so a valid parent reports zero rows.
        return parent.isValid() ? 0 : int(m_directories.size());
    }
    // Expects an index of an existing row, since the entry is fetched before the role is looked
    // at. For 25 bytes out of a total of 100 the description is built from the fraction 0.25.
    QVariant data(const QModelIndex& index, int role) const override {
        const Directory& d = m_directories.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return d.path.isEmpty() ? kRootFilesName : d.path;
        case Qt::AccessibleDescriptionRole:
            return QStringLiteral("占扫描文件逻辑大小的比例 ") + Formatting::percent(double(d.logicalBytes) / double(m_total));
        default:
            return {};
        }
    }
    const Directory& directory(int row) const { return m_directories.at(row); }
    qint64 total() const { return m_total; }

private:
    QList<Directory> m_directories;
    qint64 m_total;
};

// Feeds the file list. Only the name is offered as a role; path, size and glyph are drawn by the
// delegate from entry().
class FileModel : public QAbstractListModel {
public:
    FileModel(QList<FileEntry> files, QObject* parent) : QAbstractListModel(parent), m_files(std::move(files)) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_files.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        return role == Qt::DisplayRole ? m_files.at(index.row()).name() : QVariant();
    }
    const FileEntry& entry(int row) const { return m_files.at(row); }

private:
    QList<FileEntry> m_files;
};

// The text that identifies a button when it is pressed: the enum's number, so "1" for locate and
// "2" for reveal. The press handler compares against this same function, so both sides follow a
// change of the enum together.
QString buttonID(RowButton button) {
    return QString::number(int(button));
}

// One symbol button as every row of a list carries it. The help text serves twice: for the button
// itself and as its tooltip.
struct ButtonSpec {
    RowButton button;
    QString symbol;
    QString help;
};

// Draws one row per item without a widget per row; its symbol buttons are the list's (KitCardList): pressed by a
// click, the keyboard or a screen reader, with their help as tooltip.
class RowDelegate : public KitCardList::Delegate {
public:
    RowDelegate(QList<ButtonSpec> buttons, int height, KitCardList* list)
        : KitCardList::Delegate(list), m_buttons(std::move(buttons)), m_height(height) {}

    // The height is the same for each row, which the uniform item sizes set in plainList() depend
    // on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), m_height};
    }

    QList<KitCardList::Button> buttons(const QModelIndex&) const override {
        QList<KitCardList::Button> shown;
        for (const ButtonSpec& spec : m_buttons) {
            shown.append({buttonID(spec.button), KitCardList::symbolButton(spec.help, spec.symbol,
                                                                          InventoryAppearance::secondary,
                                                                          kButtonSide - 6)});
        }
        return shown;
    }
    // Walks m_buttons in the same order as buttons(), so the nth rectangle belongs to the nth
    // button. Reordering only one of the two would separate a button from its place.
    QList<QRect> buttonRects(const QRect& row, const QModelIndex&) const override {
        QList<QRect> places;
        for (const ButtonSpec& spec : m_buttons) {
            places.append(InventoryDiskAnalysisView::buttonRect(spec.button, row));
        }
        return places;
    }

    // Hit-tests against the same rectangles that buttonRects() reports, so a tooltip appears
    // exactly over its button. Elsewhere in the row the standard handling runs, and the models
    // supply no tooltip text for it.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        for (const ButtonSpec& spec : m_buttons) {
            if (InventoryDiskAnalysisView::buttonRect(spec.button, option.rect).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), spec.help, view);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

protected:
    // The room left of the buttons, after the left inset.
    QRect contentRect(const QRect& row) const {
        // Taking the minimum makes the order of the buttons irrelevant. In a row 600 wide starting
        // at 0, a file row's leftmost button begins at 526, so its contents end at 512; a folder
        // row's single button begins at 560, so its contents end at 546.
        int right = row.right() - kRowInset;
        for (const ButtonSpec& spec : m_buttons) {
            right = qMin(right, InventoryDiskAnalysisView::buttonRect(spec.button, row).left() - 14);
        }
        return QRect(QPoint(row.left() + kRowInset, row.top() + 4), QPoint(right, row.bottom() - 4));
    }

private:
    QList<ButtonSpec> m_buttons;
    int m_height;
};

// Draws a folder row: badge, name, item count and size on one line, with a proportional bar
// beneath them.
class FolderDelegate : public RowDelegate {
public:
    using RowDelegate::RowDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cast is unchecked: the delegate works only on a list whose model is a FolderModel
        // itself, without a proxy in between.
        const auto* model = static_cast<const FolderModel*>(index.model());
        const Directory& d = model->directory(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect content = contentRect(option.rect);
        const QRectF badge(content.left(), content.center().y() - 14 + 0.5, 28, 28);
        InventoryIconBadge::paint(*painter, badge, QStringLiteral("folder.fill"), InventoryAppearance::info);

        const int textLeft = int(badge.right()) + 14;
        const QFont callout = TextStyles::tabularDigits(TextStyles::font(TextStyle::callout, QFont::Medium));
        const QFont caption = TextStyles::tabularDigits(TextStyles::font(TextStyle::caption));
        const QFontMetrics calloutMetrics(callout);
        const int lineHeight = calloutMetrics.height();
        const int barHeight = 6;
        // Centres the text line, a gap of 5 and the bar as one block. With a line height of 20 the
        // block is 31 high and starts 15 above the middle of the row.
        const int top = content.center().y() - (lineHeight + 5 + barHeight) / 2;
        const QString bytes = Formatting::fileSize(d.logicalBytes);
        // The line is laid out from the right: size, then count, then whatever remains for the
        // name. The minimum of 78 keeps short sizes in one column, and a longer size widens its
        // own field to the left instead of being cut.
        const int bytesWidth = qMax(78, calloutMetrics.horizontalAdvance(bytes));
        const QRect bytesRect(content.right() - bytesWidth + 1, top, bytesWidth, lineHeight);
        const QString count = QString::number(d.count) + QStringLiteral(" 项");
        const int countWidth = QFontMetrics(caption).horizontalAdvance(count);
        const QRect countRect(bytesRect.left() - 8 - countWidth, top, countWidth, lineHeight);
        // In a narrow row the fixed parts can use up all the room; the width then stops at 0
        // rather than turning negative.
        const QRect nameRect(textLeft, top, qMax(0, countRect.left() - 8 - textLeft), lineHeight);

        painter->setFont(callout);
        painter->setPen(InventoryAppearance::primary.color());
        const QString name = index.data(Qt::DisplayRole).toString();
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          calloutMetrics.elidedText(name, Qt::ElideMiddle, nameRect.width()));
        painter->drawText(bytesRect, Qt::AlignRight | Qt::AlignVCenter, bytes);
        painter->setFont(caption);
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(countRect, Qt::AlignLeft | Qt::AlignVCenter, count);

        // The fraction is taken from the 64-bit counts, so folders beyond 2 GiB draw right.
        const QRectF track(textLeft, top + lineHeight + 5, content.right() - textLeft + 1, barHeight);
        KitPainting::fill(*painter, track, -1, InventoryAppearance::subtleFill.color());
        // Clamped so the filled part cannot leave the track, whatever the counts say. A folder
        // with 3 of 4 bytes fills 0.75 of the width; one with 0 bytes gets the empty track only.
        const double fraction = qBound(0.0, double(d.logicalBytes) / double(model->total()), 1.0);
        if (fraction > 0) {
            KitPainting::fill(*painter, QRectF(track.topLeft(), QSizeF(track.width() * fraction, track.height())), -1,
                              InventoryAppearance::accent.color());
        }
        paintButtons(*painter, option, index);
        painter->restore();
    }
};

// Draws a file row: glyph, name above relative path, and the size at the right, centred over the
// full content height.
class FileDelegate : public RowDelegate {
public:
    using RowDelegate::RowDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Unchecked cast, as in the folder rows: the list's model has to be a FileModel itself.
        const FileEntry& entry = static_cast<const FileModel*>(index.model())->entry(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect content = contentRect(option.rect);
        const QRectF glyph(content.left(), content.center().y() - 15 + 0.5, 30, 30);
        InventoryFileGlyph::paint(*painter, glyph, entry);

        const QFont callout = TextStyles::font(TextStyle::callout, QFont::Medium);
        const QFont caption = TextStyles::font(TextStyle::caption);
        const QFontMetrics calloutMetrics(callout);
        const QFontMetrics captionMetrics(caption);
        const QFont sizeFont = TextStyles::tabularDigits(callout);
        const QString size = Formatting::fileSize(entry.size.value_or(0));
        // Measured with the tabular-digit font that also draws it, since the plain font could give
        // a different width and clip the number.
        const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(size);
        const QRect sizeRect(content.right() - sizeWidth + 1, content.top(), sizeWidth, content.height());
        const int textLeft = int(glyph.right()) + 12;
        // What is left between glyph and size. With contents from 18 to 512 and a size 70 wide,
        // the text starts at 60, the size at 443, and the text gets 443 - 12 - 60 = 371.
        const int textWidth = qMax(0, sizeRect.left() - 12 - textLeft);
        const int top = content.center().y() - (calloutMetrics.height() + 2 + captionMetrics.height()) / 2;

        painter->setFont(callout);
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(QRect(textLeft, top, textWidth, calloutMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          calloutMetrics.elidedText(entry.name(), Qt::ElideRight, textWidth));
        painter->setFont(caption);
        painter->setPen(InventoryAppearance::secondary.color());
        // The path is shortened in the middle, so its first folders and the file name at its end
        // both stay readable; the name above loses its end instead.
        painter->drawText(QRect(textLeft, top + calloutMetrics.height() + 2, textWidth, captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(entry.relativePath, Qt::ElideMiddle, textWidth));
        painter->setFont(sizeFont);
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, size);
        paintButtons(*painter, option, index);
        painter->restore();
    }
};

// A list of rows with buttons: one Tab stop, the arrow keys walk the rows and their buttons.
KitCardList* plainList(const QString& name, QWidget* parent) {
    auto* list = new KitCardList(parent);
    list->setOneTabStop(true);
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setUniformItemSizes(true);
    // Without tracking, the viewport gets mouse moves only while a button is held down.
    list->setMouseTracking(true);
    // The viewport paints its own background apart from the list, so both are made transparent to
    // let the backdrop behind them show.
    list->viewport()->setAutoFillBackground(false);
    list->setAttribute(Qt::WA_TranslucentBackground);
    KitStyle::makeTransparent(list);
    return list;
}

} // namespace

// The one source of button geometry for drawing, tooltips and content width. In a row 600 wide
// starting at 0, slot 0 covers x 560 to 581 and slot 1, used by locate, covers 526 to 547, with 12
// free between them. showFolder and reveal share slot 0, so they cannot stand in the same row.
QRect InventoryDiskAnalysisView::buttonRect(RowButton button, const QRect& row) {
    // Buttons sit at the right end of a row, the last one at the row's right inset.
    const int slot = button == RowButton::locate ? 1 : 0;
    const int right = row.right() - kRowInset - slot * (kButtonSide + 12);
    return QRect(right - kButtonSide + 1, row.center().y() - kButtonSide / 2, kButtonSide, kButtonSide);
}

// The base class is initialised before the members, so the title path is computed from `root`
// before it is moved into m_root.
InventoryDiskAnalysisView::InventoryDiskAnalysisView(FileInventory inventory, QString root, ShowFiles show,
                                                     QWidget* parent, Workspace* workspace, Analysis analysis)
    : SheetDialog(QStringLiteral("磁盘分析"), Formatting::tildePath(root), QStringLiteral("chart.bar.xaxis"),
                  InventoryAppearance::teal, QStringLiteral("完成"), parent),
      m_inventory(std::move(inventory)), m_root(std::move(root)), m_showFiles(std::move(show)),
      m_workspace(workspace), m_analysis(std::move(analysis)) {
    setObjectName(QStringLiteral("showsDiskAnalysis"));
    setMinimumSize(700, 500);
    // An empty function stands for the default. The lambda captures nothing, so it can run on the
    // pool thread without reaching back to the sheet.
    if (!m_analysis) {
        m_analysis = [](const FileInventory& snapshot, const CancellationToken& token) {
            return InventoryDiskAnalysis(snapshot, kLargestCount, token);
        };
    }

    // The pill appears only for snapshots that carry a set of loaded directories, and shows the
    // size of that set.
    if (m_inventory.loadedDirectories()) {
        auto* pill = new InventoryStatusPill(QStringLiteral("已加载 ") + QString::number(m_inventory.loadedDirectories()->size()) +
                                                 QStringLiteral(" 层目录"),
                                             QStringLiteral("folder"), InventoryAppearance::info, header());
        pill->setObjectName(kLevelsPillName);
        header()->addControl(pill);
    }
    // Needs nothing from the report, so it can be pressed while the analysis still runs;
    // showFiles() then cancels that run.
    auto* large = new KitButton(QStringLiteral("查看 100 MB+ 文件"), std::nullopt, KitButton::Style::prominent,
                                KitButton::ControlSize::regular, header());
    large->setObjectName(kLargeFilesName);
    large->setTrailingSymbol(QStringLiteral("arrow.right"));
    connect(large, &QAbstractButton::clicked, this, [this] {
        InventoryFileFilters filters = largestFirst();
        filters.size = InventoryFileFilters::Size::large;
        showFiles(filters, std::nullopt);
    });
    header()->addControl(large);

    m_body = new QStackedWidget(this);
    auto* backdrop = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body);

    // The first page added to a stacked widget becomes the current one, so this is what the sheet
    // opens with.
    m_body->addWidget(loadingPanel(kLoadingName, QStringLiteral("正在汇总扫描结果…"), m_body));
    setContent(backdrop);

    header()->setBusy(true);
    // Comes last because apply() needs the header and m_body in place.
    start();
}

// Covers a sheet that is destroyed without passing through done(), so that the job's result is no
// longer wanted there either.
InventoryDiskAnalysisView::~InventoryDiskAnalysisView() {
    m_token.cancel();
}

// Cancels before the base class closes the sheet, so a result that comes in during or after
// closing is ignored by the handler in start().
void InventoryDiskAnalysisView::done(int result) {
    m_token.cancel();
    SheetDialog::done(result);
}

// Launches the one background run. Failures are turned into an Outcome on the worker, so the
// handler on the sheet's side deals with values and not with exceptions.
void InventoryDiskAnalysisView::start() {
    // The job owns copies of the snapshot (shared, not deep), the token and the analysis; never the sheet.
    QFuture<Outcome> future = QtConcurrent::run(
        [inventory = m_inventory, token = m_token, analysis = m_analysis]() -> Outcome {
            try {
                return Outcome{analysis(inventory, token), std::nullopt};
            } catch (const Cancelled&) {
                return Outcome{};
            } catch (const std::exception& error) {
                return Outcome{std::nullopt, errorMessage(error)};
            }
        });
    whenFinished(this, future, [this](const Outcome& outcome) {
        // Checked before anything is touched: showFiles() cancels the token as well, so a result
        // arriving after the user has moved on to the browser is dropped too.
        if (m_token.isCancelled()) {
            return; // the sheet went away meanwhile
        }
        // Passes exactly one of the two on. An outcome with neither, from an analysis that stopped
        // although this token was not cancelled, is shown with the cancellation's own message.
        apply(outcome.report, outcome.report ? std::nullopt : std::optional(outcome.error.value_or(Cancelled().message())));
    });
}

// Stores the result before building the page, since showReport() reads m_report. The signal goes
// out last, so listeners find the new page already current.
void InventoryDiskAnalysisView::apply(std::optional<InventoryDiskAnalysis> report, std::optional<QString> error) {
    m_report = std::move(report);
    m_error = std::move(error);
    header()->setBusy(false);
    if (m_report) {
        showReport();
    } else {
        auto* failed = new InventoryEmptyState(QStringLiteral("无法分析目录"), QStringLiteral("exclamationmark.triangle"),
                                               m_error, InventoryAppearance::warning, m_body);
        failed->setObjectName(kFailedName);
        m_body->addWidget(failed);
        m_body->setCurrentWidget(failed);
    }
    emit finished();
}

// A single entry with unknown allocation is enough to switch to the label that speaks of verified
// space, because the sum is then no longer complete.
QString InventoryDiskAnalysisView::allocationLabel(const InventoryDiskAnalysis& report) {
    return report.unknownAllocations == 0 ? QStringLiteral("已分配空间") : QStringLiteral("已核实分配空间");
}

// With 10 entries and 10 unknown allocations there is nothing to sum and the text says so; with 9
// unknown the known part is shown. The test for more than 0 entries keeps an empty snapshot, where
// 0 equals 0, from being reported as lacking data.
QString InventoryDiskAnalysisView::allocationValue(const InventoryDiskAnalysis& report, qsizetype entryCount) {
    if (entryCount > 0 && report.unknownAllocations == entryCount) {
        return QStringLiteral("暂无数据");
    }
    return Formatting::fileSize(report.allocatedBytes);
}

// Joins only the counts above zero. Three unknown allocations, no unknown size and two issues give
// two parts with a dot between them; with all three at zero there is no value, and showReport()
// adds no line.
std::optional<QString> InventoryDiskAnalysisView::captionLine(const InventoryDiskAnalysis& report, qsizetype issueCount) {
    QStringList parts;
    if (report.unknownAllocations > 0) {
        parts.append(QString::number(report.unknownAllocations) + QStringLiteral(" 项缺少占用数据，可重新扫描"));
    }
    if (report.unknownSizes > 0) {
        parts.append(QString::number(report.unknownSizes) + QStringLiteral(" 项大小未知"));
    }
    if (issueCount > 0) {
        parts.append(QString::number(issueCount) + QStringLiteral(" 项未能读取"));
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QStringLiteral(" · "));
}

// Keeps the divisor of the folder shares positive: for a report of 0 bytes each share is 0 / 1 = 0
// instead of an undefined 0 / 0.
qint64 InventoryDiskAnalysisView::barTotal(const InventoryDiskAnalysis& report) {
    return report.logicalBytes < 1 ? 1 : report.logicalBytes;
}

// Builds the whole report page in one go from m_report, which must hold a value. The page becomes
// current only after everything is in it.
void InventoryDiskAnalysisView::showReport() {
    const InventoryDiskAnalysis& report = *m_report;
    auto* done = new QWidget(m_body);
    auto* column = new QVBoxLayout(done);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Summary.
    auto* summary = new KitBackdrop(InventoryAppearance::panel, done);
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(20, 14, 20, 14);
    summaryColumn->setSpacing(8);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(28);
    const QLocale locale(TextRules::localeName());
    const qsizetype entryCount = m_inventory.entries().size();
    metrics->addWidget(new InventoryMetricItem(QStringLiteral("文件总数"), locale.toString(qint64(entryCount)),
                                               InventoryAppearance::primary, summary));
    metrics->addWidget(new InventoryMetricItem(QStringLiteral("逻辑大小"), Formatting::fileSize(report.logicalBytes),
                                               InventoryAppearance::primary, summary));
    metrics->addWidget(new InventoryMetricItem(allocationLabel(report), allocationValue(report, entryCount),
                                               InventoryAppearance::teal, summary));
    metrics->addStretch();
    summaryColumn->addLayout(metrics);
    if (const std::optional<QString> caption = captionLine(report, m_inventory.issues.size())) {
        auto* line = styledLabel(*caption, TextStyle::caption, InventoryAppearance::secondary, summary);
        line->setObjectName(kCaptionName);
        summaryColumn->addWidget(line);
    }
    column->addWidget(summary);
    column->addWidget(divider(done));

    // The picker.
    auto* bar = new KitBackdrop(InventoryAppearance::panel, done);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(18, 10, 18, 10);
    m_picker = new KitSegmentedControl(QStringLiteral("分析视图"), KitButton::ControlSize::regular, bar);
    m_picker->setFixedWidth(220);
    m_picker->addSegment(QStringLiteral("目录占用"), std::nullopt, kFoldersSegmentName);
    m_picker->addSegment(QStringLiteral("最大文件"), std::nullopt, kFilesSegmentName);
    // Selected before the signal is connected, so this first choice does not call
    // setShowingFiles() while m_lists does not exist yet.
    m_picker->setCurrentIndex(0);
    connect(m_picker, &KitSegmentedControl::currentChanged, this, [this](int index) { setShowingFiles(index == 1); });
    barRow->addWidget(m_picker);
    barRow->addStretch();
    column->addWidget(bar);
    column->addWidget(divider(done));

    // The order of pages matters: folders go in first and files second, matching the segments and
    // the indexes 0 and 1 in setShowingFiles(). An empty result still adds a page, or the
    // positions would shift.
    m_lists = new QStackedWidget(done);
    // Folder list.
    if (report.directories.isEmpty()) {
        auto* empty = new InventoryEmptyState(QStringLiteral("此目录暂无已扫描文件"), QStringLiteral("folder"), std::nullopt,
                                              InventoryAppearance::accent, m_lists);
        empty->setObjectName(kFoldersEmptyName);
        m_lists->addWidget(empty);
    } else {
        KitCardList* folders = plainList(kFolderListName, m_lists);
        folders->setAccessibleName(QStringLiteral("目录占用"));
        auto* model = new FolderModel(report.directories, barTotal(report), folders);
        folders->setModel(model);
        folders->setCardDelegate(new FolderDelegate(
            {{RowButton::showFolder, QStringLiteral("list.bullet"), QStringLiteral("查看目录文件")}}, 44, folders));
        // The captured model is a child of the list that sends the signal, so it lives as long as
        // presses can arrive.
        connect(folders, &KitCardList::buttonPressed, this, [this, model](const QModelIndex& index, const QString&) {
            InventoryFileFilters filters = largestFirst();
            // Takes the stored path and not the displayed name, which differs for the files
            // directly in the root.
            filters.directory = model->directory(index.row()).path;
            showFiles(filters, std::nullopt);
        });
        m_lists->addWidget(folders);
    }
    // Largest files.
    if (report.largestFiles.isEmpty()) {
        auto* empty = new InventoryEmptyState(QStringLiteral("暂无有大小记录的非空文件"), QStringLiteral("doc"), std::nullopt,
                                              InventoryAppearance::accent, m_lists);
        empty->setObjectName(kFilesEmptyName);
        m_lists->addWidget(empty);
    } else {
        auto* section = new QWidget(m_lists);
        auto* sectionColumn = new QVBoxLayout(section);
        sectionColumn->setContentsMargins(0, 8, 0, 0);
        sectionColumn->setSpacing(4);
        auto* heading = styledLabel(QStringLiteral("最大的 ") + QString::number(report.largestFiles.size()) +
                                  QStringLiteral(" 个文件 · 按逻辑大小"),
                              TextStyle::caption, InventoryAppearance::secondary, section);
        heading->setObjectName(kFilesHeaderName);
        heading->setContentsMargins(kRowInset, 0, kRowInset, 0);
        sectionColumn->addWidget(heading);
        KitCardList* files = plainList(kFileListName, section);
        files->setAccessibleName(heading->text());
        auto* model = new FileModel(report.largestFiles, files);
        files->setModel(model);
        files->setCardDelegate(new FileDelegate(
            {{RowButton::locate, QStringLiteral("arrow.right.circle"), QStringLiteral("在清单中定位")},
             {RowButton::reveal, QStringLiteral("folder"), QStringLiteral("在文件管理器中显示")}},
            42, files));
        connect(files, &KitCardList::buttonPressed, this, [this, model](const QModelIndex& index, const QString& id) {
            const FileEntry& entry = model->entry(index.row());
            // These rows have two buttons, so an id other than locate's means reveal.
            if (id == buttonID(RowButton::locate)) {
                showFiles(largestFirst(), entry.url);
            } else {
                (m_workspace ? *m_workspace : Workspace::system()).reveal({entry.url});
            }
        });
        sectionColumn->addWidget(files, 1);
        m_lists->addWidget(section);
    }
    column->addWidget(m_lists, 1);
    m_body->addWidget(done);
    m_body->setCurrentWidget(done);
}

// Keeps flag, page and picker in step. When the call comes from the picker, the index set on it is
// the one it has just reported.
void InventoryDiskAnalysisView::setShowingFiles(bool files) {
    m_showingFiles = files;
    if (m_lists) {
        m_lists->setCurrentIndex(files ? 1 : 0);
    }
    if (m_picker) {
        m_picker->setCurrentIndex(files ? 1 : 0);
    }
}

// The common way out into the browser. It cancels first, so a run still going cannot change the
// sheet once the callback has taken over; without a callback only the cancelling happens.
void InventoryDiskAnalysisView::showFiles(const InventoryFileFilters& filters, const std::optional<QString>& url) {
    m_token.cancel();
    if (m_showFiles) {
        m_showFiles(filters, url);
    }
}

} // namespace veldmark
