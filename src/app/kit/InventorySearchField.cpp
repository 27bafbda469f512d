#include "app/kit/InventorySearchField.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventoryKeycap.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace veldmark {

namespace {

constexpr int kHeight = 30;
constexpr qreal kRadius = 8;

} // namespace

InventorySearchField::InventorySearchField(const QString& placeholder, const QString& text,
                                           const std::optional<QString>& shortcutHint,
                                           std::function<void()> onSubmit, QWidget* parent)
    : QWidget(parent), m_shortcutHint(shortcutHint), m_onSubmit(std::move(onSubmit)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);

    m_magnifier = new KitSymbolView(QStringLiteral("magnifyingglass"), InventoryAppearance::secondary,
                                    SymbolTable::sideForFontSize(13), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(kTextName);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setText(text);
    m_edit->setAccessibleName(placeholder);
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);

    m_clear = new KitSymbolButton(QStringLiteral("xmark.circle.fill"), InventoryAppearance::secondary,
                                  QStringLiteral("清除搜索"), SymbolTable::sideForFontSize(12), this);
    m_clear->setObjectName(kClearName);
    m_clear->setFocusPolicy(Qt::NoFocus); // the cursor stays in the field
    m_hint = new InventoryKeycap(shortcutHint.value_or(QString()), this);
    m_hint->setObjectName(kHintName);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    row->addWidget(m_magnifier, 0, Qt::AlignVCenter);
    row->addWidget(m_edit, 1);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);

    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& value) {
        refresh();
        emit textEdited(value);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        if (m_onSubmit) {
            m_onSubmit();
        }
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_edit->clear();
        emit textEdited(QString());
        m_edit->setFocus(Qt::OtherFocusReason);
        m_focused = true;
        refresh();
    });
    refresh();
}

QString InventorySearchField::text() const {
    return m_edit->text();
}

void InventorySearchField::setText(const QString& text) {
    if (m_edit->text() != text) {
        m_edit->setText(text);
    }
    refresh();
}

void InventorySearchField::setPlaceholder(const QString& placeholder) {
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAccessibleName(placeholder);
}

void InventorySearchField::setShortcutHint(const std::optional<QString>& hint) {
    m_shortcutHint = hint;
    m_hint->setText(hint.value_or(QString()));
    refresh();
}

void InventorySearchField::setOnSubmit(std::function<void()> onSubmit) {
    m_onSubmit = std::move(onSubmit);
}

InventorySearchField::Trailing InventorySearchField::trailing() const {
    if (!m_edit->text().isEmpty()) {
        return Trailing::clearButton;
    }
    if (m_shortcutHint && !m_focused) {
        return Trailing::shortcutHint;
    }
    return Trailing::nothing;
}

QSize InventorySearchField::sizeHint() const {
    return QSize(240, kHeight);
}

bool InventorySearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void InventorySearchField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (isAppearanceChange(event)) {
        refresh();
    }
}

void InventorySearchField::refresh() {
    const Trailing shown = trailing();
    m_clear->setVisible(shown == Trailing::clearButton);
    m_hint->setVisible(shown == Trailing::shortcutHint);
    m_magnifier->setTint(m_focused ? InventoryAppearance::accent : InventoryAppearance::secondary);
    // The field draws no background of its own: the rounded box behind it is the field.
    if (m_edit->palette().color(QPalette::Base) != Qt::transparent) {
        QPalette palette = m_edit->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_edit->setPalette(palette);
    }
    const QFont font = TextStyles::font(TextStyle::body);
    if (m_edit->font() != font) {
        m_edit->setFont(font);
    }
    update();
}

void InventorySearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = QRectF(rect());
    KitPainting::fill(painter, bounds, kRadius, InventoryAppearance::elevated.color());
    if (m_focused) {
        KitPainting::strokeInside(painter, bounds, kRadius, InventoryAppearance::accent.color(), 1.25);
    } else {
        KitPainting::strokeInside(painter, bounds, kRadius, InventoryAppearance::controlEdge.color(), 1);
    }
}

} // namespace veldmark
