#include "app/browser/TrashReview.h"

#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/TextStyles.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace veldmark {

namespace {

constexpr int kPaddingX = 16;
constexpr int kPaddingY = 6;
constexpr int kGlyph = 24;
constexpr int kSpacing = 8;

const QString& outsideText() {
    static const QString text = QStringLiteral("非当前页");
    return text;
}

QFont pathFont() {
    return TextStyles::font(TextStyle::body);
}

// Where the path goes in a row of `width`, with or without the pill.
qreal pathWidth(int width, bool outside) {
    const qreal pill = outside ? InventoryStatusPill::measure(outsideText(), std::nullopt).width() + kSpacing : 0;
    return std::max<qreal>(20, width - 2 * kPaddingX - kGlyph - kSpacing - pill);
}

// Long paths wrap inside the row, breaking anywhere when a part has no space in it.
constexpr int kWrap = Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

TrashReviewRows::TrashReviewRows(const InventoryModel::TrashRequest& request, QObject* parent)
    : QAbstractListModel(parent), m_request(request) {}

int TrashReviewRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_request.entries.size());
}

QVariant TrashReviewRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_request.entries.size()) {
        return {};
    }
    const FileEntry& entry = m_request.entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return entry.relativePath;
    case OutsideRole:
        return m_request.outside.contains(entry.url);
    default:
        return {};
    }
}

QSize TrashReviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int width = option.rect.width();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(parent())) {
        width = view->viewport()->width();
    }
    const qreal textWidth = pathWidth(width, index.data(TrashReviewRows::OutsideRole).toBool());
    const QRect text = QFontMetrics(pathFont()).boundingRect(QRect(0, 0, qFloor(textWidth), 100000), kWrap,
                                                              index.data(Qt::DisplayRole).toString());
    return QSize(width, std::max(kGlyph, text.height()) + 2 * kPaddingY);
}

void TrashReviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(option.rect);
    if (option.state.testFlag(QStyle::State_Selected)) {
        painter->fillRect(row, InventoryAppearance::accent.opacity(0.14).color());
    }
    const auto* rows = static_cast<const TrashReviewRows*>(index.model());
    const QRectF content = row.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    InventoryFileGlyph::paint(*painter, QRectF(content.left(), content.center().y() - kGlyph / 2.0, kGlyph, kGlyph),
                              rows->entry(index.row()));
    const bool outside = index.data(TrashReviewRows::OutsideRole).toBool();
    const qreal width = pathWidth(option.rect.width(), outside);
    painter->setFont(pathFont());
    painter->setPen(InventoryAppearance::primary.color());
    painter->drawText(QRectF(content.left() + kGlyph + kSpacing, content.top(), width, content.height()), kWrap,
                      index.data(Qt::DisplayRole).toString());
    if (outside) {
        const QSizeF size = InventoryStatusPill::measure(outsideText(), std::nullopt);
        InventoryStatusPill::paint(*painter,
                                   QRectF(content.right() - size.width(), content.center().y() - size.height() / 2,
                                          size.width(), size.height()),
                                   outsideText(), std::nullopt, InventoryAppearance::warning);
    }
    painter->restore();
}

QString TrashReview::subtitle(const InventoryModel::TrashRequest& request) {
    return QStringLiteral("共 %1 项 · 其中 %2 项不在当前页").arg(request.entries.size()).arg(request.outside.size());
}

TrashReview::TrashReview(const InventoryModel::TrashRequest& request, std::function<void()> confirm, QWidget* parent)
    : SheetDialog(QStringLiteral("移到回收站？"), subtitle(request), QStringLiteral("trash"), InventoryAppearance::danger,
                  QStringLiteral("取消"), parent),
      m_request(request), m_confirmAction(std::move(confirm)) {
    setObjectName(QStringLiteral("trashReview"));
    setFixedSize(kSize);

    // Thousands of files stay one list view, never a widget per file.
    m_rows = new TrashReviewRows(m_request, this);
    m_list = new QListView(this);
    m_list->setObjectName(kListName);
    m_list->setAccessibleName(QStringLiteral("将移到回收站的项目"));
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new TrashReviewDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->installEventFilter(this);
    // The paths are there to be copied: selected rows go to the clipboard with the usual key or the menu.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (selectedPaths().isEmpty()) {
            return;
        }
        auto* menu = new QMenu(m_list);
        menu->setAccessibleName(QStringLiteral("所选项目菜单"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("拷贝"), this,
                        [this] { QApplication::clipboard()->setText(selectedPaths()); });
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_list, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 12, 16, 12);
    bottom->addStretch(1);
    auto* button = new KitButton(QStringLiteral("移到回收站（%1）").arg(m_request.entries.size()), std::nullopt,
                                 KitButton::Style::prominent, KitButton::ControlSize::regular, body);
    button->setObjectName(kConfirmName);
    button->setTint(InventoryAppearance::danger);
    connect(button, &QAbstractButton::clicked, this, [this] {
        if (m_confirmAction) {
            m_confirmAction();
        }
        accept();
    });
    m_confirm = button;
    bottom->addWidget(button);
    column->addLayout(bottom);
    setContent(body);
}

QString TrashReview::selectedPaths() const {
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList paths;
    for (const QModelIndex& row : rows) {
        paths << row.data(Qt::DisplayRole).toString();
    }
    return paths.join(QLatin1Char('\n'));
}

bool TrashReview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        if (const QString paths = selectedPaths(); !paths.isEmpty()) {
            QApplication::clipboard()->setText(paths);
        }
        return true;
    }
    return SheetDialog::eventFilter(watched, event);
}

} // namespace veldmark
