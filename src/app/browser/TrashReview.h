// The sheet "移到回收站？": every file a move to the Trash would take, those not on the page the user is looking at
// marked, with "取消" and the destructive confirmation. It computes nothing but the two counts; confirming hands
// the request back to whoever presented it.
// Thread rules: main thread only.
#pragma once

#include "app/kit/SheetDialog.h"
#include "app/model/InventoryModel.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <functional>

class QListView;
class QAbstractButton;

namespace veldmark {

class TrashReviewRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { OutsideRole = Qt::UserRole + 1 };

    TrashReviewRows(const InventoryModel::TrashRequest& request, QObject* parent);
    const FileEntry& entry(int row) const { return m_request.entries[row]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    InventoryModel::TrashRequest m_request;
};

class TrashReviewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TrashReview : public SheetDialog {
    Q_OBJECT
public:
    static inline const QString kListName = QStringLiteral("trashReview.list");
    static inline const QString kConfirmName = QStringLiteral("trashReview.confirm");
    static constexpr QSize kSize{570, 390};

    // "共 n 项 · 其中 m 项不在当前页"
    static QString subtitle(const InventoryModel::TrashRequest& request);

    TrashReview(const InventoryModel::TrashRequest& request, std::function<void()> confirm, QWidget* parent = nullptr);

    const InventoryModel::TrashRequest& request() const { return m_request; }
    QListView* list() const { return m_list; }
    QAbstractButton* confirmButton() const { return m_confirm; }
    // The relative paths of the selected rows, one a line, as copying gives them.
    QString selectedPaths() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InventoryModel::TrashRequest m_request;
    std::function<void()> m_confirmAction;
    QListView* m_list;
    TrashReviewRows* m_rows;
    QAbstractButton* m_confirm;
};

} // namespace veldmark
