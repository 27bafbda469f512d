// The popover of the filter chip: the type, location and project facets and the file filters (format, size,
// time, folder restriction), each written to the model at once; "重置" keeps the sort; closing it in any way
// clears the window's flag that shows it.
// Thread rules: main thread only.
#pragma once

#include "app/browser/BrowserWindow.h"

#include <QWidget>

class QComboBox;
class QFormLayout;

namespace veldmark {

class InventoryModel;
class KitButton;

class FilterPopover : public QWidget {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("filterPopover");
    static inline const QString kResetName = QStringLiteral("filterPopover.reset");
    static inline const QString kDoneName = QStringLiteral("filterPopover.done");
    static inline const QString kTypeName = QStringLiteral("filterPopover.type");
    static inline const QString kLocationName = QStringLiteral("filterPopover.location");
    static inline const QString kProjectName = QStringLiteral("filterPopover.project");
    static inline const QString kKindName = QStringLiteral("filterPopover.kind");
    static inline const QString kClearLargerThanName = QStringLiteral("filterPopover.clearLargerThan");
    static inline const QString kSizeName = QStringLiteral("filterPopover.size");
    static inline const QString kModifiedName = QStringLiteral("filterPopover.modified");
    static inline const QString kClearDirectoryName = QStringLiteral("filterPopover.clearDirectory");

    // How a project shows in its picker: "." is the root's.
    static QString projectTitle(const QString& project);

    FilterPopover(InventoryModel& model, BrowserWindow window, QWidget* parent = nullptr);

    // Fills the pickers from the model again; filling never writes back.
    void refresh();
    // Opens under `anchor`.
    void showUnder(QWidget* anchor);
    // "重置": no facet, default filters, the same sort.
    void reset();
    // The room its shadow takes around the panel: 0 where the desktop does not composite.
    int shadowMargin() const { return m_margin; }

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finish();
    QComboBox* picker(const QString& name);

    InventoryModel& m_model;
    BrowserWindow m_window;
    KitButton* m_reset;
    KitButton* m_done;
    QFormLayout* m_form;
    int m_margin = 0; // the shadow's room around the panel
    QComboBox* m_type;
    QComboBox* m_location;
    QComboBox* m_project;
    QComboBox* m_kind;
    KitButton* m_clearLargerThan;
    QComboBox* m_size;
    QComboBox* m_modified;
    KitButton* m_clearDirectory;
};

} // namespace veldmark
