/*
 * Edits the facets and file filters of the InventoryModel in a popup that keeps no values of its
 * own. A choice goes straight to the model, and refresh() reads everything back into the pickers,
 * so it has to run after changes made elsewhere. The pickers listen to activated, which a
 * program's own selection does not emit; that keeps filling and writing apart. However the popup
 * gets hidden, hideEvent() clears showAdvancedFilters, the flag FilterBar uses to open it. Visible
 * size and position refer to the panel, with the shadow's margin added around it.
 */
#include "app/browser/FilterPopover.h"

#include "app/kit/InventoryAppearance.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitFloatingSurface.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace veldmark {

namespace {

// The panel's width without the shadow; the widget itself is wider by the margin on both sides.
constexpr int kWidth = 330;
constexpr int kShadow = 14;
constexpr qreal kRadius = 10;

// Fills `box` with (title, value) rows and selects `current`; the first row when it is not offered.
void fill(QComboBox* box, const QList<std::pair<QString, QString>>& rows, const QString& current) {
    // Clearing and refilling moves the current index several times; the blocker keeps the box from
    // announcing these steps.
    const QSignalBlocker blocker(box);
    box->clear();
    for (const auto& [title, value] : rows) {
        box->addItem(title, value);
    }
    // findData gives -1 for a value that is not offered, and max(0, -1) selects row 0, the "all"
    // row of the facet pickers. The model's value is left as it is.
    box->setCurrentIndex(std::max(0, box->findData(current)));
}

// Fills a picker from a fixed list of enum cases. Rows are built when the count differs, in
// practice on the first call, and later calls only move the selection; this relies on the list of
// cases staying the same while the program runs.
template <typename Enum>
void fillCases(QComboBox* box, const QList<Enum>& cases, Enum current) {
    const QSignalBlocker blocker(box);
    if (box->count() != cases.size()) {
        box->clear();
        for (Enum value : cases) {
            box->addItem(InventoryFileFilters::rawValue(value), int(value));
        }
    }
    box->setCurrentIndex(std::max(0, box->findData(int(current))));
}

} // namespace

QString FilterPopover::projectTitle(const QString& project) {
    return project == QStringLiteral(".") ? QStringLiteral("根目录项目") : project;
}

FilterPopover::FilterPopover(InventoryModel& model, BrowserWindow window, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_model(model), m_window(std::move(window)) {
    setObjectName(kName);
    // A press outside only closes the popover: the chip under it must not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    // Has to come before the width and the margins below, which are both computed from it. With a
    // margin of 14 the widget is 330 + 28 = 358 wide and the content starts 18 + 14 = 32 from its
    // edge.
    m_margin = KitFloatingSurface::prepare(*this, kShadow);
    setFixedWidth(kWidth + 2 * m_margin);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18 + m_margin, 18 + m_margin, 18 + m_margin, 18 + m_margin);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new KitLabel(this);
    title->setFullText(QStringLiteral("筛选已加载文件"));
    title->setFontFactory([] { return TextStyles::font(TextStyle::headline); });
    header->addWidget(title, 1);
    m_reset = new KitButton(QStringLiteral("重置"), std::nullopt, KitButton::Style::bordered,
                            KitButton::ControlSize::regular, this);
    m_reset->setObjectName(kResetName);
    connect(m_reset, &QAbstractButton::clicked, this, &FilterPopover::reset);
    header->addWidget(m_reset);
    m_done = new KitButton(QStringLiteral("完成"), std::nullopt, KitButton::Style::prominent,
                           KitButton::ControlSize::regular, this);
    m_done->setObjectName(kDoneName);
    connect(m_done, &QAbstractButton::clicked, this, &FilterPopover::finish);
    header->addWidget(m_done);
    column->addLayout(header);
    column->addWidget(new KitDivider(Qt::Horizontal, this));

    m_form = new QFormLayout;
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_form->setHorizontalSpacing(10);
    m_form->setVerticalSpacing(8);
    m_type = picker(kTypeName);
    // The row's data is written, not its title: types are shown in upper case but kept as the
    // browser gave them, and the "all" row holds an empty string, which means no facet.
    connect(m_type, &QComboBox::activated, this, [this] { m_model.setFileType(m_type->currentData().toString()); });
    m_form->addRow(QStringLiteral("类型"), m_type);
    m_location = picker(kLocationName);
    connect(m_location, &QComboBox::activated, this,
            [this] { m_model.setLocation(m_location->currentData().toString()); });
    m_form->addRow(QStringLiteral("位置"), m_location);
    m_project = picker(kProjectName);
    connect(m_project, &QComboBox::activated, this,
            [this] { m_model.setProject(m_project->currentData().toString()); });
    m_form->addRow(QStringLiteral("项目"), m_project);
    m_kind = picker(kKindName);
    connect(m_kind, &QComboBox::activated, this, [this] {
        InventoryFileFilters filters = m_model.fileFilters();
        // Turns the int that fillCases() stored with the row back into the enum. The filters are
        // copied and set as a whole, so the choices in the other pickers survive.
        filters.kind = InventoryFileFilters::Kind(m_kind->currentData().toInt());
        m_model.setFileFilters(filters);
    });
    m_form->addRow(QStringLiteral("格式"), m_kind);
    // A custom size limit has no picker here; this button can remove it, and refresh() shows its
    // row only while a limit is set.
    m_clearLargerThan = new KitButton(QStringLiteral("清除自定义大小"), std::nullopt, KitButton::Style::bordered,
                                      KitButton::ControlSize::small, this);
    m_clearLargerThan->setObjectName(kClearLargerThanName);
    connect(m_clearLargerThan, &QAbstractButton::clicked, this, [this] {
        InventoryFileFilters filters = m_model.fileFilters();
        filters.largerThan.reset();
        m_model.setFileFilters(filters);
    });
    m_form->addRow(QString(), m_clearLargerThan);
    m_size = picker(kSizeName);
    connect(m_size, &QComboBox::activated, this, [this] {
        InventoryFileFilters filters = m_model.fileFilters();
        filters.size = InventoryFileFilters::Size(m_size->currentData().toInt());
        m_model.setFileFilters(filters);
    });
    m_form->addRow(QStringLiteral("文件大小"), m_size);
    m_modified = picker(kModifiedName);
    connect(m_modified, &QComboBox::activated, this, [this] {
        InventoryFileFilters filters = m_model.fileFilters();
        filters.modified = InventoryFileFilters::Modified(m_modified->currentData().toInt());
        m_model.setFileFilters(filters);
    });
    m_form->addRow(QStringLiteral("修改时间"), m_modified);
    // Starts without a title, because the text names the folder and is set in refresh().
    m_clearDirectory = new KitButton(QString(), std::nullopt, KitButton::Style::bordered,
                                     KitButton::ControlSize::small, this);
    m_clearDirectory->setObjectName(kClearDirectoryName);
    connect(m_clearDirectory, &QAbstractButton::clicked, this, [this] {
        InventoryFileFilters filters = m_model.fileFilters();
        filters.directory.reset();
        m_model.setFileFilters(filters);
    });
    m_form->addRow(QString(), m_clearDirectory);
    column->addLayout(m_form);
    refresh();
}

QComboBox* FilterPopover::picker(const QString& name) {
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    // The width hint comes from eight characters instead of the longest entry, so a long location
    // or project name cannot force the fixed-width panel apart.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    return box;
}

// Rebuilds the facet rows each time, since types, locations and projects come from the loaded
// browser and can change with it. The enum pickers, the optional rows and the reset button follow,
// and the size is fitted last.
void FilterPopover::refresh() {
    const std::optional<InventoryBrowser>& browser = m_model.browser();
    QList<std::pair<QString, QString>> types{{QStringLiteral("全部类型"), QString()}};
    QList<std::pair<QString, QString>> locations{{QStringLiteral("全部位置"), QString()}};
    QList<std::pair<QString, QString>> projects{{QStringLiteral("全部项目"), QString()}};
    // Without a browser each facet picker keeps just its "all" row.
    if (browser) {
        for (const QString& type : browser->types()) {
            types.append({type.toUpper(), type});
        }
        for (const QString& location : browser->locations()) {
            locations.append({location, location});
        }
        for (const QString& project : browser->projects()) {
            projects.append({projectTitle(project), project});
        }
    }
    fill(m_type, types, m_model.fileType());
    fill(m_location, locations, m_model.location());
    fill(m_project, projects, m_model.project());
    const bool hasProjects = browser && !browser->projects().isEmpty();
    // Hides the label together with the picker, which hiding the picker itself would not do as
    // plainly.
    m_form->setRowVisible(m_project, hasProjects);

    const InventoryFileFilters& filters = m_model.fileFilters();
    fillCases(m_kind, InventoryFileFilters::allKinds(), filters.kind);
    fillCases(m_size, InventoryFileFilters::allSizes(), filters.size);
    fillCases(m_modified, InventoryFileFilters::allModified(), filters.modified);
    m_form->setRowVisible(m_clearLargerThan, filters.largerThan.has_value());
    // Three cases: no directory hides the row, an empty one stands for the files at the root, and
    // another is shown by its path. "src/lib" gives "移除范围限制 · src/lib", elided in the middle
    // beyond 330 - 60 = 270 pixels, while the tool tip keeps the full text.
    if (filters.directory) {
        const QString place = filters.directory->isEmpty() ? QStringLiteral("根目录文件") : *filters.directory;
        const QString text = QStringLiteral("移除范围限制 · ") + place;
        m_clearDirectory->setTitle(QFontMetrics(m_clearDirectory->font()).elidedText(text, Qt::ElideMiddle, kWidth - 60));
        m_clearDirectory->setToolTip(text);
    }
    m_form->setRowVisible(m_clearDirectory, filters.directory.has_value());

    // Holds just what reset() can clear. Source and query are left out, so a search text alone
    // does not enable the button.
    LibraryRule rule;
    rule.type = m_model.fileType();
    rule.location = m_model.location();
    rule.project = m_model.project();
    rule.filters = filters;
    m_reset->setEnabled(!rule.labels().isEmpty());
    // Rows may have appeared or gone, which changes the height; the width is fixed.
    adjustSize();
}

void FilterPopover::reset() {
    m_model.setFileType(QString());
    m_model.setLocation(QString());
    m_model.setProject(QString());
    InventoryFileFilters filters;
    // The sort is not chosen in this popover, so it is carried over into the default filters
    // before they replace the old ones.
    filters.sort = m_model.fileFilters().sort;
    m_model.setFileFilters(filters);
    refresh();
}

void FilterPopover::showUnder(QWidget* anchor) {
    // The clamp below uses width(), so the size must be settled first.
    adjustSize();
    // The panel, not its shadow, hangs under the anchor.
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height() + 4)) - QPoint(m_margin, m_margin);
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // The shadow may hang over the screen's edge, the panel may not. With a screen from 0 to
        // 1919, margin 14 and width 358, x is kept between -14 and 1919 - 358 + 14 = 1575. The
        // inner max keeps the upper bound from falling below the lower one on a narrow screen,
        // which std::clamp does not allow.
        at.setX(std::clamp(at.x(), room.left() - m_margin, std::max(room.left(), room.right() - width() + m_margin)));
    }
    move(at);
    show();
}

void FilterPopover::finish() {
    close();
}

// Closing by the button, by a key, by a press outside or by FilterBar all end here, so the flag
// needs clearing in one place. The test avoids a needless state change when the flag was cleared
// first and the closing followed from it.
void FilterPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_window.state().showAdvancedFilters) {
        m_window.change([](WindowState& state) { state.showAdvancedFilters = false; });
    }
}

void FilterPopover::keyPressEvent(QKeyEvent* event) {
    // "完成" is the default action.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        finish();
        return;
    }
    // The base class closes a popup on Escape, so other keys must be passed on.
    QWidget::keyPressEvent(event);
}

void FilterPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Gets the whole widget's rectangle along with the margin, so the panel can be drawn inside
    // and its shadow in the room around it.
    KitFloatingSurface::paint(painter, QRectF(rect()), m_margin, kRadius, InventoryAppearance::elevated.color());
}

} // namespace veldmark
