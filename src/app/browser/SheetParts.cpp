#include "app/browser/SheetParts.h"

#include "app/kit/InventorySpinner.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

namespace veldmark {

QWidget* loadingPanel(const QString& name, const QString& text, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    auto* column = new QVBoxLayout(panel);
    column->addStretch();
    column->addWidget(new InventorySpinner(panel, 24), 0, Qt::AlignHCenter);
    column->addWidget(styledLabel(text, TextStyle::callout, InventoryAppearance::secondary, panel), 0, Qt::AlignHCenter);
    column->addStretch();
    return panel;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, InventoryAppearance::hairline.color());
    line->setPalette(palette);
    return line;
}

KitLabel* styledLabel(const QString& text, TextStyle style, const KitColor& color, QWidget* parent,
                      std::optional<QFont::Weight> weight) {
    auto* label = new KitLabel(parent);
    label->setFontFactory([style, weight] { return TextStyles::font(style, weight); });
    label->setColor(color);
    label->setFullText(text);
    return label;
}

SheetListView::SheetListView(const QString& name, QWidget* parent) : KitCardList(parent) {
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows fit the width and cut their texts short instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    KitStyle::makeTransparent(this);
}

QString SheetListView::selectedText() const {
    QModelIndexList rows = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& index : rows) {
        lines.append(index.data(Qt::DisplayRole).toString());
    }
    return lines.join(QLatin1Char('\n'));
}

void SheetListView::changeEvent(QEvent* event) {
    KitCardList::changeEvent(event);
    if (isAppearanceChange(event)) {
        emit appearanceChanged();
        scheduleDelayedItemsLayout();
    }
}

void SheetListView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        const QString text = selectedText();
        if (!text.isEmpty()) {
            QGuiApplication::clipboard()->setText(text);
        }
        event->accept();
        return;
    }
    KitCardList::keyPressEvent(event);
}

void SheetListView::contextMenuEvent(QContextMenuEvent* event) {
    const QString text = selectedText();
    if (text.isEmpty()) {
        KitCardList::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.addAction(QStringLiteral("复制"), this, [text] { QGuiApplication::clipboard()->setText(text); });
    menu.exec(event->globalPos());
}

} // namespace veldmark
