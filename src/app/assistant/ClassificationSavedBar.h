// The classification review's saved results: the collection chosen among those saved in this sheet, and the
// ways out to it in the browser or to the archive with its documents.
// Thread rules: main thread only.
#pragma once

#include <QWidget>

class QMenu;

namespace veldmark {

class AIClassificationView;
class KitButton;
class KitMenuButton;

class ClassificationSavedBar : public QWidget {
    Q_OBJECT
public:
    static inline const QString kPickerName = QStringLiteral("classificationSavedCollection");
    static inline const QString kShowName = QStringLiteral("classificationShowCollection");
    static inline const QString kArchiveName = QStringLiteral("classificationArchive");

    ClassificationSavedBar(AIClassificationView& view, QWidget* parent = nullptr);

    KitMenuButton* picker() const { return m_picker; }
    KitButton* archiveButton() const { return m_archive; }
    // The picker's entries, as they read.
    QStringList choices() const;

    void follow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AIClassificationView& m_view;
    KitMenuButton* m_picker = nullptr;
    QMenu* m_menu = nullptr;
    KitButton* m_show = nullptr;
    KitButton* m_archive = nullptr;
};

} // namespace veldmark
