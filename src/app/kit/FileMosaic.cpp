/*
 * Shows one page of files as a gallery, a day-by-day timeline or a space map with a size list, and
 * leaves an empty page for the list layout. rebuild() turns the page's file list into rows holding
 * indexes into that list, and models, delegates and treemap look files up there while painting.
 * Mouse events in the views and the treemap pass through a CellPointer, which finds the file under
 * the pointer and calls click, open, startDrag or showMenu on the mosaic. Selection lives outside,
 * behind a getter and a setter, and is read again at each paint. A changed file list must
 * therefore be followed by rebuild(), a changed selection by selectionChanged().
 */
#include "app/kit/FileMosaic.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventoryFileGlyph.h"
#include "app/kit/KitPainting.h"
#include "app/kit/LocalThumbnail.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "platform/Workspace.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDrag>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace veldmark {

namespace {

// Valid only on file rows. Delegates and hit tests tell a file from a day header by whether this
// role returns a value.
constexpr int kFileIndexRole = Qt::UserRole + 1;
constexpr int kGalleryPadding = 6;
constexpr int kGalleryNameHeight = 36;
// From top to bottom: padding, thumbnail, a gap of 6, the name, padding, so the thumbnail side
// plus 54. GalleryDelegate::paint() repeats the same gap of 6 when it places the name, so the two
// must change together.
constexpr int kGalleryCard = kGalleryPadding + FileMosaic::kGalleryThumbnail + 6 + kGalleryNameHeight + kGalleryPadding;
constexpr int kTimelineGlyph = 32;
constexpr int kTimelinePadding = 5;
constexpr int kTimelineTimeWidth = 70;
constexpr int kSpaceGlyph = 24;
constexpr int kSpacePadding = 4;
constexpr int kStackGap = 8;

QString timeText(const FileEntry& file) {
    return file.modifiedAt ? Formatting::time(*file.modifiedAt) : QStringLiteral("未知");
}

QString sizeText(const FileEntry& file) {
    return file.size ? Formatting::fileSize(*file.size) : QStringLiteral("大小未知");
}

// One row of a view: a file (its index in the page) or, in the timeline, a day header.
struct Row {
    // -1 marks a day header, and only then is `title` shown. Otherwise this is a position in
    // FileMosaic::files(), good only until that list is replaced.
    int file = -1;
    QString title;
};

// Goes under the cell's content, while paintCellOutline() comes last, so that content reaching the
// edge does not cover the outline.
void paintCellBackground(QPainter& painter, const QRectF& rect, bool selected) {
    if (selected)
        KitPainting::fill(painter, rect, 7, InventoryAppearance::activeFill.color());
}

void paintCellOutline(QPainter& painter, const QRectF& rect, bool selected) {
    if (selected)
        KitPainting::strokeInside(painter, rect, 7, InventoryAppearance::accent.color(), 2);
}

// `text` broken by width into lines, after a space where the line has one, else where the next character would
// not fit.
QStringList brokenLines(const QFontMetricsF& metrics, const QString& text, qreal width) {
    // With room for four equal characters, "ab cd" first reaches "ab c", then falls back to the
    // space and gives "ab " and "cd". The space stays at the end of its line, so joining the lines
    // gives the text back. Empty text gives no lines.
    QStringList out;
    qsizetype start = 0;
    while (start < text.size()) {
        // Each line takes at least one character even if that is wider than `width`; otherwise
        // `start` would not advance and the loop would not end.
        qsizetype end = start + 1;
        while (end < text.size() && metrics.horizontalAdvance(text.mid(start, end - start + 1)) <= width)
            ++end;
        if (end < text.size()) {
            // Reached only when text is left over, so the last line is not cut at a space. A space
            // at `start` itself does not count, which keeps a line from holding nothing but that
            // space.
            const qsizetype space = text.lastIndexOf(QLatin1Char(' '), end - 1);
            if (space > start)
                end = space + 1;
        }
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

// `text` on at most `lines` lines of `width`, shortened in the middle when it does not fit.
QStringList wrappedLines(const QFontMetricsF& metrics, const QString& text, qreal width, int lines) {
    QStringList out = brokenLines(metrics, text, width);
    // Text as wide as all lines together can still need one more, because breaking at spaces
    // leaves lines partly empty. So the width given to elidedText() shrinks step by step until the
    // result fits: with a width of 100, two lines and an average character of 7, it tries 193,
    // then 186, and so on.
    qreal room = width * lines;
    // Text that fits from the start skips the loop and is returned whole. The test on `room` ends
    // the search when the width is too small for any shortening; the result may then have more
    // than `lines` lines.
    while (out.size() > lines && room > 0) {
        room -= metrics.averageCharWidth();
        out = brokenLines(metrics, metrics.elidedText(text, Qt::ElideMiddle, room), width);
    }
    return out;
}

void drawLines(QPainter& painter, const QRectF& frame, const QStringList& lines, Qt::Alignment horizontal) {
    // Uses the painter's current font, so the caller must set the same font here that it measured
    // the lines with.
    const QFontMetricsF metrics(painter.font());
    // Only the frame's top, left and width count. Lines are stacked downwards from the top and are
    // not clipped, so centring vertically is up to the caller, as Treemap::paintEvent() does.
    qreal y = frame.top();
    for (const QString& line : lines) {
        painter.drawText(QRectF(frame.left(), y, frame.width(), metrics.height()),
                         horizontal | Qt::AlignTop | Qt::TextDontClip, line);
        y += metrics.height();
    }
}

// The local day of a file's modification date; a null date for files without one.
QDate dayOf(const FileEntry& file) {
    if (!file.modifiedAt)
        return {};
    // Converted to local time before the date is taken, so a file changed shortly after local
    // midnight is grouped under the day the user saw, not the UTC day.
    return file.modifiedAt->toDateTime().toLocalTime().date();
}

// Holds no file data itself: each row points into the mosaic's list, and data() reads the entry
// from there. `detail` supplies the extra text for kDetailRole and may be null, as it is for the
// gallery.
class RowsModel : public QAbstractListModel {
public:
    using Detail = QString (*)(const FileEntry&);
    RowsModel(const FileMosaic& mosaic, Detail detail, QObject* parent)
        : QAbstractListModel(parent), m_mosaic(mosaic), m_detail(detail) {}

    // The indexes in `rows` are resolved against files() right here, so the mosaic must already
    // hold the matching list. The reset makes the view drop everything it knew about the old rows.
    void setRows(QList<Row> rows) {
        beginResetModel();
        m_rows = std::move(rows);
        m_positions.clear();
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            // Headers have no url and are left out of the lookup. If two rows share a url, the
            // later one wins.
            if (m_rows.at(i).file >= 0)
                m_positions.insert(m_mosaic.files().at(m_rows.at(i).file).url, static_cast<int>(i));
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const Row& row = m_rows.at(index.row());
        // A header answers only with its title. The empty answer for every other role,
        // kFileIndexRole included, is what makes fileOf() return null and fileAt() return nothing
        // for it.
        if (row.file < 0) {
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                return row.title;
            return {};
        }
        const FileEntry& file = m_mosaic.files().at(row.file);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return file.name();
        case Qt::ToolTipRole: return file.relativePath;
        case kFileIndexRole: return row.file;
        case FileMosaic::kDetailRole: return m_detail ? m_detail(file) : QVariant();
        default: return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return m_rows.at(index.row()).file < 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    // Finds a file's row by url without a search. The answer is empty for a url that is not on the
    // page and for any url while the model has been emptied because another layout is showing.
    std::optional<int> rowOf(const QString& url) const {
        const auto found = m_positions.constFind(url);
        if (found == m_positions.constEnd())
            return std::nullopt;
        return *found;
    }

private:
    const FileMosaic& m_mosaic;
    Detail m_detail;
    QList<Row> m_rows;
    QHash<QString, int> m_positions;
};

// Clicks, double clicks, drags and context menus on the cells of one view.
class CellPointer {
public:
    using FileAt = std::function<std::optional<int>(const QPoint&)>;
    CellPointer(FileMosaic& mosaic, FileAt fileAt) : m_mosaic(mosaic), m_fileAt(std::move(fileAt)) {}

    // Takes the view's mouse and context-menu events (true); leaves every other event alone.
    bool handle(QWidget* source, QEvent* event) {
        switch (event->type()) {
        // Mouse events are reported as handled even when they hit no file or come from another
        // button, so the view's own press, selection and drag handling does not run beside the
        // mosaic's.
        case QEvent::MouseButtonPress: press(static_cast<QMouseEvent*>(event)); return true;
        case QEvent::MouseMove: move(source, static_cast<QMouseEvent*>(event)); return true;
        case QEvent::MouseButtonRelease: release(static_cast<QMouseEvent*>(event)); return true;
        case QEvent::MouseButtonDblClick: doubleClick(static_cast<QMouseEvent*>(event)); return true;
        case QEvent::ContextMenu: {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            // The menu opens for the file under the pointer and does not depend on press(), which
            // ignores other buttons than the left one.
            if (const std::optional<int> file = m_fileAt(menu->pos()))
                m_mosaic.showMenu(m_mosaic.files().at(*file), menu->globalPos());
            return true;
        }
        default: return false;
        }
    }

private:
    std::optional<int> fileAt(QMouseEvent* event) const { return m_fileAt(event->position().toPoint()); }

    void press(QMouseEvent* event) {
        if (event->button() != Qt::LeftButton)
            return;
        // Empty when the press hits a header or a blank spot; move() and release() then do nothing
        // for this gesture.
        m_pressed = fileAt(event);
        m_pressAt = event->position().toPoint();
        m_dragged = false;
    }

    void move(QWidget* source, QMouseEvent* event) {
        if (!m_pressed || m_dragged || !(event->buttons() & Qt::LeftButton))
            return;
        // Small movements during a click are not a drag. The distance is horizontal plus vertical
        // travel: 3 right and 4 down count as 7.
        if ((event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // The state is settled before startDrag(), since QDrag::exec() does not return until the
        // drag has ended. Further moves then find no pressed file and start no second drag, and
        // the release does not count as a click.
        m_dragged = true;
        const FileEntry file = m_mosaic.files().at(*m_pressed);
        m_pressed.reset();
        m_mosaic.startDrag(source, file);
    }

    void release(QMouseEvent* event) {
        if (event->button() != Qt::LeftButton)
            return;
        const std::optional<int> file = fileAt(event);
        // A click needs press and release on the same file. The first test is needed because two
        // empty values compare equal, which would otherwise turn a press and release on blank
        // space into a click.
        const bool clicked = m_pressed && m_pressed == file && !m_dragged && !m_doubleClicked;
        // Cleared before click() runs, because click() calls the selection setter, which is code
        // from outside this class.
        m_pressed.reset();
        m_doubleClicked = false;
        if (clicked)
            m_mosaic.click(m_mosaic.files().at(*file), event->modifiers());
    }

    void doubleClick(QMouseEvent* event) {
        if (event->button() != Qt::LeftButton)
            return;
        // Qt sends press, release, double click, release. The first release has already selected
        // the file through click(); the flag and the cleared press keep the last one from clicking
        // again, which with Ctrl held could undo that selection.
        m_doubleClicked = true;
        m_pressed.reset();
        if (const std::optional<int> file = fileAt(event))
            m_mosaic.open(m_mosaic.files().at(*file));
    }

    FileMosaic& m_mosaic;
    FileAt m_fileAt;
    std::optional<int> m_pressed;
    QPoint m_pressAt;
    bool m_dragged = false;
    bool m_doubleClicked = false;
};

// A list view that leaves selection to the mosaic's own rules.
class MosaicView : public QListView {
public:
    // The lambda only stores `this` here. It is called later, from viewportEvent(), when the view
    // is complete.
    MosaicView(FileMosaic& mosaic, RowsModel* rows, QWidget* parent)
        : QListView(parent), m_rows(rows), m_pointer(mosaic, [this](const QPoint& pos) { return fileAt(pos); }) {
        setModel(rows);
        // The model's rows are selectable, but Qt's selection stays off: the highlighted state
        // comes from FileMosaic::isSelected() in the delegates.
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setDragEnabled(false);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setContextMenuPolicy(Qt::DefaultContextMenu);
    }

    RowsModel* rows() const { return m_rows; }

    std::optional<int> fileAt(const QPoint& pos) const {
        const QModelIndex index = indexAt(pos);
        if (!index.isValid())
            return std::nullopt;
        // A valid index is not yet a file: day headers are rows too, but give no file index.
        const QVariant file = index.data(kFileIndexRole);
        if (!file.isValid())
            return std::nullopt;
        return file.toInt();
    }

    // The gallery's columns follow the width: as many of at least the column width as fit.
    void fitGrid() {
        if (viewMode() != QListView::IconMode)
            return;
        const int width = std::max(1, viewport()->width());
        // The gap is added to the width because n columns have only n - 1 gaps between them. If a
        // column were 100 and the gap 10, a width of 320 would give 330 / 110 = 3 columns; at 319
        // only 2 would fit.
        const int columns = std::max(1, (width + FileMosaic::kGalleryColumnGap) /
                                            (FileMosaic::kGalleryColumn + FileMosaic::kGalleryColumnGap));
        // The columns share the full width, rounded down so that a row never grows wider than the
        // viewport. The gaps are part of the cell, and GalleryDelegate::card() takes them off
        // again.
        const QSize grid(width / columns, kGalleryCard + FileMosaic::kGalleryRowGap);
        // Set only on a change, because a new grid size makes the view lay out all its items
        // again, and this runs on each viewport resize.
        if (gridSize() != grid)
            setGridSize(grid);
    }

protected:
    // The viewport, not the view: a scroll bar that comes or goes changes the width the columns share.
    bool viewportEvent(QEvent* event) override {
        // The pointer takes the press below and QListView does not see it, so keyboard focus is
        // requested here first.
        if (event->type() == QEvent::MouseButtonPress)
            setFocus(Qt::MouseFocusReason);
        // The view is passed as the drag source, while the event's positions are in viewport
        // coordinates, which is what indexAt() expects.
        if (m_pointer.handle(this, event))
            return true;
        const bool handled = QListView::viewportEvent(event);
        if (event->type() == QEvent::Resize)
            fitGrid();
        return handled;
    }

private:
    RowsModel* m_rows;
    CellPointer m_pointer;
};

// Null for day headers. The pointer leads into the mosaic's own list, so use it at once and do not
// keep it past setFiles().
const FileEntry* fileOf(const FileMosaic& mosaic, const QModelIndex& index) {
    const QVariant file = index.data(kFileIndexRole);
    return file.isValid() ? &mosaic.files().at(file.toInt()) : nullptr;
}

class MosaicDelegate : public QStyledItemDelegate {
public:
    MosaicDelegate(FileMosaic& mosaic, QObject* parent) : QStyledItemDelegate(parent), m_mosaic(mosaic) {}

protected:
    FileMosaic& m_mosaic;
};

class GalleryDelegate : public MosaicDelegate {
public:
    using MosaicDelegate::MosaicDelegate;

    // The card inside its grid cell, with half the gaps around it.
    static QRect card(const QRect& cell) {
        return cell.adjusted(FileMosaic::kGalleryColumnGap / 2, FileMosaic::kGalleryRowGap / 2,
                             -FileMosaic::kGalleryColumnGap / 2, -FileMosaic::kGalleryRowGap / 2);
    }
    static QRectF thumbnail(const QRect& card) {
        // QRect::center() names a whole pixel, and the added 0.5 moves to that pixel's middle. In
        // a card 11 wide starting at 0 it returns 5, and the true centre is 5.5.
        return QRectF(card.center().x() + 0.5 - FileMosaic::kGalleryThumbnail / 2.0, card.top() + kGalleryPadding,
                      FileMosaic::kGalleryThumbnail, FileMosaic::kGalleryThumbnail);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const FileEntry* file = fileOf(m_mosaic, index);
        if (!file)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect frame = card(option.rect);
        const bool selected = m_mosaic.isSelected(file->url);
        paintCellBackground(*painter, frame, selected);
        const QRectF square = thumbnail(frame);
        // The picture is asked for in device pixels, so on a screen with a ratio of 2 it is sharp
        // rather than scaled up. Without a widget the ratio is taken as 1.
        const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1;
        LocalThumbnail::paint(*painter, square, *file,
                              m_mosaic.thumbnails().state(*file, LocalThumbnail::pixels(square.width(), ratio)));
        painter->setFont(TextStyles::font(TextStyle::body));
        painter->setPen(InventoryAppearance::primary.color());
        // Starts 6 below the thumbnail, matching the sum in kGalleryCard. The width decides how
        // the name breaks and is also part of what keeps the line cache valid.
        const QRectF names(frame.left() + kGalleryPadding, square.bottom() + 6, frame.width() - 2 * kGalleryPadding,
                           kGalleryNameHeight);
        drawLines(*painter, names, nameLines(painter->font(), *file, names.width()), Qt::AlignHCenter);
        paintCellOutline(*painter, frame, selected);
        painter->restore();
    }

private:
    // A name's lines are measured once per width and font: a frame draws every card in view again, and while
    // pictures arrive that is many frames.
    QStringList nameLines(const QFont& font, const FileEntry& file, qreal width) const {
        const QString fontKey = font.key();
        // All entries belong to one width and one font, so a change in either drops them all. The
        // limit on size keeps the cache from growing without end as the user goes through many
        // pages, since entries of earlier pages are not removed one by one.
        if (width != m_linesWidth || fontKey != m_linesFont || m_lines.size() > 4096) {
            m_lines.clear();
            m_linesWidth = width;
            m_linesFont = fontKey;
        }
        auto found = m_lines.constFind(file.url);
        if (found == m_lines.constEnd())
            found = m_lines.insert(file.url, wrappedLines(QFontMetricsF(font), file.name(), width, 2));
        return *found;
    }
    // Mutable because paint() is const. The width of -1 matches no real width, so the first call
    // sets both keys.
    mutable QHash<QString, QStringList> m_lines;
    mutable qreal m_linesWidth = -1;
    mutable QString m_linesFont;

public:
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const auto* view = qobject_cast<const QListView*>(option.widget);
        // Once fitGrid() has run, the hint is the grid cell itself. Before that the grid size is
        // invalid and the smallest cell, one column plus its gap, stands in.
        return view && view->gridSize().isValid() ? view->gridSize()
                                                  : QSize(FileMosaic::kGalleryColumn + FileMosaic::kGalleryColumnGap,
                                                          kGalleryCard + FileMosaic::kGalleryRowGap);
    }

    // Over the thumbnail the help says why a picture is missing; elsewhere it is the file's relative path.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const FileEntry* file = fileOf(m_mosaic, index);
        if (!file || event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QRectF square = thumbnail(card(option.rect));
        QString help = file->relativePath;
        if (square.contains(event->pos())) {
            // Asks with the same pixel count that paint() uses, so the help is about the picture
            // on screen. When nothing is known yet, a default ThumbnailState describes the file.
            const int pixels = LocalThumbnail::pixels(square.width(), view->devicePixelRatioF());
            help = LocalThumbnail::help(*file, m_mosaic.thumbnails().known(*file, pixels).value_or(ThumbnailState{}));
        }
        QToolTip::showText(event->globalPos(), help, view);
        return true;
    }
};

class TimelineDelegate : public MosaicDelegate {
public:
    using MosaicDelegate::MosaicDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const FileEntry* file = fileOf(m_mosaic, index);
        const QRect rect = option.rect;
        // A row without a file is a day header: a calendar symbol scaled to the font, then the
        // title 6 to its right. The painter was already saved, so this early return has to restore
        // it.
        if (!file) {
            const QFont font = TextStyles::font(TextStyle::headline);
            const qreal side = SymbolTable::sideForFontSize(font.pointSizeF());
            const QColor accent = InventoryAppearance::accent.color();
            SymbolTable::paint(*painter, QRectF(rect.left(), rect.center().y() - side / 2, side, side),
                               QStringLiteral("calendar"), accent);
            painter->setFont(font);
            painter->setPen(accent);
            painter->drawText(rect.adjusted(static_cast<int>(side) + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              index.data().toString());
            painter->restore();
            return;
        }
        const bool selected = m_mosaic.isSelected(file->url);
        paintCellBackground(*painter, rect, selected);
        const QRect inner = rect.adjusted(kTimelinePadding, kTimelinePadding, -kTimelinePadding, -kTimelinePadding);
        // Digits of equal width keep the centred times lined up from row to row.
        painter->setFont(TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)));
        painter->setPen(InventoryAppearance::secondary.color());
        const QString time = index.data(FileMosaic::kDetailRole).toString();
        painter->drawText(QRect(inner.left(), inner.top(), kTimelineTimeWidth, inner.height()),
                          Qt::AlignCenter, time);
        const int glyphLeft = inner.left() + kTimelineTimeWidth + kStackGap;
        InventoryFileGlyph::paint(*painter, QRectF(glyphLeft, inner.center().y() + 0.5 - kTimelineGlyph / 2.0,
                                                   kTimelineGlyph, kTimelineGlyph),
                                  *file);
        painter->setFont(TextStyles::font(TextStyle::body));
        painter->setPen(InventoryAppearance::primary.color());
        // The name gets what the time column, the glyph and two gaps leave over, and is shortened
        // in the middle so that the start and the file extension stay readable.
        const QRect names(glyphLeft + kTimelineGlyph + kStackGap, inner.top(),
                          inner.right() - (glyphLeft + kTimelineGlyph + kStackGap), inner.height());
        painter->drawText(names, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(file->name(), Qt::ElideMiddle, names.width()));
        paintCellOutline(*painter, rect, selected);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // Headers and files differ in height, so this view, unlike the gallery, must not be set to
        // uniform item sizes. The width is a mere 1, because a one-column QListView stretches its
        // rows to the viewport.
        if (!fileOf(m_mosaic, index))
            return {1, static_cast<int>(QFontMetricsF(TextStyles::font(TextStyle::headline)).height()) + 16};
        return {1, kTimelineGlyph + 2 * kTimelinePadding};
    }
};

class SpaceDelegate : public MosaicDelegate {
public:
    using MosaicDelegate::MosaicDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const FileEntry* file = fileOf(m_mosaic, index);
        if (!file)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect rect = option.rect;
        const bool selected = m_mosaic.isSelected(file->url);
        paintCellBackground(*painter, rect, selected);
        const QRect inner = rect.adjusted(kSpacePadding, kSpacePadding, -kSpacePadding, -kSpacePadding);
        InventoryFileGlyph::paint(
            *painter, QRectF(inner.left(), inner.center().y() + 0.5 - kSpaceGlyph / 2.0, kSpaceGlyph, kSpaceGlyph),
            *file);
        const QFont sizeFont = TextStyles::tabularDigits(TextStyles::font(TextStyle::callout));
        const QString size = index.data(FileMosaic::kDetailRole).toString();
        // The size is measured first and kept whole; the name takes the space that remains.
        const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(size);
        painter->setFont(sizeFont);
        painter->setPen(InventoryAppearance::primary.color());
        // QRect::right() is the last pixel inside, so the extra 1 makes the box end exactly on it:
        // with right() at 99 and a text 40 wide, the box starts at 59 and covers 59 to 99.
        painter->drawText(QRect(inner.right() - sizeWidth, inner.top(), sizeWidth + 1, inner.height()),
                          Qt::AlignRight | Qt::AlignVCenter, size);
        painter->setFont(TextStyles::font(TextStyle::body));
        const int left = inner.left() + kSpaceGlyph + kStackGap;
        // With `inner` from 0 to 99 and a size text of 40, the name starts at 32 and is 99 - 40 -
        // 8 - 32 = 19 wide, ending 8 before the size text. In a very narrow view the result would
        // be negative, hence the floor of 0.
        const QRect names(left, inner.top(), std::max(0, inner.right() - sizeWidth - kStackGap - left), inner.height());
        painter->drawText(names, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(file->name(), Qt::ElideMiddle, names.width()));
        paintCellOutline(*painter, rect, selected);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {1, kSpaceGlyph + 2 * kSpacePadding};
    }
};

// The space map: one tile per file with a size, its area following the size.
class Treemap : public QWidget {
public:
    explicit Treemap(FileMosaic& mosaic, QWidget* parent)
        : QWidget(parent), m_mosaic(mosaic), m_pointer(mosaic, [this](const QPoint& pos) { return fileAt(pos); }) {
        setFixedHeight(FileMosaic::kTreemapHeight);
    }

    // Computed afresh from the files and the widget's current size on each call. Painting, clicks
    // and tooltips all use it, so they agree on where a tile is without any stored layout to keep
    // up to date.
    QList<FileTile> tiles() const {
        QList<FileEntry> sized;
        for (const FileEntry& file : m_mosaic.files()) {
            // Files of unknown or zero size would have no area and get no tile; they still appear
            // in the list below the map.
            if (file.size.value_or(0) > 0)
                sized << file;
        }
        return FileTile::divide(sized, QRectF(0, 0, width(), height()));
    }

    std::optional<int> fileAt(const QPoint& pos) const {
        for (const FileTile& tile : tiles()) {
            // QRectF counts its edges as inside, so a point on a shared edge belongs to the first
            // of the tiles.
            if (tile.rect.contains(pos)) {
                // The tile's place in tiles() is not the file's index, since files without a size
                // were skipped. CellPointer needs the index in files(), so the file is looked up
                // by url.
                const auto found =
                    std::find_if(m_mosaic.files().cbegin(), m_mosaic.files().cend(),
                                 [&tile](const FileEntry& file) { return file.url == tile.file.url; });
                return static_cast<int>(found - m_mosaic.files().cbegin());
            }
        }
        return std::nullopt;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = TextStyles::font(TextStyle::caption, QFont::Medium);
        for (const FileTile& tile : tiles()) {
            const bool selected = m_mosaic.isSelected(tile.file.url);
            paintCellBackground(painter, tile.rect, selected);
            // The tint is translucent, so the selection colour painted before it still shows
            // through.
            painter.fillRect(tile.rect, InventoryAppearance::fileTint(tile.file).opacity(0.38).color());
            if (FileTile::showsName(tile.rect.size())) {
                painter.setFont(font);
                painter.setPen(InventoryAppearance::primary.color());
                const QRectF inner = tile.rect.adjusted(4, 4, -4, -4);
                const QStringList lines = wrappedLines(QFontMetricsF(font), tile.file.name(), inner.width(), 2);
                // The text block is centred by hand because drawLines() starts at the top of its
                // frame: the height comes from the real number of lines, one or two.
                const qreal height = lines.size() * QFontMetricsF(font).height();
                drawLines(painter, QRectF(inner.left(), inner.center().y() - height / 2, inner.width(), height), lines,
                          Qt::AlignHCenter);
            }
            painter.setPen(QPen(InventoryAppearance::canvas.color(), 0.75));
            painter.setBrush(Qt::NoBrush);
            // A stroke straddles its path. Moving the path in by 0.375, half the pen width of
            // 0.75, keeps the whole line inside the tile, and the selection outline then goes on
            // top of it.
            painter.drawRect(tile.rect.adjusted(0.375, 0.375, -0.375, -0.375));
            paintCellOutline(painter, tile.rect, selected);
        }
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const std::optional<int> file = fileAt(help->pos());
            if (file)
                QToolTip::showText(help->globalPos(), m_mosaic.files().at(*file).relativePath, this);
            else
                QToolTip::hideText();
            return true;
        }
        // Tooltips are answered above because a plain widget has no delegate to do it. Mouse and
        // menu events go to the pointer, and what it leaves goes to QWidget.
        return m_pointer.handle(this, event) || QWidget::event(event);
    }

private:
    FileMosaic& m_mosaic;
    CellPointer m_pointer;
};

} // namespace

// Plain pointers to the widgets of all layouts, which are built once and kept while the layout
// changes. Qt's parents own them, so nothing is deleted here.
class FileMosaic::Views {
public:
    explicit Views(FileMosaic& mosaic) {
        // This page, the gallery, the timeline and the space page have no parent yet. The
        // FileMosaic constructor adds them to the stack, which takes them over.
        empty = new QWidget;

        // The mosaic is still being constructed at this point. The models and delegates only keep
        // the reference; its files are first read when the constructor calls rebuild().
        gallery = new MosaicView(mosaic, new RowsModel(mosaic, nullptr, &mosaic), nullptr);
        gallery->setObjectName(QStringLiteral("mosaicGallery"));
        gallery->setAccessibleName(FileLayout(FileLayout::gallery).title());
        gallery->setViewMode(QListView::IconMode);
        gallery->setResizeMode(QListView::Adjust);
        gallery->setMovement(QListView::Static);
        gallery->setWrapping(true);
        gallery->setUniformItemSizes(true);
        // setItemDelegate() does not take ownership, so the view is also passed as the delegate's
        // parent.
        gallery->setItemDelegate(new GalleryDelegate(mosaic, gallery));

        timeline = new MosaicView(mosaic, new RowsModel(mosaic, &timeText, &mosaic), nullptr);
        timeline->setObjectName(QStringLiteral("mosaicTimeline"));
        timeline->setAccessibleName(FileLayout(FileLayout::timeline).title());
        timeline->setSpacing(2);
        timeline->setItemDelegate(new TimelineDelegate(mosaic, timeline));

        space = new QWidget;
        auto* column = new QVBoxLayout(space);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        headline = new QLabel;
        headline->setObjectName(QStringLiteral("mosaicSpaceHeadline"));
        headline->setFont(TextStyles::font(TextStyle::headline));
        treemap = new Treemap(mosaic, space);
        treemap->setObjectName(QStringLiteral("mosaicTreemap"));
        spaceList = new MosaicView(mosaic, new RowsModel(mosaic, &sizeText, &mosaic), space);
        spaceList->setObjectName(QStringLiteral("mosaicSpaceList"));
        spaceList->setAccessibleName(FileLayout(FileLayout::space).title());
        spaceList->setSpacing(1);
        spaceList->setItemDelegate(new SpaceDelegate(mosaic, spaceList));
        column->addWidget(headline);
        column->addWidget(treemap);
        // The stretch of 1 gives the list all height left below the headline and the map of fixed
        // height. When the map is hidden, the list takes its room as well.
        column->addWidget(spaceList, 1);
    }

    // The view whose cells stand for files, or null in the list layout, which callers must check.
    // For the space layout this is the list inside the page, while page() returns the whole page
    // with headline and map.
    MosaicView* view(FileLayout layout) const {
        switch (layout.value()) {
        case FileLayout::gallery: return gallery;
        case FileLayout::timeline: return timeline;
        case FileLayout::space: return spaceList;
        case FileLayout::list: return nullptr;
        }
        return nullptr;
    }

    QWidget* page(FileLayout layout) const {
        switch (layout.value()) {
        case FileLayout::gallery: return gallery;
        case FileLayout::timeline: return timeline;
        case FileLayout::space: return space;
        case FileLayout::list: return empty;
        }
        return empty;
    }

    QWidget* empty;
    MosaicView* gallery;
    MosaicView* timeline;
    QWidget* space;
    QLabel* headline;
    Treemap* treemap;
    MosaicView* spaceList;
};

FileMosaic::FileMosaic(FileLayout layout, const QList<FileEntry>& files, SelectionBinding selection, DragText drag,
                       AllSelected allSelected, MenuBuilder menu, QWidget* parent, ThumbnailService* service)
    : QWidget(parent),
      m_layout(layout),
      m_files(files),
      m_selection(std::move(selection)),
      m_drag(std::move(drag)),
      m_allSelected(std::move(allSelected)),
      m_menu(std::move(menu)),
      m_thumbnails(new ThumbnailRequests(service, this)),
      m_stack(new QStackedWidget(this)),
      m_views(std::make_unique<Views>(*this)) {
    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->setContentsMargins(0, 0, 0, 0);
    layoutBox->addWidget(m_stack);
    for (QWidget* page : {m_views->empty, static_cast<QWidget*>(m_views->gallery),
                          static_cast<QWidget*>(m_views->timeline), m_views->space})
        m_stack->addWidget(page);
    // Only the gallery draws thumbnails, so only its one cell is repainted. In other layouts its
    // model is empty, rowOf() finds nothing and the signal has no effect.
    connect(m_thumbnails, &ThumbnailRequests::updated, this, [this](const QString& url) {
        if (const std::optional<int> row = m_views->gallery->rows()->rowOf(url))
            m_views->gallery->viewport()->update(m_views->gallery->visualRect(m_views->gallery->rows()->index(*row)));
    });
    rebuild();
}

// Defined here rather than in the header because the unique_ptr needs the complete Views type to
// delete it.
FileMosaic::~FileMosaic() = default;

void FileMosaic::setFileLayout(FileLayout layout) {
    m_layout = layout;
    rebuild();
}

void FileMosaic::setFiles(const QList<FileEntry>& files) {
    m_files = files;
    // Drops thumbnail requests for files that have left the page; the list must already be the new
    // one. Until rebuild() runs, the rows still hold positions in the old list.
    m_thumbnails->keepOnly(m_files);
    rebuild();
}

void FileMosaic::setSelection(SelectionBinding selection) {
    m_selection = std::move(selection);
    selectionChanged();
}

// Repaints without touching the rows, as the delegates ask isSelected() for each cell they draw.
// Call it too when the selection behind the getter has changed from outside.
void FileMosaic::selectionChanged() {
    if (MosaicView* view = m_views->view(m_layout))
        view->viewport()->update();
    m_views->treemap->update();
}

// Fills the model of the current layout and empties the others, so hidden views hold no stale
// indexes and lay out nothing. Every change of files or layout goes through here.
void FileMosaic::rebuild() {
    QList<Row> plain;
    plain.reserve(m_files.size());
    for (int i = 0; i < m_files.size(); ++i)
        plain.append(Row{i, {}});

    QList<Row> days;
    if (m_layout == FileLayout::timeline) {
        // Days newest first; the undated group (a null date) sorts last.
        std::map<QDate, QList<int>, std::greater<>> groups;
        // Within a day the files keep their page order. If files 0 to 3 are from Tuesday, Monday,
        // Tuesday and no date, the rows are a header, 0, 2, a header, 1, the header for unknown
        // dates, 3.
        for (int i = 0; i < m_files.size(); ++i)
            groups[dayOf(m_files.at(i))].append(i);
        for (const auto& [day, members] : groups) {
            const FileEntry& first = m_files.at(members.first());
            // A valid day means that every member has a date, so reading the first one's is
            // allowed; the null day has none to read.
            days.append(Row{-1, day.isValid() ? Formatting::date(*first.modifiedAt) : QStringLiteral("日期未知")});
            for (int member : members)
                days.append(Row{member, {}});
        }
    }
    m_views->gallery->rows()->setRows(m_layout == FileLayout::gallery ? plain : QList<Row>{});
    m_views->timeline->rows()->setRows(days);
    m_views->spaceList->rows()->setRows(m_layout == FileLayout::space ? plain : QList<Row>{});

    double total = 0;
    for (const FileEntry& file : m_files)
        total += static_cast<double>(file.size.value_or(0));
    m_views->headline->setText(QStringLiteral("本页文件 · ") + Formatting::fileSize(static_cast<qint64>(total)));
    // With no sizes at all there is nothing to divide, so the map is hidden and only the headline
    // and the list remain. showsTreemap() relies on this flag.
    m_views->treemap->setVisible(m_layout == FileLayout::space && total > 0);
    m_views->treemap->update();
    m_stack->setCurrentWidget(m_views->page(m_layout));
    // Makes sure the gallery has its grid even if switching pages brings no resize. It does
    // nothing when the size is already right.
    m_views->gallery->fitGrid();
}

QAbstractItemView* FileMosaic::fileView() const {
    return m_views->view(m_layout);
}

// In the mosaic's own coordinates, and empty if the layout has no view or the file is not on the
// page. A cell that is scrolled away still has a rectangle, which then lies outside the visible
// part.
std::optional<QRect> FileMosaic::cellRect(const QString& url) const {
    MosaicView* view = m_views->view(m_layout);
    if (!view)
        return std::nullopt;
    const std::optional<int> row = view->rows()->rowOf(url);
    if (!row)
        return std::nullopt;
    QRect rect = view->visualRect(view->rows()->index(*row));
    // A gallery cell includes half the gaps around the card; callers get the card as it is drawn.
    if (view == m_views->gallery)
        rect = GalleryDelegate::card(rect);
    return QRect(view->viewport()->mapTo(this, rect.topLeft()), rect.size());
}

void FileMosaic::scrollToCell(const QString& url) {
    MosaicView* view = m_views->view(m_layout);
    if (!view)
        return;
    if (const std::optional<int> row = view->rows()->rowOf(url))
        view->scrollTo(view->rows()->index(*row), QAbstractItemView::PositionAtTop);
}

QList<FileTile> FileMosaic::tiles() const {
    return showsTreemap() ? m_views->treemap->tiles() : QList<FileTile>{};
}

bool FileMosaic::showsTreemap() const {
    // isHidden() tells whether the map itself was hidden by rebuild(). isVisible() would also be
    // false while the mosaic or a window around it is not yet shown.
    return m_layout == FileLayout::space && !m_views->treemap->isHidden();
}

QString FileMosaic::spaceHeadline() const {
    return m_views->headline->text();
}

bool FileMosaic::isSelected(const QString& url) const {
    // Without a getter nothing is selected. The getter is called for every cell drawn, so it
    // should be cheap.
    return m_selection.get && m_selection.get().contains(url);
}

// MosaicSelection works out the new state from the page order, the old state and the keys. The
// anchor is kept here between clicks, while the selection itself goes back through the setter. In
// Qt the Control modifier is the Command key on macOS.
void FileMosaic::click(const FileEntry& file, Qt::KeyboardModifiers modifiers) {
    const MosaicSelection::State before{m_selection.get ? m_selection.get() : QSet<QString>{}, m_anchor};
    const MosaicSelection::State after =
        MosaicSelection::click(m_files, before, file.url, modifiers.testFlag(Qt::ShiftModifier),
                               modifiers.testFlag(Qt::ControlModifier));
    // Stored even when the selection stays the same, and before the setter runs, so code reacting
    // to the new selection meets the matching anchor.
    m_anchor = after.anchor;
    if (m_selection.set && after.selection != before.selection)
        m_selection.set(after.selection);
    selectionChanged();
}

void FileMosaic::open(const FileEntry& file) {
    // Only a file known to be here, or known to be in the cloud, is handed to its application.
    if (file.observedAvailability == FileAvailability::local ||
        file.observedAvailability == FileAvailability::cloudOnly)
        Workspace::system().open(QUrl::fromLocalFile(file.url));
}

// The caller owns the result; startDrag() hands it to the QDrag. The text may name several files,
// one per line, so a drag can carry more than the file it began on.
QMimeData* FileMosaic::dragData(const FileEntry& file) const {
    auto* data = new QMimeData;
    const QString text = m_drag ? m_drag(file) : QString();
    data->setText(text);
    QList<QUrl> urls;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QUrl url(line, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile())
            urls << url;
    }
    // Other applications take files from the URL list, so it must not be empty. FileEntry::url
    // goes through fromLocalFile() because it holds a path, not URL text.
    if (urls.isEmpty())
        urls << QUrl::fromLocalFile(file.url);
    data->setUrls(urls);
    return data;
}

void FileMosaic::startDrag(QWidget* source, const FileEntry& file) {
    // Made on the heap because Qt deletes the QDrag itself once the drag is over. Only copying is
    // offered, so a drop target is not invited to move the file.
    auto* drag = new QDrag(source);
    drag->setMimeData(dragData(file));
    drag->exec(Qt::CopyAction);
}

QMenu* FileMosaic::showMenu(const FileEntry& file, const QPoint& globalPos) {
    // On a selected file the menu acts on the whole selection, otherwise on this file alone, and
    // the selection is left as it is.
    const QList<FileEntry> files = isSelected(file.url) && m_allSelected ? m_allSelected() : QList<FileEntry>{file};
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mosaicMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (m_menu)
        m_menu(*menu, files);
    // If the builder adds nothing, no menu opens and the result is null. Otherwise popup() returns
    // at once, and the menu deletes itself on closing, so the returned pointer is good only until
    // then.
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    menu->popup(globalPos);
    return menu;
}

} // namespace veldmark
