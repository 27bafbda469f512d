/*
 * Keeps a header row and an unfolding body in step with the inventory model. Clicks and model
 * signals settle which mode is open, and refresh() then derives the labels, the tiles and the
 * body's target height from the model and that mode. Drops only hand files to the model; the shelf
 * unfolds when the model reports a changed pulse through libraryChanged(). The highlighted set is
 * held here and mirrored into the tile row, so both are set and cleared together.
 */
#include "app/home/FileShelf.h"

#include "app/home/ShelfItems.h"
#include "app/kit/EaseOut.h"
#include "app/kit/InventoryAppearance.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace veldmark {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// Tells only whether the data could name files, and is false for null data. Whether the model
// recognises them is settled on the drop, so a drag of ordinary text is accepted while it hovers
// and may still be refused at the end.
bool offersText(const QMimeData* data) {
    return data && (data->hasText() || data->hasFormat(kUriList));
}

// The dropped texts: the URL list line by line as URL text when there is one, else the plain text.
QStringList droppedTexts(const QMimeData* data) {
    QStringList texts;
    if (data->hasFormat(kUriList)) {
        const QString list = QString::fromUtf8(data->data(kUriList));
        for (QString line : list.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
                texts << line;
        }
        // Returns even when no line was kept: a URL list that is present rules out the plain text.
        return texts;
    }
    texts << data->text();
    return texts;
}

QToolButton* headerButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

// The model is held by reference and must outlive the shelf. Its current pulse and selection state
// are taken as the starting point, so additions made before construction do not unfold the shelf.
FileShelf::FileShelf(InventoryModel& model, std::function<void()> manage, std::function<void(const FileEntry&)> preview,
                     QWidget* parent, ThumbnailService* service)
    : QWidget(parent),
      m_model(model),
      m_manage(std::move(manage)),
      m_preview(std::move(preview)),
      m_pulse(model.trayPulse()),
      m_hadSelection(!model.selectedFileIDs().isEmpty()),
      m_highlight(new QTimer(this)),
      m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("fileShelf"));
    setAcceptDrops(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 1, 0, 0); // the divider line above the header
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    const QFont font = TextStyles::tabularDigits(TextStyles::font(TextStyle::callout, QFont::Medium));
    m_selectionButton = headerButton(QStringLiteral("shelfSelectionButton"), header);
    m_selectionButton->setToolTip(QStringLiteral("查看全部已选文件"));
    m_pageCount = new QLabel(header);
    m_pageCount->setObjectName(QStringLiteral("shelfPageCount"));
    QPalette secondary = m_pageCount->palette();
    secondary.setColor(QPalette::WindowText, InventoryAppearance::secondary.color());
    m_pageCount->setPalette(secondary);
    m_trayButton = headerButton(QStringLiteral("shelfTrayButton"), header);
    m_trayButton->setToolTip(QStringLiteral("查看或拖入收纳区"));
    m_manageButton = headerButton(QStringLiteral("shelfManageButton"), header);
    m_manageButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_manageButton->setText(QStringLiteral("管理收纳区"));
    m_manageButton->setAccessibleName(QStringLiteral("管理收纳区"));
    m_manageButton->setToolTip(QStringLiteral("用收纳区创建或更新合集"));
    m_manageButton->setIcon(SymbolTable::icon(QStringLiteral("arrow.up.right.square"), InventoryAppearance::primary.color()));
    for (QWidget* part : {static_cast<QWidget*>(m_selectionButton), static_cast<QWidget*>(m_pageCount),
                          static_cast<QWidget*>(m_trayButton)}) {
        part->setFont(font);
        row->addWidget(part);
    }
    row->addStretch(1);
    row->addWidget(m_manageButton);
    column->addWidget(header);

    m_body = new QWidget(this);
    // Folded at first, matching the initial m_bodyTarget of 0, so the refresh at the end of the
    // constructor starts no animation.
    m_body->setFixedHeight(0);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_empty = new QLabel(QStringLiteral("收纳区为空"), m_body);
    m_empty->setObjectName(QStringLiteral("shelfEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFixedHeight(kEmptyHeight);
    m_empty->setFont(TextStyles::font(TextStyle::callout));
    m_empty->setPalette(secondary);
    // Takes the member, not the parameter, which the initialiser list has already moved from.
    m_items = new ShelfItems(model, m_preview, m_body, service);
    body->addWidget(m_empty);
    body->addWidget(m_items);
    body->addStretch(1);
    column->addWidget(m_body);

    m_highlight->setSingleShot(true);
    m_highlight->setTimerType(Qt::PreciseTimer);
    m_highlight->setInterval(kHighlightMs);
    connect(m_highlight, &QTimer::timeout, this, [this] {
        m_flash.clear();
        m_items->setFlash(m_flash);
    });
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_body->setFixedHeight(value.toInt()); });

    // Pressing the button of the open mode folds the shelf; pressing the other button switches
    // modes without folding in between.
    connect(m_selectionButton, &QToolButton::clicked, this,
            [this] { setMode(m_mode == Mode::selection ? std::nullopt : std::optional(Mode::selection)); });
    connect(m_trayButton, &QToolButton::clicked, this,
            [this] { setMode(m_mode == Mode::tray ? std::nullopt : std::optional(Mode::tray)); });
    connect(m_manageButton, &QToolButton::clicked, this, [this] {
        if (m_manage)
            m_manage();
    });
    connect(&model, &InventoryModel::libraryChanged, this, &FileShelf::libraryChanged);
    connect(&model, &InventoryModel::selectionChanged, this, &FileShelf::selectionChanged);
    // These signals can change counts and tiles but never the mode, so they go straight to
    // refresh(). The two above have handlers of their own because they may open or close the
    // shelf.
    for (auto signal : {&InventoryModel::resultsChanged, &InventoryModel::sourcesChanged,
                        &InventoryModel::messagesChanged})
        connect(&model, signal, this, &FileShelf::refresh);
    refresh();
}

FileShelf::~FileShelf() = default;

void FileShelf::setHighlightInterval(int milliseconds) {
    m_highlight->setInterval(milliseconds);
}

bool FileShelf::animating() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

// Whether the tray is being opened has to be worked out before m_mode is overwritten. Centring
// comes after refresh(), which gives the tile row the references to be centred on.
void FileShelf::setMode(std::optional<Mode> mode) {
    const bool opensTray = mode == Mode::tray && m_mode != Mode::tray;
    m_mode = mode;
    refresh();
    if (opensTray && !m_flash.isEmpty())
        m_items->centreOn(m_flash);
}

// The model's pulse tells an addition from other library changes. A new pulse switches to the tray
// even if the shelf was folded or showing the selection; an unchanged one only refreshes the
// present mode.
void FileShelf::libraryChanged() {
    if (m_model.trayPulse() != m_pulse) {
        m_pulse = m_model.trayPulse();
        m_flash = m_model.trayHighlight();
        m_items->setFlash(m_flash);
        m_mode = Mode::tray;
        refresh();
        // Every addition starts the highlight's time again.
        m_highlight->stop();
        // With nothing to highlight the timer stays stopped, since there is no flash for it to
        // clear.
        if (!m_flash.isEmpty()) {
            m_highlight->start();
            m_items->centreOn(m_flash);
        }
        return;
    }
    refresh();
}

// Folds only on the step from some selected files to none, and only in selection mode, so an open
// tray is left alone. m_hadSelection must be updated on each call for that step to be noticed.
void FileShelf::selectionChanged() {
    const bool hasSelection = !m_model.selectedFileIDs().isEmpty();
    if (m_hadSelection && !hasSelection && m_mode == Mode::selection)
        m_mode.reset();
    m_hadSelection = hasSelection;
    refresh();
}

// Empty when the shelf is folded as well as when the open mode has no files; refresh() tells the
// two apart by checking m_mode first.
QSet<LibraryReference> FileShelf::shownReferences() const {
    if (m_mode == Mode::tray)
        return m_model.tray();
    if (m_mode == Mode::selection)
        return m_model.fileReferences(m_model.selectedFiles());
    return {};
}

// Can be called at any time and repeatedly: everything is derived afresh from the model and
// m_mode, and the animation is touched only when the target height changes.
void FileShelf::refresh() {
    const QColor ink = InventoryAppearance::primary.color();
    const qsizetype selected = m_model.selectedFileIDs().size();
    const int onPage = selected > 0 ? m_model.visibleSelectionCount() : 0;
    m_selectionButton->setVisible(selected > 0);
    m_selectionButton->setText(QStringLiteral("已选 ") + QString::number(selected));
    m_selectionButton->setIcon(SymbolTable::icon(
        m_mode == Mode::selection ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"), ink));
    // Shown only when part of the selection lies outside the page: with 5 selected and 3 visible
    // it reads 3, with all 5 visible it is hidden.
    m_pageCount->setVisible(selected > 0 && onPage < selected);
    m_pageCount->setText(QStringLiteral("本页 ") + QString::number(onPage));
    const qsizetype onShelf = m_model.tray().size();
    m_trayButton->setText(QStringLiteral("收纳 ") + QString::number(onShelf));
    m_trayButton->setIcon(
        SymbolTable::icon(onShelf > 0 ? QStringLiteral("tray.full.fill") : QStringLiteral("tray"), ink));

    // The target is 0 when folded, kEmptyHeight for an open mode without files, and the tile row's
    // height otherwise. When folding, the visible content is left as it was, so it stays in view
    // while the body closes.
    int target = 0;
    if (m_mode) {
        const QSet<LibraryReference> references = shownReferences();
        const bool empty = references.isEmpty();
        m_empty->setVisible(empty);
        m_items->setVisible(!empty);
        if (!empty)
            m_items->setReferences(references, m_mode == Mode::tray);
        target = empty ? kEmptyHeight : ShelfItems::kHeight;
    }
    // Compares targets, not the current height, so a refresh during an animation lets it run on.
    // Switching between two modes that both have files keeps the same target and moves nothing.
    if (target == m_bodyTarget)
        return;
    m_bodyTarget = target;
    m_animation->stop();
    if (ReduceMotion::enabled()) {
        m_body->setFixedHeight(target);
        return;
    }
    // Starts from the height reached so far, so a reversal does not jump: folding while the body
    // has grown to 30 pixels runs from 30 to 0.
    m_animation->setStartValue(m_body->height());
    m_animation->setEndValue(target);
    m_animation->start();
}

void FileShelf::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), (m_hovering ? InventoryAppearance::activeFill : InventoryAppearance::panel).color());
    // Fills the one-pixel row that the column's top margin keeps free of child widgets.
    painter.fillRect(QRect(0, 0, width(), 1), InventoryAppearance::hairline.color());
}

void FileShelf::dragEnterEvent(QDragEnterEvent* event) {
    if (!offersText(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_hovering = true;
    update();
}

void FileShelf::dragMoveEvent(QDragMoveEvent* event) {
    if (offersText(event->mimeData()))
        event->acceptProposedAction();
}

void FileShelf::dragLeaveEvent(QDragLeaveEvent*) {
    m_hovering = false;
    update();
}

void FileShelf::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the hover fill has to be cleared here, before the
    // early returns.
    m_hovering = false;
    update();
    if (!offersText(event->mimeData())) {
        event->ignore();
        return;
    }
    const QList<FileEntry> entries = m_model.droppedFiles(droppedTexts(event->mimeData()));
    // Texts that match no files refuse the drop, and the model is left untouched.
    if (entries.isEmpty()) {
        event->ignore();
        return;
    }
    // The mode is not changed here; opening the tray and highlighting are left to
    // libraryChanged().
    m_model.collect(entries);
    event->acceptProposedAction();
}

} // namespace veldmark
