// The list of the startup items sheet: a column header whose first two columns sort the rows, then one painted row
// per group (icon and name, state, the group's switch, the items button) and, under an expanded group, one row per
// item (label, state, its action, its file with copy and reveal, its program). The painted controls are the
// list's buttons: Tab reaches each, Space and Return press it, the bus names it. Also the sheet's disclosure of
// the problems met while reading.
// Thread rules: main thread only.
#pragma once

#include "app/kit/KitButton.h"
#include "app/kit/KitCardList.h"
#include "app/startup/StartupView.h"
#include "engine/inventory/FileInventory.h"

#include <QWidget>

class QPainter;
class QScrollArea;

namespace veldmark {

class KitLabel;
class SheetListView;
class StartupRowsModel;

// The path row as the lists of this area paint it: a label above the file's path (home as "~"), with the
// copy and reveal buttons at its end.
namespace StartupRows {
struct PathRow {
    QRect label, path, copy, reveal;
};
// Its height, and where its parts lie in a line of `width` starting at `topLeft`.
int pathRowHeight();
PathRow pathRow(const QPoint& topLeft, int width);
void paintPathRow(QPainter& painter, const PathRow& row, const QString& label, const QString& path);
// The buttons: "复制路径" and "在文件管理器中显示".
KitButton::Look copyLook();
KitButton::Look revealLook();
// What they do with `path`.
void copyPath(const QString& path);
void revealPath(Workspace* workspace, const QString& path);
// Opens the user's autostart folder (its parent while it does not exist) in the file manager, where this
// desktop keeps what starts at login; false when the desktop did not open it.
bool openAutostartFolder(Workspace* workspace, const StartupPlaces& places);
} // namespace StartupRows

// A column header's sort button; its accessible value says the direction while its key sorts.
class StartupSortButton : public KitButton {
    Q_OBJECT
public:
    StartupSortButton(const QString& title, QWidget* parent = nullptr);
    // "升序", "降序", or empty while another key sorts; the chevron follows.
    void setDirection(const QString& value, const std::optional<QString>& chevron);
    const QString& value() const { return m_value; }

private:
    QString m_value;
};

class StartupList : public QWidget {
    Q_OBJECT
public:
    // The ids of the painted controls: a group's switch (or its "—"), its items button; an item's action, the
    // copy and reveal buttons of its file.
    static inline const QString kSwitch = QStringLiteral("switch");
    static inline const QString kItems = QStringLiteral("items");
    static inline const QString kAction = QStringLiteral("action");
    static inline const QString kCopy = QStringLiteral("copy");
    static inline const QString kReveal = QStringLiteral("reveal");
    static inline const QString kRowsName = QStringLiteral("startupRows");
    static inline const QString kSortNameName = QStringLiteral("startupSortName");
    static inline const QString kSortStateName = QStringLiteral("startupSortState");

    StartupList(StartupView& view, Workspace* workspace, QWidget* parent = nullptr);

    // The rows again, from the sheet's groups, expansion and busy flag.
    void refresh();

    SheetListView* rows() const { return m_rows; }
    StartupSortButton* sortButton(StartupSort sort) const { return sort == StartupSort::name ? m_byName : m_byState; }
    // The list row of a group, or of one of its items; -1 when it is not shown.
    int groupRow(const QString& groupId) const;
    int itemRow(const QString& groupId, const QString& configuration) const;
    // The painted control `id` of a row in the rows' viewport; empty when the row has none.
    QRect partRect(int row, const QString& id) const;
    // Its button as the list and the bus know it; nullopt when the row has none.
    std::optional<KitCardList::Button> part(int row, const QString& id) const;

private:
    void pressed(const QModelIndex& index, const QString& id);

    StartupView& m_view;
    Workspace* m_workspace;
    StartupSortButton* m_byName = nullptr;
    StartupSortButton* m_byState = nullptr;
    SheetListView* m_rows = nullptr;
    StartupRowsModel* m_model = nullptr;
};

// "读取问题（N）": collapsed at first; open, the problems one a line, selectable, at most 110 points high.
class StartupIssues : public QWidget {
    Q_OBJECT
public:
    static inline const QString kToggleName = QStringLiteral("startupIssuesToggle");

    explicit StartupIssues(QWidget* parent = nullptr);
    // Hidden without issues.
    void setIssues(const QList<ScanIssue>& issues);
    bool isOpen() const { return m_open; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setOpen(bool open);

    KitButton* m_toggle;
    QScrollArea* m_scroll;
    KitLabel* m_lines;
    qsizetype m_count = 0;
    bool m_open = false;
};

} // namespace veldmark
