#include "app/monitor/HardwareDetails.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitFloatingSurface.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/monitor/MonitorTexts.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace veldmark {

namespace {

constexpr int kMinimumWidth = 290;
constexpr int kShadow = 14;
constexpr qreal kRadius = 10;

} // namespace

QList<std::pair<QString, QString>> HardwareDetails::rows(const MonitorState& state, qint64 installedMemory) {
    QList<std::pair<QString, QString>> shown{{QStringLiteral("CPU 温度"), MonitorTexts::temperatureText(state)}};
    const auto* fans = state.sensors && state.sensors->fanSpeeds ? &*state.sensors->fanSpeeds : nullptr;
    if (fans && !fans->isEmpty()) {
        for (qsizetype i = 0; i < fans->size(); ++i) {
            shown.append({QStringLiteral("风扇 ") + QString::number(i + 1), MonitorTexts::fanSpeed(fans->at(i))});
        }
    } else {
        shown.append({QStringLiteral("风扇"), MonitorTexts::fanText(state)});
    }
    // The installed memory, whatever the memory reading says.
    shown.append({QStringLiteral("物理内存"), MonitorTexts::memory(quint64(std::max<qint64>(0, installedMemory)))});
    shown.append({QStringLiteral("系统磁盘"), MonitorTexts::diskCapacityText(state)});
    return shown;
}

HardwareDetails::HardwareDetails(std::function<void()> closed, std::function<qint64()> installedMemory,
                                 QWidget* parent)
    : QWidget(parent, Qt::Popup), m_closed(std::move(closed)), m_installedMemory(std::move(installedMemory)) {
    setObjectName(kName);
    setAccessibleName(QStringLiteral("硬件详情"));
    // A press outside only closes the popover: the button under it must not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    // Focus moves into the open popover, so a screen reader reads it and Escape closes it rather than the sheet.
    setFocusPolicy(Qt::StrongFocus);
    m_margin = KitFloatingSurface::prepare(*this, kShadow);
    setMinimumWidth(kMinimumWidth + 2 * m_margin);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18 + m_margin, 18 + m_margin, 18 + m_margin, 18 + m_margin);
    column->setSpacing(10);
    m_grid = new QGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(24);
    m_grid->setVerticalSpacing(10);
    m_grid->setColumnStretch(0, 1);
    column->addLayout(m_grid);
    m_diskError = new KitLabel(this);
    m_diskError->setObjectName(kDiskErrorName);
    m_diskError->setElideMode(Qt::ElideNone);
    m_diskError->setColor(InventoryAppearance::secondary);
    m_diskError->setFontFactory([] { return TextStyles::font(TextStyle::caption); });
    m_diskError->hide();
    column->addWidget(m_diskError);
}

void HardwareDetails::setState(const MonitorState& state) {
    const QList<std::pair<QString, QString>> shown = rows(state, m_installedMemory ? m_installedMemory() : 0);
    const auto titles = [](const QList<std::pair<QString, QString>>& list) {
        QStringList out;
        for (const auto& row : list) {
            out.append(row.first);
        }
        return out;
    };
    if (titles(shown) != titles(m_rows)) {
        // Other rows: made again, the focus kept on the popover when it was on one of them.
        const bool focusInRows = m_values.contains(qobject_cast<KitLabel*>(QApplication::focusWidget()));
        while (QLayoutItem* item = m_grid->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_values.clear();
        for (int row = 0; row < shown.size(); ++row) {
            auto* label = new KitLabel(this);
            label->setFullText(shown.at(row).first);
            auto* value = new KitLabel(this);
            value->setObjectName(QStringLiteral("monitorHardwareValue%1").arg(row));
            value->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::body)); });
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Tab goes from row to row, and a screen reader reads each row whole.
            value->setFocusPolicy(Qt::TabFocus);
            value->installEventFilter(this);
            m_grid->addWidget(label, row, 0);
            m_grid->addWidget(value, row, 1, Qt::AlignRight);
            m_values.append(value);
        }
        if (focusInRows) {
            setFocus(Qt::OtherFocusReason);
        }
    }
    // The same rows take the new readings in place, so the focus stays where it is.
    for (qsizetype row = 0; row < shown.size(); ++row) {
        KitLabel* value = m_values.at(row);
        value->setFullText(shown.at(row).second);
        value->setAccessibleName(shown.at(row).first + QLatin1Char(' ') + shown.at(row).second);
    }
    m_rows = shown;
    const bool diskFailed = state.disk && !state.disk->value;
    m_diskError->setFullText(diskFailed ? state.disk->error : QString());
    m_diskError->setVisible(diskFailed);
    if (isVisible()) {
        adjustSize();
    }
}

void HardwareDetails::showUnder(QWidget* anchor) {
    adjustSize();
    // The panel, not its shadow, hangs under the anchor.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() - width() + m_margin, anchor->height() + 4)) -
                QPoint(0, m_margin);
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left() - m_margin, std::max(room.left(), room.right() - width() + m_margin)));
    }
    move(at);
    show();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
}

void HardwareDetails::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_closed) {
        m_closed();
    }
}

bool HardwareDetails::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) &&
        m_values.contains(qobject_cast<KitLabel*>(watched))) {
        if (event->type() == QEvent::FocusIn) {
            KitStyle::noteFocus(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
        }
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void HardwareDetails::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    KitFloatingSurface::paint(painter, QRectF(rect()), m_margin, kRadius, InventoryAppearance::elevated.color());
    // The row the keyboard is on, ringed as the kit rings a focused control.
    for (qsizetype row = 0; row < m_values.size(); ++row) {
        if (KitStyle::showsFocusRing(m_values.at(row))) {
            const QRect line = m_grid->cellRect(int(row), 0).united(m_grid->cellRect(int(row), 1));
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(InventoryAppearance::accent.color(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(line).adjusted(-8, -4, 8, 4), 6, 6);
        }
    }
}

} // namespace veldmark
