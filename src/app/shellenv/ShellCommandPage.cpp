/*
 * Lets the user enter a command name, copy a diagnostic command for it, read the session result
 * back and see the observations as a list. The page keeps no state of its own: typing and clicks
 * go to ShellView, and refresh() brings the view's state back into the field, the buttons and the
 * list. ShellObservationModel holds a copy of the observations and serves each part under its own
 * role; ObservationDelegate measures and paints rows from those roles. Construction leaves the
 * list empty and the buttons unadjusted, so refresh() has to run before the page reflects the
 * state.
 */
#include "app/shellenv/ShellCommandPage.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/shellenv/ShellConfigurationPage.h"
#include "app/shellenv/ShellRules.h"
#include "app/shellenv/ShellView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace veldmark {

namespace {

constexpr int kInset = 20;

QFont commandFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::callout, QFont::DemiBold));
}
QFont captionFont() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::caption));
}
QFont timeFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption));
}

// One result: the command, its kind as a pill and the time on the first line; the path under it.
class ObservationDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The first line is as tall as the larger of the command's line spacing and the pill.
    // sizeHint() and paint() both take it from here, so the measured and painted rows stay in
    // step.
    static qreal firstHeight(const QModelIndex& index) {
        const QSizeF pill =
            InventoryStatusPill::measure(index.data(ShellObservationModel::KindRole).toString(), std::nullopt);
        return std::max(QFontMetricsF(commandFont()).lineSpacing(), pill.height());
    }

    // Adds the path line only when there is a path. With a first line of 20 and a caption line of
    // 14, a row is 20 + 5 + 14 + 10 = 49 high, or 30 without a path. Rounding up keeps a
    // fractional height from clipping the last line.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        qreal height = firstHeight(index);
        if (!index.data(ShellObservationModel::PathRole).toString().isEmpty()) {
            height += 5 + QFontMetricsF(captionFont()).lineSpacing();
        }
        return QSize(option.rect.width(), qCeil(height + 10));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        if (option.state & QStyle::State_Selected) {
            painter->fillRect(row, InventoryAppearance::accent.opacity(0.12).color());
        }
        const qreal left = row.left() + kInset;
        const qreal right = row.right() - kInset;
        const qreal first = firstHeight(index);
        // This is the upper half of the 10 that sizeHint() adds; the other half stays free below.
        // Change the two together.
        qreal y = row.top() + 5;

        const QFontMetricsF command(commandFont());
        painter->setFont(commandFont());
        painter->setPen(InventoryAppearance::primary.color());
        const QString name = index.data(ShellObservationModel::CommandRole).toString();
        // drawText() at a point expects the baseline, so the text is centred by its height and
        // then lowered by the ascent. With a first line of 20, a height of 16 and an ascent of 12,
        // the baseline sits at y + 2 + 12.
        painter->drawText(QPointF(left, y + (first - command.height()) / 2 + command.ascent()), name);
        const QString kind = index.data(ShellObservationModel::KindRole).toString();
        const QSizeF pill = InventoryStatusPill::measure(kind, std::nullopt);
        InventoryStatusPill::paint(*painter,
                                   QRectF(QPointF(left + command.horizontalAdvance(name) + 8, y + (first - pill.height()) / 2), pill),
                                   kind, std::nullopt, InventoryAppearance::teal);
        const QFontMetricsF time(timeFont());
        const QString when = index.data(ShellObservationModel::TimeRole).toString();
        painter->setFont(timeFont());
        painter->setPen(InventoryAppearance::secondary.color());
        // The time is placed by its own width so that it ends at the right inset, whatever its
        // length.
        painter->drawText(QPointF(right - time.horizontalAdvance(when), y + (first - time.height()) / 2 + time.ascent()), when);
        y += first;

        const QString path = index.data(ShellObservationModel::PathRole).toString();
        if (!path.isEmpty()) {
            const QFontMetricsF caption(captionFont());
            y += 5;
            painter->setFont(captionFont());
            // Eliding in the middle keeps both the start of the path and the file name readable.
            // The secondary pen set for the time still applies here.
            painter->drawText(QPointF(left, y + caption.ascent()), caption.elidedText(path, Qt::ElideMiddle, right - left));
        }
        painter->restore();
    }
};

} // namespace

void ShellObservationModel::setObservations(const QList<ShellObservation>& observations) {
    // The whole list is replaced, so a reset tells attached views to drop the indexes they hold,
    // including the selection.
    beginResetModel();
    m_observations = observations;
    endResetModel();
}

int ShellObservationModel::rowCount(const QModelIndex& parent) const {
    // The model is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(m_observations.size());
}

QVariant ShellObservationModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_observations.size()) {
        return {};
    }
    const ShellObservation& observation = m_observations[index.row()];
    switch (role) {
    case CommandRole: return observation.command;
    case KindRole: return ShellRules::observationKind(observation.kind);
    case TimeRole: return Formatting::dateTime(observation.observedAt);
    // A missing path becomes an empty string, which is what the delegate tests to leave out the
    // second line.
    case PathRole: return observation.path.value_or(QString());
    case Qt::DisplayRole:
    // The delegate paints from the separate roles; this joined text gives the row as one string,
    // with the path only when there is one.
    case Qt::AccessibleTextRole: {
        QStringList parts{observation.command, ShellRules::observationKind(observation.kind),
                          Formatting::dateTime(observation.observedAt)};
        if (observation.path) {
            parts.append(*observation.path);
        }
        return parts.join(QStringLiteral(" · "));
    }
    default: return {};
    }
}

// The page keeps a reference to the view and calls it from its signal handlers, so the view must
// outlive it.
ShellCommandPage::ShellCommandPage(ShellView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new KitBackdrop(InventoryAppearance::panel, this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kInset, 14, kInset, 14);
    row->setSpacing(10);
    m_field = new QLineEdit(bar);
    m_field->setObjectName(kCommandName);
    m_field->setAccessibleName(QStringLiteral("命令名"));
    m_field->setPlaceholderText(QStringLiteral("例如 node、python3"));
    m_field->setFont(TextStyles::monospaced(TextStyles::font(TextStyle::body)));
    // textEdited fires for the user's typing but not for setText(), so refresh() can fill the
    // field without calling setCommand() again.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_view.setCommand(text); });
    // Return does the same as the copy button and honours its enabled state, so a blank command is
    // not copied this way either.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_copy->isEnabled()) {
            m_view.copyCapture();
        }
    });
    row->addWidget(m_field, 1);
    m_copy = new KitButton(QStringLiteral("复制诊断命令"), QStringLiteral("doc.on.doc"), KitButton::Style::prominent,
                           KitButton::ControlSize::regular, bar);
    m_copy->setObjectName(kCopyName);
    m_copy->setTint(InventoryAppearance::teal);
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_view.copyCapture(); });
    row->addWidget(m_copy);
    m_import = new KitButton(QStringLiteral("读取会话结果"), QStringLiteral("clipboard"), KitButton::Style::bordered,
                             KitButton::ControlSize::regular, bar);
    m_import->setObjectName(kImportName);
    connect(m_import, &QAbstractButton::clicked, this, [this] { m_view.importCapture(); });
    row->addWidget(m_import);
    column->addWidget(bar);
    column->addWidget(new KitDivider(Qt::Horizontal, this));

    m_content = new QStackedWidget(this);
    m_empty = new InventoryEmptyState(
        QStringLiteral("尚无会话结果"), QStringLiteral("terminal"),
        QStringLiteral("点击「复制诊断命令」并在终端运行，再回到此处点击「读取会话结果」即可比对实际命中路径。"),
        InventoryAppearance::teal, m_content);
    m_empty->setObjectName(kEmptyName);
    m_list = new ShellTextList(m_content);
    m_list->setObjectName(kListName);
    m_list->setAccessibleName(QStringLiteral("会话结果"));
    m_model = new ShellObservationModel(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ObservationDelegate(m_list));
    m_content->addWidget(m_empty);
    m_content->addWidget(m_list);
    column->addWidget(m_content, 1);
    // Focus given to the page lands in the command field.
    setFocusProxy(m_field);
}

void ShellCommandPage::refresh() {
    const ShellState& state = m_view.state();
    // setText() moves the cursor to the end, so a field that already matches is left alone;
    // otherwise typing in the middle of a name would lose its place.
    if (m_field->text() != state.command) {
        m_field->setText(state.command);
    }
    // A command of spaces alone trims to nothing and disables copying, and with it the Return key.
    m_copy->setEnabled(!state.command.trimmed().isEmpty());
    m_import->setEnabled(state.captureClipboard.has_value());
    // One list feeds both the model and the choice between list and empty state, so the two cannot
    // disagree.
    const QList<ShellObservation> shown = m_view.shownObservations();
    m_model->setObservations(shown);
    m_content->setCurrentWidget(shown.isEmpty() ? static_cast<QWidget*>(m_empty) : m_list);
}

} // namespace veldmark
