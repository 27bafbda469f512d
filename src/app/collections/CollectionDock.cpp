/*
 * Fills a panel with header buttons that call one Show callback and a collapsible list of rows
 * that can be clicked or dropped on. A drop runs from dropEvent() through texts() into the
 * callback made by addRow(), which has the model turn the texts into file entries, and the
 * returned bool decides whether the drop is accepted. rebuild() throws the rows away and makes
 * them anew from the model, once at construction and again on three of its signals. The layout is
 * the only record of the rows, and the manage button in it marks where new ones go, so the button
 * has to be there before the first rebuild().
 */
#include "app/collections/CollectionDock.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"
#include "engine/core/Error.h"
#include "engine/core/TextRules.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace veldmark {

namespace {

constexpr int kRowPadding = 6;
constexpr int kSymbol = 14;

// The object name lets findChild() reach the button, which matters for the open and review
// buttons, as the dock keeps no member for those.
KitButton* headerButton(const QString& title, const QString& symbol, const QString& name, bool symbolOnly,
                        QWidget* parent) {
    auto* button = new KitButton(title, symbol, KitButton::Style::borderless, KitButton::ControlSize::regular, parent);
    button->setObjectName(name);
    button->setSymbolOnly(symbolOnly);
    return button;
}

} // namespace

// --- one row ---

CollectionDropRow::CollectionDropRow(const QString& title, const QString& symbol, std::function<void()> open,
                                     Accept accept, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_symbol(symbol), m_accept(std::move(accept)) {
    // Without this Qt delivers no drag or drop events to the row.
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("打开或拖入文件 · ") + title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [open = std::move(open)] {
        if (open)
            open();
    });
}

QStringList CollectionDropRow::texts(const QMimeData& data) {
    // hasText() also answers for a URI list alone, whose text() is then empty.
    if (data.hasFormat(QStringLiteral("text/plain")))
        return {data.text()};
    if (data.hasFormat(QStringLiteral("text/uri-list"))) {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(data.data(QStringLiteral("text/uri-list"))).split(QLatin1Char('\n'))) {
            // Trimming also removes the carriage return left at the end of each line, since URI
            // lists separate lines with CRLF and the split is on the line feed alone.
            const QString trimmed = line.trimmed();
            // Lines starting with "#" are comments in a URI list.
            if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
                lines.append(trimmed);
        }
        return {lines.join(QLatin1Char('\n'))};
    }
    return {};
}

// The fixed parts of the width are 6 + 6 padding, the 14 symbol and a gap of 6, so a title 80 wide
// asks for 112. With a font 17 high the height is 12 + 17 = 29, and the fixed vertical policy
// makes that the real height.
QSize CollectionDropRow::sizeHint() const {
    const QFontMetrics metrics(TextStyles::font(TextStyle::body));
    return {kRowPadding * 2 + kSymbol + 6 + metrics.horizontalAdvance(m_title),
            kRowPadding * 2 + qMax(kSymbol, metrics.height())};
}

void CollectionDropRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stronger fill marks a drag over the row; m_hovering is set by the drag handlers only, so
    // a plain mouse pointer does not change it.
    KitPainting::fill(painter, QRectF(rect()), 6,
                      (m_hovering ? InventoryAppearance::activeFill : InventoryAppearance::subtleFill).color());
    const QRect content = rect().adjusted(kRowPadding, kRowPadding, -kRowPadding, -kRowPadding);
    SymbolTable::paint(painter, QRectF(content.left(), content.center().y() - kSymbol / 2.0, kSymbol, kSymbol),
                       m_symbol, InventoryAppearance::accent.color());
    const QFont font = TextStyles::font(TextStyle::body);
    painter.setFont(font);
    painter.setPen(InventoryAppearance::primary.color());
    // The text starts 6 + 14 + 6 = 26 from the left edge, the same sum as in sizeHint(), and is
    // elided when the row is narrower than its hint.
    const QRect text = content.adjusted(kSymbol + 6, 0, 0, 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(m_title, Qt::ElideRight, text.width()));
}

// Tests the same two formats that texts() reads, so keep the two in step. Whether the data names
// usable files is decided only at the drop, so a row may light up and still refuse.
void CollectionDropRow::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasFormat(QStringLiteral("text/plain")) &&
        !event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_hovering = true;
    update();
}

// No format check is needed here, as Qt sends move events only to a widget that accepted the enter
// event.
void CollectionDropRow::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void CollectionDropRow::dragLeaveEvent(QDragLeaveEvent*) {
    m_hovering = false;
    update();
}

// The highlight is cleared first because Qt sends no leave event after a drop. A refused drop, or
// a row without an accept callback, ends in ignore(), which tells the drag source that nothing was
// taken.
void CollectionDropRow::dropEvent(QDropEvent* event) {
    m_hovering = false;
    update();
    if (m_accept && m_accept(texts(*event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

// --- the dock ---

QKeySequence CollectionDock::openKey() {
    return QKeySequence(Qt::CTRL | Qt::Key_L);
}

// The Show callback is called without a check by the buttons and the shortcut, so it must not be
// empty. The model is held by reference and has to outlive the dock.
CollectionDock::CollectionDock(InventoryModel& model, Show show, QWidget* parent)
    : QWidget(parent), m_model(model), m_show(std::move(show)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    KitButton* open = headerButton(QStringLiteral("文件合集"), QStringLiteral("rectangle.stack"), kOpenName, false, this);
    open->setToolTip(QStringLiteral("文件合集 (") + openKey().toString(QKeySequence::NativeText) + QLatin1Char(')'));
    connect(open, &QAbstractButton::clicked, this, [this] { m_show(LibraryTab::all); });
    header->addWidget(open);
    header->addStretch(1);
    KitButton* review = headerButton(QStringLiteral("整理建议"), QStringLiteral("sparkles"), kReviewName, true, this);
    connect(review, &QAbstractButton::clicked, this, [this] { m_show(LibraryTab::review); });
    header->addWidget(review);
    m_chevron = headerButton(QStringLiteral("展开合集"), QStringLiteral("chevron.down"), kExpandName, true, this);
    m_chevron->setToolTip(QStringLiteral("显示可拖入的合集"));
    connect(m_chevron, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    header->addWidget(m_chevron);
    column->addLayout(header);

    // The window's shortcut, live while the dock is on screen.
    m_shortcut = new QShortcut(openKey(), open, nullptr, nullptr, Qt::WindowShortcut);
    connect(m_shortcut, &QShortcut::activated, this, [this] { m_show(LibraryTab::all); });

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(kListName);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the width of the viewport, which it needs because the horizontal bar is
    // off; long titles are then elided by the rows themselves.
    m_scroll->setWidgetResizable(true);
    m_scroll->setMaximumHeight(94);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new QWidget(m_scroll);
    m_column->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_column);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(3);
    m_manage = headerButton(QStringLiteral("管理合集…"), QStringLiteral("plus"), kManageName, false, m_column);
    connect(m_manage, &QAbstractButton::clicked, this, [this] { m_show(LibraryTab::all); });
    // Goes in before any row, since addRow() looks up its index as the insertion point.
    m_rows->addWidget(m_manage, 0, Qt::AlignLeft);
    m_rows->addStretch(1);
    m_scroll->setWidget(m_column);
    // Matches the initial m_expanded of false.
    m_scroll->hide();
    column->addWidget(m_scroll);

    // The braced list works because the three signals have one type; a signal with other
    // parameters would need its own connect().
    for (auto signal : {&InventoryModel::libraryChanged, &InventoryModel::sourcesChanged,
                        &InventoryModel::browsingChanged}) {
        connect(&m_model, signal, this, &CollectionDock::rebuild);
    }
    rebuild();
}

QString CollectionDock::chevron() const {
    return m_expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
}

// Only the visibility changes. rebuild() does not look at m_expanded, so the rows are current the
// moment the list is shown.
void CollectionDock::setExpanded(bool expanded) {
    m_expanded = expanded;
    m_chevron->setSymbol(chevron());
    m_scroll->setVisible(expanded);
}

// Reads the rows back from the layout. The cast drops the manage button, and the stretch item has
// no widget and yields null. The returned list is separate from the layout, so rebuild() can
// remove rows while walking it.
QList<CollectionDropRow*> CollectionDock::rows() const {
    QList<CollectionDropRow*> rows;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (auto* row = qobject_cast<CollectionDropRow*>(m_rows->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

// Texts that match no files return false and the drop is refused. Otherwise the result is true
// once add returns, including when add has caught a failure and reported it itself.
void CollectionDock::addRow(const QString& title, const QString& symbol, std::function<void()> open,
                            std::function<void(const QList<FileEntry>&)> add) {
    auto* row = new CollectionDropRow(title, symbol, std::move(open),
                                      [this, add = std::move(add)](const QStringList& texts) {
                                          const QList<FileEntry> entries = m_model.droppedFiles(texts);
                                          if (entries.isEmpty())
                                              return false;
                                          add(entries);
                                          return true;
                                      },
                                      m_column);
    // Each new row lands directly above the manage button, so rows appear in the order of the
    // calls: with two rows present the third goes to index 2 and the button moves to 3.
    m_rows->insertWidget(m_rows->indexOf(m_manage), row);
}

void CollectionDock::rebuild() {
    for (CollectionDropRow* row : rows()) {
        // Taken out of the layout at once, as the deletion comes later and rows() would still
        // report the old row until then.
        m_rows->removeWidget(row);
        row->hide();
        row->deleteLater(); // a row's own drop may have led here
    }
    if (const std::optional<InventorySource> source = m_model.source(); source && source->collections) {
        QStringList names = source->collections->keys();
        // The order of the rows is set by compareScalars() and not left to the container's keys.
        std::stable_sort(names.begin(), names.end(),
                         [](const QString& a, const QString& b) { return TextRules::compareScalars(a, b) < 0; });
        for (const QString& name : names) {
            addRow(
                name, QStringLiteral("folder"),
                [this, name] {
                    // The scope, the query and the filters of the previous browsing are reset
                    // before the collection is chosen.
                    m_model.setSearchScope(FileSearchScope::loaded);
                    m_model.setQuery(QString());
                    m_model.resetFilters(InventoryFileFilters{});
                    m_model.setCollection(name);
                },
                [this, name](const QList<FileEntry>& entries) {
                    // A folder's collection is addressed by name and takes relative paths, unlike
                    // the albums below, which take file references and an id.
                    QStringList paths;
                    for (const FileEntry& entry : entries)
                        paths.append(entry.relativePath);
                    if (!paths.isEmpty())
                        m_model.addToCollection(paths, name);
                });
        }
    }
    for (const LibraryAlbum& album : m_model.albums()) {
        // An album with a rule gets no row, so nothing can be dropped on it here.
        if (album.rule)
            continue;
        addRow(
            album.name, QStringLiteral("square.stack"), [this] { m_show(LibraryTab::all); },
            [this, id = album.id](const QList<FileEntry>& entries) {
                // This runs inside dropEvent(), and exceptions must not pass through Qt's event
                // delivery, so a failure becomes the library message.
                try {
                    m_model.attach(m_model.fileReferences(entries), id);
                } catch (const std::exception& failure) {
                    m_model.setLibraryMessage(errorMessage(failure));
                }
            });
    }
}

} // namespace veldmark
