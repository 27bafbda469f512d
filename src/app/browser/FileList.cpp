/*
 * Shows one page of an inventory as folder rows followed by file rows, and turns clicks, keys and
 * menus into opening, dragging and selecting. refresh() takes the page, folders and query from the
 * inventory model and gives them to the row model, which prepares the texts that the delegate then
 * measures and paints. Selection runs both ways: followSelection() copies the inventory's selected
 * URLs into the view, and selectionEdited() writes the user's edits back through a binding, with
 * m_following keeping the first from echoing into the second. Edits are dropped until refresh()
 * has run once, because it sets that binding.
 */
#include "app/browser/FileList.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/InventoryIconBadge.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/FileAvailability.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QUrl>
#include <QtMath>

namespace veldmark {

namespace {

// Row geometry, in points.
constexpr int kInsetX = 10;     // between the viewport's edges and a row
constexpr int kPaddingX = 8;    // inside a row
constexpr int kPaddingY = 4;
// Half of the gap lies above a row and half below it. sizeHint() adds the whole gap to the height
// and paint() takes a half off at each end, so both have to change together.
constexpr int kGap = 2;         // between rows
constexpr int kIcon = 32;
constexpr int kSpacing = 10;
constexpr int kTrailing = 96;   // the size and date column
constexpr int kExcerptPadX = 7;
constexpr int kExcerptPadY = 4;

// Measuring and painting both take their fonts from these functions. A font changed in just one of
// the two places would make the row heights disagree with what is drawn.
QFont nameFont() {
    return TextStyles::font(TextStyle::body, QFont::Medium);
}
QFont folderLineFont() {
    return TextStyles::font(TextStyle::callout);
}
QFont excerptFont() {
    return TextStyles::font(TextStyle::caption);
}
// Tabular digits share one width, so the right-aligned figures line up from row to row.
QFont sizeFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption, QFont::Medium));
}
QFont dateFont() {
    return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption2));
}
QFont folderNameFont() {
    return TextStyles::font(TextStyle::callout, QFont::Medium);
}

// `text` on at most two lines of `width`, the second cut off at its end when the text goes on.
QStringList twoLines(const QString& text, const QFont& font, qreal width) {
    // A width of zero or less gives no lines at all, which happens when the list is too narrow for
    // a text column. Callers therefore count at least one line when they work out a height.
    QStringList lines;
    if (width <= 0) {
        return lines;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width has to be set before the line's length is read, since it decides how much text
        // the line takes.
        line.setLineWidth(width);
        // On the second pass the rest of the text is taken from this line's start, so a text that
        // would wrap to five lines is never laid out past its second. simplified() folds line
        // breaks and runs of spaces into single spaces, because the rest is drawn as one line.
        if (lines.size() == 1) {
            // The last line shown takes the rest of the text, shortened to fit.
            lines << QFontMetricsF(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Where the parts of a file row go inside `row` (the row's rectangle without the gap).
struct FileRowFrame {
    QRectF icon;
    QRectF text;     // the column of name, folder line and excerpt
    QRectF trailing; // size and date
};

FileRowFrame fileFrame(const QRectF& row) {
    // Example for a viewport 400 wide: the row runs from 10 to 390 and its content from 18 to 382.
    // The icon takes 18 to 50, the trailing column 286 to 382, and the text starts at 60 and ends
    // at 278, which leaves 218.
    const QRectF content = row.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    FileRowFrame frame;
    frame.icon = QRectF(content.left(), content.center().y() - kIcon / 2.0, kIcon, kIcon);
    frame.trailing = QRectF(content.right() - kTrailing, content.top(), kTrailing, content.height());
    const qreal left = frame.icon.right() + kSpacing;
    // The floor of zero keeps a very narrow list from producing a negative text width.
    frame.text = QRectF(left, content.top(), std::max<qreal>(0, frame.trailing.left() - 8 - left), content.height());
    return frame;
}

qreal nameLineHeight() {
    // The height of a sample pill counts for rows without a pill too, so a name line is equally
    // tall whether or not a pill stands beside it.
    return std::max(QFontMetricsF(nameFont()).height(),
                    InventoryStatusPill::measure(QStringLiteral("仅云端"), std::nullopt).height());
}

// The text column's height for these texts at `width`.
qreal textHeight(bool folderLine, const std::optional<QString>& excerpt, qreal width) {
    // Mirrors the vertical steps of paint(): 3 before the folder line, 3 before the excerpt box,
    // and padding above and below the excerpt's lines. With a name line of 20, a folder line of 16
    // and two excerpt lines of 14 the sum is 20 + 19 + 39 = 78. A spacing changed here must be
    // changed in paint() as well.
    qreal height = nameLineHeight();
    if (folderLine) {
        height += 3 + QFontMetricsF(folderLineFont()).height();
    }
    if (excerpt) {
        // An excerpt that yields no lines still gets a box one line high; paint() applies the same
        // minimum.
        const qsizetype lines = std::max<qsizetype>(1, twoLines(*excerpt, excerptFont(), width - 2 * kExcerptPadX).size());
        height += 3 + lines * QFontMetricsF(excerptFont()).height() + 2 * kExcerptPadY;
    }
    return height;
}

int viewportWidth(const QObject* delegate, const QStyleOptionViewItem& option) {
    // The delegate's parent is the view, so its viewport tells how wide rows really are. The
    // option's rectangle serves only when the parent is something else.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(delegate->parent())) {
        return view->viewport()->width();
    }
    return option.rect.width();
}

} // namespace

// --- rows ---

QString FileListModel::folderURL(const QString& directory, const QString& path) {
    // cleanPath() removes doubled and ending slashes, then exactly one is put back: "/data/" with
    // "a/b/" becomes "/data/a/b/". rowOf() looks folders up by this form, so a caller has to pass
    // the ending slash too.
    return QDir::cleanPath(directory + QLatin1Char('/') + path) + QLatin1Char('/');
}

QString FileListModel::folderName(const QString& path) {
    // Empty parts are skipped, so "a/b/" gives "b", while an empty path or a lone slash gives an
    // empty name.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

std::optional<FileListModel::Pill> FileListModel::pill(const FileEntry& entry) {
    // A local file needs no pill. Whatever is not handled by the first two cases ends at the
    // danger pill below, so a new availability value would show as unavailable until it gets a
    // case of its own.
    switch (entry.availability()) {
    case FileAvailability::local:
        return std::nullopt;
    case FileAvailability::cloudOnly:
        return Pill{FileAvailabilityRules::rawValue(FileAvailability::cloudOnly), InventoryAppearance::warning};
    case FileAvailability::unavailable:
        break;
    }
    return Pill{FileAvailabilityRules::rawValue(FileAvailability::unavailable), InventoryAppearance::danger};
}

void FileListModel::setPage(const QStringList& folders, const QList<FileEntry>& files, const QString& directory,
                            bool showFolderLine, const QString& query) {
    // Replaces all rows inside one model reset. Folders come first and files follow, so with 2
    // folders and 3 files the first file is row 2 and the last is row 4. m_texts runs parallel to
    // m_files, and data() relies on the two having the same length and order.
    beginResetModel();
    m_folders = folders;
    m_files = files;
    m_showFolderLine = showFolderLine;
    m_folderURLs.clear();
    m_rows.clear();
    for (qsizetype i = 0; i < m_folders.size(); ++i) {
        m_folderURLs.append(folderURL(directory, m_folders[i]));
        m_rows.insert(m_folderURLs.last(), int(i));
    }
    // Every text a row shows is made here, once per page: painting only draws.
    m_texts.clear();
    m_texts.reserve(m_files.size());
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        const FileEntry& file = m_files[i];
        FileTexts texts;
        texts.name = file.name();
        if (showFolderLine) {
            const QString parent = FileSystem::parentPath(file.relativePath);
            texts.folderLine = parent.isEmpty() ? QStringLiteral("根目录") : parent;
        }
        // Without a query no file is searched for a match, and the rows then have no excerpt.
        if (!query.isEmpty()) {
            if (const std::optional<DocumentMatch> match = file.documentMatch(query)) {
                texts.excerpt = match->excerpt;
            }
        }
        if (file.size) {
            texts.size = Formatting::fileSize(*file.size);
        }
        if (file.modifiedAt) {
            texts.date = Formatting::date(*file.modifiedAt);
        }
        texts.pill = pill(file);
        m_texts.append(texts);
        m_rows.insert(file.url, int(m_folders.size() + i));
    }
    endResetModel();
}

const FileEntry* FileListModel::entry(int row) const {
    // Gives null for folder rows and for rows out of range, including the -1 of an invalid index,
    // so callers can pass a row unchecked and test the result. The pointer leads into m_files and
    // must not be kept past the next setPage().
    const int file = row - int(m_folders.size());
    return row >= 0 && file >= 0 && file < m_files.size() ? &m_files[file] : nullptr;
}

std::optional<int> FileListModel::rowOf(const QString& url) const {
    const auto found = m_rows.constFind(url);
    return found == m_rows.constEnd() ? std::nullopt : std::optional<int>(*found);
}

QString FileListModel::url(int row) const {
    if (row >= 0 && row < m_folders.size()) {
        return m_folderURLs[row];
    }
    const FileEntry* file = entry(row);
    return file ? file->url : QString();
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent counts zero.
    return parent.isValid() ? 0 : int(m_folders.size() + m_files.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    // This range check has to come first: the lookups in m_folders and m_texts below index without
    // checking.
    if (!index.isValid() || row >= rowCount()) {
        return {};
    }
    const bool folder = row < m_folders.size();
    if (role == FolderRole) {
        return folder;
    }
    if (role == UrlRole) {
        return url(row);
    }
    if (folder) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return folderName(m_folders[row]);
        case PathRole:
            return m_folders[row];
        default:
            return {};
        }
    }
    const FileTexts& texts = m_texts[row - m_folders.size()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return texts.name;
    case Qt::ToolTipRole:
        // The entry cannot be null here, because the row is in range and folder rows have already
        // returned.
        return m_showFolderLine ? QVariant(entry(row)->relativePath) : QVariant();
    case FolderLineRole:
        // An invalid value means that the row has no such line. The delegate tests for validity
        // and not for emptiness, so an empty string returned here would still take up a line's
        // height. The excerpt follows the same rule.
        return m_showFolderLine ? QVariant(texts.folderLine) : QVariant();
    case ExcerptRole:
        return texts.excerpt ? QVariant(*texts.excerpt) : QVariant();
    case SizeRole:
        return texts.size;
    case DateRole:
        return texts.date;
    case PillRole:
        return texts.pill ? QVariant(texts.pill->text) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Folder rows open on a click; only files take part in the selection.
    if (index.row() < m_folders.size()) {
        return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// --- painting ---

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = viewportWidth(this, option);
    if (index.data(FileListModel::FolderRole).toBool()) {
        return QSize(width, kIcon + 2 * kPaddingY + kGap);
    }
    // Only the width of the text column is read from this frame, so the height of 1000 has no
    // effect on the result.
    const QRectF row(kInsetX, 0, std::max(0, width - 2 * kInsetX), 1000);
    const FileRowFrame frame = fileFrame(row);
    const QVariant excerpt = index.data(FileListModel::ExcerptRole);
    const qreal text = textHeight(index.data(FileListModel::FolderLineRole).isValid(),
                                  excerpt.isValid() ? std::optional<QString>(excerpt.toString()) : std::nullopt,
                                  frame.text.width());
    // The icon sets the least height: 32 + 8 + 2 = 42, the same as a folder row. Rounding up keeps
    // fractional font heights from clipping the last line.
    return QSize(width, qCeil(std::max<qreal>(kIcon, text) + 2 * kPaddingY + kGap));
}

void FileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!option.state.testFlag(QStyle::State_Enabled)) {
        painter->setOpacity(0.55);
    }
    const QRectF row = QRectF(option.rect).adjusted(kInsetX, kGap / 2.0, -kInsetX, -kGap / 2.0);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Selection takes precedence over hover, so the two fills are never laid over each other.
    if (selected) {
        KitPainting::fill(*painter, row, 7, InventoryAppearance::accent.opacity(0.16).color());
    } else if (option.state.testFlag(QStyle::State_MouseOver) && option.state.testFlag(QStyle::State_Enabled)) {
        KitPainting::fill(*painter, row, 7, InventoryAppearance::hoverFill.color());
    }

    // A folder row is finished in this branch, which is why it restores the painter itself before
    // returning.
    if (index.data(FileListModel::FolderRole).toBool()) {
        const QRectF content = row.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
        const QRectF badge(content.left(), content.center().y() - kIcon / 2.0, kIcon, kIcon);
        InventoryIconBadge::paint(*painter, badge, QStringLiteral("folder.fill"), InventoryAppearance::info);
        const qreal chevron = SymbolTable::sideForFontSize(10.5);
        SymbolTable::paint(*painter,
                           QRectF(content.right() - chevron, content.center().y() - chevron / 2, chevron, chevron),
                           QStringLiteral("chevron.right"), InventoryAppearance::secondary.opacity(0.6).color());
        const QFont font = folderNameFont();
        const qreal left = badge.right() + kSpacing;
        const qreal width = std::max<qreal>(0, content.right() - chevron - kSpacing - left);
        painter->setFont(font);
        painter->setPen(InventoryAppearance::primary.color());
        painter->drawText(QRectF(left, content.top(), width, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        painter->restore();
        return;
    }

    // The cast needs the view to sit directly on a FileListModel. A proxy model put in between
    // would make both the cast and the row number wrong.
    const auto* rows = static_cast<const FileListModel*>(index.model());
    const FileEntry* entry = rows->entry(index.row());
    const FileRowFrame frame = fileFrame(row);
    if (entry) {
        InventoryFileGlyph::paint(*painter, frame.icon, *entry);
    }

    // The text column, centred as a block against the icon.
    const QVariant folderLine = index.data(FileListModel::FolderLineRole);
    const QVariant excerpt = index.data(FileListModel::ExcerptRole);
    // Uses the same function and text width as sizeHint(), so the block fits the height that was
    // reserved and can be centred in it.
    const qreal blockHeight = textHeight(folderLine.isValid(),
                                         excerpt.isValid() ? std::optional<QString>(excerpt.toString()) : std::nullopt,
                                         frame.text.width());
    qreal y = frame.text.center().y() - blockHeight / 2;
    const qreal nameHeight = nameLineHeight();
    const QVariant pillText = index.data(FileListModel::PillRole);
    qreal pillWidth = 0;
    if (pillText.isValid() && entry) {
        const QSizeF size = InventoryStatusPill::measure(pillText.toString(), std::nullopt);
        // The pill gets at most half of the text column, which leaves the name some room. In a
        // column of 218 a pill measuring 60 keeps its width, and the name may take 218 - 66 = 152.
        pillWidth = std::min(size.width(), frame.text.width() / 2);
    }
    const QFont name = nameFont();
    const QFontMetricsF nameMetrics(name);
    const qreal nameRoom = std::max<qreal>(0, frame.text.width() - (pillWidth > 0 ? pillWidth + 6 : 0));
    // Cutting in the middle keeps both the beginning of a long name and its extension readable.
    const QString shownName = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, nameRoom);
    painter->setFont(name);
    painter->setPen(InventoryAppearance::primary.color());
    painter->drawText(QRectF(frame.text.left(), y, nameRoom, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, shownName);
    if (pillWidth > 0) {
        const QSizeF size = InventoryStatusPill::measure(pillText.toString(), std::nullopt);
        // The pill follows the name as drawn, after shortening, and not the column's edge.
        // nameRoom has already set aside the pill's width and the gap of 6, so it ends within the
        // column.
        const QRectF pill(frame.text.left() + nameMetrics.horizontalAdvance(shownName) + 6,
                          y + (nameHeight - size.height()) / 2, pillWidth, size.height());
        const std::optional<FileListModel::Pill> chosen = FileListModel::pill(*entry);
        InventoryStatusPill::paint(*painter, pill, pillText.toString(), std::nullopt,
                                   chosen ? chosen->tint : InventoryAppearance::danger);
    }
    y += nameHeight;
    if (folderLine.isValid()) {
        y += 3;
        const QFont font = folderLineFont();
        const qreal height = QFontMetricsF(font).height();
        painter->setFont(font);
        painter->setPen(InventoryAppearance::secondary.color());
        painter->drawText(QRectF(frame.text.left(), y, frame.text.width(), height), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(font).elidedText(folderLine.toString(), Qt::ElideMiddle, frame.text.width()));
        y += height;
    }
    if (excerpt.isValid()) {
        y += 3;
        const QFont font = excerptFont();
        const qreal lineHeight = QFontMetricsF(font).height();
        // Wraps with the same font and width as textHeight(); otherwise the box could hold fewer
        // lines than are drawn into it.
        const QStringList lines = twoLines(excerpt.toString(), font, frame.text.width() - 2 * kExcerptPadX);
        const qsizetype count = std::max<qsizetype>(1, lines.size());
        const QRectF box(frame.text.left(), y, frame.text.width(), count * lineHeight + 2 * kExcerptPadY);
        KitPainting::fill(*painter, box, 5, InventoryAppearance::accent.opacity(0.08).color());
        painter->setFont(font);
        painter->setPen(InventoryAppearance::primary.opacity(0.85).color());
        qreal lineTop = box.top() + kExcerptPadY;
        for (const QString& line : lines) {
            painter->drawText(QRectF(box.left() + kExcerptPadX, lineTop, box.width() - 2 * kExcerptPadX, lineHeight),
                              Qt::AlignLeft | Qt::AlignVCenter, line);
            lineTop += lineHeight;
        }
    }

    // The trailing column: size over date, each only when known.
    const QString size = index.data(FileListModel::SizeRole).toString();
    const QString date = index.data(FileListModel::DateRole).toString();
    const qreal sizeHeight = size.isEmpty() ? 0 : QFontMetricsF(sizeFont()).height();
    const qreal dateHeight = date.isEmpty() ? 0 : QFontMetricsF(dateFont()).height();
    // The gap of 2 counts only when both lines are there, so a lone size or date sits exactly in
    // the middle. Heights of 14 and 13 make a block of 29.
    const qreal both = sizeHeight + dateHeight + (sizeHeight > 0 && dateHeight > 0 ? 2 : 0);
    qreal top = frame.trailing.center().y() - both / 2;
    painter->setPen(InventoryAppearance::secondary.color());
    if (!size.isEmpty()) {
        painter->setFont(sizeFont());
        painter->drawText(QRectF(frame.trailing.left(), top, frame.trailing.width(), sizeHeight),
                          Qt::AlignRight | Qt::AlignVCenter, size);
        top += sizeHeight + 2;
    }
    if (!date.isEmpty()) {
        painter->setFont(dateFont());
        painter->drawText(QRectF(frame.trailing.left(), top, frame.trailing.width(), dateHeight),
                          Qt::AlignRight | Qt::AlignVCenter, date);
    }
    painter->restore();
}

// --- the view ---

FileList::FileList(InventoryModel& model, BrowserWindow window, Workspace& workspace, bool foldersOnly,
                   QWidget* parent)
    : QListView(parent), m_model(model), m_window(std::move(window)), m_workspace(workspace),
      m_rows(new FileListModel(this)), m_foldersOnly(foldersOnly) {
    setObjectName(foldersOnly ? QStringLiteral("folderRows") : QStringLiteral("fileList"));
    setAccessibleName(foldersOnly ? QStringLiteral("文件夹") : QStringLiteral("文件"));
    setModel(m_rows);
    setItemDelegate(new FileRowDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the rows out again when the list changes size, which the excerpts need because their
    // line count depends on the width.
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Dragging goes through this function object so that it can be replaced. QDrag takes ownership
    // of the data here, so a replacement must take over the pointer it receives as well.
    m_dragRunner = [this](QMimeData* data) {
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    };
    // Has to come after setModel(), which gives the view a new selection model; a connection made
    // earlier would hang on the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileList::selectionEdited);
    connect(&m_model, &InventoryModel::selectionChanged, this, &FileList::followSelection);
}

void FileList::refresh() {
    const QList<FileEntry> page = m_foldersOnly ? QList<FileEntry>{} : m_model.visibleMatches();
    const bool browsing = m_model.browsingFolder();
    const std::optional<InventorySource> source = m_model.source();
    Shown shown;
    shown.sourceID = m_model.sourceID();
    shown.page = m_model.page();
    shown.urls.reserve(page.size());
    for (const FileEntry& file : page) {
        shown.urls.append(file.url);
    }
    // Child folders stand on the first page of a plain folder view only.
    if (browsing && m_model.page() == 0) {
        shown.folders = m_model.subfolders();
    }
    shown.folderLine = !browsing;
    shown.query = m_model.query();
    // Set before the early return below, so a search that starts or ends takes effect even when
    // the rows stay the same.
    setEnabled(!m_model.searching());
    // An unchanged page skips the reset and only brings the selection up to date. m_binding is
    // empty on the first call, which forces that call through even when the page equals the
    // initial state.
    if (shown == m_shown && m_binding) {
        followSelection();
        return;
    }
    // Compared before m_shown is overwritten on the next line; afterwards the two would always be
    // equal and the list would not return to its top.
    const bool newPage = shown.page != m_shown.page || shown.sourceID != m_shown.sourceID;
    m_shown = shown;
    // Keeps selection changes caused by the reset from being written to the inventory as if the
    // user had made them. The query is trimmed on the way, so one made of spaces counts as empty.
    m_following = true;
    m_rows->setPage(shown.folders, page, source ? source->directory : QString(), shown.folderLine,
                    shown.query.trimmed());
    m_following = false;
    m_binding = m_model.pageSelection();
    // A press begun on the old rows ends here, so that its release cannot open or select something
    // in the new ones.
    m_waitingPress = QPersistentModelIndex();
    m_folderPress = QPersistentModelIndex();
    followSelection();
    if (newPage) {
        verticalScrollBar()->setValue(0);
    }
    emit positionsChanged();
}

void FileList::followSelection() {
    QItemSelection selection;
    const QSet<QString>& selected = m_model.selectedFileIDs();
    int start = -1;
    const int total = m_rows->rowCount();
    // Gathers neighbouring selected files into ranges. The loop goes one step past the last row,
    // where nothing counts as selected, so that a range reaching the end is closed too. With 2
    // folders, files in rows 2 to 6 and rows 2, 3 and 6 selected, it makes the ranges 2 to 3 and 6
    // to 6.
    for (int row = m_rows->folderCount(); row <= total; ++row) {
        const bool in = row < total && selected.contains(m_rows->url(row));
        if (in && start < 0) {
            start = row;
        } else if (!in && start >= 0) {
            selection.select(m_rows->index(start), m_rows->index(row - 1));
            start = -1;
        }
    }
    // After a user's edit the inventory's signal can lead back here, and an equal selection then
    // stops at this point. Ranges that cover the same rows but are split differently are merely
    // set again, with m_following on.
    if (selection == selectionModel()->selection()) {
        return;
    }
    m_following = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_following = false;
}

QSet<QString> FileList::pageSelectedURLs() const {
    QSet<QString> urls;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        // Rows without an entry are passed over, so a folder's URL never gets into the result.
        if (const FileEntry* file = m_rows->entry(index.row())) {
            urls.insert(file->url);
        }
    }
    return urls;
}

void FileList::selectionEdited() {
    // Only the user's own changes go back to the model; following it writes nothing.
    if (m_following || !m_binding) {
        return;
    }
    // Hands over the page's complete selection, not just what changed.
    m_binding->setValue(pageSelectedURLs());
}

QList<FileEntry> FileList::menuFiles(const QSet<QString>& urls) const {
    // When the given URLs all belong to the inventory's selection, the menu acts on that whole
    // selection; otherwise it acts on the given files alone. The check for an empty set matters
    // because an empty set is contained in any other, and a click beside the rows would otherwise
    // act on the selection.
    if (!urls.isEmpty() && m_model.selectedFileIDs().contains(urls)) {
        return m_model.selectedFiles();
    }
    return m_model.files(urls);
}

std::optional<FileEntry> FileList::openable(const QList<FileEntry>& files) {
    // Exactly one file can be opened, so pressing Return with three files selected does nothing.
    // The file must also have been observed as local or cloud-only.
    if (files.size() != 1) {
        return std::nullopt;
    }
    const FileEntry& file = files.first();
    if (file.observedAvailability == FileAvailability::local ||
        file.observedAvailability == FileAvailability::cloudOnly) {
        return file;
    }
    return std::nullopt;
}

void FileList::primaryAction(const QSet<QString>& urls) {
    if (const std::optional<FileEntry> file = openable(m_model.files(urls))) {
        m_workspace.open(QUrl::fromLocalFile(file->url));
    }
}

QMimeData* FileList::dragData(const FileEntry& entry) const {
    // The same payload goes out as plain text and as URLs, with one URL read from each non-empty
    // line. The data has no parent, so whoever receives the pointer has to own it.
    auto* data = new QMimeData;
    const QString text = m_model.dragPayload(entry);
    data->setText(text);
    QList<QUrl> urls;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        urls << QUrl(line);
    }
    data->setUrls(urls);
    return data;
}

void FileList::drag(const FileEntry& entry) {
    m_dragRunner(dragData(entry));
}

QMenu* FileList::folderMenu(const QString& path) {
    auto* menu = new QMenu(this);
    // Menus do not show the tooltips of their entries by default, and the disabled archive entry
    // below explains itself with one.
    menu->setToolTipsVisible(true);
    QAction* open = menu->addAction(SymbolTable::icon(QStringLiteral("folder"), InventoryAppearance::primary.color()),
                                    QStringLiteral("打开目录"));
    open->setObjectName(kOpenFolderEntry);
    // The path is captured by copy because the entry is triggered after this function has
    // returned.
    connect(open, &QAction::triggered, this, [this, path] { m_model.openFolder(path); });
    if (const std::optional<InventorySource> source = m_model.source()) {
        QAction* reveal = menu->addAction(
            SymbolTable::icon(QStringLiteral("arrow.up.forward.square"), InventoryAppearance::primary.color()),
            QStringLiteral("在文件管理器中显示"));
        reveal->setObjectName(kRevealFolderEntry);
        const QString folder = QDir::cleanPath(source->directory + QLatin1Char('/') + path);
        connect(reveal, &QAction::triggered, this, [this, folder] { m_workspace.reveal({folder}); });
    }
    menu->addSeparator();
    QAction* archive = menu->addAction(
        SymbolTable::icon(QStringLiteral("archivebox"), InventoryAppearance::primary.color()),
        QStringLiteral("归档当前文件到此目录…"));
    archive->setObjectName(kArchiveIntoEntry);
    if (!m_window.sheetAvailable(QStringLiteral("showsArchive"))) {
        archive->setEnabled(false);
        archive->setToolTip(notYetAvailableText());
    } else {
        // Archiving needs a finished search with at least one match.
        archive->setEnabled(!m_model.searching() && !m_model.matches().isEmpty());
    }
    connect(archive, &QAction::triggered, this, [this, path] {
        m_window.change([&path](WindowState& state) {
            state.initialArchiveFolder = path;
            state.showsArchive = true;
        });
    });
    return menu;
}

void FileList::scrollToRow(const QString& url) {
    // A URL that is not among the rows leaves the scroll position alone. Folder rows can be
    // reached too, by the URL with its ending slash.
    if (const std::optional<int> row = m_rows->rowOf(url)) {
        scrollTo(m_rows->index(*row), QAbstractItemView::PositionAtTop);
    }
}

void FileList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    // Sent after the base class has scrolled, so that listeners read the new row positions.
    emit positionsChanged();
}

// --- pointer and keys ---

void FileList::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    m_lastPress = index;
    m_pressAt = event->position().toPoint();
    m_waitingPress = QPersistentModelIndex();
    m_folderPress = QPersistentModelIndex();
    if (event->button() == Qt::RightButton) {
        // The menu acts on the row clicked; the selection stays as it is.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    // A folder opens on release, not on press, so moving off the row before letting go cancels it.
    if (event->button() == Qt::LeftButton && index.isValid() && index.data(FileListModel::FolderRole).toBool()) {
        m_folderPress = index;
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    // A plain press on an unselected file is kept from the base class, which would select it at
    // once. It can thus become a drag of that file with the selection untouched, or a selection on
    // release. Presses with a modifier, or on a selected row, go to the base class, which extends
    // the selection or calls startDrag().
    if (event->button() == Qt::LeftButton && index.isValid() && event->modifiers() == Qt::NoModifier &&
        !selectionModel()->isSelected(index)) {
        m_waitingPress = index;
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void FileList::mouseMoveEvent(QMouseEvent* event) {
    if (m_waitingPress.isValid() && (event->buttons() & Qt::LeftButton)) {
        // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 4
        // down begins the drag. Shorter moves are swallowed, so the base class does not start
        // selecting.
        if ((event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            const QModelIndex index = m_waitingPress;
            // Cleared before the drag starts, because running a drag can process further events
            // and this press must no longer count as a click.
            m_waitingPress = QPersistentModelIndex();
            if (const FileEntry* file = m_rows->entry(index.row())) {
                drag(*file);
            }
        }
        return;
    }
    if (m_folderPress.isValid()) {
        return;
    }
    QListView::mouseMoveEvent(event);
}

void FileList::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (m_folderPress.isValid()) {
        // The path is read before the index is cleared and before openFolder() is called, since
        // that may replace the rows.
        const QString path = m_folderPress.data(FileListModel::PathRole).toString();
        const bool same = index == QModelIndex(m_folderPress);
        m_folderPress = QPersistentModelIndex();
        if (same && event->button() == Qt::LeftButton) {
            m_model.openFolder(path);
        }
        event->accept();
        return;
    }
    if (m_waitingPress.isValid()) {
        const QModelIndex pressed = m_waitingPress;
        m_waitingPress = QPersistentModelIndex();
        // Letting go on the pressed row makes it the current row and the sole selection. Letting
        // go elsewhere leaves the selection as it was.
        if (index == pressed) {
            selectionModel()->setCurrentIndex(pressed, QItemSelectionModel::ClearAndSelect);
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void FileList::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // A double click on a folder is dropped here, since the release of a single click already
    // opens it.
    if (event->button() != Qt::LeftButton || !index.isValid() || index.data(FileListModel::FolderRole).toBool()) {
        event->accept();
        return;
    }
    const QSet<QString> selected = pageSelectedURLs();
    const QString url = m_rows->url(index.row());
    // A row inside the selection stands for the whole selection, so a double click opens nothing
    // when several files are selected.
    primaryAction(selected.contains(url) ? selected : QSet<QString>{url});
    event->accept();
}

void FileList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        primaryAction(pageSelectedURLs());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void FileList::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    QMenu* menu = nullptr;
    if (index.isValid() && index.data(FileListModel::FolderRole).toBool()) {
        menu = folderMenu(index.data(FileListModel::PathRole).toString());
    } else {
        QSet<QString> urls;
        if (index.isValid()) {
            const QString url = m_rows->url(index.row());
            // A click on a selected row offers the page's selection, and one on an unselected row
            // just that file. A click beside the rows leaves the set empty and still asks the
            // builder for a menu.
            urls = selectionModel()->isSelected(index) ? pageSelectedURLs() : QSet<QString>{url};
        }
        if (m_menuBuilder) {
            menu = new QMenu(this);
            menu->setToolTipsVisible(true);
            m_menuBuilder(*menu, menuFiles(urls));
            // A builder that adds no entries means no menu, so the empty one is deleted here; it
            // would otherwise stay as a child of the list.
            if (menu->isEmpty()) {
                delete menu;
                menu = nullptr;
            }
        }
    }
    if (menu) {
        // Named, and parented to the list, so the accessibility tree lists it under the window.
        menu->setAccessibleName(index.isValid() && index.data(FileListModel::FolderRole).toBool()
                                    ? QStringLiteral("目录菜单")
                                    : QStringLiteral("文件菜单"));
        // popup() returns at once while the menu is still open, so the menu has to delete itself
        // when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
    event->accept();
}

void FileList::startDrag(Qt::DropActions) {
    // Only a press on a selected row gets here; its drag carries the whole selection.
    if (const FileEntry* file = m_rows->entry(m_lastPress.row())) {
        drag(*file);
    }
}

} // namespace veldmark
