/*
 * Shows one group of files as a page with a header of commands, a painted list of members and an
 * error banner. The group, its loaded files and the picks live in the page; the list model and the
 * delegate keep no copies and read them back from it. Clicks and keys end in the model (tray,
 * attach, saved collections) or in the callbacks handed to the constructor. refresh() then brings
 * header, body and banner in line with that state, and also runs whenever the model reports a
 * library change. New contents arrive only through setGroup(), which swaps the data before it
 * resets the rows.
 */
#include "app/collections/LibraryMembers.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitCardList.h"
#include "app/kit/KitStyle.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/LocalThumbnail.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"
#include "engine/core/Error.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileAvailability.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

namespace veldmark {

namespace {

using RowButton = LibraryMembers::RowButton;

// Fixed pixel sizes let buttonRect() place the buttons from the row's rectangle alone, without
// measuring any text, so painting and hit tests agree.
constexpr int kInset = 20;
constexpr int kThumbnail = 42;
constexpr int kIconButton = 22;
constexpr int kLocateWidth = 58;

const QString kLocateTitle = QStringLiteral("定位");
const QString kRemoveTitle = QStringLiteral("移除引用，保留原件");

// The list knows its buttons by text, so the enum value travels as a number; buttonRects() and the
// buttonPressed handler turn it back with toInt().
QString buttonID(RowButton button) {
    return QString::number(int(button));
}

// List model without data of its own: row n is reference n of the page's group, read at the moment
// of the call. The page must therefore outlive it, which holds because the list that owns it is a
// child of the page.
class MemberRows : public QAbstractListModel {
public:
    MemberRows(const LibraryMembers& page, QObject* parent) : QAbstractListModel(parent), m_page(page) {}

    // Only announces a change that has already happened. The page has to replace its group first,
    // since views ask for the new rows as soon as the reset ends.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    // A flat list: a valid parent has no children. Duplicate references would each get a row here,
    // while the page's member set counts them once.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_page.group().refs.size());
    }
    // Painting does not use this text; it is what a screen reader or a keyboard search gets. A
    // reference without a loaded file falls back to its stored path, so no row is nameless.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
            return {};
        const LibraryReference& reference = m_page.group().refs.at(index.row());
        const FileEntry* entry = m_page.files().find(reference);
        return entry ? entry->name() : reference.path;
    }

private:
    const LibraryMembers& m_page;
};

// Draws one member per row without a widget per row; its buttons are the list's (KitCardList): pressed by a click,
// the keyboard or a screen reader, with their help as tooltip.
class MemberDelegate : public KitCardList::Delegate {
public:
    MemberDelegate(LibraryMembers* page, KitCardList* list, ThumbnailRequests* thumbnails, bool previewBuilt)
        : KitCardList::Delegate(list), m_page(page), m_thumbnails(thumbnails), m_previewBuilt(previewBuilt) {}

    // Quick look and "定位" for a loaded file, then the removal where the group offers it.
    QList<KitCardList::Button> buttons(const QModelIndex& index) const override {
        // A row offers between zero and three buttons: an unloaded reference in a group that does
        // not allow removal gets none, a loaded file in a removable one gets all three.
        QList<KitCardList::Button> shown;
        if (const FileEntry* found = m_page->files().find(m_page->group().refs.at(index.row()))) {
            KitButton::Look preview = KitCardList::symbolButton(QStringLiteral("快速查看"), QStringLiteral("eye"),
                                                               InventoryAppearance::accent, kIconButton - 6);
            // A file that is not local keeps its preview button, but disabled, so the columns stay
            // aligned from row to row. buttonAt() repeats this condition; change both together.
            preview.enabled = m_previewBuilt && found->observedAvailability == FileAvailability::local;
            shown.append({buttonID(RowButton::preview), preview});
            KitButton::Look locate;
            locate.title = kLocateTitle;
            locate.symbol = QStringLiteral("arrow.up.forward");
            locate.style = KitButton::Style::borderless;
            locate.tint = InventoryAppearance::accent;
            shown.append({buttonID(RowButton::locate), locate});
        }
        if (m_page->removable()) {
            shown.append({buttonID(RowButton::remove),
                          KitCardList::symbolButton(kRemoveTitle, QStringLiteral("minus.circle"),
                                                    InventoryAppearance::secondary, kIconButton - 6)});
        }
        return shown;
    }
    // Walks the same list that buttons() returns, so place n belongs to button n. Each rectangle
    // is looked up by the button's id, which keeps a button in its column even when others are
    // absent.
    QList<QRect> buttonRects(const QRect& row, const QModelIndex& index) const override {
        QList<QRect> places;
        for (const KitCardList::Button& button : buttons(index)) {
            places.append(LibraryMembers::buttonRect(RowButton(button.id.toInt()), row, m_page->removable()));
        }
        return places;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), LibraryMembers::kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const LibraryReference& reference = m_page->group().refs.at(index.row());
        const FileEntry* found = m_page->files().find(reference);
        const bool removable = m_page->removable();
        const QRect row = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_Selected) {
            painter->fillRect(row, InventoryAppearance::activeFill.color());
        } else if (option.state & QStyle::State_MouseOver) {
            painter->fillRect(row, InventoryAppearance::subtleFill.color());
        }
        // Right edge of the text in a row without a loaded file, which has to leave room for the
        // removal button alone. In a row spanning x 0 to 599 that button starts at 558, so the
        // text ends at 548; without it the edge is 579.
        const int right = removable ? LibraryMembers::buttonRect(RowButton::remove, row, true).left() - 10
                                    : row.right() - kInset;
        const QFont caption = TextStyles::font(TextStyle::caption);
        const QFontMetrics captionMetrics(caption);
        if (found) {
            const FileEntry& entry = *found;
            const QRectF square(row.left() + kInset, row.center().y() - kThumbnail / 2.0 + 0.5, kThumbnail, kThumbnail);
            // The size asked for follows the painter's device pixel ratio, so the image stays
            // sharp on a scaled screen.
            const int pixels = LocalThumbnail::pixels(kThumbnail, painter->device()->devicePixelRatioF());
            LocalThumbnail::paint(*painter, square, entry, m_thumbnails->state(entry, pixels));

            // The columns are laid out from the right: the date ends 10 pixels before the preview
            // button, and name and path get what is left between thumbnail and date. With removal
            // offered in a row from 0 to 599 the preview starts at 462, so the date ends at 452.
            const QRect eye = LibraryMembers::buttonRect(RowButton::preview, row, removable);
            const QString date =
                entry.modifiedAt ? Formatting::dateTime(*entry.modifiedAt) : QStringLiteral("日期未知");
            const int dateWidth = captionMetrics.horizontalAdvance(date);
            const QRect dateRect(eye.left() - 10 - dateWidth, row.top(), dateWidth, row.height());
            painter->setFont(caption);
            painter->setPen(InventoryAppearance::secondary.color());
            painter->drawText(dateRect, Qt::AlignRight | Qt::AlignVCenter, date);

            const int textLeft = int(square.right()) + 12;
            // In a very narrow row the date can reach past the text's start; the width is held at
            // zero so that neither the rectangle nor the elision gets a negative one.
            const int textWidth = qMax(0, dateRect.left() - 12 - textLeft);
            const QFont name = TextStyles::font(TextStyle::body, QFont::Medium);
            const QFontMetrics nameMetrics(name);
            // Centres name and path as one block with a 3 pixel gap. With line heights of 18 and
            // 14 the block is 35 high and starts 17 pixels above the row's centre.
            const int top = row.center().y() - (nameMetrics.height() + 3 + captionMetrics.height()) / 2;
            painter->setFont(name);
            painter->setPen(InventoryAppearance::primary.color());
            painter->drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              nameMetrics.elidedText(entry.name(), Qt::ElideMiddle, textWidth));
            painter->setFont(caption);
            painter->setPen(InventoryAppearance::secondary.color());
            painter->drawText(QRect(textLeft, top + nameMetrics.height() + 3, textWidth, captionMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              captionMetrics.elidedText(Formatting::tildePath(entry.url), Qt::ElideMiddle, textWidth));

        } else {
            const QString missing = QStringLiteral("未加载或不可用");
            const QFont body = TextStyles::font(TextStyle::body);
            const int missingWidth = QFontMetrics(body).horizontalAdvance(missing);
            // QRect counts its right edge as inside, hence the + 1: the text's last pixel column
            // falls exactly on `right`.
            const QRect missingRect(right - missingWidth + 1, row.top(), missingWidth, row.height());
            painter->setFont(body);
            painter->setPen(InventoryAppearance::secondary.color());
            painter->drawText(missingRect, Qt::AlignRight | Qt::AlignVCenter, missing);
            const QRect pathRect(row.left() + kInset, row.top(), qMax(0, missingRect.left() - 12 - row.left() - kInset),
                                 row.height());
            painter->setPen(InventoryAppearance::primary.color());
            painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(body).elidedText(reference.path, Qt::ElideMiddle, pathRect.width()));
        }
        // Drawn last, so the buttons lie above the row's background and text.
        paintButtons(*painter, option, index);
        painter->restore();
    }

    // Returns true in both cases, which keeps the view from showing a tooltip of its own. Between
    // the buttons a tooltip left over from a neighbour is hidden.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const std::optional<RowButton> button = buttonAt(option.rect, index, event->pos());
        if (!button) {
            QToolTip::hideText();
            return true;
        }
        QString help;
        switch (*button) {
        case RowButton::preview:
            help = m_previewBuilt ? QStringLiteral("快速查看") : notYetAvailableText();
            break;
        case RowButton::locate:
            help = kLocateTitle;
            break;
        case RowButton::remove:
            help = kRemoveTitle;
            break;
        }
        QToolTip::showText(event->globalPos(), help, view);
        return true;
    }

private:
    // The button under `point`: the preview only when it is enabled, the locate button only for loaded files.
    std::optional<RowButton> buttonAt(const QRect& row, const QModelIndex& index, const QPoint& point) const {
        const LibraryReference& reference = m_page->group().refs.at(index.row());
        const FileEntry* found = m_page->files().find(reference);
        const bool removable = m_page->removable();
        if (removable && LibraryMembers::buttonRect(RowButton::remove, row, true).contains(point))
            return RowButton::remove;
        if (!found)
            return std::nullopt;
        if (LibraryMembers::buttonRect(RowButton::locate, row, removable).contains(point))
            return RowButton::locate;
        if (LibraryMembers::buttonRect(RowButton::preview, row, removable).contains(point)) {
            const bool enabled = m_previewBuilt && found->observedAvailability == FileAvailability::local;
            return enabled ? std::optional(RowButton::preview) : std::nullopt;
        }
        return std::nullopt;
    }

    LibraryMembers* m_page;
    ThumbnailRequests* m_thumbnails;
    bool m_previewBuilt;
};

KitLabel* label(TextStyle style, const KitColor& color, QWidget* parent) {
    auto* l = new KitLabel(parent);
    // The factory is kept by the label and runs after this function has returned, so the style is
    // captured by value.
    l->setFontFactory([style] { return TextStyles::font(style); });
    l->setColor(color);
    l->setElideMode(Qt::ElideRight);
    return l;
}

KitButton* button(const QString& title, const QString& name, QWidget* parent) {
    auto* b = new KitButton(title, std::nullopt, KitButton::Style::bordered, KitButton::ControlSize::regular, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// Single source of the button geometry for painting, hit tests and tooltips. Example for a row
// spanning x 0 to 599 with removal: remove 558 to 579, locate 492 to 549, preview 462 to 483.
// Without removal the other two move right, locate to 522 to 579 and preview to 492 to 513.
QRect LibraryMembers::buttonRect(RowButton button, const QRect& row, bool removable) {
    // From the right: the remove button (when offered), "定位", then the quick look.
    int right = row.right() - kInset;
    // Cuts the next button off the right end and moves the edge on by its width and an 8 pixel
    // gap. The calls below therefore have to run in right-to-left order, and all of them run
    // whichever button is asked for.
    const auto take = [&](int width) {
        const QRect r(right - width + 1, row.center().y() - kIconButton / 2, width, kIconButton);
        right -= width + 8;
        return r;
    };
    const QRect remove = removable ? take(kIconButton) : QRect();
    const QRect locate = take(kLocateWidth);
    const QRect preview = take(kIconButton);
    switch (button) {
    case RowButton::remove:
        return remove;
    case RowButton::locate:
        return locate;
    case RowButton::preview:
        return preview;
    }
    return {};
}

LibraryMembers::LibraryMembers(InventoryModel& model, LibraryGroup group, LibraryFiles files,
                               Locate locate, std::function<void()> back, Edit edit, Preview preview, QWidget* parent,
                               ThumbnailService* thumbnails)
    : QWidget(parent),
      m_model(model),
      m_group(std::move(group)),
      m_files(std::move(files)),
      m_locate(std::move(locate)),
      m_back(std::move(back)),
      m_edit(std::move(edit)),
      m_openPreview(std::move(preview)),
      m_thumbnails(new ThumbnailRequests(thumbnails, this)) {
    // Built from the field, because the parameter has already been moved from.
    m_members = QSet<LibraryReference>(m_group.refs.cbegin(), m_group.refs.cend());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(8);
    m_backButton = new KitSymbolButton(QStringLiteral("chevron.left"), InventoryAppearance::accent,
                                       QStringLiteral("返回"), 16, header);
    m_backButton->setObjectName(kBackName);
    connect(m_backButton, &QAbstractButton::clicked, this, [this] {
        if (m_back)
            m_back();
    });
    row->addWidget(m_backButton);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = label(TextStyle::headline, InventoryAppearance::primary, header);
    m_title->setObjectName(kTitleName);
    m_detail = label(TextStyle::callout, InventoryAppearance::secondary, header);
    titles->addWidget(m_title);
    titles->addWidget(m_detail);
    row->addLayout(titles, 1);

    m_saveSmart = button(QStringLiteral("保存智能合集"), kSaveSmartName, header);
    connect(m_saveSmart, &QAbstractButton::clicked, this, [this] {
        // Hands over the rule with an empty member set: a smart collection is described by its
        // rule, not by the files on screen.
        if (m_group.suggestion && m_edit)
            m_edit(LibraryAlbum::make(m_group.title, {}, m_group.suggestion));
    });
    row->addWidget(m_saveSmart);
    m_clearShelf = button(QStringLiteral("清空收纳"), kClearShelfName, header);
    connect(m_clearShelf, &QAbstractButton::clicked, this, [this] {
        m_model.setTray({});
        // Picks outlive the rows they were made on. Without this, a file that came back to the
        // shelf later would show up selected again.
        m_picked.clear();
        refresh();
    });
    row->addWidget(m_clearShelf);
    m_shelf = button(QString(), kShelfName, header);
    // A union, so files already on the shelf are not doubled. chosen() is evaluated at the click,
    // not when the button is built.
    connect(m_shelf, &QAbstractButton::clicked, this, [this] { m_model.setTray(m_model.tray() | chosen()); });
    row->addWidget(m_shelf);
    m_attachTarget = button(QStringLiteral("加入原合集"), kAttachTargetName, header);
    connect(m_attachTarget, &QAbstractButton::clicked, this, [this] {
        if (m_group.target)
            attach(*m_group.target, true);
    });
    row->addWidget(m_attachTarget);
    m_save = button(QString(), kSaveName, header);
    m_saveMenu = new QMenu(m_save);
    m_saveMenu->setObjectName(kSaveMenuName);
    connect(m_saveMenu, &QMenu::aboutToShow, this, &LibraryMembers::rebuildSaveMenu);
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        // popup() emits aboutToShow as well, so a click fills the menu twice; each fill begins by
        // clearing it, so no entry is doubled.
        rebuildSaveMenu();
        m_saveMenu->popup(m_save->mapToGlobal(m_save->rect().bottomLeft()));
    });
    row->addWidget(m_save);
    column->addWidget(header);
    column->addWidget(new KitDivider(Qt::Horizontal, this));

    m_body = new QStackedWidget(this);
    m_empty = new InventoryEmptyState(isShelf() ? QStringLiteral("收纳区为空") : QStringLiteral("暂无成员"),
                                      QStringLiteral("tray"), std::nullopt, InventoryAppearance::accent, m_body);
    m_empty->setObjectName(kEmptyName);
    m_body->addWidget(m_empty);
    m_list = new KitCardList(m_body);
    m_list->setOneTabStop(true);
    m_list->setObjectName(kListName);
    m_list->setAccessibleName(isShelf() ? QStringLiteral("收纳区") : QStringLiteral("合集成员"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Holds because sizeHint() gives each row the same kRowHeight; rows of differing height would
    // be laid out wrongly with this set.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->viewport()->setAutoFillBackground(false);
    KitStyle::makeTransparent(m_list);
    m_rows = new MemberRows(*this, m_list);
    m_list->setModel(m_rows);
    // Whether a preview exists is fixed here for the delegate's lifetime, as m_openPreview is set
    // only in the constructor.
    m_list->setCardDelegate(new MemberDelegate(this, m_list, m_thumbnails, static_cast<bool>(m_openPreview)));
    connect(m_list, &KitCardList::buttonPressed, this, [this](const QModelIndex& index, const QString& id) {
        // A copy, not a reference into the group: the handlers below change the model, and the
        // group may be replaced before they return.
        const LibraryReference reference = m_group.refs.value(index.row());
        switch (RowButton(id.toInt())) {
        case RowButton::preview:
            previewFile(m_files.value(reference));
            break;
        case RowButton::locate:
            this->locate(reference);
            break;
        case RowButton::remove:
            this->remove(reference);
            break;
        }
    });
    // Key presses go to the list itself, not to its viewport, so the filter belongs here.
    m_list->installEventFilter(this);
    // Has to come after setModel(), which gives the view a new selection model; a connection made
    // earlier would stay with the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LibraryMembers::pickedFromSelection);
    // Thumbnails are asked for while painting. One that becomes ready later appears only because
    // this repaints the viewport.
    connect(m_thumbnails, &ThumbnailRequests::updated, m_list->viewport(), qOverload<>(&QWidget::update));
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(), [this] { setError(std::nullopt); },
                                         this);
    m_banner->setObjectName(kErrorName);
    m_banner->hide();
    column->addWidget(m_banner);

    connect(&m_model, &InventoryModel::libraryChanged, this, &LibraryMembers::refresh);
    refresh();
}

LibraryMembers::~LibraryMembers() {
    *m_alive = false;
}

// Replaces the contents in place and keeps the picks, so a rebuilt catalogue does not cost the
// user the selection. Group, files and member set must all be new before the rows are reset, since
// the model and the delegate read them directly.
void LibraryMembers::setGroup(LibraryGroup group, LibraryFiles files) {
    m_group = std::move(group);
    m_files = std::move(files);
    m_members = QSet<LibraryReference>(m_group.refs.cbegin(), m_group.refs.cend());
    m_syncingSelection = true; // the reset drops the list's selection, not the picks
    static_cast<MemberRows*>(m_rows)->reset();
    m_syncingSelection = false;
    selectionFromPicked();
    // Only members with a loaded file are painted with a thumbnail, so only those are named as
    // still needed.
    QList<FileEntry> loaded;
    for (const LibraryReference& reference : std::as_const(m_group.refs)) {
        if (const FileEntry* found = m_files.find(reference))
            loaded.append(*found);
    }
    m_thumbnails->keepOnly(loaded);
    refresh();
}

bool LibraryMembers::isShelf() const {
    return m_group.id == QStringLiteral("tray");
}

// Members can be taken out one by one on the shelf and in a hand-made collection. A collection
// with a rule, a suggestion or any other group without an album offers no removal.
bool LibraryMembers::removable() const {
    return isShelf() || (m_group.album && !m_group.album->rule);
}

// m_picked may still hold references that have left the group; the intersection keeps them out of
// commands and counts.
QSet<LibraryReference> LibraryMembers::selected() const {
    return m_picked & m_members;
}

// What the header's commands act on: the picks, or the whole group when nothing is picked. Of five
// members with two picked it returns two, with none picked all five; it is empty only for an empty
// group.
QSet<LibraryReference> LibraryMembers::chosen() const {
    const QSet<LibraryReference> picked = selected();
    return picked.isEmpty() ? m_members : picked;
}

// Derives what is shown from the current fields and changes none of them, so it can be called
// after any change and more than once. The counts in the titles come from chosen(), so they name
// exactly what a click would act on.
void LibraryMembers::refresh() {
    const qsizetype count = chosen().size();
    const bool hasMembers = !m_members.isEmpty();
    m_backButton->setVisible(!isShelf());
    m_title->setFullText(m_group.title);
    m_detail->setFullText(Formatting::tildePaths(m_group.detail));
    m_saveSmart->setVisible(m_group.suggestion.has_value());
    m_clearShelf->setVisible(isShelf());
    m_clearShelf->setEnabled(hasMembers);
    m_shelf->setVisible(!isShelf());
    m_shelf->setTitle(QStringLiteral("收纳 %1 项").arg(count));
    m_shelf->setEnabled(count > 0);
    m_attachTarget->setVisible(m_group.target.has_value());
    m_save->setTitle(QStringLiteral("保存 %1 项").arg(count));
    m_save->setEnabled(count > 0);
    m_body->setCurrentWidget(hasMembers ? static_cast<QWidget*>(m_list) : m_empty);
    m_banner->setVisible(m_error.has_value());
    if (m_error)
        m_banner->setMessage(*m_error);
}

// Filled anew each time it opens, so it lists the collections as they are now. The entries call
// chosen() when triggered, not when they are made.
void LibraryMembers::rebuildSaveMenu() {
    m_saveMenu->clear();
    QAction* fresh = m_saveMenu->addAction(QStringLiteral("新建跨目录合集…"));
    connect(fresh, &QAction::triggered, this, [this] {
        const QString name = m_group.id.startsWith(QStringLiteral("prefix:")) ? m_group.title : QString();
        if (m_edit)
            m_edit(LibraryAlbum::make(name, chosen()));
    });
    for (const LibraryAlbum& album : m_model.albums()) {
        // As in removable(), a collection with a rule is not edited member by member.
        if (album.rule)
            continue;
        QAction* join = m_saveMenu->addAction(QStringLiteral("加入「") + album.name + QStringLiteral("」"));
        // The id is copied because the loop's album is out of scope by the time the entry is
        // triggered.
        connect(join, &QAction::triggered, this, [this, id = album.id] { attach(id, false); });
    }
}

// On failure the page stays open with the message in its banner, even when `thenBack` is set;
// going back would hide it.
void LibraryMembers::attach(const QUuid& album, bool thenBack) {
    try {
        m_model.attach(chosen(), album);
    } catch (const std::exception& failure) {
        setError(errorMessage(failure));
        return;
    }
    if (thenBack && m_back)
        m_back();
}

void LibraryMembers::setError(const std::optional<QString>& error) {
    m_error = error;
    refresh();
}

void LibraryMembers::previewFile(const FileEntry& entry) {
    // The recorded state is tested first, and the disk is inspected only if that says local. The
    // second test catches a file that was moved or evicted after it was recorded.
    if (entry.observedAvailability != FileAvailability::local ||
        FileAvailabilityRules::inspect(entry.url) != FileAvailability::local) {
        setError(QStringLiteral("本地原件不可用"));
        return;
    }
    if (!m_openPreview)
        return;
    // Set before the call, so that a callback which fires at once still leaves it empty.
    m_preview = entry.url;
    // The preview can close after this page is gone. The weak pointer has expired by then, and the
    // callback does not touch the page.
    m_openPreview(entry.url, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            m_preview.reset();
    });
}

void LibraryMembers::locate(const LibraryReference& reference) {
    const FileEntry* found = m_files.find(reference);
    if (found && m_locate)
        m_locate(reference.source, *found);
}

void LibraryMembers::remove(const LibraryReference& reference) {
    // Removal is offered only on the shelf or in a hand-made collection, so a group without an
    // album is the shelf here. In both cases only the reference goes; the file is not touched.
    if (!m_group.album) {
        QSet<LibraryReference> tray = m_model.tray();
        tray.remove(reference);
        m_model.setTray(tray);
    } else {
        try {
            // Works on a copy of the list: the change reaches the model only through saveAlbums(),
            // which takes the whole list. If the collection no longer exists, the list is saved
            // unchanged.
            QList<LibraryAlbum> albums = m_model.albums();
            for (LibraryAlbum& album : albums) {
                if (album.id == m_group.album->id) {
                    album.members.remove(reference);
                    break;
                }
            }
            m_model.saveAlbums(albums);
        } catch (const std::exception& failure) {
            // Set directly rather than through setError(), as the refresh() at the end shows it.
            m_error = errorMessage(failure);
        }
    }
    m_picked.remove(reference);
    selectionFromPicked();
    refresh();
}

// Carries the user's selection into m_picked. With rows A, B, C and picks A and X, where X is not
// in the group, selecting only B leaves B and X.
void LibraryMembers::pickedFromSelection() {
    if (m_syncingSelection)
        return;
    // Rows of this group follow the list's selection; picks of references no longer shown stay as they were.
    for (const LibraryReference& reference : std::as_const(m_group.refs))
        m_picked.remove(reference);
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes())
        m_picked.insert(m_group.refs.at(index.row()));
    refresh();
}

// The opposite direction: selects the rows whose references are picked. The flag stops the
// resulting signal from writing back into m_picked, which also means that no refresh() follows
// from it; callers do that themselves.
void LibraryMembers::selectionFromPicked() {
    m_syncingSelection = true;
    QItemSelection selection;
    for (int row = 0; row < m_group.refs.size(); ++row) {
        if (m_picked.contains(m_group.refs.at(row))) {
            const QModelIndex index = m_rows->index(row);
            selection.select(index, index);
        }
    }
    // With no picks the selection is empty, and this call clears the list.
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
}

// Sees the list's keys before the list does. Space is swallowed even if no file or several are
// picked; when no preview was handed in, it goes on to the list as usual.
bool LibraryMembers::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && m_openPreview) {
        // Space is the quick look of the one selected file, never a press of the focused row button (Return).
        const QSet<LibraryReference> picked = selected();
        if (picked.size() == 1) {
            if (const FileEntry* found = m_files.find(*picked.cbegin())) {
                previewFile(*found);
            }
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace veldmark
