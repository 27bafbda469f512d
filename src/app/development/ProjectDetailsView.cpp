#include "app/development/ProjectDetailsView.h"

#include "app/browser/SheetParts.h"
#include "app/development/DevelopmentView.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitPainting.h"
#include "app/kit/SymbolTable.h"
#include "app/kit/TextStyles.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/core/TextRules.h"
#include "engine/inventory/FileScanner.h"
#include "engine/workspace/DependencyStaging.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <QStackedLayout>

#include <algorithm>
#include <array>

namespace veldmark {

using Category = ProjectDetails::Category;
using RowKind = ProjectDetailsModel::RowKind;
using Line = ProjectDetailsModel::Line;

// --- the rules ---

namespace ProjectDetails {

namespace {

// Sorted, so an extension is found without making a string of it.
constexpr std::array<std::u16string_view, 9> kDocuments{u"adoc", u"docx", u"md",  u"pdf", u"pptx",
                                                         u"rst",  u"rtf",  u"txt", u"xlsx"};
constexpr std::array<std::u16string_view, 32> kSources{
    u"c",  u"cpp", u"cs",  u"dart", u"erl", u"ex",    u"fs",    u"go", u"h",  u"hpp", u"hs",
    u"java", u"jl", u"js", u"jsx", u"kt",  u"lua",  u"m",     u"ml", u"mm", u"php", u"pl",
    u"py", u"r",   u"rb",  u"rs",   u"scala", u"swift", u"ts", u"tsx", u"vb", u"zig"};

// The text after the last dot of the last component; none for a name that starts with its only dot or ends
// with one.
QStringView extension(QStringView path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) {
        return {};
    }
    return name.mid(dot + 1);
}

template <std::size_t N>
bool listed(const std::array<std::u16string_view, N>& table, std::u16string_view lowered) {
    return std::binary_search(table.begin(), table.end(), lowered);
}

} // namespace

Category category(QStringView path) {
    const QStringView found = extension(path);
    // The longest listed extension has five letters; anything longer is neither kind.
    if (found.isEmpty() || found.size() > 5) {
        return Category::other;
    }
    char16_t lowered[5];
    for (qsizetype i = 0; i < found.size(); ++i) {
        const char16_t c = found.at(i).unicode();
        lowered[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
    }
    const std::u16string_view key(lowered, std::size_t(found.size()));
    if (listed(kDocuments, key)) {
        return Category::document;
    }
    return listed(kSources, key) ? Category::source : Category::other;
}

QString title(Category category) {
    switch (category) {
    case Category::document: return QStringLiteral("文档");
    case Category::source: return QStringLiteral("源码");
    case Category::other: return QStringLiteral("其他文件");
    }
    return {};
}

const QStringList& stageableNames() {
    static const QStringList names{QStringLiteral("node_modules"), QStringLiteral(".venv")};
    return names;
}

Inspected inspect(const Work& work, const CancellationToken& token) {
    const QString base = FileSystem::realPath(work.root);
    const QString target = work.path == QStringLiteral(".") ? base : base + QLatin1Char('/') + work.path;
    // A project reached through a link below the root is refused, not followed.
    if (FileSystem::realPath(target) != target) {
        throw FileError(FileError::ReadNoPermission, QString());
    }
    Inspected inspected;
    inspected.project = DevelopmentProject::inspect(target, true, token);
    try {
        inspected.editor = EditorEvidence::inspect(inspected.project.directory);
    } catch (const std::exception& error) {
        inspected.editorError = errorMessage(error);
    }
    token.throwIfCancelled();
    if (work.chosen) {
        inspected.files = work.chosen->indexedFiles(work.sources);
    } else if (work.path == QStringLiteral(".")) {
        const FileInventory level = FileScanner::scanLevel(target, QString(), std::nullopt, token);
        for (const FileEntry& entry : level.entries()) {
            inspected.files.append(entry);
        }
    }
    return inspected;
}

QStringList stageableFolders(const DevelopmentProject& project) {
    QStringList names;
    for (const QString& name : stageableNames()) {
        const bool measured = std::any_of(project.usage.begin(), project.usage.end(), [&](const ProjectUsage& usage) {
            return QStringView(usage.directory).mid(usage.directory.lastIndexOf(QLatin1Char('/')) + 1) == name;
        });
        if (measured) {
            names.append(name);
            continue;
        }
        // A folder set aside earlier has no usage entry any more; it shows while it can be put back.
        try {
            if (DependencyStaging(project.directory, name).isStaged()) {
                names.append(name);
            }
        } catch (const std::exception&) {
            // Nothing to stage or restore: no button.
        }
    }
    return names;
}

} // namespace ProjectDetails

// --- the model ---

namespace {

QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

ProjectDetailsModel::ProjectDetailsModel(QObject* parent) : QAbstractListModel(parent) {}

void ProjectDetailsModel::add(RowKind kind, Line line) {
    m_rows.append(Row{kind, m_lines.size()});
    m_lines.append(std::move(line));
}

void ProjectDetailsModel::addHeader(const QString& title) {
    add(RowKind::header, Line{title, {}, {}, {}});
}

void ProjectDetailsModel::addFileRow(const QString& path) {
    add(RowKind::path, Line{lastComponent(path), path, {}, {}});
}

void ProjectDetailsModel::clear() {
    beginResetModel();
    m_content = Content{};
    m_rows.clear();
    m_lines.clear();
    m_codeFolders.clear();
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    endResetModel();
}

void ProjectDetailsModel::setContent(Content content) {
    beginResetModel();
    m_content = std::move(content);
    m_rows.clear();
    m_lines.clear();
    m_codeFolders.clear();
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    const DevelopmentProject& project = m_content.project;

    addHeader(QStringLiteral("项目概览"));
    add(RowKind::path, Line{QStringLiteral("位置"), project.directory, {}, {}});
    QStringList languages;
    for (const DevelopmentLanguage& language : project.languages) {
        languages.append(language.name);
    }
    add(RowKind::languages, Line{QStringLiteral("识别语言"), {}, {}, languages});
    if (m_content.catalogError) {
        add(RowKind::caption, Line{*m_content.catalogError, {}, {}, {}});
    }

    if (!project.manifests.isEmpty() || !project.locks.isEmpty()) {
        addHeader(QStringLiteral("清单与锁文件"));
        for (const QString& file : project.manifests + project.locks) {
            addFileRow(file);
        }
    }
    if (!project.versions.isEmpty()) {
        addHeader(QStringLiteral("声明的版本"));
        for (const ProjectVersion& version : project.versions) {
            add(RowKind::path, Line{version.name, version.evidence, version.value, {}});
        }
    }
    if (!project.interpreters.isEmpty()) {
        addHeader(QStringLiteral("已发现的解释器路径"));
        for (const QString& interpreter : project.interpreters) {
            addFileRow(interpreter);
        }
    }
    if (m_content.editor && !m_content.editor->files.isEmpty()) {
        const EditorEvidence& editor = *m_content.editor;
        addHeader(QStringLiteral("VS Code 工作区"));
        if (editor.python) {
            add(RowKind::value, Line{QStringLiteral("声明的 Python 解释器"), {}, *editor.python, {}});
        }
        if (!editor.recommendedExtensions.isEmpty()) {
            add(RowKind::extensions, Line{QStringLiteral("推荐扩展"), {}, editor.recommendedExtensions.join(QStringLiteral("、")), {}});
        }
        for (const QString& file : editor.files) {
            addFileRow(file);
        }
    }
    if (m_content.editorError) {
        add(RowKind::caption, Line{*m_content.editorError, {}, {}, {}});
    }

    addHeader(QStringLiteral("依赖与构建目录占用"));
    for (const ProjectUsage& usage : project.usage) {
        QStringList captions{QStringLiteral("逻辑大小 ") + Formatting::fileSize(usage.logicalBytes)};
        if (usage.sharedFileCount >= 1) {
            captions.append(QStringLiteral("具有硬链接的路径 ") + QString::number(usage.sharedFileCount));
        }
        add(RowKind::usage, Line{Formatting::fileSize(usage.allocatedBytes), usage.directory,
                                 usage.isPartial ? QStringLiteral("部分统计") : QString(), captions});
    }
    for (const QString& name : m_content.stageable) {
        add(RowKind::staging, Line{QStringLiteral("暂存或恢复 ") + name, {}, name, {}});
    }

    // The files: manifests and lock files stand above and are left out here; each is a top-level file.
    QSet<QString> listedAbove;
    for (const QString& file : project.manifests + project.locks) {
        listedAbove.insert(file);
    }
    const qsizetype topLevel = project.directory.size();
    QList<qsizetype> byCategory[3];
    QHash<QStringView, bool> folders;
    const QList<FileEntry>& files = m_content.files;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& url = files.at(i).url;
        if (!listedAbove.isEmpty() && url.size() > topLevel && url.at(topLevel) == QLatin1Char('/') &&
            url.lastIndexOf(QLatin1Char('/')) == topLevel && url.startsWith(project.directory) &&
            listedAbove.contains(url)) {
            continue;
        }
        const Category kind = ProjectDetails::category(url);
        byCategory[int(kind)].append(i);
        if (kind == Category::source) {
            const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
            folders.insert(QStringView(url).left(qMax<qsizetype>(slash, 1)), true);
        }
    }
    if (!folders.isEmpty()) {
        m_codeFolders.reserve(folders.size());
        for (auto it = folders.keyBegin(); it != folders.keyEnd(); ++it) {
            m_codeFolders.append(it->toString());
        }
        std::stable_sort(m_codeFolders.begin(), m_codeFolders.end(),
                         [](const QString& a, const QString& b) { return TextRules::compareScalars(a, b) < 0; });
        addHeader(QStringLiteral("代码目录"));
        for (const QString& folder : std::as_const(m_codeFolders)) {
            addFileRow(folder);
        }
    }
    for (const Category kind : {Category::document, Category::source, Category::other}) {
        const QList<qsizetype>& members = byCategory[int(kind)];
        m_counts[int(kind)] = members.size();
        if (members.isEmpty()) {
            continue;
        }
        addHeader(ProjectDetails::title(kind) + QStringLiteral("（") + QString::number(members.size()) +
                  QStringLiteral("）"));
        m_rows.reserve(m_rows.size() + members.size());
        for (const qsizetype member : members) {
            m_rows.append(Row{RowKind::file, member});
        }
    }

    if (!project.issues.isEmpty()) {
        addHeader(QStringLiteral("未能读取"));
        for (const ScanIssue& issue : project.issues) {
            add(RowKind::issue, Line{issue.path + QStringLiteral(" · ") + issue.message, {}, {}, {}});
        }
    }
    endResetModel();
}

qsizetype ProjectDetailsModel::categoryCount(Category category) const {
    return m_counts[int(category)];
}

Line ProjectDetailsModel::line(int row) const {
    const Row& at = m_rows.at(row);
    if (at.kind == RowKind::file) {
        const QString& url = m_content.files.at(at.index).url;
        return Line{lastComponent(url), url, {}, {}};
    }
    return m_lines.at(at.index);
}

int ProjectDetailsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProjectDetailsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const RowKind rowKind = m_rows.at(index.row()).kind;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const Line shown = line(index.row());
        switch (rowKind) {
        case RowKind::header:
        case RowKind::caption:
        case RowKind::issue:
        case RowKind::staging: return shown.label;
        case RowKind::languages:
            return shown.label + QStringLiteral(" · ") +
                   (shown.items.isEmpty() ? QStringLiteral("未识别到项目清单") : shown.items.join(QStringLiteral("、")));
        case RowKind::value:
        case RowKind::extensions: return shown.label + QStringLiteral(" · ") + shown.detail;
        case RowKind::usage:
        case RowKind::path:
        case RowKind::file: {
            QStringList parts{shown.label};
            if (!shown.detail.isEmpty()) {
                parts.append(shown.detail);
            }
            parts.append(FileSystem::displayText(shown.path));
            parts.append(shown.items); // a usage row's sizes
            return parts.join(QStringLiteral(" · "));
        }
        }
        return {};
    }
    case Qt::AccessibleDescriptionRole:
        return rowKind == RowKind::header ? QStringLiteral("标题") : QVariant();
    case kRowKindRole: return int(rowKind);
    case kPathRole: return line(index.row()).path;
    default: return {};
    }
}

// --- the delegate ---

namespace {

constexpr int kInset = 16;
constexpr int kGap = 8;

bool hasPath(RowKind kind) {
    return kind == RowKind::path || kind == RowKind::file || kind == RowKind::usage;
}

class DetailsDelegate : public KitCardList::Delegate {
public:
    explicit DetailsDelegate(SheetListView* list) : KitCardList::Delegate(list) {
        measure();
        // Measured once: a hundred thousand rows are asked for their height at each layout.
        QObject::connect(list, &SheetListView::appearanceChanged, list, [this] { measure(); });
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        switch (RowKind(index.data(ProjectDetailsModel::kRowKindRole).toInt())) {
        case RowKind::header: return {0, (index.row() == 0 ? 10 : 20) + m_heading + 6};
        case RowKind::path:
        case RowKind::file: return {0, 6 + m_label + 3 + m_path + 6};
        case RowKind::usage: return {0, 6 + m_label + 3 + m_path + 4 + m_caption + 6};
        case RowKind::languages: return {0, qMax(m_body, m_pill) + 12};
        case RowKind::value: return {0, m_body + 10};
        case RowKind::extensions: return {0, 5 + m_caption + 3 + m_path + 5};
        case RowKind::staging: return {0, m_button + 10};
        case RowKind::caption:
        case RowKind::issue: return {0, m_caption + 8};
        }
        return {0, m_body + 10};
    }

    QList<KitCardList::Button> buttons(const QModelIndex& index) const override {
        const RowKind kind = RowKind(index.data(ProjectDetailsModel::kRowKindRole).toInt());
        if (hasPath(kind)) {
            const qreal side = SymbolTable::sideForFontSize(12);
            return {{ProjectDetailsView::kCopyButton,
                     KitCardList::symbolButton(QStringLiteral("复制路径"), QStringLiteral("doc.on.doc"),
                                               InventoryAppearance::secondary, side)},
                    {ProjectDetailsView::kRevealButton,
                     KitCardList::symbolButton(QStringLiteral("在文件管理器中显示"), QStringLiteral("folder"),
                                               InventoryAppearance::secondary, side)}};
        }
        if (kind == RowKind::staging) {
            return {{ProjectDetailsView::kStageButton, stageLook(index.data().toString())}};
        }
        return {};
    }

    QList<QRect> buttonRects(const QRect& card, const QModelIndex& index) const override {
        const RowKind kind = RowKind(index.data(ProjectDetailsModel::kRowKindRole).toInt());
        const QRect content = card.adjusted(kInset, 0, -kInset, 0);
        if (hasPath(kind)) {
            const int side = m_symbolButton;
            // Beside the label and path lines, not beside a usage row's captions.
            const int top = content.top() + 6 + (m_label + 3 + m_path - side) / 2;
            const QRect reveal(content.right() - side + 1, top, side, side);
            const QRect copy(reveal.left() - 4 - side, top, side, side);
            return {copy, reveal};
        }
        if (kind == RowKind::staging) {
            const QSize size = KitButton::measure(stageLook(index.data().toString()));
            return {QRect(content.left(), content.center().y() - size.height() / 2, size.width(), size.height())};
        }
        return {};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const ProjectDetailsModel*>(index.model());
        const RowKind kind = model->kind(index.row());
        const Line line = model->line(index.row());
        const QRect content = option.rect.adjusted(kInset, 0, -kInset, 0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        switch (kind) {
        case RowKind::header: {
            painter->setFont(headingFont());
            painter->setPen(InventoryAppearance::secondary.color());
            const QRect text(content.left(), content.bottom() - 6 - m_heading + 1, content.width(), m_heading);
            drawText(*painter, text, Qt::AlignLeft, line.label, Qt::ElideRight);
            break;
        }
        case RowKind::path:
        case RowKind::file:
        case RowKind::usage:
            paintPath(*painter, content, line, kind == RowKind::usage);
            paintButtons(*painter, option, index);
            break;
        case RowKind::languages: paintLanguages(*painter, content, line); break;
        case RowKind::value: {
            painter->setFont(bodyFont());
            painter->setPen(InventoryAppearance::secondary.color());
            const int labelWidth = qMin(painter->fontMetrics().horizontalAdvance(line.label) + 4, content.width() / 2);
            drawText(*painter, QRect(content.left(), content.top(), labelWidth, content.height()), Qt::AlignLeft,
                     line.label, Qt::ElideRight);
            painter->setFont(pathFont());
            painter->setPen(InventoryAppearance::primary.color());
            drawText(*painter, content.adjusted(labelWidth + kGap, 0, 0, 0), Qt::AlignRight, line.detail,
                     Qt::ElideMiddle);
            break;
        }
        case RowKind::extensions: {
            painter->setFont(captionFont());
            painter->setPen(InventoryAppearance::secondary.color());
            drawText(*painter, QRect(content.left(), content.top() + 5, content.width(), m_caption), Qt::AlignLeft,
                     line.label, Qt::ElideRight);
            painter->setFont(pathFont());
            painter->setPen(InventoryAppearance::primary.color());
            drawText(*painter, QRect(content.left(), content.top() + 5 + m_caption + 3, content.width(), m_path),
                     Qt::AlignLeft, line.detail, Qt::ElideRight);
            break;
        }
        case RowKind::staging: paintButtons(*painter, option, index); break;
        case RowKind::caption:
        case RowKind::issue: {
            painter->setFont(captionFont());
            painter->setPen(kind == RowKind::issue ? InventoryAppearance::primary.color()
                                                   : InventoryAppearance::secondary.color());
            drawText(*painter, content, Qt::AlignLeft, line.label, Qt::ElideMiddle);
            break;
        }
        }
        painter->restore();
    }

private:
    static QFont headingFont() { return TextStyles::font(TextStyle::caption, QFont::DemiBold); }
    static QFont labelFont() { return TextStyles::font(TextStyle::callout, QFont::Medium); }
    static QFont pathFont() { return TextStyles::monospaced(TextStyles::font(TextStyle::caption)); }
    static QFont captionFont() { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); }
    static QFont bodyFont() { return TextStyles::font(TextStyle::body); }

    static KitButton::Look stageLook(const QString& title) {
        KitButton::Look look;
        look.title = title;
        look.symbol = QStringLiteral("archivebox");
        look.style = KitButton::Style::bordered;
        look.size = KitButton::ControlSize::small;
        return look;
    }

    void measure() {
        m_heading = QFontMetrics(headingFont()).height();
        m_label = QFontMetrics(labelFont()).height();
        m_path = QFontMetrics(pathFont()).height();
        m_caption = QFontMetrics(captionFont()).height();
        m_body = QFontMetrics(bodyFont()).height();
        m_pill = int(std::ceil(InventoryStatusPill::measure(QStringLiteral("Python"), std::nullopt).height()));
        m_button = KitButton::measure(stageLook(QStringLiteral("暂存或恢复 node_modules"))).height();
        const qreal side = SymbolTable::sideForFontSize(12);
        m_symbolButton = KitButton::measure(KitCardList::symbolButton(QStringLiteral("复制路径"),
                                                                      QStringLiteral("doc.on.doc"),
                                                                      InventoryAppearance::secondary, side))
                             .height();
    }

    static void drawText(QPainter& painter, const QRect& rect, Qt::Alignment alignment, const QString& text,
                         Qt::TextElideMode elide) {
        painter.drawText(rect, alignment | Qt::AlignVCenter, painter.fontMetrics().elidedText(text, elide, rect.width()));
    }

    // In the look of the kit's path row: the label (and its detail pill) over the path, the buttons at the end.
    void paintPath(QPainter& painter, const QRect& content, const Line& line, bool usage) const {
        const int buttons = 2 * m_symbolButton + 4 + 10;
        const QRect text = content.adjusted(0, 6, -buttons, 0);
        painter.setFont(labelFont());
        const int labelWidth = qMin(painter.fontMetrics().horizontalAdvance(line.label) + 4, text.width());
        painter.setPen(InventoryAppearance::primary.color());
        drawText(painter, QRect(text.left(), text.top(), labelWidth, m_label), Qt::AlignLeft, line.label,
                 Qt::ElideRight);
        if (!line.detail.isEmpty()) {
            const QSizeF size = InventoryStatusPill::measure(line.detail, std::nullopt);
            const QRectF pill(text.left() + labelWidth + 6, text.top() + (m_label - size.height()) / 2, size.width(),
                              size.height());
            InventoryStatusPill::paint(painter, pill, line.detail, std::nullopt, InventoryAppearance::secondary);
        }
        painter.setFont(pathFont());
        painter.setPen(InventoryAppearance::secondary.color());
        drawText(painter, QRect(text.left(), text.top() + m_label + 3, text.width(), m_path), Qt::AlignLeft,
                 Formatting::tildePath(line.path), Qt::ElideMiddle);
        if (usage) {
            painter.setFont(captionFont());
            const QRect captions(content.left(), text.top() + m_label + 3 + m_path + 4, content.width(), m_caption);
            drawText(painter, captions, Qt::AlignLeft, line.items.join(QStringLiteral("    ")), Qt::ElideRight);
        }
    }

    void paintLanguages(QPainter& painter, const QRect& content, const Line& line) const {
        painter.setFont(bodyFont());
        painter.setPen(InventoryAppearance::secondary.color());
        const int labelWidth = painter.fontMetrics().horizontalAdvance(line.label) + 4;
        drawText(painter, QRect(content.left(), content.top(), labelWidth, content.height()), Qt::AlignLeft, line.label,
                 Qt::ElideRight);
        if (line.items.isEmpty()) {
            drawText(painter, content.adjusted(labelWidth + kGap, 0, 0, 0), Qt::AlignRight,
                     QStringLiteral("未识别到项目清单"), Qt::ElideRight);
            return;
        }
        // Pills from the trailing end, as many as fit.
        qreal right = content.right() + 1;
        for (auto it = line.items.crbegin(); it != line.items.crend(); ++it) {
            const QSizeF size = InventoryStatusPill::measure(*it, std::nullopt);
            if (right - size.width() < content.left() + labelWidth + kGap) {
                break;
            }
            const QRectF pill(right - size.width(), content.center().y() - size.height() / 2 + 0.5, size.width(),
                              size.height());
            InventoryStatusPill::paint(painter, pill, *it, std::nullopt, InventoryAppearance::accent);
            right = pill.left() - 6;
        }
    }

    int m_heading = 0;
    int m_label = 0;
    int m_path = 0;
    int m_caption = 0;
    int m_body = 0;
    int m_pill = 0;
    int m_button = 0;
    int m_symbolButton = 0;
};

} // namespace

// --- the view ---

ProjectDetailsView::ProjectDetailsView(DevelopmentView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    m_stack = new QStackedLayout(this);
    m_empty = new InventoryEmptyState(QStringLiteral("选择要盘点的项目"), QStringLiteral("folder"), std::nullopt,
                                      InventoryAppearance::accent, this);
    m_empty->setObjectName(kEmptyName);
    m_choose = new KitButton(QStringLiteral("选择项目目录…"), QStringLiteral("folder.badge.plus"),
                             KitButton::Style::prominent, KitButton::ControlSize::regular, m_empty);
    m_choose->setObjectName(kEmptyChooseName);
    connect(m_choose, &QAbstractButton::clicked, this, [this] { m_view.chooseProject(); });
    m_empty->addControl(m_choose);
    m_stack->addWidget(m_empty);

    m_list = new SheetListView(kListName, this);
    m_list->setAccessibleName(QStringLiteral("项目详情"));
    // A project's files may run to thousands of rows: one Tab stop, the arrows walk the rows and buttons.
    m_list->setOneTabStop(true);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(2000);
    m_model = new ProjectDetailsModel(m_list);
    m_list->setModel(m_model);
    m_list->setCardDelegate(new DetailsDelegate(m_list));
    connect(m_list, &KitCardList::buttonPressed, this, &ProjectDetailsView::pressed);
    m_stack->addWidget(m_list);
}

void ProjectDetailsView::refresh() {
    const DevelopmentState& state = m_view.state();
    if (state.project) {
        if (m_shownContent != state.projectContent) {
            m_shownContent = state.projectContent;
            const bool picked = state.selectedProject.has_value();
            m_model->setContent(ProjectDetailsModel::Content{
                *state.project, state.editor, state.editorError, state.projectCatalogError,
                picked ? state.localProjectFiles : m_view.inputs().projectFiles, state.stageableFolders});
        }
        m_stack->setCurrentWidget(m_list);
        return;
    }
    if (m_shownContent != -1) {
        m_shownContent = -1;
        m_model->clear();
    }
    m_empty->setTitle(state.inspectingProject ? QStringLiteral("正在读取项目…")
                      : state.projectError    ? QStringLiteral("无法读取项目")
                                              : QStringLiteral("选择要盘点的项目"));
    m_empty->setMessage(state.projectError          ? *state.projectError
                        : state.projectCatalogError ? *state.projectCatalogError
                                                    : QStringLiteral("从右上角已识别项目菜单挑选，或手动选取本地项目目录。"));
    m_choose->setVisible(!state.inspectingProject);
    m_stack->setCurrentWidget(m_empty);
}

void ProjectDetailsView::pressed(const QModelIndex& index, const QString& id) {
    if (id == kStageButton) {
        m_view.requestStaging(m_model->line(index.row()).detail);
        return;
    }
    const QString path = index.data(ProjectDetailsModel::kPathRole).toString();
    if (id == kCopyButton) {
        // The whole path, not the shortened one.
        QGuiApplication::clipboard()->setText(path);
    } else if (id == kRevealButton) {
        m_view.revealInFileManager(path);
    }
}

} // namespace veldmark
