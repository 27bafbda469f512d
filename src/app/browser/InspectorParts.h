// Pieces both inspector contents are made of: the scrolling column, cards, headings, full-width buttons and
// text that wraps anywhere and can be selected.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace veldmark::InspectorParts {

// A read-only text whose height follows its width; long names and paths break anywhere, never widen the column.
class WrappingText : public QTextEdit {
public:
    WrappingText(const QString& text, const QFont& font, const KitColor& color, QWidget* parent)
        : QTextEdit(parent) {
        setReadOnly(true);
        setFrameStyle(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFont(font);
        setPlainText(text);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        KitStyle::makeTransparent(this);
        QPalette ink = palette();
        ink.setColor(QPalette::Text, color.color());
        setPalette(ink);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateGeometry(); });
    }
    QSize sizeHint() const override { return QSize(100, int(document()->size().height()) + 2); }
    QSize minimumSizeHint() const override { return QSize(40, sizeHint().height()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        QTextDocument* copy = document()->clone();
        copy->setTextWidth(width);
        const int height = int(copy->size().height()) + 2;
        delete copy;
        return height;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        document()->setTextWidth(viewport()->width());
        setFixedHeight(int(document()->size().height()) + 2);
    }
};

inline QFont headingFont() {
    return TextStyles::font(TextStyle::caption, QFont::DemiBold);
}

inline KitLabel* text(const QString& value, const QFont& font, const KitColor& color, QWidget* parent,
                      Qt::TextElideMode elide = Qt::ElideRight) {
    auto* label = new KitLabel(parent);
    label->setFullText(value);
    label->setFontFactory([font] { return font; });
    label->setColor(color);
    label->setElideMode(elide);
    return label;
}

inline KitLabel* heading(const QString& value, QWidget* parent, const KitColor& color = InventoryAppearance::secondary) {
    return text(value, headingFont(), color, parent);
}

inline InventoryCard* card(qreal margin, QWidget* parent, int spacing,
                           const KitColor& background = InventoryAppearance::elevated,
                           const KitColor& border = InventoryAppearance::cardBorder) {
    auto* made = new InventoryCard(margin, 10, background, border, parent);
    made->contentLayout()->setSpacing(spacing);
    return made;
}

inline KitButton* wideButton(const QString& title, const QString& symbol, const QString& name, QWidget* parent,
                             KitButton::Style style = KitButton::Style::bordered) {
    auto* button = new KitButton(title, symbol, style, KitButton::ControlSize::regular, parent);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// Puts `column` in `area` as its scrolling content, inset 16 points, 14 points between the cards.
inline QVBoxLayout* scrollingColumn(QScrollArea* area, QWidget*& content) {
    area->setFrameStyle(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    content = new QWidget(area);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    area->setWidget(content);
    return column;
}

} // namespace veldmark::InspectorParts
