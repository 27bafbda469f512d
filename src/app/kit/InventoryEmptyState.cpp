/*
 * Stacks a badge, a title, a message and a row of controls, with equal stretches above and below
 * that keep the stack in the vertical middle. The constructor builds the widgets first and then
 * sends its texts through setTitle and setMessage, so the first texts follow the same path as
 * later ones. The message is hidden while it has no text, the control row until addControl is
 * called.
 */
#include "app/kit/InventoryEmptyState.h"

#include "app/kit/InventoryIconBadge.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace veldmark {

namespace {

constexpr int kMessageWidth = 420;

} // namespace

InventoryEmptyState::InventoryEmptyState(const QString& title, const QString& symbol,
                                         const std::optional<QString>& message, const KitColor& tint,
                                         QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_badge = new InventoryIconBadge(symbol, tint, 46, this);
    m_title = new KitLabel(this);
    m_title->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    m_title->setAlignment(Qt::AlignHCenter);
    m_message = new KitLabel(this);
    m_message->setObjectName(kMessageName);
    m_message->setFontFactory([] { return TextStyles::font(TextStyle::callout); });
    m_message->setColor(InventoryAppearance::secondary);
    m_message->setElideMode(Qt::ElideNone);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setSelectable(true);
    m_actions = new QWidget(this);
    m_actionsRow = new QHBoxLayout(m_actions);
    m_actionsRow->setContentsMargins(0, 2, 0, 0);
    m_actionsRow->setSpacing(8);
    m_actions->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    // With no automatic spacing, the gaps below are the whole distance between the parts. They are
    // items of their own and stay when a part is hidden: without message and controls, 5 + 12
    // points still follow the title.
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(m_badge, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addSpacing(5);
    column->addWidget(m_message, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(m_actions, 0, Qt::AlignHCenter);
    column->addStretch(1);

    setTitle(title);
    setMessage(message);
}

void InventoryEmptyState::setTitle(const QString& title) {
    m_title->setFullText(title);
    setAccessibleName(title);
}

void InventoryEmptyState::setSymbol(const QString& symbol) {
    m_badge->setSymbol(symbol);
}

void InventoryEmptyState::setMessage(const std::optional<QString>& message) {
    m_message->setFullText(message.value_or(QString()));
    // No message and an empty one are treated alike: both hide the label.
    m_message->setVisible(message && !message->isEmpty());
}

void InventoryEmptyState::setTint(const KitColor& tint) {
    m_badge->setTint(tint);
}

void InventoryEmptyState::addControl(QWidget* control) {
    m_actionsRow->addWidget(control);
    m_actions->show();
}

void InventoryEmptyState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A narrow column (the home screen's folder panel) wraps the message to its own width, not to 420 points.
    const QMargins margins = layout()->contentsMargins();
    // The column's 28 point margins come off first: a width of 300 gives 244, a width of 600 gives
    // the full 420, and one below 56 gives 0 instead of a negative width.
    m_message->setFixedWidth(std::max(0, std::min(kMessageWidth, width() - margins.left() - margins.right())));
}

bool InventoryEmptyState::showsMessage() const {
    // Asks for the label's own hidden flag, because isVisible() would also be false while the
    // window or a parent is not shown yet.
    return !m_message->isHidden();
}

} // namespace veldmark
