// The small panel at the foot of the browser's sidebar: opens the collections window ("文件合集", Ctrl+L, or
// its suggestions) and, expanded, lists drop targets: the current folder's named collections and every
// hand-made collection. Files dragged from the browser onto a row join that collection.
// Thread rules: main thread only.
#pragma once

#include "app/collections/LibraryTab.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>

class QMimeData;
class QScrollArea;
class QShortcut;
class QVBoxLayout;

namespace veldmark {

struct FileEntry;
class InventoryModel;
class KitButton;
class KitSymbolButton;

// One drop target: a row that opens its collection when clicked and takes dropped file URLs as text.
class CollectionDropRow : public QAbstractButton {
    Q_OBJECT
public:
    // Gets the dropped texts; true when the drop was taken.
    using Accept = std::function<bool(const QStringList& texts)>;

    CollectionDropRow(const QString& title, const QString& symbol, std::function<void()> open, Accept accept,
                      QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const QString& symbol() const { return m_symbol; }
    bool hovering() const { return m_hovering; }
    // The texts a drop carries: the plain text, else the lines of a URI list.
    static QStringList texts(const QMimeData& data);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString m_title;
    QString m_symbol;
    Accept m_accept;
    bool m_hovering = false;
};

class CollectionDock : public QWidget {
    Q_OBJECT
public:
    using Show = std::function<void(LibraryTab tab)>;

    static inline const QString kOpenName = QStringLiteral("dock.open");
    static inline const QString kReviewName = QStringLiteral("dock.review");
    static inline const QString kExpandName = QStringLiteral("dock.expand");
    static inline const QString kListName = QStringLiteral("dock.list");
    static inline const QString kManageName = QStringLiteral("dock.manage");

    static QKeySequence openKey();

    CollectionDock(InventoryModel& model, Show show, QWidget* parent = nullptr);

    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // The chevron's symbol now.
    QString chevron() const;
    // The drop rows in order.
    QList<CollectionDropRow*> rows() const;

private:
    void rebuild();
    void addRow(const QString& title, const QString& symbol, std::function<void()> open,
                std::function<void(const QList<FileEntry>&)> add);

    InventoryModel& m_model;
    Show m_show;
    bool m_expanded = false;
    KitButton* m_chevron = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_rows = nullptr;
    KitButton* m_manage = nullptr;
    QShortcut* m_shortcut = nullptr;
};

} // namespace veldmark
