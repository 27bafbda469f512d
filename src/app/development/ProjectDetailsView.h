// The content of the development sheet's "项目工作台": the inspected project as one list (location and
// languages, manifests and lock files, declared versions, interpreters, VS Code settings, dependency folders
// with their sizes and the staging buttons, code folders, files by kind, what could not be read), or the empty
// state that leads to choosing a project. Also the inspection work the sheet runs in the background.
// Thread rules: ProjectDetails::inspect runs on any thread and touches no view; everything else is main
// thread only. The list draws from the sheet's state and changes it only through the sheet.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/development/DevelopmentProject.h"
#include "engine/development/EditorEvidence.h"
#include "engine/development/ProjectLocation.h"
#include "engine/inventory/FileInventory.h"
#include "engine/inventory/InventorySource.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QStackedLayout;

namespace veldmark {

class DevelopmentView;
class InventoryEmptyState;
class KitButton;
class SheetListView;
struct DevelopmentState;

namespace ProjectDetails {

// A file's kind in the details, by its extension in lower case; in this order.
enum class Category { document, source, other };
Category category(QStringView path);
QString title(Category category); // "文档", "源码", "其他文件"
// The dependency folders a project may set aside, in the order their buttons show.
const QStringList& stageableNames();

// What the sheet hands the inspection: copied when it starts.
struct Work {
    QString root;   // the chosen folder, else the folder of the source the sheet was opened for
    QString path;   // "." for the root itself, else a folder below it
    std::optional<ProjectLocation> chosen; // the indexed project the root belongs to
    QList<InventorySource> sources;
};

struct Inspected {
    DevelopmentProject project;
    std::optional<EditorEvidence> editor;
    std::optional<QString> editorError;
    QList<FileEntry> files;
};

// Inspects the project folder of `work` with its dependency folders measured, reads its VS Code settings (a
// failure there is kept, not thrown) and takes its files: the chosen project's indexed ones, else the top level
// when the path is ".", else none. Throws FileError 257 (naming nothing) when the way from the resolved root
// to the project folder passes a link, and what the inspection and the one-level scan throw.
Inspected inspect(const Work& work, const CancellationToken& token);

// The stageable names whose button shows for `project`: those with a measured folder, and those a staging can
// be prepared for that reports its folder staged. Prepares stagings, so it reads the disk.
QStringList stageableFolders(const DevelopmentProject& project);

} // namespace ProjectDetails

// The list's rows: section headers, path rows, captions, pills, sizes and the staging buttons, built once per
// inspection result; file rows refer to the files by position and make their texts when drawn.
class ProjectDetailsModel : public QAbstractListModel {
public:
    enum class RowKind { header, path, file, languages, caption, value, extensions, usage, staging, issue };
    static constexpr int kRowKindRole = Qt::UserRole + 1;
    static constexpr int kPathRole = Qt::UserRole + 2;

    // What one row that is not an indexed file shows.
    struct Line {
        QString label;
        QString path;
        QString detail;
        QStringList items; // pills, identifiers, or the captions under a usage row
    };

    struct Content {
        DevelopmentProject project;
        std::optional<EditorEvidence> editor;
        std::optional<QString> editorError;
        std::optional<QString> catalogError;
        QList<FileEntry> files; // the project's files as the sheet holds them
        QStringList stageable;
    };

    explicit ProjectDetailsModel(QObject* parent = nullptr);

    void setContent(Content content);
    void clear();

    RowKind kind(int row) const { return m_rows.at(row).kind; }
    // The row's texts; for a file row, made from its record.
    Line line(int row) const;
    // The code folders and the files of each category, as shown.
    const QStringList& codeFolders() const { return m_codeFolders; }
    qsizetype categoryCount(ProjectDetails::Category category) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        RowKind kind;
        qsizetype index; // into m_lines, or into m_content.files for a file row
    };
    void add(RowKind kind, Line line);
    void addHeader(const QString& title);
    void addFileRow(const QString& path);

    Content m_content;
    QList<Row> m_rows;
    QList<Line> m_lines;
    QStringList m_codeFolders;
    qsizetype m_counts[3] = {0, 0, 0};
};

class ProjectDetailsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kListName = QStringLiteral("projectDetails");
    static inline const QString kEmptyName = QStringLiteral("projectEmpty");
    static inline const QString kEmptyChooseName = QStringLiteral("projectEmptyChoose");
    // What the row buttons report.
    static inline const QString kCopyButton = QStringLiteral("copy");
    static inline const QString kRevealButton = QStringLiteral("reveal");
    static inline const QString kStageButton = QStringLiteral("stage");

    explicit ProjectDetailsView(DevelopmentView& view, QWidget* parent = nullptr);

    // Draws anew from the sheet's state; the list is rebuilt only when what it shows changed.
    void refresh();

    SheetListView* list() const { return m_list; }
    ProjectDetailsModel* model() const { return m_model; }
    InventoryEmptyState* emptyState() const { return m_empty; }

private:
    void pressed(const QModelIndex& index, const QString& id);

    DevelopmentView& m_view;
    QStackedLayout* m_stack;
    InventoryEmptyState* m_empty;
    KitButton* m_choose;
    SheetListView* m_list;
    ProjectDetailsModel* m_model;
    int m_shownContent = -1;
};

} // namespace veldmark
