/*
 * Turns the state held by ShellView into a table of declarations and an edit panel under it, and
 * sends clicks and typing back to ShellView. Data flows down through refresh(): it hands the
 * declarations to ShellDeclarationModel when the reading, the query or the page has changed, then
 * refreshPanel() picks the form, the preview card and the recent-edit card from the same state.
 * DeclarationDelegate paints the model's rows, and DeclarationHead lays its titles out with the
 * same columns() so the two stay aligned. The constructor only builds and wires the widgets, so
 * the texts that depend on the page stay empty until refresh() runs.
 */
#include "app/shellenv/ShellVariablesEditor.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/shellenv/ShellConfigurationPage.h"
#include "app/shellenv/ShellView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace veldmark {

namespace {

constexpr int kInset = 20;
constexpr int kGap = 8;
// Must hold both buttons and the gap that buttonRects() puts between them: 22 + 6 + 22 = 50, which
// fits in 68.
constexpr int kActions = 68;
constexpr int kButton = 22;
// Shared by the delegate's sizeHint() and by the minimum height of the table area, so that the
// area really holds kTableRows rows.
constexpr int kRowHeight = 30;
constexpr int kTableRows = 4; // the rows the table keeps beside the edit panel
// The same eight dots for every sensitive value, so that not even its length shows.
const QString kMask = QStringLiteral("••••••••");

QFont calloutMono() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::callout));
}
QFont captionMono() {
    return TextStyles::monospaced(TextStyles::font(TextStyle::caption));
}

// Where the four columns of a row (or of the head over them) lie.
struct Columns {
    QRect name;
    QRect value;
    QRect source;
    QRect actions;
};

// Splits a row between fixed and flexible columns. The inset, the actions and three gaps are taken
// off first; name and source then get 28% and 20% of the rest within their limits, and value takes
// what is left. A row 700 wide has 660 inside the insets and a rest of 660 - 68 - 24 = 568, which
// gives name 159, source 113 and value 296.
Columns columns(const QRect& row) {
    const QRect inner = row.adjusted(kInset, 0, -kInset, 0);
    const int rest = std::max(0, inner.width() - kActions - 3 * kGap);
    const int name = std::clamp(rest * 28 / 100, 112, 176);
    const int source = std::clamp(rest * 20 / 100, 100, 130);
    // Name and source never go below 112 and 100, so with a rest under 212 the value column is 0
    // wide and the columns after it run past the right inset.
    const int value = std::max(0, rest - name - source);
    Columns placed;
    placed.name = QRect(inner.left(), row.top(), name, row.height());
    // QRect::right() is the last pixel inside the rectangle, so the + 1 steps out of the column
    // before the gap is added. With a name from 20 to 178, the value starts at 187.
    placed.value = QRect(placed.name.right() + 1 + kGap, row.top(), value, row.height());
    placed.source = QRect(placed.value.right() + 1 + kGap, row.top(), source, row.height());
    placed.actions = QRect(placed.source.right() + 1 + kGap, row.top(), kActions, row.height());
    return placed;
}

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

// The column titles over the table.
class DeclarationHead : public QWidget {
public:
    // Takes a question rather than a flag: the page is asked for at each paint, so one head serves
    // both pages and needs only an update() when the page changes.
    DeclarationHead(std::function<bool()> aliases, QWidget* parent) : QWidget(parent), m_aliases(std::move(aliases)) {
        setFixedHeight(26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), InventoryAppearance::panel.color());
        painter.setFont(TextStyles::font(TextStyle::caption, QFont::DemiBold));
        painter.setPen(InventoryAppearance::secondary.color());
        const Columns placed = columns(rect());
        const bool aliases = m_aliases();
        painter.drawText(placed.name, Qt::AlignLeft | Qt::AlignVCenter,
                         aliases ? QStringLiteral("别名") : QStringLiteral("变量名"));
        painter.drawText(placed.value, Qt::AlignLeft | Qt::AlignVCenter,
                         aliases ? QStringLiteral("展开命令") : QStringLiteral("配置值"));
        painter.drawText(placed.source, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("来源"));
        painter.drawText(placed.actions, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("操作"));
        // The line under the head also closes off the first row, for which the delegate draws no
        // line of its own.
        painter.fillRect(QRect(0, height() - 1, width(), 1), InventoryAppearance::hairline.color());
    }

private:
    std::function<bool()> m_aliases;
};

// One declaration: name, value (masked when sensitive), source, and its buttons, which are the list's own.
class DeclarationDelegate : public KitCardList::Delegate {
public:
    using KitCardList::Delegate::Delegate;

    // The order and the number of buttons must match buttonRects() for the same index, because
    // helpEvent() pairs the two lists by position. A declaration that is not editable gets the
    // open button alone.
    QList<KitCardList::Button> buttons(const QModelIndex& index) const override {
        const qreal side = SymbolTable::sideForFontSize(12);
        QList<KitCardList::Button> shown;
        if (index.data(ShellDeclarationModel::EditableRole).toBool()) {
            shown.append({ShellVariablesEditor::kEditButton,
                          KitCardList::symbolButton(QStringLiteral("修改 ") + index.data(ShellDeclarationModel::NameRole).toString(),
                                                    QStringLiteral("pencil"), InventoryAppearance::accent, side)});
        }
        shown.append({ShellVariablesEditor::kOpenButton,
                      KitCardList::symbolButton(QStringLiteral("打开 ") + fileName(index.data(ShellDeclarationModel::FileRole).toString()),
                                                QStringLiteral("doc.text"), InventoryAppearance::secondary, side)});
        return shown;
    }

    QList<QRect> buttonRects(const QRect& row, const QModelIndex& index) const override {
        const QRect actions = columns(row).actions;
        // Centres the button in the row. For a row at 0 with height 30 the centre is 14, so the
        // button starts at 14 - 11 = 3.
        const int top = row.center().y() - kButton / 2;
        const QRect edit(actions.left(), top, kButton, kButton);
        // Open keeps the second place even when no edit button stands before it, so its symbols
        // line up down the table. With actions at 612, edit lies at 612 and open at 612 + 22 + 6 =
        // 640.
        const QRect open(actions.left() + kButton + 6, top, kButton, kButton);
        if (index.data(ShellDeclarationModel::EditableRole).toBool()) {
            return {edit, open};
        }
        return {open};
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Rows take the list's width, so the list never scrolls sideways.
        return QSize(0, kRowHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The painter is shared with the other rows, so the font, pen and render hint set below
        // are undone by restore() at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        // The line is drawn at the top of each row but the first, which leaves lines between rows
        // and none after the last.
        if (index.row() > 0) {
            painter->fillRect(QRect(row.left() + kInset, row.top(), row.width() - 2 * kInset, 1),
                              InventoryAppearance::hairline.color());
        }
        const Columns placed = columns(row);
        // Draws one cell, cutting text that is too wide in the middle so that both its start and
        // its end can still be read.
        const auto draw = [painter](const QRect& area, const QFont& font, const KitColor& color, const QString& text) {
            painter->setFont(font);
            painter->setPen(color.color());
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(font).elidedText(text, Qt::ElideMiddle, area.width()));
        };
        draw(placed.name, calloutMono(), InventoryAppearance::primary, index.data(ShellDeclarationModel::NameRole).toString());
        // ValueRole hands out the real text even for a sensitive declaration, so each place that
        // shows it has to ask for SensitiveRole first. An empty sensitive value gets the mask as
        // well, so its emptiness does not show.
        if (index.data(ShellDeclarationModel::SensitiveRole).toBool()) {
            draw(placed.value, TextStyles::font(TextStyle::callout), InventoryAppearance::secondary, kMask);
        } else {
            const QString value = index.data(ShellDeclarationModel::ValueRole).toString();
            draw(placed.value, calloutMono(), InventoryAppearance::primary, value.isEmpty() ? QStringLiteral("（空）") : value);
        }
        draw(placed.source, TextStyles::font(TextStyle::caption), InventoryAppearance::secondary,
             index.data(ShellDeclarationModel::SourceRole).toString());
        paintButtons(*painter, option, index);
        painter->restore();
    }

    // Finds the tip by position: a button's title first, then the column under the pointer. The
    // full value and the full path appear here, since the cells may cut or shorten them. Returning
    // true tells the view that the event is dealt with.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip) {
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        }
        const QList<KitCardList::Button> shown = buttons(index);
        const QList<QRect> places = buttonRects(option.rect, index);
        QString tip;
        for (int i = 0; i < places.size(); ++i) {
            if (places[i].contains(event->pos())) {
                tip = shown[i].look.title;
            }
        }
        const Columns placed = columns(option.rect);
        // The cast needs the table to use a ShellDeclarationModel directly. With a proxy model in
        // between, index.model() would be the proxy and the cast would be invalid.
        const bool alias = static_cast<const ShellDeclarationModel*>(index.model())->aliases();
        // A button's tip, if found above, is kept as it is; the columns are tried only without
        // one.
        if (!tip.isEmpty()) {
        } else if (placed.name.contains(event->pos())) {
            tip = alias ? QStringLiteral("Shell 命令别名")
                  : index.data(ShellDeclarationModel::ExportedRole).toBool() ? QStringLiteral("导出声明")
                                                                              : QStringLiteral("Shell 变量声明");
        } else if (placed.value.contains(event->pos())) {
            // The tip must not give away what the cell masks, so a sensitive value is answered
            // with a fixed word.
            tip = index.data(ShellDeclarationModel::SensitiveRole).toBool()
                      ? QStringLiteral("敏感变量")
                      : index.data(ShellDeclarationModel::ValueRole).toString();
        } else if (placed.source.contains(event->pos())) {
            tip = index.data(ShellDeclarationModel::FileRole).toString();
        }
        // An empty value, or a spot outside the buttons and these columns, has no tip; hiding the
        // text also takes away one left from a neighbouring cell.
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(event->globalPos(), tip, view);
        }
        return true;
    }
};

// A labelled field of the form: the title over a monospaced text field.
QWidget* field(QWidget* parent, KitLabel*& title, QLineEdit*& edit, const QString& objectName) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    title = new KitLabel(box);
    title->setFontFactory([] { return TextStyles::font(TextStyle::caption, QFont::DemiBold); });
    column->addWidget(title);
    edit = new QLineEdit(box);
    edit->setObjectName(objectName);
    edit->setFont(TextStyles::monospaced(TextStyles::font(TextStyle::body)));
    column->addWidget(edit);
    return box;
}

// One changed line of the preview on a pale fill of its colour.
KitBackdrop* changedLine(QWidget* parent, const KitColor& color, KitLabel*& text, const QString& objectName) {
    auto* line = new KitBackdrop(color.opacity(0.08), parent, 4);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(8, 3, 8, 3);
    text = new KitLabel(line);
    text->setObjectName(objectName);
    text->setFontFactory([] { return calloutMono(); });
    text->setColor(color);
    text->setSelectable(true);
    text->setElideMode(Qt::ElideMiddle);
    // With the width hint ignored, a long line is cut in the middle instead of widening the whole
    // sheet. pathLabel() does the same for long paths.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text);
    return line;
}

KitLabel* pathLabel(QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setFontFactory([] { return captionMono(); });
    label->setColor(InventoryAppearance::secondary);
    label->setElideMode(Qt::ElideMiddle);
    label->setSelectable(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// QLineEdit::setText() moves the cursor to the end and drops the undo history. Skipping it when
// the text is already right keeps a refresh from disturbing someone who types in the middle of a
// word.
void setFieldText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) {
        edit->setText(text);
    }
}

} // namespace

// --- the rows ---

void ShellDeclarationModel::setDeclarations(const QList<ShellVariable>& all, bool aliases, const QString& query,
                                            bool keysChanged) {
    beginResetModel();
    m_all = all;
    m_aliases = aliases;
    // m_keys runs parallel to m_all and is read by the same index below, so a different length
    // forces new keys whatever the caller says.
    if (keysChanged || m_keys.size() != all.size()) {
        m_keys.clear();
        m_keys.reserve(all.size());
        for (const ShellVariable& declaration : all) {
            m_keys.append(ShellRules::declarationKeys(declaration));
        }
    }
    m_listed.clear();
    const std::optional<QString> filter = ShellRules::filterKey(query);
    for (qsizetype i = 0; i < m_all.size(); ++i) {
        if (ShellRules::keepsDeclaration(m_keys[i], filter, aliases)) {
            // Stores positions in m_all, not copies, in ascending order. If entries 1 and 3 of
            // five are kept, m_listed is {1, 3} and row 1 of the table is m_all[3].
            m_listed.append(i);
        }
    }
    endResetModel();
}

int ShellDeclarationModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children, so a valid parent has no rows under it.
    return parent.isValid() ? 0 : int(m_listed.size());
}

QVariant ShellDeclarationModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_listed.size()) {
        return {};
    }
    const ShellVariable& declaration = m_all[m_listed[index.row()]];
    const QString source = fileName(declaration.file) + QLatin1Char(':') + QString::number(declaration.line);
    switch (role) {
    case NameRole: return declaration.name;
    case ValueRole: return declaration.value;
    case SourceRole: return source;
    case FileRole: return declaration.file;
    case EditableRole: return declaration.editable;
    case SensitiveRole: return declaration.sensitive;
    case ExportedRole: return declaration.exported;
    case Qt::DisplayRole:
    // The whole row as one text for assistive tools, such as "EDITOR = vim · .zshrc:12". A
    // sensitive value is replaced here too, so it is not read aloud.
    case Qt::AccessibleTextRole: {
        const QString value = declaration.sensitive ? QStringLiteral("敏感变量")
                              : declaration.value.isEmpty() ? QStringLiteral("（空）")
                                                            : declaration.value;
        return declaration.name + QStringLiteral(" = ") + value + QStringLiteral(" · ") + source;
    }
    default: return {};
    }
}

// --- the page ---

ShellVariablesEditor::ShellVariablesEditor(ShellView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    const ShellPageTop top = buildPageTop(view, this, QString(), kSearchName);
    QVBoxLayout* column = top.column;
    m_directory = top.directory;
    m_search = top.search;
    QWidget* bar = top.bar;
    QHBoxLayout* row = top.buttons;
    auto* refresh = new KitButton(QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"), KitButton::Style::bordered,
                                  KitButton::ControlSize::regular, bar);
    refresh->setObjectName(kRefreshName);
    connect(refresh, &QAbstractButton::clicked, this, [this] { m_view.refresh(); });
    row->addWidget(refresh);
    m_add = new KitButton(QString(), QStringLiteral("plus"), KitButton::Style::prominent, KitButton::ControlSize::regular, bar);
    m_add->setObjectName(kAddName);
    m_add->setTint(InventoryAppearance::teal);
    // No declaration is passed, which opens the form for a new one; the table's edit button passes
    // the row's declaration instead.
    connect(m_add, &QAbstractButton::clicked, this, [this] { m_view.startEditing(std::nullopt); });
    row->addWidget(m_add);
    column->addWidget(new KitDivider(Qt::Horizontal, this));

    m_content = new QStackedWidget(this);
    auto* tableArea = new QWidget(m_content);
    auto* tableColumn = new QVBoxLayout(tableArea);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);
    m_head = new DeclarationHead([this] { return m_view.onAliasPage(); }, tableArea);
    tableColumn->addWidget(m_head);
    m_table = new KitCardList(tableArea);
    m_table->setObjectName(kTableName);
    m_table->setAccessibleName(QStringLiteral("声明"));
    m_table->setOneTabStop(true);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // The delegate gives every row the same height, so the list may measure one row and use the
    // result for the others.
    m_table->setUniformItemSizes(true);
    m_model = new ShellDeclarationModel(this);
    m_table->setModel(m_model);
    m_table->setCardDelegate(new DeclarationDelegate(m_table));
    connect(m_table, &KitCardList::buttonPressed, this, [this](const QModelIndex& index, const QString& id) {
        // A copy, not a reference into the model: the calls below go to the view, and a refresh
        // that resets the model would leave a reference dangling.
        const ShellVariable declaration = m_model->declaration(index.row());
        if (id == kEditButton) {
            m_view.startEditing(declaration);
        } else {
            m_view.openFile(declaration.file);
        }
    });
    tableColumn->addWidget(m_table, 1);
    m_empty = new InventoryEmptyState(QString(), QStringLiteral("list.bullet.rectangle"), std::nullopt,
                                      InventoryAppearance::teal, m_content);
    m_empty->setObjectName(kEmptyName);
    // The table area goes in first because refresh() selects it by index 0.
    m_content->addWidget(tableArea);
    m_content->addWidget(m_empty);
    column->addWidget(m_content, 1);

    m_issueStrip = new KitBackdrop(InventoryAppearance::panel, this);
    auto* strip = new QHBoxLayout(m_issueStrip);
    strip->setContentsMargins(16, 6, 16, 6);
    m_issues = new KitButton(QString(), QStringLiteral("exclamationmark.triangle"), KitButton::Style::borderless,
                             KitButton::ControlSize::small, m_issueStrip);
    m_issues->setObjectName(kIssuesName);
    m_issues->setTint(InventoryAppearance::warning);
    connect(m_issues, &QAbstractButton::clicked, this, [this] { m_view.setPage(ShellPage::configuration); });
    strip->addWidget(m_issues);
    strip->addStretch(1);
    column->addWidget(m_issueStrip);

    m_panelDivider = new KitDivider(Qt::Horizontal, this);
    column->addWidget(m_panelDivider);
    // The edit panel takes the room it needs and the table the rest, down to a few rows: the sheet grows
    // rather than let the panel's buttons slip below its edge.
    m_panel = new KitBackdrop(InventoryAppearance::panel, this);
    m_panel->setObjectName(kPanelName);
    m_panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* panelColumn = new QVBoxLayout(m_panel);
    panelColumn->setContentsMargins(16, 12, 16, 14);
    panelColumn->setSpacing(10);
    panelColumn->addWidget(buildForm());
    panelColumn->addWidget(buildPreviewCard());
    panelColumn->addWidget(buildRecentCard());
    column->addWidget(m_panel);
    // The head's fixed 26 plus 4 rows of 30 keep 146 pixels for the table, however tall the panel
    // grows.
    m_content->setMinimumHeight(m_head->height() + kTableRows * kRowHeight);
}

QWidget* ShellVariablesEditor::buildForm() {
    // Made without a parent; the panel's layout takes it over when the constructor adds it. The
    // recent card is handed over in the same way.
    m_form = new QWidget;
    m_form->setObjectName(kFormName);
    auto* column = new QVBoxLayout(m_form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    m_formTitle = new KitLabel(m_form);
    m_formTitle->setObjectName(kFormTitleName);
    m_formTitle->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    head->addWidget(m_formTitle, 1);
    auto* cancel = new KitButton(QStringLiteral("取消"), std::nullopt, KitButton::Style::bordered,
                                 KitButton::ControlSize::small, m_form);
    cancel->setObjectName(kCancelName);
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_view.cancelEditing(); });
    head->addWidget(cancel);
    column->addLayout(head);
    m_formFile = pathLabel(m_form);
    column->addWidget(m_formFile);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    m_nameBox = field(m_form, m_nameTitle, m_nameField, kNameFieldName);
    // textEdited fires for typing only, not for setText(), so filling the field from the state in
    // refreshPanel() does not report back to the view as an edit.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& text) { m_view.setVariable(text); });
    // Name and value share the width 1 to 2, and the value takes the name's part while the name
    // box is hidden. Bottom alignment sets the button level with the fields rather than with their
    // titles.
    fields->addWidget(m_nameBox, 1, Qt::AlignBottom);
    QWidget* valueBox = field(m_form, m_valueTitle, m_valueField, kValueFieldName);
    connect(m_valueField, &QLineEdit::textEdited, this, [this](const QString& text) { m_view.setValue(text); });
    fields->addWidget(valueBox, 2, Qt::AlignBottom);
    m_preview = new KitButton(QStringLiteral("预览修改"), QStringLiteral("eye"), KitButton::Style::prominent,
                              KitButton::ControlSize::regular, m_form);
    m_preview->setObjectName(kPreviewName);
    m_preview->setTint(InventoryAppearance::teal);
    connect(m_preview, &QAbstractButton::clicked, this, [this] { m_view.buildPreview(); });
    // Return in either field previews, as the button would.
    for (QLineEdit* edit : {m_nameField, m_valueField}) {
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            // The Return key does not pass through the button, so its enabled state has to be
            // checked here; otherwise a blank name could be previewed.
            if (m_preview->isEnabled()) {
                m_view.buildPreview();
            }
        });
    }
    fields->addWidget(m_preview, 0, Qt::AlignBottom);
    column->addLayout(fields);
    return m_form;
}

QWidget* ShellVariablesEditor::buildPreviewCard() {
    m_previewCard = new InventoryCard(12, 8, InventoryAppearance::canvas, InventoryAppearance::hairline);
    m_previewCard->setObjectName(kPreviewCardName);
    QVBoxLayout* column = m_previewCard->contentLayout();
    column->setSpacing(8);
    // The title and the two answers on one line, the lines that go and come under them.
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* title = new KitLabel(m_previewCard);
    title->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    title->setFullText(QStringLiteral("待写入的改动"));
    head->addWidget(title, 1);
    auto* cancel = new KitButton(QStringLiteral("取消预览"), std::nullopt, KitButton::Style::bordered,
                                 KitButton::ControlSize::regular, m_previewCard);
    cancel->setObjectName(kCancelPreviewName);
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_view.cancelPreview(); });
    head->addWidget(cancel);
    auto* confirm = new KitButton(QStringLiteral("确认写入"), QStringLiteral("checkmark"), KitButton::Style::prominent,
                                  KitButton::ControlSize::regular, m_previewCard);
    confirm->setObjectName(kConfirmName);
    confirm->setTint(InventoryAppearance::teal);
    connect(confirm, &QAbstractButton::clicked, this, [this] { m_view.confirmWrite(); });
    head->addWidget(confirm);
    column->addLayout(head);
    m_previewFile = pathLabel(m_previewCard);
    column->addWidget(m_previewFile);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    // The removed line's backdrop is kept in a member because refreshPanel() hides it when nothing
    // is replaced. The added line is there in every preview, so only its text label is kept.
    m_before = changedLine(m_previewCard, InventoryAppearance::danger, m_beforeText, kBeforeLineName);
    lines->addWidget(m_before);
    lines->addWidget(changedLine(m_previewCard, InventoryAppearance::success, m_afterText, kAfterLineName));
    column->addLayout(lines);
    return m_previewCard;
}

QWidget* ShellVariablesEditor::buildRecentCard() {
    m_recentCard = new QWidget;
    m_recentCard->setObjectName(kRecentCardName);
    auto* column = new QVBoxLayout(m_recentCard);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* title = new KitLabel(m_recentCard);
    title->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    title->setFullText(QStringLiteral("最近一次写入"));
    head->addWidget(title);
    m_recentName = new KitLabel(m_recentCard);
    m_recentName->setFontFactory([] { return calloutMono(); });
    m_recentName->setColor(InventoryAppearance::secondary);
    head->addWidget(m_recentName);
    head->addStretch(1);
    // Starts out blank; refreshPanel() sets its text, symbol and tint once there is a result to
    // show.
    m_verified = new InventoryStatusPill(QString(), std::nullopt, InventoryAppearance::success, m_recentCard);
    m_verified->setObjectName(kVerifiedName);
    head->addWidget(m_verified);
    column->addLayout(head);
    m_recentFile = pathLabel(m_recentCard);
    column->addWidget(m_recentFile);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_copyVerification = new KitButton(QStringLiteral("复制验证命令"), QStringLiteral("doc.on.doc"),
                                       KitButton::Style::bordered, KitButton::ControlSize::small, m_recentCard);
    m_copyVerification->setObjectName(kCopyVerificationName);
    connect(m_copyVerification, &QAbstractButton::clicked, this, [this] { m_view.copyVerification(); });
    buttons->addWidget(m_copyVerification);
    m_readVerification = new KitButton(QStringLiteral("读取验证结果"), QStringLiteral("clipboard"),
                                       KitButton::Style::bordered, KitButton::ControlSize::small, m_recentCard);
    m_readVerification->setObjectName(kReadVerificationName);
    connect(m_readVerification, &QAbstractButton::clicked, this, [this] { m_view.readVerification(); });
    buttons->addWidget(m_readVerification);
    buttons->addStretch(1);
    auto* undo = new KitButton(QStringLiteral("撤销写入"), QStringLiteral("arrow.uturn.backward"),
                               KitButton::Style::bordered, KitButton::ControlSize::small, m_recentCard);
    undo->setObjectName(kUndoName);
    connect(undo, &QAbstractButton::clicked, this, [this] { m_view.undo(); });
    buttons->addWidget(undo);
    column->addLayout(buttons);
    return m_recentCard;
}

// Searches only the rows the filter has kept, by exact name. When a name is declared more than
// once, the first row in the list wins.
int ShellVariablesEditor::rowOf(const QString& name) const {
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->declaration(row).name == name) {
            return row;
        }
    }
    return -1;
}

// Brings the controls in line with the view's state and may be called again at any time. The model
// is filled before its row count is read, since that count decides between the table and the empty
// state.
void ShellVariablesEditor::refresh() {
    const ShellState& state = m_view.state();
    const bool aliases = m_view.onAliasPage();
    m_directory->refresh();
    m_search->setPlaceholder(aliases ? QStringLiteral("按别名、命令或配置文件搜索…")
                                     : QStringLiteral("按变量名或配置文件搜索…"));
    m_search->setAccessibleName(aliases ? QStringLiteral("搜索别名") : QStringLiteral("搜索变量"));
    // Written only when the texts differ, so that a refresh during typing leaves the field alone.
    if (m_search->text() != state.query) {
        m_search->setText(state.query);
    }
    m_add->setTitle(aliases ? QStringLiteral("添加别名") : QStringLiteral("添加变量"));
    // Compares with what was listed last, so a refresh that only concerns the panel does not reset
    // the table. m_reading starts at -1 to stand for nothing listed yet.
    if (m_reading != state.reading || m_query != state.query || m_aliases != aliases) {
        // Must be worked out before the members are overwritten below. Going from the query "pat"
        // to "path" gives false and reuses the keys; a new reading or a switch of page gives true.
        const bool keysChanged = m_reading != state.reading || m_aliases != aliases;
        m_reading = state.reading;
        m_query = state.query;
        m_aliases = aliases;
        m_model->setDeclarations(m_view.declarations(), aliases, state.query, keysChanged);
        m_head->update();
    }
    // A query of blanks counts as no query, so an empty table then says that nothing was found
    // rather than that nothing matches.
    const bool filtered = !state.query.trimmed().isEmpty();
    if (m_model->rowCount() > 0) {
        m_content->setCurrentIndex(0);
    } else {
        m_empty->setTitle(aliases ? (filtered ? QStringLiteral("没有匹配的别名") : QStringLiteral("未发现别名声明"))
                                  : (filtered ? QStringLiteral("没有匹配的变量") : QStringLiteral("未发现变量声明")));
        m_content->setCurrentWidget(m_empty);
    }
    m_issues->setTitle(QString::number(state.issues.size()) + QStringLiteral(" 项配置未能读取"));
    m_issueStrip->setVisible(!state.issues.isEmpty());
    refreshPanel();
}

// Shows the panel while a declaration is being edited or an earlier edit is still active. The form
// and the recent card exclude each other; the preview card follows state.preview alone but sits in
// the same panel, so it needs one of those two conditions as well.
void ShellVariablesEditor::refreshPanel() {
    const ShellState& state = m_view.state();
    const bool aliases = m_view.onAliasPage();
    const std::optional<ManagedVariableEdit> active = m_view.activeEdit();
    const bool shown = state.editing || active.has_value();
    m_panelDivider->setVisible(shown);
    m_panel->setVisible(shown);
    if (!shown) {
        // Forgets the open form before the early return, so that the next one to open takes the
        // focus again.
        m_wasEditing = false;
        return;
    }

    m_form->setVisible(state.editing);
    if (state.editing) {
        if (state.editingVariable) {
            m_formTitle->setFullText(QStringLiteral("修改 ") + state.variable);
            m_formFile->setFullText(Formatting::tildePath(state.editingVariable->file));
        } else {
            m_formTitle->setFullText(aliases ? QStringLiteral("添加别名") : QStringLiteral("添加变量"));
        }
        m_formFile->setVisible(state.editingVariable.has_value());
        // The name of an existing declaration cannot be changed here: its field is hidden and the
        // name stands in the title instead.
        m_nameBox->setVisible(!state.editingVariable);
        m_nameTitle->setFullText(aliases ? QStringLiteral("别名") : QStringLiteral("变量名"));
        m_nameField->setPlaceholderText(aliases ? QStringLiteral("例如 ll") : QStringLiteral("例如 EDITOR"));
        m_nameField->setAccessibleName(m_nameTitle->fullText());
        m_valueTitle->setFullText(aliases ? QStringLiteral("展开命令") : QStringLiteral("变量值"));
        m_valueField->setPlaceholderText(aliases ? QStringLiteral("例如 ls -lah") : QStringLiteral("例如 vim"));
        m_valueField->setAccessibleName(m_valueTitle->fullText());
        setFieldText(m_nameField, state.variable);
        setFieldText(m_valueField, state.value);
        // A name is needed in both cases, but only an alias needs a command too. EDITOR with an
        // empty value can be previewed, while ll with an empty command cannot.
        m_preview->setEnabled(!state.variable.trimmed().isEmpty() && (!aliases || !state.value.trimmed().isEmpty()));
        // Focus moves only when the form has just opened; doing it at every refresh would pull the
        // cursor out of the field in use. A changed declaration starts in the value field, as its
        // name field is hidden.
        if (!m_wasEditing) {
            (state.editingVariable ? m_valueField : m_nameField)->setFocus(Qt::OtherFocusReason);
        }
    }
    m_wasEditing = state.editing;

    m_previewCard->setVisible(state.preview.has_value());
    if (state.preview) {
        m_previewFile->setFullText(Formatting::tildePath(state.preview->file));
        // Without a line to replace, the edit is a pure addition and only the "+" line shows.
        m_before->setVisible(state.preview->beforeLine.has_value());
        m_beforeText->setFullText(QStringLiteral("- ") + state.preview->beforeLine.value_or(QString()));
        m_afterText->setFullText(QStringLiteral("+ ") + state.preview->afterLine);
    }

    const bool recent = active && !state.editing;
    m_recentCard->setVisible(recent);
    if (recent) {
        m_recentName->setFullText(active->name);
        m_recentFile->setFullText(Formatting::tildePath(active->file));
        // The check in a new session is offered for variables only, so an alias keeps just the
        // undo button.
        m_copyVerification->setVisible(!active->isAlias);
        m_readVerification->setVisible(!active->isAlias);
        // Reading needs text from the clipboard, so the button stays grey while the state holds
        // none.
        m_readVerification->setEnabled(state.verificationClipboard.has_value());
        // state.verified has three cases: unset means not checked yet and shows no pill, true
        // shows the success pill and false the warning. Testing has_value() first is what allows
        // *state.verified below.
        const bool pill = !active->isAlias && state.verified.has_value();
        m_verified->setVisible(pill);
        if (pill) {
            m_verified->setText(*state.verified ? QStringLiteral("新会话验证通过") : QStringLiteral("新会话中的值不一致"));
            m_verified->setSymbol(*state.verified ? QStringLiteral("checkmark.circle.fill")
                                                  : QStringLiteral("exclamationmark.triangle.fill"));
            m_verified->setTint(*state.verified ? InventoryAppearance::success : InventoryAppearance::warning);
        }
    }
}

} // namespace veldmark
