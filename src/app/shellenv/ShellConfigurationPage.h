// The shell sheet's page "配置来源": every statement of the user's and the system's start-up files that the last
// reading found, narrowed by the filter, the files that failed to be read and the start-up files found changed
// between readings; with the folder row (shared with the variable pages), "查看 PATH" and a refresh.
// Thread rules: main thread only.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace veldmark {

class InventorySearchField;
class KitButton;
class KitLabel;
class ShellView;

// The folder whose start-up files are read, with home as "~", and "选择配置目录…".
class ShellDirectoryRow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kPathName = QStringLiteral("shellDirectory");
    static inline const QString kChooseName = QStringLiteral("shellChooseDirectory");

    ShellDirectoryRow(ShellView& view, QWidget* parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellView& m_view;
    KitLabel* m_path;
};

// The top of a page that reads the folder: a column on `page` holding the folder row and under it the filter
// bar, whose search field sets the sheet's filter; the caller adds its buttons to `buttons`.
struct ShellPageTop {
    QVBoxLayout* column;
    ShellDirectoryRow* directory;
    InventorySearchField* search;
    QWidget* bar;
    QHBoxLayout* buttons;
};
ShellPageTop buildPageTop(ShellView& view, QWidget* page, const QString& placeholder, const QString& searchName);

// A list of painted text rows whose current row Ctrl+C copies whole (the rows' text cannot be selected).
class ShellTextList : public QListView {
    Q_OBJECT
public:
    explicit ShellTextList(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The rows of the page: section heads, a note, evidence, failures and changes.
class ShellConfigurationModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { head, note, evidence, issue, change };
    enum Role { KindRole = Qt::UserRole + 1, TitleRole, PillRole, LinesRole };

    ShellConfigurationModel(const ShellView& view, QObject* parent = nullptr);
    // Lists the view's state again.
    void rebuild();
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        Kind kind;
        qsizetype index = -1; // into the evidence, issues or changes
        QString text;         // a head's or note's text
    };
    const ShellView& m_view;
    QList<Row> m_rows;
    int m_keysReading = -1;
    QStringList m_nameKeys;
};

class ShellConfigurationPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFilterName = QStringLiteral("shellConfigurationFilter");
    static inline const QString kPathButtonName = QStringLiteral("shellShowPath");
    static inline const QString kRefreshName = QStringLiteral("shellRefreshConfiguration");
    static inline const QString kListName = QStringLiteral("shellConfigurationList");

    ShellConfigurationPage(ShellView& view, QWidget* parent = nullptr);
    void refresh();
    ShellConfigurationModel* model() const { return m_model; }
    // The rows as they read on the accessibility bus, in order (tests).
    QStringList shownRows() const;

private:
    ShellView& m_view;
    ShellDirectoryRow* m_directory;
    InventorySearchField* m_filter;
    ShellTextList* m_list;
    ShellConfigurationModel* m_model;
    int m_reading = -1;
    QString m_query;
};

} // namespace veldmark
