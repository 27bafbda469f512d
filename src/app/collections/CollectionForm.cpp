/*
 * Assembles a sheet with one action button in its header and, on a painted canvas, a card with an
 * empty form layout above an empty foot layout, both for the caller to fill. Return and Enter are
 * routed to the action button's click; the constructor connects no handler to that click.
 */
#include "app/collections/CollectionForm.h"

#include "app/kit/InventoryCard.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace veldmark {

namespace {

// A plain QWidget subclass paints no background of its own, so this one fills its whole area,
// looking the colour up at each paint.
class Canvas : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), InventoryAppearance::canvas.color());
    }
};

} // namespace

CollectionForm::CollectionForm(const QString& title, const QString& symbol, const QString& actionTitle,
                               const QString& actionName, QWidget* parent)
    : SheetDialog(title, std::nullopt, symbol, InventoryAppearance::accent, QStringLiteral("取消"), parent) {
    m_action = new KitButton(actionTitle, std::nullopt, KitButton::Style::prominent, KitButton::ControlSize::regular,
                             header());
    m_action->setObjectName(actionName);
    header()->addControl(m_action);

    auto* canvas = new Canvas(this);
    auto* column = new QVBoxLayout(canvas);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    auto* card = new InventoryCard(14, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder, canvas);
    // Carries the form layout into the card, which is given a widget as its content.
    auto* rows = new QWidget(card);
    m_form = new QFormLayout(rows);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setHorizontalSpacing(14);
    m_form->setVerticalSpacing(10);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    card->addContent(rows);
    column->addWidget(card);
    m_foot = new QVBoxLayout;
    m_foot->setSpacing(8);
    column->addLayout(m_foot);
    // Takes up the spare height, so the card and the foot stay at the top.
    column->addStretch(1);
    setContent(canvas);
}

KitLabel* CollectionForm::line(const KitColor& color, QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setFontFactory([] { return TextStyles::font(TextStyle::callout); });
    label->setColor(color);
    return label;
}

// Return and the keypad's Enter are consumed even when the button is disabled or hidden, so they
// never reach the base class. Other keys go on to SheetDialog.
void CollectionForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_action->isEnabled() && m_action->isVisible())
            m_action->click();
        event->accept();
        return;
    }
    SheetDialog::keyPressEvent(event);
}

} // namespace veldmark
