#include "app/kit/InventoryStatusBanner.h"

#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QHBoxLayout>
#include <QPainter>

namespace veldmark {

InventoryStatusBanner::InventoryStatusBanner(Kind kind, const QString& message, std::function<void()> onDismiss,
                                             QWidget* parent)
    : QWidget(parent), m_kind(kind) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_symbol = new KitSymbolView(symbol(kind), color(kind), SymbolTable::sideForFontSize(14), this);
    m_message = new KitLabel(this);
    m_message->setObjectName(kMessageName);
    m_message->setFontFactory([] { return TextStyles::font(TextStyle::callout); });
    m_message->setElideMode(Qt::ElideNone); // a long message wraps
    m_message->setSelectable(true);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_dismiss = new KitSymbolButton(QStringLiteral("xmark"), InventoryAppearance::secondary, QStringLiteral("关闭"),
                                    SymbolTable::sideForFontSize(11), this);
    m_dismiss->setObjectName(kDismissName);
    m_dismiss->setToolTip(QStringLiteral("关闭提示"));
    connect(m_dismiss, &QToolButton::clicked, this, [this] {
        if (m_onDismiss) {
            m_onDismiss();
        }
    });

    auto* row = new QHBoxLayout(this);
    // 9 below, and one line more above for the divider along the top edge.
    row->setContentsMargins(14, 10, 14, 9);
    row->setSpacing(10);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_message, 1);
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);

    setMessage(message);
    setOnDismiss(std::move(onDismiss));
}

void InventoryStatusBanner::setKind(Kind kind) {
    m_kind = kind;
    m_symbol->setSymbol(symbol(kind));
    m_symbol->setTint(color(kind));
    update();
}

void InventoryStatusBanner::setMessage(const QString& message) {
    m_message->setFullText(message);
    setAccessibleName(message);
}

void InventoryStatusBanner::setOnDismiss(std::function<void()> onDismiss) {
    m_onDismiss = std::move(onDismiss);
    m_dismiss->setVisible(bool(m_onDismiss));
}

bool InventoryStatusBanner::hasDismissButton() const {
    return !m_dismiss->isHidden();
}

QString InventoryStatusBanner::symbol(Kind kind) {
    switch (kind) {
    case Kind::info:
        return QStringLiteral("info.circle.fill");
    case Kind::success:
        return QStringLiteral("checkmark.circle.fill");
    case Kind::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Kind::error:
        return QStringLiteral("exclamationmark.circle.fill");
    }
    return {};
}

KitColor InventoryStatusBanner::color(Kind kind) {
    switch (kind) {
    case Kind::info:
        return InventoryAppearance::info;
    case Kind::success:
        return InventoryAppearance::success;
    case Kind::warning:
        return InventoryAppearance::warning;
    case Kind::error:
        return InventoryAppearance::danger;
    }
    return InventoryAppearance::info;
}

void InventoryStatusBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(m_kind).opacity(0.09).color());
    painter.fillRect(QRect(0, 0, width(), 1), InventoryAppearance::hairline.color());
}

} // namespace veldmark
