// The bar over every section of the development sheet but the overview: the section's badge and title, and
// its commands: rescanning, and in the development role the application folders (a menu of the stored ones,
// each with reveal and remove, and "添加目录…").
// Thread rules: main thread only.
#pragma once

#include <QWidget>

class QLabel;
class QMenu;

namespace veldmark {

class DevelopmentView;
class InventoryIconBadge;
class InventorySpinner;
class KitButton;
class KitLabel;
class KitMenuButton;

class DevelopmentSectionHeader : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitleName = QStringLiteral("developmentSectionTitle");
    static inline const QString kFoldersName = QStringLiteral("developmentApplicationFolders");
    static inline const QString kAddFolderName = QStringLiteral("developmentAddFolder");
    static inline const QString kRescanName = QStringLiteral("developmentRescan");

    explicit DevelopmentSectionHeader(DevelopmentView& view, QWidget* parent = nullptr);

    // Draws the bar anew from the sheet's state.
    void refresh();

    KitMenuButton* foldersButton() const { return m_folders; }
    QMenu* foldersMenu() const { return m_foldersMenu; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DevelopmentView& m_view;
    InventoryIconBadge* m_badge;
    KitLabel* m_title;
    InventorySpinner* m_spinner;
    KitMenuButton* m_folders;
    QMenu* m_foldersMenu;
    KitButton* m_addFolder;
    KitButton* m_rescan;
};

} // namespace veldmark
