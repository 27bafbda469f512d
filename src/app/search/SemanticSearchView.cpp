#include "app/search/SemanticSearchView.h"

#include "app/browser/SheetParts.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventorySearchField.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/model/ModelTasks.h"
#include "engine/core/FileSystem.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace veldmark {

namespace {

constexpr int kInset = 12;     // left and right of a row's content
constexpr int kRowPadding = 4; // above and below it
constexpr int kGlyph = 32;
constexpr int kGlyphGap = 10;
constexpr int kLineGap = 4;
constexpr int kPillGap = 6;
constexpr int kExcerptPaddingX = 8;
constexpr int kExcerptPaddingY = 5;
constexpr int kExcerptRadius = 6;
constexpr int kExcerptLines = 3;
const QString kKeywordPill = QStringLiteral("包含关键词");
const QString kOpenSymbol = QStringLiteral("arrow.up.right.circle");

QFont nameFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}
QFont pathFont() {
    return TextStyles::font(TextStyle::caption2);
}
QFont excerptFont() {
    return TextStyles::font(TextStyle::caption);
}

// A query with nothing but spaces and tabs, line breaks aside, counts as empty for the button.
bool blankForButton(const QString& query) {
    for (const QChar c : query) {
        const bool lineBreak = c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) ||
                               c == QChar(0x2029) || c == QChar(0x85) || c == QLatin1Char('\v') ||
                               c == QLatin1Char('\f');
        if (lineBreak || !c.isSpace()) {
            return false;
        }
    }
    return true;
}

// The first lines of `text` wrapped to `width`, at most kExcerptLines; the last one ends in an ellipsis when
// the text goes on.
QStringList excerptLines(const QString& text, const QFont& font, qreal width) {
    if (text.isEmpty()) {
        return {QString()};
    }
    // The text's own line breaks start new lines.
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const QString rest = shown.mid(line.textStart());
        if (lines.size() == kExcerptLines - 1 && line.textStart() + line.textLength() < shown.size()) {
            // The last line shown holds the rest, cut to the width.
            const QString first = rest.section(QChar::LineSeparator, 0, 0);
            const bool more = first.size() < rest.size();
            QString elided = QFontMetricsF(font).elidedText(first, Qt::ElideRight, width);
            if (more && elided == first) {
                elided = QFontMetricsF(font).elidedText(first + QStringLiteral("…"), Qt::ElideRight, width);
            }
            lines << elided;
            break;
        }
        lines << shown.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
    }
    layout.endLayout();
    return lines;
}

} // namespace

// --- the rows ---

class SemanticSearchView::HitsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setHits(const QList<SemanticHit>& hits) {
        beginResetModel();
        m_hits = hits;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_hits.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_hits.size()) {
            return {};
        }
        const SemanticHit& hit = m_hits.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return FileSystem::displayText(hit.entry.name());
        case Qt::AccessibleTextRole: {
            QString text = FileSystem::displayText(hit.entry.name()) + QStringLiteral("，") +
                           FileSystem::displayText(hit.entry.relativePath);
            if (hit.keywordMatch) {
                text += QStringLiteral("，") + kKeywordPill;
            }
            if (!hit.excerpt.isEmpty()) {
                text += QStringLiteral("，摘要：") + hit.excerpt;
            }
            return text;
        }
        case Qt::AccessibleDescriptionRole:
            return QStringLiteral("按回车键在清单中定位此文件");
        case Qt::ToolTipRole:
            return FileSystem::displayText(hit.entry.relativePath);
        case kPathRole:
            return FileSystem::displayText(hit.entry.relativePath);
        case kExcerptRole:
            return hit.excerpt;
        case kKeywordRole:
            return hit.keywordMatch;
        case kUrlRole:
            return hit.entry.url;
        default:
            return {};
        }
    }

private:
    QList<SemanticHit> m_hits;
};

class SemanticSearchView::HitDelegate : public QStyledItemDelegate {
public:
    explicit HitDelegate(SheetListView* list) : QStyledItemDelegate(list), m_list(list) {
        measure();
        connect(list, &SheetListView::appearanceChanged, this, [this] { measure(); });
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int lines =
            int(excerptLines(index.data(kExcerptRole).toString(), m_excerpt, excerptWidth()).size());
        const qreal column = m_nameHeight + kLineGap + m_pathHeight + kLineGap + excerptBoxHeight(lines);
        return {0, int(std::ceil(std::max<qreal>(kGlyph, column))) + 2 * kRowPadding};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row(option.rect);
        const QRectF highlight = row.adjusted(2, 1, -2, -1);
        if (option.state & QStyle::State_Selected) {
            KitPainting::fill(*painter, highlight, 6, InventoryAppearance::accent.opacity(0.16).color());
        } else if (option.state & QStyle::State_MouseOver) {
            KitPainting::fill(*painter, highlight, 6, InventoryAppearance::hoverFill.color());
        }
        if ((option.state & QStyle::State_HasFocus) && m_list->hasFocus()) {
            KitPainting::strokeInside(*painter, highlight, 6, InventoryAppearance::accent.color(), 1.5);
        }

        const qreal top = row.top() + kRowPadding;
        InventoryFileGlyph::paint(*painter, QRectF(row.left() + kInset, top, kGlyph, kGlyph),
                                  index.data(kUrlRole).toString());
        const qreal left = row.left() + kInset + kGlyph + kGlyphGap;
        const qreal right = row.right() - kInset;

        // The name, the pill of a keyword match, and at the far end the arrow that says the row leads on.
        const qreal arrowSide = SymbolTable::sideForFontSize(m_excerpt.pointSizeF());
        SymbolTable::paint(
            *painter, QRectF(right - arrowSide, top + (m_nameHeight - arrowSide) / 2, arrowSide, arrowSide),
            kOpenSymbol, InventoryAppearance::secondary.color());
        qreal nameRight = right - arrowSide - kPillGap;
        if (index.data(kKeywordRole).toBool()) {
            const QSizeF pill = InventoryStatusPill::measure(kKeywordPill, std::nullopt);
            const QString name = index.data(Qt::DisplayRole).toString();
            const qreal nameWidth = std::min(QFontMetricsF(m_name).horizontalAdvance(name),
                                             nameRight - left - pill.width() - kPillGap);
            const QRectF at(left + nameWidth + kPillGap, top + (m_nameHeight - pill.height()) / 2,
                            pill.width(), pill.height());
            InventoryStatusPill::paint(*painter, at, kKeywordPill, std::nullopt, InventoryAppearance::info);
            nameRight = left + nameWidth;
        }
        painter->setFont(m_name);
        painter->setPen(InventoryAppearance::primary.color());
        const QRectF nameRect(left, top, std::max<qreal>(0, nameRight - left), m_nameHeight);
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(m_name).elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideRight, nameRect.width()));

        const qreal pathTop = top + m_nameHeight + kLineGap;
        painter->setFont(m_path);
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(QRectF(left, pathTop, right - left, m_pathHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(m_path).elidedText(index.data(kPathRole).toString(), Qt::ElideMiddle,
                                                           right - left));

        const QStringList lines =
            excerptLines(index.data(kExcerptRole).toString(), m_excerpt, excerptWidth());
        const QRectF box(left, pathTop + m_pathHeight + kLineGap, right - left,
                         excerptBoxHeight(int(lines.size())));
        KitPainting::fill(*painter, box, kExcerptRadius, InventoryAppearance::subtleFill.color());
        painter->setFont(m_excerpt);
        painter->setPen(InventoryAppearance::primary.opacity(0.85).color());
        qreal y = box.top() + kExcerptPaddingY;
        for (const QString& line : lines) {
            painter->drawText(
                QRectF(box.left() + kExcerptPaddingX, y, box.width() - 2 * kExcerptPaddingX, m_excerptLine),
                Qt::AlignLeft | Qt::AlignVCenter, line);
            y += m_excerptLine;
        }
        painter->restore();
    }

private:
    qreal excerptWidth() const {
        return std::max(40,
                        m_list->viewport()->width() - 2 * kInset - kGlyph - kGlyphGap - 2 * kExcerptPaddingX);
    }
    qreal excerptBoxHeight(int lines) const {
        return 2 * kExcerptPaddingY + std::max(1, lines) * m_excerptLine;
    }

    void measure() {
        m_name = nameFont();
        m_path = pathFont();
        m_excerpt = excerptFont();
        m_nameHeight = std::max(QFontMetricsF(m_name).height(),
                                InventoryStatusPill::measure(kKeywordPill, std::nullopt).height());
        m_pathHeight = QFontMetricsF(m_path).height();
        m_excerptLine = QFontMetricsF(m_excerpt).height();
    }

    SheetListView* m_list;
    QFont m_name;
    QFont m_path;
    QFont m_excerpt;
    qreal m_nameHeight = 0;
    qreal m_pathHeight = 0;
    qreal m_excerptLine = 0;
};

// --- the sheet ---

SemanticSearchView::SemanticSearchView(InventorySource source, const QString& query,
                                       std::function<void(const FileEntry&)> choose, QWidget* parent,
                                       Search search)
    : SheetDialog(QStringLiteral("语义搜索"),
                  QStringLiteral("在「") + FileSystem::displayText(QFileInfo(source.directory).fileName()) +
                      QStringLiteral("」中按内容含义查找相关文档"),
                  QStringLiteral("text.magnifyingglass"), InventoryAppearance::teal, QStringLiteral("完成"),
                  parent),
      m_source(std::move(source)), m_choose(std::move(choose)),
      m_search(search ? std::move(search)
                      : Search([](const QString& q, const FileInventory& inventory,
                                  const CancellationToken& token) {
                            return SemanticSearch::search(q, inventory, token);
                        })),
      m_query(query) {
    setObjectName(QStringLiteral("showsSemanticSearch"));
    setMinimumSize(660, 460);
    resize(760, 580);

    auto* backdrop = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new KitBackdrop(InventoryAppearance::panel, backdrop);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    m_field = new InventorySearchField(
        QStringLiteral("用自然语言描述你想找的文档主题或内容…"), m_query, std::nullopt,
        [this] { this->search(); }, bar);
    m_field->setObjectName(kFieldName);
    m_field->setAccessibleName(QStringLiteral("描述要查找的文档"));
    if (auto* edit = m_field->findChild<QLineEdit*>(InventorySearchField::kTextName)) {
        edit->setAccessibleName(QStringLiteral("描述要查找的文档"));
        edit->installEventFilter(this);
    }
    connect(m_field, &InventorySearchField::textEdited, this,
            [this](const QString& text) { setQuery(text); });
    row->addWidget(m_field, 1);
    m_searchButton = new KitButton(QStringLiteral("搜索"), QStringLiteral("magnifyingglass"),
                                   KitButton::Style::prominent, KitButton::ControlSize::regular, bar);
    m_searchButton->setObjectName(kSearchName);
    connect(m_searchButton, &QAbstractButton::clicked, this, [this] { this->search(); });
    row->addWidget(m_searchButton);
    column->addWidget(bar);
    column->addWidget(new KitDivider(Qt::Horizontal, backdrop));

    m_body = new QStackedWidget(backdrop);
    m_empty = new InventoryEmptyState(kPromptTitle, QStringLiteral("text.magnifyingglass"), kHint,
                                      InventoryAppearance::teal, m_body);
    m_empty->setObjectName(kEmptyName);
    m_body->addWidget(m_empty);
    m_list = new SheetListView(kHitsName, m_body);
    m_list->setAccessibleName(QStringLiteral("语义搜索结果"));
    m_list->setMouseTracking(true);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(100);
    m_list->setResizeMode(QListView::Adjust);
    m_model = new HitsModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new HitDelegate(m_list));
    connect(m_list, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { pick(index.row()); });
    connect(m_list, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { pick(index.row()); });
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);
    setContent(backdrop);

    setTabOrder(m_field, m_searchButton);
    setTabOrder(m_searchButton, m_list);
    setTabOrder(m_list, header()->closeButton());
    m_field->setFocus(Qt::OtherFocusReason);
    refresh();
}

SemanticSearchView::~SemanticSearchView() {
    m_token.cancel();
}

bool SemanticSearchView::canSearch() const {
    return !m_working && !blankForButton(m_query);
}

void SemanticSearchView::setQuery(const QString& query) {
    if (query == m_query) {
        return;
    }
    m_query = query;
    if (m_field->text() != query) {
        m_field->setText(query);
    }
    refresh();
    emit changed();
}

void SemanticSearchView::search() {
    m_submitted = m_query;
    m_hits.clear();
    m_model->setHits(m_hits);
    m_status.reset();
    ++m_revision;
    run();
}

void SemanticSearchView::run() {
    // The search in flight, if any, is for an older request.
    m_token.cancel();
    m_token = CancellationToken();
    if (!m_source.snapshot || m_submitted.isEmpty()) {
        m_working = false;
        refresh();
        emit changed();
        return;
    }
    m_working = true;
    refresh();
    emit changed();
    const int revision = m_revision;
    // The job holds the query, the snapshot (shared, not copied) and the token, never the sheet.
    QFuture<Outcome> job = QtConcurrent::run([search = m_search, query = m_submitted,
                                              inventory = *m_source.snapshot, token = m_token]() -> Outcome {
        try {
            return Outcome{search(query, inventory, token), std::nullopt};
        } catch (const Cancelled&) {
            return Outcome{{}, std::nullopt, true};
        } catch (const std::exception& error) {
            return Outcome{{}, errorMessage(error)};
        }
    });
    whenFinished(this, job, [this, revision](const Outcome& outcome) {
        if (revision == m_revision && !outcome.cancelled) {
            apply(outcome);
        }
    });
}

void SemanticSearchView::apply(const Outcome& outcome) {
    m_working = false;
    m_hits = outcome.hits;
    if (outcome.error) {
        m_status = outcome.error;
    } else if (m_hits.isEmpty()) {
        m_status = kNothingFound;
    } else {
        m_status.reset();
    }
    m_model->setHits(m_hits);
    if (!m_hits.isEmpty()) {
        m_list->setCurrentIndex(m_model->index(0));
    }
    refresh();
    emit changed();
    emit searched();
}

void SemanticSearchView::pick(int row) {
    if (m_picked || row < 0 || row >= m_hits.size()) {
        return;
    }
    m_picked = true;
    const FileEntry entry = m_hits.at(row).entry;
    if (m_choose) {
        m_choose(entry);
    }
    dismiss();
}

void SemanticSearchView::refresh() {
    header()->setBusy(m_working);
    m_searchButton->setEnabled(canSearch());
    if (!m_hits.isEmpty()) {
        m_body->setCurrentWidget(m_list);
        return;
    }
    if (m_working) {
        m_empty->setTitle(kWorkingTitle);
        m_empty->setMessage(std::nullopt);
    } else {
        m_empty->setTitle(m_status.value_or(kPromptTitle));
        m_empty->setMessage(kHint);
    }
    m_body->setCurrentWidget(m_empty);
}

bool SemanticSearchView::eventFilter(QObject* watched, QEvent* event) {
    // Down from the field goes to the results.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        !m_hits.isEmpty()) {
        m_list->setFocus(Qt::TabFocusReason);
        if (!m_list->currentIndex().isValid()) {
            m_list->setCurrentIndex(m_model->index(0));
        }
        return true;
    }
    return SheetDialog::eventFilter(watched, event);
}

} // namespace veldmark
