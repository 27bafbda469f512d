// The running applications of the system monitor, largest footprint first: one row per application with its
// icon, its name over a bar as long as its share of the largest footprint, its memory and "退出…", whose button
// is the list's own (pressed by a click, by Tab and Space, or from the accessibility bus as "退出 <name>").
// Thread rules: main thread only.
#pragma once

#include "app/kit/KitCardList.h"
#include "engine/monitor/ApplicationMemory.h"

#include <QAbstractListModel>

namespace veldmark {

class ApplicationListModel : public QAbstractListModel {
public:
    enum Role { PidRole = Qt::UserRole + 1, MemoryRole, ShareRole, IconRole, QuitEnabledRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces every row at once (one reset).
    void setApplications(QList<ApplicationMemory> applications);
    const QList<ApplicationMemory>& applications() const { return m_applications; }
    // The first row's footprint: the largest read; 0 when none was read.
    quint64 peak() const;
    // The row of `pid`; -1 when it is not listed.
    int rowOf(qint32 pid) const;

    // How long a row's bar is, as a share of its name cell: bytes ÷ peak, 0 without bytes or peak.
    static double share(const ApplicationMemory& application, quint64 peak);
    // "退出…" is offered to regular applications other than this program.
    static bool canQuit(const RunningApplication& application);
    // The footprint as a memory-style count, "无法读取" when it was not read.
    static QString memoryText(const std::optional<quint64>& bytes);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ApplicationMemory> m_applications;
};

class RunningApplicationList : public KitCardList {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("monitorApplications");
    static constexpr int kInset = 20;       // the rows' left and right margin, as the list header's
    static constexpr int kMemoryWidth = 92; // the memory cell
    static constexpr int kQuitWidth = 66;   // the cell "退出…" is trailing-aligned in
    static constexpr int kSpacing = 12;     // between the cells

    explicit RunningApplicationList(QWidget* parent = nullptr);

    ApplicationListModel* applicationModel() const { return m_model; }
    // Replaces the rows; a keyboard focus on a row's "退出…" follows its application to its new row.
    void setApplications(QList<ApplicationMemory> applications);

    // Where a row's parts lie in the viewport (empty for a row not shown): the name cell, its bar, "退出…".
    QRect nameCell(int row) const;
    QRectF barRect(int row) const;
    QRect quitRect(int row) const;

signals:
    // "退出…" of a row was pressed; the record is the row's as it was shown.
    void quitRequested(const ApplicationMemory& application);

private:
    ApplicationListModel* m_model;
};

} // namespace veldmark
