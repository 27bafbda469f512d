// The shell sheet's page "命令诊断": a command name, the probe copied for it, and the session results read back
// from the clipboard for that name and shell, newest first.
// Thread rules: main thread only.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QWidget>

#include "engine/shellenv/ShellDiagnostics.h"

class QLineEdit;
class QStackedWidget;

namespace veldmark {

class InventoryEmptyState;
class KitButton;
class ShellTextList;
class ShellView;

// The results shown: command, kind label, reading time and path.
class ShellObservationModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CommandRole = Qt::UserRole + 1, KindRole, TimeRole, PathRole };
    using QAbstractListModel::QAbstractListModel;
    void setObservations(const QList<ShellObservation>& observations);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ShellObservation> m_observations;
};

class ShellCommandPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCommandName = QStringLiteral("shellCommand");
    static inline const QString kCopyName = QStringLiteral("shellCopyProbe");
    static inline const QString kImportName = QStringLiteral("shellReadProbe");
    static inline const QString kListName = QStringLiteral("shellObservations");
    static inline const QString kEmptyName = QStringLiteral("shellNoObservations");

    ShellCommandPage(ShellView& view, QWidget* parent = nullptr);
    void refresh();
    ShellObservationModel* model() const { return m_model; }

private:
    ShellView& m_view;
    QLineEdit* m_field;
    KitButton* m_copy;
    KitButton* m_import;
    QStackedWidget* m_content;
    InventoryEmptyState* m_empty;
    ShellTextList* m_list;
    ShellObservationModel* m_model;
};

} // namespace veldmark
