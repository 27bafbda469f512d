#include "app/shell/UnreadableItemsSheet.h"

#include "app/kit/InventorySheetHeader.h"
#include "app/kit/TextStyles.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace veldmark {

class ScanIssueListModel : public QAbstractListModel {
public:
    enum Role { MessageRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setIssues(const QList<ScanIssue>& issues) {
        beginResetModel();
        m_issues = issues;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_issues.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_issues.size()) {
            return {};
        }
        const ScanIssue& issue = m_issues[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return issue.path;
        case MessageRole:
        case Qt::AccessibleDescriptionRole:
            return issue.message;
        default:
            return {};
        }
    }

private:
    QList<ScanIssue> m_issues;
};

namespace {

QFont pathFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::callout));
}

QFont messageFont() {
    return TextStyles::font(TextStyle::caption);
}

// A row: the path over the message, 4 points apart, 3 above and below.
class IssueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const qreal height = QFontMetricsF(pathFont()).height() + 4 + QFontMetricsF(messageFont()).height() + 6;
        return QSize(option.rect.width(), qCeil(height));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        if (option.state.testFlag(QStyle::State_Selected)) {
            painter->fillRect(option.rect, InventoryAppearance::activeFill.color());
        }
        const QRectF area = QRectF(option.rect).adjusted(16, 3, -16, -3);
        const QFont path = pathFont();
        const QFont message = messageFont();
        const qreal pathHeight = QFontMetricsF(path).height();
        painter->setFont(path);
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(QRectF(area.left(), area.top(), area.width(), pathHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                          QFontMetricsF(path).elidedText(index.data().toString(), Qt::ElideMiddle, area.width()));
        painter->setFont(message);
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(QRectF(area.left(), area.top() + pathHeight + 4, area.width(),
                                 QFontMetricsF(message).height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                          QFontMetricsF(message).elidedText(index.data(ScanIssueListModel::MessageRole).toString(),
                                                            Qt::ElideRight, area.width()));
        painter->restore();
    }
};

} // namespace

QString UnreadableItemsSheet::subtitle(qsizetype count) {
    return QStringLiteral("共 ") + QString::number(count) + QStringLiteral(" 项读取受限或出错");
}

UnreadableItemsSheet::UnreadableItemsSheet(const QList<ScanIssue>& issues, QWidget* parent)
    : SheetDialog(QStringLiteral("未能读取的项目"), subtitle(issues.size()), QStringLiteral("exclamationmark.triangle"),
                  InventoryAppearance::warning, QStringLiteral("完成"), parent) {
    setMinimumSize(540, 340);
    resize(600, 420);
    m_model = new ScanIssueListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(kListName);
    m_list->setAccessibleName(QStringLiteral("未能读取的项目"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new IssueDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // The paths can be taken along: copying copies the selected rows, path and message on one line each.
    auto* copy = new QAction(m_list);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] {
        QStringList lines;
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        for (const QModelIndex& row : rows) {
            lines.append(row.data().toString() + QLatin1Char('\t') +
                         row.data(ScanIssueListModel::MessageRole).toString());
        }
        if (!lines.isEmpty()) {
            QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
        }
    });
    m_list->addAction(copy);
    setContent(m_list);
    setIssues(issues);
}

void UnreadableItemsSheet::setIssues(const QList<ScanIssue>& issues) {
    header()->setSubtitle(subtitle(issues.size()));
    m_model->setIssues(issues);
}

void UnreadableItemsSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::canvas.color());
}

} // namespace veldmark
