// The card of the selected folder on the home screen: name and path, status, file count and scan time, its
// error, the document-text switch, browsing and scanning, and the shortcuts into large and recent files.
// Thread rules: main thread only.
#pragma once

#include "app/kit/InventoryAppearance.h"
#include "engine/inventory/InventorySource.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace veldmark {

class InventoryStatusPill;
class KitButton;
class KitLabel;
class KitSwitch;
class KitSymbolView;

class SourceCard : public QWidget {
    Q_OBJECT
public:
    // What the card shows of the selected folder.
    struct Values {
        InventorySource source;
        std::optional<qsizetype> fileCount;
        bool loading = false;
        std::optional<QString> error;
        bool ready = false;
    };

    struct Actions {
        std::function<void()> browse;
        std::function<void(const QUuid&)> rescan;
        std::function<void()> pauseScan;
        std::function<void(bool, const QUuid&)> toggleDocumentSearch;
        std::function<void()> largeFiles;
        std::function<void()> recentFiles;
        std::function<void()> openDiskAnalysis; // empty while the space analysis is not built
    };

    // The status pill: the first that holds of error, scanning, paused, never counted, ready.
    struct Pill {
        QString text;
        std::optional<QString> symbol;
        KitColor tint;
    };
    static Pill statusBadge(const Values& values);

    // The scan button: pause while scanning, otherwise continue a paused folder or refresh it.
    struct ScanButton {
        QString title;
        QString symbol;
        QString help;
        bool pauses = false;
    };
    static ScanButton scanButton(const Values& values);

    static inline const QString kBrowseName = QStringLiteral("card.browse");
    static inline const QString kScanName = QStringLiteral("card.scan");
    static inline const QString kDocumentSearchName = QStringLiteral("card.documentSearch");
    static inline const QString kLargeFilesName = QStringLiteral("card.largeFiles");
    static inline const QString kRecentFilesName = QStringLiteral("card.recentFiles");
    static inline const QString kDiskAnalysisName = QStringLiteral("card.diskAnalysis");
    static inline const QString kPathName = QStringLiteral("card.path");
    static inline const QString kCountName = QStringLiteral("card.count");
    static inline const QString kScanTimeName = QStringLiteral("card.scanTime");
    static inline const QString kErrorName = QStringLiteral("card.error");

    explicit SourceCard(Actions actions, QWidget* parent = nullptr);

    void setValues(const Values& values);
    InventoryStatusPill* pill() const { return m_pill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Actions m_actions;
    Values m_values;
    KitLabel* m_name;
    KitLabel* m_path;
    InventoryStatusPill* m_pill;
    QWidget* m_figures;
    KitSymbolView* m_countSymbol;
    KitLabel* m_count;
    KitLabel* m_dot;
    KitLabel* m_scanTime;
    KitLabel* m_error;
    KitSwitch* m_documentSearch;
    KitButton* m_browse;
    KitButton* m_scan;
    QWidget* m_shortcuts;
    KitButton* m_largeFiles;
    KitButton* m_recentFiles;
    KitButton* m_diskAnalysis;
};

} // namespace veldmark
