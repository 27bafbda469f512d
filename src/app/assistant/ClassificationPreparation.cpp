#include "app/assistant/ClassificationPreparation.h"

#include "app/assistant/AIClassificationView.h"
#include "app/browser/SheetParts.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventoryMetricItem.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitMenuButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "engine/core/FileSystem.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace veldmark {

namespace {

constexpr int kGlyph = 30;
constexpr int kRowGap = 10;
constexpr int kInset = 18;
constexpr int kRowPadding = 3;
constexpr int kLineGap = 3;
constexpr int kPillGap = 6;
constexpr int kExcerptLines = 2;

const QString kNoExtension = QStringLiteral("无扩展名");

QFont nameFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}
QFont excerptFont() {
    return TextStyles::font(TextStyle::caption);
}

QString typeText(const AIFileClassification::Evidence& evidence) {
    return evidence.type.isEmpty() ? kNoExtension : evidence.type.toUpper();
}

// The excerpt wrapped to `width`, at most two lines; the second ends in an ellipsis when the text goes on.
QStringList excerptLines(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == kExcerptLines - 1) {
            lines << QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

} // namespace

// --- the files to send ---

class ClassificationPreparation::CandidatesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setCandidates(const QList<AIFileClassification::Candidate>& candidates) {
        beginResetModel();
        m_candidates = candidates;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_candidates.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_candidates.size()) {
            return {};
        }
        const AIFileClassification::Candidate& candidate = m_candidates.at(index.row());
        const AIFileClassification::Evidence& evidence = candidate.evidence;
        switch (role) {
        case Qt::DisplayRole:
            return FileSystem::displayText(evidence.name);
        case Qt::AccessibleTextRole: {
            QString text = FileSystem::displayText(evidence.name) + QStringLiteral("，") + typeText(evidence);
            if (evidence.excerpt) {
                text += QStringLiteral("，正文片段：") + *evidence.excerpt;
            }
            return text;
        }
        case Qt::ToolTipRole:
            return FileSystem::displayText(candidate.file.relativePath);
        case kTypeRole:
            return typeText(evidence);
        case kExcerptRole:
            return evidence.excerpt.value_or(QString());
        case kUrlRole:
            return candidate.file.url;
        default:
            return {};
        }
    }

private:
    QList<AIFileClassification::Candidate> m_candidates;
};

class ClassificationPreparation::CandidateDelegate : public QStyledItemDelegate {
public:
    explicit CandidateDelegate(SheetListView* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const QString excerpt = index.data(kExcerptRole).toString();
        qreal column = std::max(QFontMetricsF(nameFont()).height(),
                                InventoryStatusPill::measure(kNoExtension, std::nullopt).height());
        if (!excerpt.isEmpty()) {
            column += kLineGap + excerptLines(excerpt, excerptFont(), textWidth()).size() *
                                     QFontMetricsF(excerptFont()).height();
        }
        return {0, int(std::ceil(std::max<qreal>(kGlyph, column))) + 2 * kRowPadding};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row(option.rect);
        if ((option.state & QStyle::State_HasFocus) && m_list->hasFocus()) {
            KitPainting::strokeInside(*painter, row.adjusted(2, 1, -2, -1), 6, InventoryAppearance::accent.color(),
                                      1.5);
        }
        const qreal top = row.top() + kRowPadding;
        InventoryFileGlyph::paint(*painter, QRectF(row.left() + kInset, top, kGlyph, kGlyph),
                                  index.data(kUrlRole).toString());
        const qreal left = row.left() + kInset + kGlyph + kRowGap;
        const qreal right = row.right() - kInset;
        const QFont name = nameFont();
        const QString type = index.data(kTypeRole).toString();
        const QSizeF pill = InventoryStatusPill::measure(type, std::nullopt);
        const qreal lineHeight = std::max(QFontMetricsF(name).height(), pill.height());
        const QString title = index.data(Qt::DisplayRole).toString();
        const qreal nameWidth =
            std::min(QFontMetricsF(name).horizontalAdvance(title), right - left - pill.width() - kPillGap);
        painter->setFont(name);
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(QRectF(left, top, std::max<qreal>(0, nameWidth), lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(name).elidedText(title, Qt::ElideMiddle, std::max<qreal>(0, nameWidth)));
        InventoryStatusPill::paint(
            *painter, QRectF(left + nameWidth + kPillGap, top + (lineHeight - pill.height()) / 2, pill.width(),
                             pill.height()),
            type, std::nullopt, InventoryAppearance::secondary);
        const QString excerpt = index.data(kExcerptRole).toString();
        if (!excerpt.isEmpty()) {
            const QFont font = excerptFont();
            const qreal height = QFontMetricsF(font).height();
            painter->setFont(font);
            painter->setPen(InventoryAppearance::secondary.color());
            qreal y = top + lineHeight + kLineGap;
            for (const QString& line : excerptLines(excerpt, font, textWidth())) {
                painter->drawText(QRectF(left, y, right - left, height), Qt::AlignLeft | Qt::AlignVCenter, line);
                y += height;
            }
        }
        painter->restore();
    }

private:
    qreal textWidth() const { return std::max(40, m_list->viewport()->width() - 2 * kInset - kGlyph - kRowGap); }

    SheetListView* m_list;
};

// --- the page ---

ClassificationPreparation::ClassificationPreparation(AIClassificationView& view, QWidget* parent)
    : QWidget(parent), m_view(view),
      m_options(ClassificationRules::scopeOptions(view.inputs().inventory, view.inputs().folder)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scope = new KitBackdrop(InventoryAppearance::panel, this);
    auto* scopeColumn = new QVBoxLayout(scope);
    scopeColumn->setContentsMargins(18, 12, 18, 12);
    scopeColumn->setSpacing(10);
    scopeColumn->addWidget(buildScope(scope));
    auto* figures = new QHBoxLayout;
    figures->setContentsMargins(4, 0, 4, 0);
    figures->setSpacing(22);
    m_files = new InventoryMetricItem(QStringLiteral("待发送文件"), QString(), InventoryAppearance::purple, scope);
    m_files->setObjectName(kFilesName);
    m_excerptCount = new InventoryMetricItem(QStringLiteral("含正文片段"), QString(), InventoryAppearance::info, scope);
    m_excerptCount->setObjectName(kExcerptCountName);
    m_batches = new InventoryMetricItem(QStringLiteral("预计批次"), QString(), InventoryAppearance::primary, scope);
    m_batches->setObjectName(kBatchesName);
    figures->addWidget(m_files);
    figures->addWidget(m_excerptCount);
    figures->addWidget(m_batches);
    figures->addStretch(1);
    scopeColumn->addLayout(figures);
    column->addWidget(scope);
    column->addWidget(new KitDivider(Qt::Horizontal, this));

    m_body = new QStackedWidget(this);
    m_listPage = new QWidget(m_body);
    auto* listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_list = new SheetListView(kCandidatesName, m_listPage);
    m_list->setAccessibleName(QStringLiteral("将发送的文件"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(100);
    m_model = new CandidatesModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CandidateDelegate(m_list));
    listColumn->addWidget(m_list, 1);
    listColumn->addWidget(new KitDivider(Qt::Horizontal, m_listPage));
    auto* bar = new KitBackdrop(InventoryAppearance::panel, m_listPage);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(18, 12, 18, 12);
    barRow->setSpacing(10);
    m_sendText = new KitLabel(bar);
    m_sendText->setObjectName(kSendTextName);
    m_sendText->setColor(InventoryAppearance::secondary);
    m_sendText->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::callout)); });
    barRow->addWidget(m_sendText, 1);
    m_spinner = new InventorySpinner(bar);
    m_spinner->setAccessibleName(QStringLiteral("正在读取 API Key"));
    barRow->addWidget(m_spinner);
    m_send = new KitButton(QStringLiteral("发送并生成分类"), QStringLiteral("sparkles"), KitButton::Style::prominent,
                           KitButton::ControlSize::regular, bar);
    m_send->setObjectName(kSendName);
    m_send->setTint(InventoryAppearance::purple);
    connect(m_send, &QAbstractButton::clicked, this, [this] { m_view.nextBatch(); });
    barRow->addWidget(m_send);
    listColumn->addWidget(bar);
    m_body->addWidget(m_listPage);
    auto* empty = new InventoryEmptyState(
        QStringLiteral("所选范围内没有可发送的文件"), QStringLiteral("doc.text.magnifyingglass"),
        QStringLiteral("敏感路径和私密文件会自动排除，可尝试勾选子目录或切换到有文件的目录。"),
        InventoryAppearance::purple, m_body);
    empty->setObjectName(kEmptyName);
    m_empty = empty;
    m_body->addWidget(m_empty);
    column->addWidget(m_body, 1);

    setTabOrder(m_scope, m_excerpts);
    setTabOrder(m_excerpts, m_list);
    setTabOrder(m_list, m_send);
}

QWidget* ClassificationPreparation::buildScope(QWidget* parent) {
    auto* card = new InventoryCard(10, 8, InventoryAppearance::elevated, InventoryAppearance::cardBorder, parent);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_scope = new KitMenuButton(QStringLiteral("仅当前层"), QStringLiteral("folder"), card);
    m_scope->setObjectName(kScopeName);
    m_scope->setToolTip(QStringLiteral("每个勾选项包含该目录的直属文件"));
    m_menu = new QMenu(m_scope);
    m_menu->setAccessibleName(QStringLiteral("分类范围"));
    if (!m_options.isEmpty()) {
        m_selectAll = m_menu->addAction(QStringLiteral("全选已加载子目录"), this, [this] {
            m_view.setSubfolders(QSet<QString>(m_options.cbegin(), m_options.cend()));
        });
        m_selectAll->setObjectName(kSelectAllName);
        m_currentOnly = m_menu->addAction(QStringLiteral("仅当前层"), this, [this] { m_view.setSubfolders({}); });
        m_currentOnly->setObjectName(kCurrentOnlyName);
        m_groupEnd = m_menu->addSeparator();
        // Check boxes in the menu, so that ticking several folders keeps it open.
        for (const QString& option : std::as_const(m_options)) {
            auto* action = new QWidgetAction(m_menu);
            auto* toggle = new QCheckBox(FileSystem::displayText(option), m_menu);
            toggle->setObjectName(QStringLiteral("classificationScopeOption"));
            toggle->setContentsMargins(8, 2, 8, 2);
            connect(toggle, &QCheckBox::toggled, this, [this, option](bool on) {
                QSet<QString> chosen = m_view.state().subfolders;
                if (on) {
                    chosen.insert(option);
                } else {
                    chosen.remove(option);
                }
                m_view.setSubfolders(chosen);
            });
            action->setDefaultWidget(toggle);
            m_menu->addAction(action);
            m_toggles.append(toggle);
        }
    } else {
        QAction* hint = m_menu->addAction(QStringLiteral("请先在文件清单打开要纳入的子目录"));
        hint->setEnabled(false);
    }
    m_scope->setMenu(m_menu);
    m_scope->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(m_scope);
    m_excerpts = new KitSwitch(QStringLiteral("附带已索引的正文片段"), KitButton::ControlSize::regular, card);
    m_excerpts->setObjectName(kExcerptsName);
    m_excerpts->setEnabled(m_view.inputs().source.documentSearchEnabled() == true);
    connect(m_excerpts, &QAbstractButton::toggled, this, [this](bool on) { m_view.setExcerpts(on); });
    row->addWidget(m_excerpts);
    row->addStretch(1);
    auto* shield = new InventoryStatusPill(QStringLiteral("敏感路径已自动排除"), QStringLiteral("shield.checkered"),
                                           InventoryAppearance::success, card);
    row->addWidget(shield);
    card->contentLayout()->addLayout(row);
    return card;
}

QCheckBox* ClassificationPreparation::scopeToggle(const QString& option) const {
    const qsizetype at = m_options.indexOf(option);
    return at < 0 ? nullptr : m_toggles.at(at);
}

void ClassificationPreparation::follow() {
    const ClassificationState& state = m_view.state();
    const qsizetype ticked = state.subfolders.size();
    m_scope->setTitle(ticked == 0 ? QStringLiteral("仅当前层")
                                  : QStringLiteral("当前层和 %1 个子目录").arg(ticked));
    if (m_selectAll) {
        m_selectAll->setVisible(ticked < m_options.size());
        m_currentOnly->setVisible(ticked > 0);
    }
    for (qsizetype i = 0; i < m_toggles.size(); ++i) {
        QSignalBlocker quiet(m_toggles.at(i));
        m_toggles.at(i)->setChecked(state.subfolders.contains(m_options.at(i)));
    }
    {
        QSignalBlocker quiet(m_excerpts);
        m_excerpts->setChecked(state.excerpts);
    }
    const qsizetype files = state.candidates.size();
    const qsizetype batches = ClassificationRules::batchCount(files);
    m_files->setValue(QString::number(files) + QStringLiteral(" 份"));
    if (state.excerpts) {
        m_excerptCount->setValue(QString::number(ClassificationRules::excerptCount(state)) + QStringLiteral(" 份"));
        m_excerptCount->setTint(InventoryAppearance::info);
    } else {
        m_excerptCount->setValue(QStringLiteral("未开启"));
        m_excerptCount->setTint(InventoryAppearance::secondary);
    }
    m_batches->setValue(QString::number(batches) + QStringLiteral(" 批"));
    if (!state.candidates.isSharedWith(m_shown)) {
        m_shown = state.candidates;
        m_model->setCandidates(state.candidates);
        m_list->scrollToTop();
    }
    m_body->setCurrentWidget(files == 0 ? m_empty : m_listPage);
    m_sendText->setFullText(
        QStringLiteral("将分 %1 批发送 %2 个文件的上述信息给 DeepSeek").arg(batches).arg(files));
    // While the keyring has not answered, a press would do nothing: the button says it is busy.
    m_spinner->setVisible(state.readingKey);
    m_send->setEnabled(!state.readingKey);
}

} // namespace veldmark
