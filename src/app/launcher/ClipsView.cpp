/*
 * Builds a sheet around a ClipStore and redraws it whole after each change. Typing in the query
 * and the store's clipsChanged both lead to refresh(), which filters the store's clips with
 * visible() and hands the result to ClipListModel together with the id of the copied clip.
 * ClipDelegate reads the model's roles, wraps the text and lays out three buttons per row. A
 * pressed button comes back from the list as a RowButton number in text form and is applied to the
 * clip's id, not its row. The check mark and the problem text are state of the sheet, so the
 * methods that change them update the display themselves.
 */
#include "app/launcher/ClipsView.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitAlert.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "engine/core/TextRules.h"
#include "platform/Pasteboard.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

namespace veldmark {

// --- the rows ---

void ClipListModel::setClips(const QList<ClipStore::Clip>& clips, const std::optional<QUuid>& copied) {
    // Both fields change inside one reset because data() reads both. A reset invalidates every
    // index into the model and drops the list's selection, so nothing may hold an index across
    // this call.
    beginResetModel();
    m_clips = clips;
    m_copied = copied;
    endResetModel();
}

int ClipListModel::rowCount(const QModelIndex& parent) const {
    // The rows have no children. Answering with the clip count for a valid parent would make the
    // list look like a tree.
    return parent.isValid() ? 0 : int(m_clips.size());
}

QVariant ClipListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_clips.size()) {
        return {};
    }
    const ClipStore::Clip& clip = m_clips[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TextRole:
        // The whole text goes out for each of these roles; shortening to three lines happens only
        // in the delegate.
        return clip.text;
    case DateRole:
        return Formatting::dateTime(clip.date);
    case PinnedRole:
        return clip.pinned;
    case CopiedRole:
        // An empty m_copied equals no id, so without a copied clip this is false for every row.
        return m_copied == clip.id;
    case IdRole:
        return clip.id;
    default:
        return {};
    }
}

namespace {

constexpr int kLeft = 16;
constexpr int kRight = 12;
constexpr int kVertical = 6;
constexpr int kButton = 26;
constexpr int kButtonGap = 4;
// wrappedLines() collects one line more than this to learn whether the text goes on.
constexpr int kMaximumLines = 3;

QFont textFont() {
    return TextStyles::font(TextStyle::body);
}

QFont dateFont() {
    return TextStyles::font(TextStyle::caption);
}

// The first lines of `text` wrapped to `width`; a text that goes on ends its last line with an ellipsis.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width) {
    QStringList lines;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    const QFontMetricsF metrics(font);
    // The limit is tested with <=, so a fourth line may be collected. It is never shown; its
    // presence is the sign that the text was cut. Three lines exactly stay as they are, without an
    // ellipsis.
    for (qsizetype p = 0; p < paragraphs.size() && lines.size() <= kMaximumLines; ++p) {
        const QString paragraph = paragraphs[p];
        if (paragraph.isEmpty()) {
            // QTextLayout is skipped for an empty paragraph, but the blank line still counts: "a",
            // two blank lines and "b" make four lines and are cut to "a", a blank one and an
            // ellipsis alone.
            lines.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the line's start and length are read, since it decides
            // where the text breaks.
            line.setLineWidth(width);
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
            if (lines.size() > kMaximumLines) {
                break;
            }
        }
        layout.endLayout();
    }
    if (lines.size() > kMaximumLines) {
        lines.resize(kMaximumLines);
        QString last = lines.last();
        const QString ellipsis = QStringLiteral("…");
        // Characters are dropped until the rest and the ellipsis fit together. The loop also ends
        // at an empty text, so a very small width leaves just the ellipsis.
        while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width) {
            last.chop(1);
        }
        lines.last() = last + ellipsis;
    }
    return lines;
}

struct RowButtonLook {
    QString symbol;
    QString tooltip;
};

// The symbol chosen here also decides the colour: buttons() compares it with "checkmark" and
// "pin.fill". Changing either name here alone would turn that button to the secondary tint.
RowButtonLook look(ClipsView::RowButton button, const QModelIndex& index) {
    switch (button) {
    case ClipsView::RowButton::pin:
        return index.data(ClipListModel::PinnedRole).toBool()
                   ? RowButtonLook{QStringLiteral("pin.fill"), QStringLiteral("取消置顶")}
                   : RowButtonLook{QStringLiteral("pin"), QStringLiteral("置顶")};
    case ClipsView::RowButton::copy:
        return {index.data(ClipListModel::CopiedRole).toBool() ? QStringLiteral("checkmark")
                                                                : QStringLiteral("doc.on.doc"),
                QStringLiteral("复制文本")};
    case ClipsView::RowButton::remove:
        return {QStringLiteral("xmark"), QStringLiteral("移除片段")};
    }
    return {};
}

// buttons() and buttonRects() both walk this array, so entry n of one describes the same button as
// entry n of the other.
const ClipsView::RowButton kButtons[] = {ClipsView::RowButton::pin, ClipsView::RowButton::copy,
                                         ClipsView::RowButton::remove};

// One clip: its text (up to three lines) over its date, and three icon buttons at the trailing end, which are the
// list's (KitCardList): pressed by a click, the keyboard or a screen reader.
class ClipDelegate : public KitCardList::Delegate {
public:
    explicit ClipDelegate(KitCardList* list) : KitCardList::Delegate(list), m_list(list) {}

    static QRect buttonRect(const QRect& row, ClipsView::RowButton button) {
        const int index = int(button);
        // Counts back from the trailing edge, and so relies on the enum running pin 0, copy 1,
        // remove 2. In a row from x 0 to 599, remove ends at 599 - 12 = 587 and covers 562 to 587,
        // copy covers 532 to 557 and pin 502 to 527, with 4 pixels between them.
        const int right = row.right() - kRight - (2 - index) * (kButton + kButtonGap);
        return QRect(right - kButton + 1, row.center().y() - kButton / 2, kButton, kButton);
    }

    QList<KitCardList::Button> buttons(const QModelIndex& index) const override {
        QList<KitCardList::Button> shown;
        for (ClipsView::RowButton button : kButtons) {
            const RowButtonLook found = look(button, index);
            const KitColor& tint = found.symbol == QLatin1String("checkmark") ? InventoryAppearance::success
                                   : found.symbol == QLatin1String("pin.fill") ? InventoryAppearance::teal
                                                                               : InventoryAppearance::secondary;
            // The number given as the button's name is turned back into a RowButton by the
            // buttonPressed handler in the ClipsView constructor.
            shown.append({QString::number(int(button)),
                          KitCardList::symbolButton(found.tooltip, found.symbol, tint, SymbolTable::sideForFontSize(13))});
        }
        return shown;
    }
    QList<QRect> buttonRects(const QRect& row, const QModelIndex&) const override {
        QList<QRect> places;
        for (ClipsView::RowButton button : kButtons) {
            places.append(buttonRect(row, button));
        }
        return places;
    }

    static qreal textWidth(int rowWidth) {
        // What remains beside the margins, three buttons, their two gaps and 12 pixels of air. A
        // row 600 wide leaves 600 - 16 - 12 - 78 - 8 - 12 = 474, so the text ends at 490 and the
        // pin begins at 502. The floor of 40 keeps the wrapping width positive in a very narrow
        // row.
        return std::max(40, rowWidth - kLeft - kRight - 3 * kButton - 2 * kButtonGap - 12);
    }

    QStringList lines(const QModelIndex& index, int rowWidth) const {
        return wrappedLines(index.data(ClipListModel::TextRole).toString(), textFont(), textWidth(rowWidth));
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // The height depends on the wrapping, so the viewport's width is used here and the row's
        // own width in paint(). If the two differed, the text could wrap to more lines than the
        // height allows for.
        const int width = m_list->viewport()->width();
        const qsizetype count = std::max<qsizetype>(1, lines(index, width).size());
        // The sum follows the steps paint() takes down the row: margin, text lines, 4 pixels,
        // date, margin. A change to one needs the same change to the other. The height never falls
        // below 26 + 2 * 6 = 38, which holds a button with its margins.
        const qreal height = kVertical + count * QFontMetricsF(textFont()).lineSpacing() + 4 +
                             QFontMetricsF(dateFont()).height() + kVertical;
        return QSize(width, std::max(qCeil(height), kButton + 2 * kVertical));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        // The hairline belongs to the top of the lower row, so the first row draws none.
        if (index.row() > 0) {
            painter->fillRect(QRect(row.left() + kLeft, row.top(), row.width() - kLeft - kRight, 1),
                              InventoryAppearance::hairline.color());
        }
        const QFontMetricsF text(textFont());
        qreal y = row.top() + kVertical;
        painter->setFont(textFont());
        painter->setPen(InventoryAppearance::primary.color());
        for (const QString& line : lines(index, row.width())) {
            // drawText() at a point places the baseline there, hence the ascent is added to the
            // top of the line.
            painter->drawText(QPointF(row.left() + kLeft, y + text.ascent()), line);
            y += text.lineSpacing();
        }
        y += 4;
        painter->setFont(dateFont());
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(QPointF(row.left() + kLeft, y + QFontMetricsF(dateFont()).ascent()),
                          index.data(ClipListModel::DateRole).toString());
        paintButtons(*painter, option, index);
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() == QEvent::ToolTip) {
            for (ClipsView::RowButton button : kButtons) {
                // Uses the same rectangles as the drawing and pressing of the buttons, so a
                // tooltip matches the button under the pointer.
                if (buttonRect(option.rect, button).contains(event->pos())) {
                    QToolTip::showText(event->globalPos(), look(button, index).tooltip, view);
                    return true;
                }
            }
            // Between the buttons any tooltip still open is taken down, and the event counts as
            // handled so that the base class does not look for one of its own.
            QToolTip::hideText();
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    KitCardList* m_list;
};

} // namespace

// --- the sheet ---

ClipsView::ClipsView(ClipStore& store, std::unique_ptr<Pasteboard> pasteboard, QWidget* parent)
    : SheetDialog(QStringLiteral("剪贴板"), subtitle(store.clips().size()), QStringLiteral("clipboard"),
                  InventoryAppearance::teal, QStringLiteral("完成"), parent),
      m_store(store), m_pasteboard(std::move(pasteboard)) {
    setObjectName(QStringLiteral("clips"));
    setFixedSize(640, 440);

    auto* captureButton = new KitButton(QStringLiteral("收录当前文本"), QStringLiteral("plus"),
                                        KitButton::Style::prominent, KitButton::ControlSize::regular, this);
    captureButton->setObjectName(kCaptureName);
    connect(captureButton, &QAbstractButton::clicked, this, &ClipsView::capture);
    header()->addControl(captureButton);

    // The callback goes through setProblem() so that problem() becomes empty as the banner
    // disappears.
    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(),
                                         [this] { setProblem(std::nullopt); }, this);
    m_banner->setObjectName(kBannerName);
    m_banner->hide();
    contentLayout()->addWidget(m_banner);

    auto* search = new QHBoxLayout;
    search->setContentsMargins(12, 10, 12, 10);
    search->setSpacing(8);
    m_query = new QLineEdit(this);
    m_query->setObjectName(kQueryName);
    m_query->setPlaceholderText(QStringLiteral("搜索片段"));
    m_query->setAccessibleName(QStringLiteral("搜索片段"));
    // refresh() uses m_model and m_empty, which are created further down. The query's text must
    // not be set before both exist.
    connect(m_query, &QLineEdit::textChanged, this, &ClipsView::refresh);
    search->addWidget(m_query, 1);
    m_clear = new KitButton(QStringLiteral("清空"), QStringLiteral("trash"), KitButton::Style::borderless,
                            KitButton::ControlSize::regular, this);
    m_clear->setObjectName(kClearName);
    m_clear->setTint(InventoryAppearance::danger);
    connect(m_clear, &QAbstractButton::clicked, this, &ClipsView::askToClear);
    search->addWidget(m_clear);
    contentLayout()->addLayout(search);

    m_list = new KitCardList(this);
    m_list->setOneTabStop(true);
    m_list->setObjectName(kListName);
    m_list->setAccessibleName(QStringLiteral("剪贴板记录"));
    m_model = new ClipListModel(this);
    m_list->setModel(m_model);
    m_list->setCardDelegate(new ClipDelegate(m_list));
    connect(m_list, &KitCardList::buttonPressed, this, [this](const QModelIndex& index, const QString& button) {
        // The id is read before acting because a change can run refresh(), whose model reset makes
        // the index invalid.
        const QUuid id = index.data(ClipListModel::IdRole).toUuid();
        switch (RowButton(button.toInt())) {
        case RowButton::pin: m_store.togglePin(id); break;
        case RowButton::copy: copy(id); break;
        case RowButton::remove: m_store.remove(id); break;
        }
    });
    m_empty = new KitLabel(this);
    m_empty->setObjectName(kEmptyName);
    m_empty->setColor(InventoryAppearance::secondary);
    // The label is stacked above the list in the same grid cell; without this it would take the
    // mouse events meant for the list.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The text lies over the list, centred.
    auto* listArea = new QGridLayout;
    listArea->addWidget(m_list, 0, 0);
    listArea->addWidget(m_empty, 0, 0, Qt::AlignCenter);
    contentLayout()->addLayout(listArea, 1);

    connect(&m_store, &ClipStore::clipsChanged, this, &ClipsView::refresh);
    // Comes last because it fills the model and sets the clear button and the empty note, all of
    // which must exist by now.
    refresh();
}

// Defined here, where Pasteboard is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
ClipsView::~ClipsView() = default;

QList<ClipStore::Clip> ClipsView::visible(const QList<ClipStore::Clip>& clips, const QString& query) {
    QList<ClipStore::Clip> pinned;
    QList<ClipStore::Clip> others;
    for (const ClipStore::Clip& clip : clips) {
        if (!query.isEmpty() && !TextRules::contains(clip.text, query)) {
            continue;
        }
        (clip.pinned ? pinned : others).append(clip);
    }
    // Each group keeps the order of the input, so the order by age is whatever the caller passes
    // in. For a, b (pinned), c, d (pinned) the result is b, d, a, c.
    return pinned + others;
}

QString ClipsView::subtitle(qsizetype count) {
    return QStringLiteral("仅本次会话 · ") + QString::number(count) + QStringLiteral(" 条");
}

QRect ClipsView::buttonRect(int row, RowButton button) const {
    const QRect area = m_list->visualRect(m_model->index(row, 0));
    return area.isValid() ? ClipDelegate::buttonRect(area, button) : QRect();
}

QStringList ClipsView::shownLines(int row) const {
    // The cast holds only while the list's delegate is the ClipDelegate installed in the
    // constructor. For a row that does not exist the text is empty and the result is one empty
    // line.
    const auto* delegate = static_cast<ClipDelegate*>(m_list->itemDelegate());
    return delegate->lines(m_model->index(row, 0), m_list->visualRect(m_model->index(row, 0)).width());
}

void ClipsView::capture() {
    try {
        m_store.capture(m_pasteboard->read());
    } catch (const ClipStore::ClipError& error) {
        // A failed capture leaves the query, the rows and the check mark as they were and only
        // shows the message.
        setProblem(error.message());
        return;
    }
    m_copied.reset();
    setProblem(std::nullopt);
    // Emptying the query makes sure a filter does not hide the new clip. clear() emits textChanged
    // only if there was text, so refresh() is called explicitly for a query that was already
    // empty.
    m_query->clear();
    refresh();
}

void ClipsView::copy(const QUuid& id) {
    // The text is looked up in the store by id, not in the visible rows. An id no longer there
    // ends the loop with nothing copied and no message.
    for (const ClipStore::Clip& clip : m_store.clips()) {
        if (clip.id != id) {
            continue;
        }
        if (!m_pasteboard->replaceText(clip.text)) {
            setProblem(ClipStore::ClipError(ClipStore::ClipErrorKind::copyFailed).message());
            return;
        }
        // Set only after the pasteboard took the text, so a failure leaves an earlier check mark
        // in place. The store knows nothing of this mark, so refresh() has to follow to pass it to
        // the model.
        m_copied = id;
        setProblem(std::nullopt);
        refresh();
        return;
    }
}

void ClipsView::askToClear() {
    const QString title = QStringLiteral("清空本次会话的全部片段（含置顶）？");
    auto* box = new KitAlert(title, QString(), this);
    box->setObjectName(kConfirmationName);
    QPushButton* clear = box->addAction(QStringLiteral("清空"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addAction(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Return and Escape both land on cancel, so clearing takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, clear] {
        // The clicked button is read while the box still exists. deleteLater() is used because the
        // box is still emitting finished at this point.
        const bool chosen = box->clickedButton() == clear;
        box->deleteLater();
        if (chosen) {
            m_store.clearAll();
        }
    });
    // open() returns at once; the answer arrives in the handler above.
    box->open();
}

void ClipsView::setProblem(const std::optional<QString>& problem) {
    m_problem = problem;
    m_banner->setMessage(problem.value_or(QString()));
    m_banner->setVisible(problem.has_value());
}

void ClipsView::refresh() {
    const QList<ClipStore::Clip>& all = m_store.clips();
    header()->setSubtitle(subtitle(all.size()));
    // The subtitle and this button go by the whole store, not the filtered rows, as clearing
    // removes hidden clips too. With five clips and a query matching none, the subtitle says 5 and
    // clearing stays possible while the list shows the no-match note.
    m_clear->setEnabled(!all.isEmpty());
    m_model->setClips(visible(all, m_query->text()), m_copied);
    m_empty->setFullText(m_query->text().isEmpty() ? QStringLiteral("尚无文本片段") : QStringLiteral("没有匹配片段"));
    // Read after setClips(), so the count is that of the rows just filtered.
    m_empty->setVisible(m_model->rowCount() == 0);
}

} // namespace veldmark
