// The sheet that lists the items of the current inventory that could not be read, with what went wrong.
// Thread rules: main thread only.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/inventory/FileInventory.h"

#include <QList>

class QListView;

namespace veldmark {

class ScanIssueListModel;

class UnreadableItemsSheet : public SheetDialog {
    Q_OBJECT
public:
    static inline const QString kListName = QStringLiteral("issues.list");

    explicit UnreadableItemsSheet(const QList<ScanIssue>& issues, QWidget* parent = nullptr);

    // The current inventory's issues, in scan order.
    void setIssues(const QList<ScanIssue>& issues);
    static QString subtitle(qsizetype count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScanIssueListModel* m_model;
    QListView* m_list;
};

} // namespace veldmark
