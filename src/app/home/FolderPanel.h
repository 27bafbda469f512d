// The left column of the home screen: the application's name, the scanned folders with the button that adds
// one (or an invitation to choose or drop the first), and the card of the selected folder.
// Thread rules: main thread only.
#pragma once

#include "app/home/InventoryOverview.h"

#include <QWidget>

namespace veldmark {

class InventoryEmptyState;
class KitButton;
class SourceCard;
class SourceList;

class FolderPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSettingsName = QStringLiteral("panel.settings");
    static inline const QString kAddFolderName = QStringLiteral("panel.addFolder");
    static inline const QString kChooseFolderName = QStringLiteral("panel.chooseFolder");
    static inline const QString kEmptyStateName = QStringLiteral("panel.emptyState");
    static inline const QString kListName = QStringLiteral("panel.sources");
    static inline const QString kDividerName = QStringLiteral("panel.divider");
    static inline const QString kCardName = QStringLiteral("panel.card");

    FolderPanel(const InventoryOverview::Actions& actions, QWidget* parent = nullptr);

    void setValues(const InventoryOverview::Values& values);

    SourceList* list() const { return m_list; }
    SourceCard* card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InventoryOverview::Actions m_actions;
    KitButton* m_settings;
    KitButton* m_addFolder;
    InventoryEmptyState* m_empty;
    KitButton* m_chooseFolder;
    SourceList* m_list;
    QWidget* m_divider;
    SourceCard* m_card;
};

} // namespace veldmark
