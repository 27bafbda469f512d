/*
 * Runs a dialog that lists what is installed on the machine and, outside the application
 * management role, splits it into sections reached from a sidebar. One DevelopmentState holds the
 * inventory, the filters and the selection; the rule functions compute listings, counts and
 * selection from it without touching a widget. The view's setters change that state, settle the
 * selection, restart the storage measurement if the selection moved, and end in refreshView(),
 * which copies the state into the widgets. Scans and measurements run on worker threads and report
 * back to the view, where a revision number taken at the start tells a current result from an
 * overtaken one.
 */
#include "app/development/DevelopmentView.h"

#include "app/development/DevelopmentOverview.h"
#include "app/development/DevelopmentSectionHeader.h"
#include "app/development/DockerStorageView.h"
#include "app/development/PackageActionView.h"
#include "app/development/ProjectDetailsView.h"
#include "app/development/ToolBrowser.h"
#include "app/kit/FolderChooser.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/KitAlert.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "app/model/Settings.h"
#include "app/startup/BackgroundView.h"
#include "app/uninstall/ApplicationUninstallView.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/Json.h"
#include "engine/core/TextRules.h"
#include "engine/history/OperationJournal.h"
#include "engine/search/GlobalSearch.h"
#include "platform/Workspace.h"

#include <QAbstractListModel>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace veldmark {

using Kind = InstalledTool::Kind;
using Section = WorkspaceSection;

// --- the sections ---

namespace WorkspaceSections {

// The order here is the order of the sidebar's rows. The model, its counts and the view turn rows
// into sections by position in this list, so all of them must keep reading the same list.
const QList<Section>& all() {
    static const QList<Section> sections{Section::overview, Section::applications, Section::packages,
                                         Section::runtimes, Section::project,      Section::docker,
                                         Section::background};
    return sections;
}

// A title is also the section's raw value: fromRawValue() compares against it, so rewording one
// makes texts with the old wording unreadable. The empty return is for values outside the enum.
QString title(Section section) {
    switch (section) {
    case Section::overview: return QStringLiteral("总览");
    case Section::applications: return QStringLiteral("应用程序");
    case Section::packages: return QStringLiteral("全局软件包");
    case Section::runtimes: return QStringLiteral("语言与工具链");
    case Section::project: return QStringLiteral("项目工作台");
    case Section::docker: return QStringLiteral("Docker 用量");
    case Section::background: return QStringLiteral("后台任务");
    }
    return {};
}

// The comparison is exact, with no trimming or partial match: "项目工作台" gives Section::project,
// while "项目" gives nothing.
std::optional<Section> fromRawValue(const QString& text) {
    for (Section section : all()) {
        if (title(section) == text) {
            return section;
        }
    }
    return std::nullopt;
}

QString symbol(Section section) {
    switch (section) {
    case Section::overview: return QStringLiteral("square.grid.2x2");
    case Section::applications: return QStringLiteral("app.dashed");
    case Section::packages: return QStringLiteral("shippingbox");
    case Section::runtimes: return QStringLiteral("terminal");
    case Section::project: return QStringLiteral("folder");
    case Section::docker: return QStringLiteral("externaldrive");
    case Section::background: return QStringLiteral("clock");
    }
    return {};
}

KitColor tint(Section section) {
    switch (section) {
    case Section::overview:
    case Section::project: return InventoryAppearance::accent;
    case Section::applications:
    case Section::docker: return InventoryAppearance::info;
    case Section::packages: return InventoryAppearance::indigo;
    case Section::runtimes: return InventoryAppearance::teal;
    case Section::background: return InventoryAppearance::warning;
    }
    return InventoryAppearance::accent;
}

// An empty list marks a section that shows no tools. listedIndices() then lists nothing,
// sectionCount() gives no number, and refreshView() picks a page other than the tool browser.
QList<Kind> kinds(Section section) {
    switch (section) {
    case Section::applications: return {Kind::application};
    case Section::packages: return {Kind::homebrew, Kind::npm, Kind::pipx};
    case Section::runtimes: return {Kind::runtime};
    default: return {};
    }
}

QString subtitle(Section section) {
    switch (section) {
    case Section::overview: return QStringLiteral("总览");
    case Section::applications: return QStringLiteral("浏览指定目录的应用");
    case Section::packages: return QStringLiteral("查看与管理全局软件包");
    case Section::runtimes: return QStringLiteral("查找已安装的命令和版本");
    case Section::project: return QStringLiteral("检查项目依赖与解释器");
    case Section::docker: return QStringLiteral("查看 Docker 占用");
    case Section::background: return QStringLiteral("查看启动项和定时任务");
    }
    return {};
}

bool isAvailable(Section section) {
    Q_UNUSED(section);
    return true;
}

} // namespace WorkspaceSections

// --- the rules ---

namespace DevelopmentRules {

// Gives positions in the inventory's tool list, in the inventory's own order. They hold only for
// the inventory they were computed from, so a caller must not keep them across setInventory().
QList<qsizetype> listedIndices(const DevelopmentState& state) {
    if (!state.inventory) {
        return {};
    }
    // The management role has no sidebar and its section stays at the overview, whose kinds are
    // empty. The role therefore has to name its kind here, or nothing would be listed.
    const QList<Kind> admitted =
        state.managesLocalApplications ? QList<Kind>{Kind::application} : WorkspaceSections::kinds(state.section);
    if (admitted.isEmpty()) {
        return {};
    }
    // The language filter counts only among the runtimes. Once it is on, a tool without a language
    // is left out too, because an empty optional never equals a string.
    const bool byLanguage = !state.managesLocalApplications && state.section == Section::runtimes &&
                            !state.runtimeLanguage.isEmpty();
    // The query's terms are folded once, not once per tool and field.
    QStringList terms;
    for (const QString& term : TextRules::splitTerms(state.query)) {
        terms.append(TextRules::containmentKey(term));
    }
    const QList<InstalledTool>& tools = state.inventory->tools;
    // The stored keys match the tools by position. If the sizes differ, the keys cannot be paired
    // up, and each tool's key is worked out on the spot: slower, with the same result.
    const bool keyed = state.searchKeys.size() == tools.size();
    QList<qsizetype> listed;
    for (qsizetype i = 0; i < tools.size(); ++i) {
        const InstalledTool& tool = tools.at(i);
        if (!admitted.contains(tool.kind) || (state.kind && *state.kind != tool.kind)) {
            continue;
        }
        if (byLanguage && tool.language != state.runtimeLanguage) {
            continue;
        }
        if (!terms.isEmpty()) {
            const QString key = keyed ? state.searchKeys.at(i) : toolSearchKey(tool);
            // Every term must occur, but each may occur in a different field. A term that folds to
            // nothing rejects the tool; without that test it would match everything, since each
            // string contains the empty one.
            if (!std::all_of(terms.begin(), terms.end(),
                             [&](const QString& term) { return !term.isEmpty() && key.contains(term); })) {
                continue;
            }
        }
        listed.append(i);
    }
    return listed;
}

// Reading the inventory without a test is sound here, because listedIndices() returns no index
// when there is none.
QList<InstalledTool> listedTools(const DevelopmentState& state) {
    QList<InstalledTool> listed;
    for (const qsizetype index : listedIndices(state)) {
        listed.append(state.inventory->tools.at(index));
    }
    return listed;
}

// The line break between fields stops a term from matching across two of them: with the fields
// "ab" and "cd", the term "bc" would be found in "abcd" but is not found in "ab\ncd".
QString toolSearchKey(const InstalledTool& tool) {
    QStringList fields{tool.location};
    fields.append(tool.searchFields());
    QStringList folded;
    folded.reserve(fields.size());
    for (const QString& field : std::as_const(fields)) {
        folded.append(TextRules::containmentKey(field));
    }
    return folded.join(QLatin1Char('\n'));
}

// Keys and tools must be replaced together, as they are paired by position. The keys are built
// first, because the move at the end empties the argument.
void setInventory(DevelopmentState& state, DevelopmentInventory inventory) {
    state.searchKeys.clear();
    state.searchKeys.reserve(inventory.tools.size());
    for (const InstalledTool& tool : inventory.tools) {
        state.searchKeys.append(toolSearchKey(tool));
    }
    state.inventory = std::move(inventory);
}

// Reads the whole inventory and not the filtered listing, so choosing one language does not remove
// the others from the choice. Each language appears once, sorted by QString's own comparison and
// not by locale.
QStringList runtimeLanguages(const DevelopmentState& state) {
    QStringList languages;
    if (!state.inventory) {
        return languages;
    }
    for (const InstalledTool& tool : state.inventory->tools) {
        if (tool.kind == Kind::runtime && tool.language && !languages.contains(*tool.language)) {
            languages.append(*tool.language);
        }
    }
    std::sort(languages.begin(), languages.end());
    return languages;
}

// The list is read whole or not at all: a single entry that is not a string, or whose URL cannot
// be decoded, gives an empty list. Callers cannot tell that from a list with no folders.
QStringList applicationFolders(const QByteArray& data) {
    if (data.isEmpty()) {
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    QStringList folders;
    try {
        for (const QJsonValue& value : document.array()) {
            if (!value.isString()) {
                return {};
            }
            folders.append(Json::pathFromFileUrl(value.toString()));
        }
    } catch (const DecodingError&) {
        return {};
    }
    return folders;
}

QByteArray encodeApplicationFolders(const QStringList& folders) {
    QJsonArray array;
    for (const QString& folder : folders) {
        array.append(Json::fileUrlText(folder));
    }
    // Strings are all the array holds, so every "/" stands inside one and may be escaped there.
    return QJsonDocument(array).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

// Makes the path absolute, then resolves symbolic links, so that two spellings of one folder
// compare equal in the duplicate test of addApplicationFolder(). A path that cannot be resolved is
// kept in its standardized form and not refused.
QString canonicalFolder(const QString& folder) {
    const QString standard = FileSystem::standardize(QFileInfo(folder).absoluteFilePath());
    try {
        return FileSystem::realPath(standard);
    } catch (const std::exception&) {
        return standard;
    }
}

void selectVisibleTool(DevelopmentState& state) {
    selectVisibleTool(state, listedIndices(state));
}

// An empty listing clears the selection, and a single entry is selected even if nothing was
// before. With several, the selection stays only while it is listed. With A selected among five
// tools, a query that leaves only B selects B; one that leaves B and C selects nothing. The
// indices must belong to the current inventory.
void selectVisibleTool(DevelopmentState& state, const QList<qsizetype>& listed) {
    const auto idAt = [&](qsizetype index) { return state.inventory->tools.at(index).id(); };
    if (listed.isEmpty()) {
        state.selection.reset();
    } else if (listed.size() == 1) {
        state.selection = idAt(listed.first());
    } else if (state.selection && std::none_of(listed.begin(), listed.end(),
                                               [&](qsizetype index) { return idAt(index) == *state.selection; })) {
        state.selection.reset();
    }
}

// Filters do not carry over to the next section, where they could hide everything.
void changeSection(DevelopmentState& state, Section section) {
    if (state.section == section) {
        return;
    }
    state.section = section;
    // Read before the filters are cleared. Only if one was set is the single-entry rule applied to
    // the new section; otherwise the selection stays empty, even if the section holds just one
    // tool.
    const bool filtered = state.kind.has_value() || !state.runtimeLanguage.isEmpty() || !state.query.isEmpty();
    state.kind.reset();
    state.runtimeLanguage.clear();
    state.query.clear();
    state.selection.reset();
    if (filtered) {
        selectVisibleTool(state);
    }
}

// A query of nothing but spaces does not count as a filter.
bool hasToolFilters(const DevelopmentState& state) {
    return !state.query.trimmed().isEmpty() || state.kind.has_value() || !state.runtimeLanguage.isEmpty();
}

// The hint about missing folders applies only to the applications section of the development role,
// the one listing that depends on stored folders.
QString emptyToolTitle(const DevelopmentState& state) {
    if (!state.managesLocalApplications && state.section == Section::applications &&
        applicationFolders(state.applicationFolderData).isEmpty()) {
        return QStringLiteral("尚未添加应用目录");
    }
    return QStringLiteral("未发现条目");
}

// No value means nothing to count, either before the first inventory or in a section without
// tools; zero means a scan found none. Filters play no part. For the packages the kinds are added
// up: 12 from Homebrew, 3 from npm and 1 from pipx give 16.
std::optional<qsizetype> sectionCount(const DevelopmentState& state, Section section) {
    const QList<Kind> kinds = WorkspaceSections::kinds(section);
    if (!state.inventory || kinds.isEmpty()) {
        return std::nullopt;
    }
    return std::count_if(state.inventory->tools.begin(), state.inventory->tools.end(),
                         [&](const InstalledTool& tool) { return kinds.contains(tool.kind); });
}

// Searches the filtered listing, so a selected id that the present filters hide gives no tool.
std::optional<InstalledTool> selectedTool(const DevelopmentState& state) {
    if (!state.selection) {
        return std::nullopt;
    }
    for (const InstalledTool& tool : listedTools(state)) {
        if (tool.id() == *state.selection) {
            return tool;
        }
    }
    return std::nullopt;
}

} // namespace DevelopmentRules

using namespace DevelopmentRules;

// --- the sidebar ---

class DevelopmentSidebarModel : public QAbstractListModel {
public:
    static constexpr int kSectionRole = Qt::UserRole + 1;
    static constexpr int kCountRole = Qt::UserRole + 2;

    DevelopmentSidebarModel(const DevelopmentState& state, QObject* parent)
        : QAbstractListModel(parent), m_state(state) {}

    // Counts are taken here, once per refresh, not each time a row is drawn.
    void refresh() {
        // The address of the tool array stands for the inventory. While it stays the same, as when
        // only a filter changes, the counts are kept; constData() reads it without detaching the
        // list.
        const InstalledTool* tools = m_state.inventory ? m_state.inventory->tools.constData() : nullptr;
        if (m_counts.isEmpty() || tools != m_countedFor) {
            m_countedFor = tools;
            m_counts.clear();
            for (Section section : WorkspaceSections::all()) {
                m_counts.append(sectionCount(m_state, section));
            }
        }
        // The number of rows is fixed, so reporting changed data is enough. A model reset would
        // make the list lose its current row.
        emit dataChanged(index(0), index(rowCount() - 1));
    }

    // A flat list: a row has no children, so a valid parent gives zero.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(WorkspaceSections::all().size());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        const Section section = WorkspaceSections::all().at(index.row());
        return WorkspaceSections::isAvailable(section) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) {
            return {};
        }
        const Section section = WorkspaceSections::all().at(index.row());
        // value() and not at(): before the first refresh() the counts are empty, and each row then
        // simply has none.
        const std::optional<qsizetype> count = m_counts.value(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return WorkspaceSections::title(section);
        // The number is painted by the delegate and is not part of the display text, so assistive
        // tools get it here, for example "应用程序，12 项".
        case Qt::AccessibleTextRole:
            return count ? QStringLiteral("%1，%2 项").arg(WorkspaceSections::title(section)).arg(*count)
                         : WorkspaceSections::title(section);
        case Qt::ToolTipRole:
            return WorkspaceSections::isAvailable(section) ? QVariant() : QVariant(notYetAvailableText());
        case kSectionRole:
            return int(section);
        // An invalid value means no number is drawn, while a count of zero is valid and appears as
        // "0".
        case kCountRole:
            return count ? QVariant(qlonglong(*count)) : QVariant();
        default:
            return {};
        }
    }

private:
    // A reference and not a copy: the model reads the view's state as it is when refresh() runs.
    const DevelopmentState& m_state;
    QList<std::optional<qsizetype>> m_counts;
    const InstalledTool* m_countedFor = nullptr; // the inventory the counts are of
};

namespace {

constexpr int kSidebarWidth = 176;
constexpr int kSidebarRowHeight = 30;

class SidebarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // 160 wide, less than the 176 of the side bar, so the hint never asks for more width than the
    // list has.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(kSidebarWidth - 16, kSidebarRowHeight);
    }

    // Draws the whole row without calling the base class, so selection, hover and keyboard focus
    // show only because they are handled here. The painter is saved and restored because the view
    // uses the same one for the following rows.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto section = Section(index.data(DevelopmentSidebarModel::kSectionRole).toInt());
        const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The inset makes a 30 high row into a 28 high shape and leaves 2 between the fills of
        // neighbouring rows.
        const QRectF row = QRectF(option.rect).adjusted(4, 1, -4, -1);
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(InventoryAppearance::activeFill.color());
            painter->drawRoundedRect(row, 6, 6);
        } else if (option.state.testFlag(QStyle::State_MouseOver) && enabled) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(InventoryAppearance::hoverFill.color());
            painter->drawRoundedRect(row, 6, 6);
        }
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            painter->setPen(QPen(InventoryAppearance::accent.color(), 1.5));
            painter->setBrush(Qt::NoBrush);
            // Half of the 1.5 pen width, so that the focus ring's stroke falls inside the shape
            // and is not cut off at its edge.
            painter->drawRoundedRect(row.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        }
        const QRectF inner = row.adjusted(8, 0, -8, 0);
        // A square of 16 centred on the row's height, with the symbol drawn 14 wide inside it.
        const QRectF symbolArea(inner.left(), inner.center().y() - 8, 16, 16);
        SymbolTable::paint(*painter, symbolArea.adjusted(1, 1, -1, -1), WorkspaceSections::symbol(section),
                           enabled ? WorkspaceSections::tint(section).color() : InventoryAppearance::secondary.color());
        // The right limit for the title. The count is drawn first because its width decides how
        // much is left: digits 20 wide move the limit 24 to the left, and a longer title is elided
        // there.
        qreal right = inner.right();
        const QVariant count = index.data(DevelopmentSidebarModel::kCountRole);
        if (count.isValid()) {
            const QFont font = TextStyles::tabularDigits(TextStyles::font(TextStyle::caption2));
            painter->setFont(font);
            painter->setPen(InventoryAppearance::secondary.color());
            const QString text = QString::number(count.toLongLong());
            const qreal width = QFontMetricsF(font).horizontalAdvance(text);
            painter->drawText(QRectF(right - width, inner.top(), width, inner.height()),
                              Qt::AlignRight | Qt::AlignVCenter, text);
            right -= width + 4;
        }
        const QFont font = TextStyles::font(TextStyle::body);
        painter->setFont(font);
        painter->setPen(enabled ? InventoryAppearance::primary.color() : InventoryAppearance::secondary.color());
        const QRectF title(symbolArea.right() + 8, inner.top(), right - symbolArea.right() - 8, inner.height());
        painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(font).elidedText(index.data().toString(), Qt::ElideRight, title.width()));
        painter->restore();
    }
};

// A scan's result, or why it failed.
struct Scanned {
    // Holds one of three outcomes: an inventory, the text of a failure, or the cancelled mark with
    // neither. Errors become values on the worker thread, so the callback has no exception to
    // handle.
    std::optional<DevelopmentInventory> inventory;
    std::optional<QString> failure;
    bool cancelled = false;
};

// An empty storage list with no failure and no cancellation is a proper result: nothing was found
// for the application.
struct Measured {
    QList<ApplicationStorage> storage;
    std::optional<QString> failure;
    bool cancelled = false;
};

} // namespace

// --- the sheet ---

DevelopmentView::DevelopmentView(Inputs inputs, QWidget* parent)
    : SheetDialog(inputs.managesLocalApplications ? QStringLiteral("本机应用管理") : QStringLiteral("程序与开发环境"),
                  inputs.managesLocalApplications ? std::nullopt
                                                  : std::optional<QString>(QStringLiteral("应用目录、全局软件包、工具链与项目")),
                  inputs.managesLocalApplications ? QStringLiteral("app.dashed") : QStringLiteral("shippingbox"),
                  inputs.managesLocalApplications ? InventoryAppearance::info : InventoryAppearance::indigo,
                  QStringLiteral("完成"), parent),
      m_inputs(std::move(inputs)) {
    // The arguments have been moved into m_inputs by now. The base class could still read them
    // because it is constructed before the members; from here on only m_inputs may be used.
    setObjectName(m_inputs.managesLocalApplications ? QStringLiteral("showsApplicationManagement")
                                                    : QStringLiteral("showsDevelopment"));
    // The scan keeps running while the sheet closes; closing cancels it.
    header()->setClosesWhileBusy(true);
    // The development role needs 180 more for the side bar of 176 and its divider, which leaves
    // the detail side about as wide as in the other role.
    setMinimumSize(m_inputs.managesLocalApplications ? 760 : 940, 590);
    resize(minimumWidth(), 660);
    if (m_inputs.journal.isEmpty()) {
        m_inputs.journal = OperationJournal::standard().directory();
    }
    m_state.managesLocalApplications = m_inputs.managesLocalApplications;
    // Kept in its stored, encoded form and decoded wherever the folders are needed.
    m_state.applicationFolderData = Settings::shared().developmentApplicationFolders();
    m_state.section = Section::overview;
    m_chooser = [](QWidget* owner, const QString& start, const QString& prompt) {
        return chooseFolder(owner, prompt, start, prompt);
    };
    // build() has to come first: refreshView() uses the header, the pages and the banner without
    // testing them.
    build();
    refreshView();
}

// The scan and the measurement work on copies of their inputs, so they need not be waited for;
// cancelling lets them stop early.
DevelopmentView::~DevelopmentView() {
    m_scanToken.cancel();
    m_storageToken.cancel();
    m_projectToken.cancel();
    m_listingToken.cancel();
}

void DevelopmentView::setFolderChooser(FolderChooser chooser) {
    m_chooser = std::move(chooser);
}

// Makes the widgets that live as long as the sheet. The Docker and background views are not among
// them; refreshView() makes those when their section is entered. In the management role m_sidebar
// stays null.
void DevelopmentView::build() {
    auto* body = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (!m_inputs.managesLocalApplications) {
        auto* side = new KitBackdrop(InventoryAppearance::panel, body);
        side->setFixedWidth(kSidebarWidth);
        auto* sideColumn = new QVBoxLayout(side);
        sideColumn->setContentsMargins(0, 8, 0, 8);
        m_sidebar = new QListView(side);
        m_sidebar->setObjectName(kSidebarName);
        m_sidebar->setAccessibleName(QStringLiteral("分区"));
        m_sidebar->setFrameShape(QFrame::NoFrame);
        // Without a filled viewport the panel's own colour shows through behind the rows.
        m_sidebar->viewport()->setAutoFillBackground(false);
        m_sidebar->setAttribute(Qt::WA_MacShowFocusRect, false);
        m_sidebar->setMouseTracking(true);
        m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
        m_sidebar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_sidebarModel = new DevelopmentSidebarModel(m_state, m_sidebar);
        m_sidebar->setModel(m_sidebarModel);
        m_sidebar->setItemDelegate(new SidebarDelegate(m_sidebar));
        // The selection model exists only once setModel() has run, so the connection has to follow
        // it. Mouse and keyboard both arrive here, while refreshView() blocks the signal when it
        // moves the row itself.
        connect(m_sidebar->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current) {
                    if (current.isValid() && current.flags().testFlag(Qt::ItemIsEnabled)) {
                        showSection(WorkspaceSections::all().at(current.row()));
                    }
                });
        sideColumn->addWidget(m_sidebar);
        row->addWidget(side);
        row->addWidget(new KitDivider(Qt::Vertical, body));
    }

    auto* detail = new QWidget(body);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new DevelopmentSectionHeader(*this, detail);
    column->addWidget(m_header);
    m_content = new QStackedWidget(detail);
    m_overview = new DevelopmentOverview([this](Section section) { showSection(section); }, m_content);
    m_content->addWidget(m_overview);
    m_browser = new ToolBrowser(*this, m_content);
    m_content->addWidget(m_browser);
    m_projectDetails = new ProjectDetailsView(*this, m_content);
    m_content->addWidget(m_projectDetails);
    // An empty page that stays in the stack. placeDockerStorage() puts the real view into it and
    // takes it out again.
    m_dockerPage = new QWidget(m_content);
    (new QVBoxLayout(m_dockerPage))->setContentsMargins(14, 14, 14, 14);
    m_content->addWidget(m_dockerPage);
    column->addWidget(m_content, 1);
    m_cleanupBanner = new InventoryStatusBanner(InventoryStatusBanner::Kind::info, QString(),
                                                [this] { dismissCleanupMessage(); }, detail);
    m_cleanupBanner->setObjectName(kCleanupBannerName);
    column->addWidget(m_cleanupBanner);
    row->addWidget(detail, 1);
    setContent(body);
}

void DevelopmentView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    // A widget can be shown more than once, for instance after being hidden, but the opening
    // section and the first scan belong to the first time only.
    if (m_started) {
        return;
    }
    m_started = true;
    if (m_inputs.opensProject && !m_inputs.managesLocalApplications) {
        m_state.section = Section::project;
    }
    // Comes after the project test and so wins if both are given.
    if (m_inputs.searchTarget && !m_inputs.managesLocalApplications) {
        // Used if no section lists the target's kind. An npm tool, for example, passes the
        // overview and the applications, whose kinds do not contain it, and stops at the packages.
        Section target = Section::applications;
        for (Section section : WorkspaceSections::all()) {
            if (WorkspaceSections::kinds(section).contains(m_inputs.searchTarget->kind)) {
                target = section;
                break;
            }
        }
        m_state.section = target;
    }
    // The scan is under way from the first frame on; it starts once the sheet is on screen.
    m_state.loading = true;
    refreshView();
    // Queued for the next turn of the event loop. As loading is already set, a rescan() arriving
    // before that is turned away and does not start a second scan.
    QTimer::singleShot(0, this, [this] { startScan(); });
    measureStorage();
    if (!m_inputs.managesLocalApplications) {
        inspectProject();
        listProjects();
    }
}

// Starts a scan under the current revision without raising it; a caller that wants to overtake a
// running scan must raise it first. If revision 3 is running and a folder is added, the new scan
// runs as 4 and the result of 3 is dropped on arrival. The first scan runs as 0.
void DevelopmentView::startScan() {
    m_scanToken.cancel();
    // A cancelled token would stop the new scan at once, so each scan gets its own.
    m_scanToken = CancellationToken();
    const int revision = m_state.revision;
    m_state.loading = true;
    refreshView();
    // The worker gets copies, because m_state may change on the main thread while it runs.
    const bool manages = m_state.managesLocalApplications;
    const QStringList folders = applicationFolders(m_state.applicationFolderData);
    QFuture<Scanned> future =
        QtConcurrent::run([manages, folders, token = m_scanToken, machine = m_inputs.machine]() -> Scanned {
            try {
                if (manages) {
                    return {DevelopmentInventory::scanApplications(std::nullopt, token, machine), {}, false};
                }
                return {DevelopmentInventory::scanLocal(machine.home, folders, token, machine), {}, false};
            } catch (const Cancelled&) {
                // Caught ahead of the general case, so that a cancelled scan is not reported as an
                // error.
                return {std::nullopt, std::nullopt, true};
            } catch (const std::exception& error) {
                return {std::nullopt, errorMessage(error), false};
            }
        });
    whenFinished(this, std::move(future), [this, revision](const Scanned& scanned) {
        // A newer scan took over: it owns `loading` from now on.
        if (revision != m_state.revision) {
            return;
        }
        // A failed scan replaces the error text but keeps the earlier inventory on show. A
        // cancelled one changes neither.
        if (!scanned.cancelled) {
            const std::optional<QString> before = m_state.selection;
            m_state.errors.clear();
            if (scanned.failure) {
                m_state.errors.append(*scanned.failure);
            } else {
                // Copied and not moved: the result is const, and its tools are still handed to the
                // waiters further down.
                setInventory(m_state, *scanned.inventory);
            }
            selectVisibleTool(m_state);
            // Only the first scan jumps to the searched tool, so a later one does not take the
            // selection away from the user. A target that is not listed is ignored.
            if (revision == 0 && m_inputs.searchTarget) {
                const QString target = m_inputs.searchTarget->id();
                const QList<InstalledTool> listed = listedTools(m_state);
                if (std::any_of(listed.begin(), listed.end(),
                                [&](const InstalledTool& tool) { return tool.id() == target; })) {
                    m_state.selection = target;
                }
            }
            m_state.loading = false;
            selectionMaybeChanged(before);
        } else {
            // The revision still matches, so no newer scan will end the busy state; it has to be
            // ended here.
            m_state.loading = false;
        }
        refreshView();
        if (!scanned.cancelled) {
            const std::optional<QList<InstalledTool>> tools =
                scanned.inventory ? std::optional(scanned.inventory->tools) : std::nullopt;
            // The list is emptied before the calls, so a waiter that asks for another scan is
            // added to a fresh list and not to the one being walked. Waiters of an overtaken or
            // cancelled scan stay queued until a later scan completes; a failed scan answers them
            // with no value.
            for (const auto& waiter : std::exchange(m_scanWaiters, {})) {
                waiter(tools);
            }
        }
        finished();
    });
}

// Turned away while a scan runs. Changes that make a running scan outdated raise the revision and
// call startScan() themselves.
void DevelopmentView::rescan() {
    if (m_state.loading) {
        return;
    }
    ++m_state.revision;
    startScan();
}

// Drops the old figures at once, even if nothing new can be measured, so one application's numbers
// never stand beside another's name. Only a selected tool of the application kind is measured.
void DevelopmentView::measureStorage() {
    m_storageToken.cancel();
    m_storageToken = CancellationToken();
    const int revision = ++m_state.storageRevision;
    m_state.applicationStorage.reset();
    m_state.storageError.reset();
    // Must be cleared here: the overtaken run's callback returns at its revision test and no
    // longer touches the flag.
    m_measuring = false;
    if (!m_state.inventory || !m_state.selection) {
        return;
    }
    const auto found = std::find_if(m_state.inventory->tools.begin(), m_state.inventory->tools.end(),
                                    [this](const InstalledTool& tool) {
                                        return tool.id() == *m_state.selection && tool.kind == Kind::application;
                                    });
    if (found == m_state.inventory->tools.end()) {
        return;
    }
    m_measuring = true;
    // The id and the location are copied, since a scan may replace the inventory, and with it this
    // iterator, before the measurement ends.
    const QString id = found->id();
    QFuture<Measured> future = QtConcurrent::run(
        [application = found->location, token = m_storageToken, machine = m_inputs.machine]() -> Measured {
            try {
                QList<ApplicationStorage::Place> places =
                    ApplicationStorage::userPlaces(machine.home, machine.environment);
                const QString library = machine.home + QStringLiteral("/Library");
                // The library places are added only where the home folder has such a directory, as
                // on macOS.
                if (QFileInfo(library).isDir()) {
                    places.append(ApplicationStorage::libraryPlaces(library));
                }
                return {ApplicationStorage::inspect(application, places, token), {}, false};
            } catch (const Cancelled&) {
                return {{}, std::nullopt, true};
            } catch (const std::exception& error) {
                return {{}, errorMessage(error), false};
            }
        });
    whenFinished(this, std::move(future), [this, revision, id](const Measured& measured) {
        if (revision != m_state.storageRevision) {
            return;
        }
        m_measuring = false;
        // The figures are stored only if the application they were taken for is still the selected
        // one.
        if (!measured.cancelled && m_state.selection == id) {
            if (measured.failure) {
                m_state.storageError = measured.failure;
            } else {
                m_state.applicationStorage = measured.storage;
            }
        }
        refreshView();
        finished();
    });
}

// Several tasks can overlap, and each calls this at its end. The signal goes out only when no work
// is left, so an earlier end stays silent.
void DevelopmentView::finished() {
    if (!isWorking()) {
        emit idle();
    }
}

// Takes a copy of the selection made before the change. If a rescan leaves the same tool selected,
// the figures on show stay and are not measured again.
void DevelopmentView::selectionMaybeChanged(const std::optional<QString>& before) {
    if (before != m_state.selection) {
        measureStorage();
    }
}

// Remembers the last listing together with everything it was computed from. A new filter read by
// listedIndices() must be compared here too, or the old rows would be returned; the role is left
// out because it is set once, in the constructor. The reference is good until the next call that
// recomputes.
const QList<qsizetype>& DevelopmentView::listed() const {
    const InstalledTool* tools = m_state.inventory ? m_state.inventory->tools.constData() : nullptr;
    Listed& memo = m_listed;
    if (!memo.valid || memo.tools != tools || memo.section != m_state.section || memo.kind != m_state.kind ||
        memo.runtimeLanguage != m_state.runtimeLanguage || memo.query != m_state.query) {
        memo = Listed{tools, m_state.section, m_state.kind, m_state.runtimeLanguage, m_state.query, true,
                      listedIndices(m_state)};
    }
    return memo.rows;
}

// The selection is settled before the redraw, so the widgets are never drawn with a tool the new
// filters hide.
void DevelopmentView::filtersChanged() {
    const std::optional<QString> before = m_state.selection;
    selectVisibleTool(m_state, listed());
    selectionMaybeChanged(before);
    refreshView();
}

void DevelopmentView::showSection(Section section) {
    if (!WorkspaceSections::isAvailable(section) || m_state.section == section) {
        // Redraws even if nothing changes, which puts the sidebar's current row back on the
        // section that is really shown.
        refreshView();
        return;
    }
    const std::optional<QString> before = m_state.selection;
    changeSection(m_state, section);
    selectionMaybeChanged(before);
    refreshView();
}

// As in the two setters below, an unchanged value returns early, which spares a redraw and leaves
// the selection alone.
void DevelopmentView::setQuery(const QString& query) {
    if (m_state.query == query) {
        return;
    }
    m_state.query = query;
    filtersChanged();
}

void DevelopmentView::setKind(const std::optional<Kind>& kind) {
    if (m_state.kind == kind) {
        return;
    }
    m_state.kind = kind;
    filtersChanged();
}

void DevelopmentView::setRuntimeLanguage(const QString& language) {
    if (m_state.runtimeLanguage == language) {
        return;
    }
    m_state.runtimeLanguage = language;
    filtersChanged();
}

// Clears the three fields directly and settles once. Going through the setters would settle the
// selection and redraw up to three times, each time with filters half cleared.
void DevelopmentView::clearFilters() {
    m_state.query.clear();
    m_state.kind.reset();
    m_state.runtimeLanguage.clear();
    filtersChanged();
}

// The id is not checked against the listing; selectedTool() gives nothing for one that is not
// listed. No value clears the selection.
void DevelopmentView::select(const std::optional<QString>& id) {
    if (m_state.selection == id) {
        return;
    }
    m_state.selection = id;
    measureStorage();
    refreshView();
}

// Does nothing in the management role, which does not scan the stored folders.
void DevelopmentView::addApplicationFolder() {
    if (m_state.managesLocalApplications) {
        return;
    }
    // Where applications are kept on this desktop: /Applications where it exists, else the user's own entries.
    QString start = QStringLiteral("/Applications");
    if (!QFileInfo(start).isDir()) {
        const QString data = m_inputs.machine.environment.value(QStringLiteral("XDG_DATA_HOME"));
        // A relative XDG_DATA_HOME is ignored, as the XDG rules require. With home /home/a and the
        // variable unset, the chooser starts in /home/a/.local/share/applications, or in /home/a
        // if that does not exist.
        start = (data.startsWith(QLatin1Char('/')) ? data : m_inputs.machine.home + QStringLiteral("/.local/share")) +
                QStringLiteral("/applications");
        if (!QFileInfo(start).isDir()) {
            start = m_inputs.machine.home;
        }
    }
    const std::optional<QString> chosen = m_chooser(this, start, QStringLiteral("添加目录"));
    if (!chosen) {
        return;
    }
    const QString canonical = canonicalFolder(*chosen);
    QStringList folders = applicationFolders(m_state.applicationFolderData);
    // A folder already stored ends here, with nothing saved and no scan started.
    if (folders.contains(canonical)) {
        return;
    }
    folders.append(canonical);
    saveApplicationFolders(folders);
}

// The text must equal the stored entry, since it is compared as it stands and not made canonical
// first. The list is saved and scanned again even if nothing matched.
void DevelopmentView::removeApplicationFolder(const QString& folder) {
    QStringList folders = applicationFolders(m_state.applicationFolderData);
    folders.removeAll(folder);
    saveApplicationFolders(folders);
}

void DevelopmentView::saveApplicationFolders(const QStringList& folders) {
    m_state.applicationFolderData = encodeApplicationFolders(folders);
    Settings::shared().setDevelopmentApplicationFolders(m_state.applicationFolderData);
    // The selected tool may come from a folder that is no longer listed. Clearing the selection
    // before measureStorage() makes that call only cancel and clear the old figures.
    m_state.selection.reset();
    measureStorage();
    // Raised without asking whether a scan is running: that scan reads the old folders, and its
    // result must be dropped.
    ++m_state.revision;
    startScan();
}

void DevelopmentView::revealInFileManager(const QString& path) {
    Workspace& workspace = m_inputs.workspace ? *m_inputs.workspace : Workspace::system();
    workspace.reveal({path});
}

void DevelopmentView::openApplication(const InstalledTool& tool) {
    Workspace& workspace = m_inputs.workspace ? *m_inputs.workspace : Workspace::system();
    // A returned text means the launch failed; no value means success. The alert is opened without
    // blocking and deletes itself when closed.
    if (const std::optional<QString> failure = workspace.launchApplication(tool.location)) {
        auto* box = new KitAlert(QStringLiteral("无法打开应用"), *failure, this);
        box->setObjectName(QStringLiteral("developmentLaunchError"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->addAction(QStringLiteral("好"), QMessageBox::AcceptRole);
        box->open();
    }
}

void DevelopmentView::diagnose(const QString& command) {
    if (m_inputs.diagnoseCommand) {
        m_inputs.diagnoseCommand(command);
    }
}

PackageActionView* DevelopmentView::packageAction() const {
    return m_packageAction;
}

void DevelopmentView::openPackageAction(const InstalledTool& tool) {
    // One such sheet at a time: a second request is ignored while the first is still there.
    if (m_packageAction) {
        return;
    }
    PackageActionView::Inputs inputs;
    inputs.tool = tool;
    inputs.project = m_state.project;
    inputs.projects = m_state.projects;
    inputs.sources = m_inputs.sources;
    // A reload whatever runs: the manager changed what the running scan may already have read.
    inputs.refresh = [this](std::function<void(const std::optional<QList<InstalledTool>>&)> done) {
        // The waiter is queued before the scan starts, and is answered by that scan or by the one
        // that overtakes it.
        m_scanWaiters.append(std::move(done));
        ++m_state.revision;
        startScan();
    };
    inputs.home = m_inputs.machine.home;
    inputs.environment = m_inputs.machine.environment;
    inputs.pipxCandidates = m_inputs.pipxCandidates.value_or(PackageAction::pipxCandidates(m_inputs.machine.home));
    inputs.workspace = m_inputs.workspace;
    auto* sheet = new PackageActionView(std::move(inputs), this);
    sheet->setWindowModality(Qt::WindowModal);
    // Deleted later and not at once, because the sheet is still sending the signal that leads
    // here.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    m_packageAction = sheet;
    sheet->open();
}

ApplicationUninstallView* DevelopmentView::uninstallSheet() const {
    return m_uninstall;
}

void DevelopmentView::openUninstall(const InstalledTool& tool) {
    if (m_uninstall) {
        return;
    }
    ApplicationUninstallView::Inputs inputs;
    inputs.tool = tool;
    // The stored folders are passed only in the development role, the one whose scan uses them.
    if (!m_state.managesLocalApplications) {
        inputs.roots = applicationFolders(m_state.applicationFolderData);
    }
    inputs.refresh = [this] {
        ++m_state.revision;
        startScan();
    };
    inputs.machine = m_inputs.machine;
    inputs.services = m_inputs.uninstall;
    inputs.workspace = m_inputs.workspace;
    auto* sheet = new ApplicationUninstallView(std::move(inputs), this);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    m_uninstall = sheet;
    sheet->open();
}

// Asks before moving a dependency folder, in whichever direction applies: an already staged one is
// brought back, another one is staged. The message includes the command that restores it.
void DevelopmentView::confirmCleanup(const DependencyStaging& staging) {
    // Copied into the state because open() returns at once, and the caller's object may be gone by
    // the time the question is answered.
    m_state.cleanup = staging;
    const bool staged = staging.isStaged();
    auto* box = new KitAlert(QStringLiteral("依赖目录操作"),
                             FileSystem::displayText(staging.source()) + QLatin1Char('\n') +
                                 staging.runtimeEvidence() + QLatin1Char('\n') + QStringLiteral("恢复命令 ") +
                                 staging.restoreCommand(),
                             this);
    box->setObjectName(kCleanupConfirmationName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* action = box->addAction(
        staged ? QStringLiteral("撤销暂存") : QStringLiteral("移入同卷暂存区"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addAction(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Return and Escape both lead to cancelling, so moving the folder takes a deliberate click.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, action] {
        if (box->clickedButton() == action && m_state.cleanup) {
            runCleanup(*m_state.cleanup);
        }
        // Must come after runCleanup(), which works on a reference to this very value.
        m_state.cleanup.reset();
        refreshView();
    });
    box->open();
}

void DevelopmentView::runCleanup(const DependencyStaging& staging) {
    // Renames inside one project folder: quick, and the record must be on disk before the folder moves.
    try {
        JournalSystem& system = m_inputs.system ? *m_inputs.system : JournalSystem::posix();
        if (staging.isStaged()) {
            staging.undo(system);
            m_state.cleanupMessage = QStringLiteral("已恢复依赖目录。");
        } else {
            // If writing the record fails, the exception skips stage() and the folder stays where
            // it is.
            OperationJournal(m_inputs.journal, system).remember(staging);
            staging.stage(system);
            m_state.cleanupMessage = QStringLiteral("已暂存。磁盘空间尚未释放。");
        }
    } catch (const std::exception& error) {
        // A failure becomes the banner's text in place of the success message. The project is read
        // again only after a move that worked.
        m_state.cleanupMessage = errorMessage(error);
        refreshView();
        return;
    }
    refreshProject();
}

void DevelopmentView::dismissCleanupMessage() {
    m_state.cleanupMessage.reset();
    refreshView();
}

// Called on every redraw, so it acts only when the section is entered or left. Leaving deletes the
// view, and coming back starts with a new one.
void DevelopmentView::placeDockerStorage(bool shown) {
    if (shown && !m_docker) {
        m_docker = new DockerStorageView(
            m_inputs.docker.value_or(DockerStorage::standard(m_inputs.machine.home, m_inputs.machine.environment)),
            m_dockerPage);
        m_dockerPage->layout()->addWidget(m_docker);
    } else if (!shown && m_docker) {
        delete m_docker;
        m_docker = nullptr;
    }
}

// Brings every widget in line with m_state. It may be called at any time and any number of times,
// provided build() has run.
void DevelopmentView::refreshView() {
    header()->setBusy(m_state.loading || m_state.inspectingProject);
    const bool tools = m_state.managesLocalApplications || !WorkspaceSections::kinds(m_state.section).isEmpty();
    if (m_sidebar) {
        m_sidebarModel->refresh();
        const QModelIndex current = m_sidebarModel->index(int(WorkspaceSections::all().indexOf(m_state.section)));
        if (m_sidebar->currentIndex() != current) {
            // Without the block, the change would call showSection() and, through it, this method
            // again. The list's view does not hear of the change either, which is why its viewport
            // is repainted by hand below.
            const QSignalBlocker blocker(m_sidebar->selectionModel());
            m_sidebar->setCurrentIndex(current);
        }
        m_sidebar->viewport()->update();
    }
    // The management role keeps the section at the overview, so it has to be named here for its
    // bar to show.
    m_header->setVisible(m_state.managesLocalApplications || m_state.section != Section::overview);
    m_header->refresh();
    const bool project = !m_state.managesLocalApplications && m_state.section == Section::project;
    const bool docker = !m_state.managesLocalApplications && m_state.section == Section::docker;
    placeDockerStorage(docker);
    // The background tasks live while their section is shown: leaving drops the reading under way.
    const bool background = !m_state.managesLocalApplications && m_state.section == Section::background;
    // The page has to be in the stack before setCurrentWidget() can choose it below.
    if (background && !m_background) {
        BackgroundView::Inputs inputs;
        inputs.places = m_inputs.backgroundPlaces.value_or(StartupPlaces::current());
        inputs.workspace = m_inputs.workspace;
        m_background = new BackgroundView(std::move(inputs), m_content);
        m_content->addWidget(m_background);
    } else if (!background && m_background) {
        delete m_background;
        m_background = nullptr;
    }
    // The three section flags are false in the management role and the tools flag is true, so that
    // role always gets the browser. The overview is what remains when no flag holds.
    m_content->setCurrentWidget(project      ? static_cast<QWidget*>(m_projectDetails)
                                : docker     ? m_dockerPage
                                : tools      ? static_cast<QWidget*>(m_browser)
                                : background ? static_cast<QWidget*>(m_background)
                                             : m_overview);
    if (tools) {
        m_browser->refresh();
    }
    if (project) {
        m_projectDetails->refresh();
    }
    // The message stays in the state while another section is shown, and appears again on return
    // to the project until it is dismissed.
    m_cleanupBanner->setVisible(project && m_state.cleanupMessage.has_value());
    m_cleanupBanner->setMessage(m_state.cleanupMessage.value_or(QString()));
    // Sent last, so that a listener finds the widgets already matching the state.
    emit stateChanged();
}

} // namespace veldmark
