// The sheet "关于与诊断": version, system requirement and the number of indexed folders, the archive-learning
// switch and its reset, and the export of the count-only diagnostics summary to a file the user chooses.
// Thread rules: main thread only; the summary is built and written in the save dialog's answer.
#pragma once

#include "app/kit/SheetDialog.h"
#include "engine/archive/ArchiveFeedback.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

class QAbstractButton;

namespace veldmark {

class InventoryModel;
class KitLabel;

class AboutAndDiagnosticsSheet : public SheetDialog {
    Q_OBJECT
public:
    static inline const QString kVersionName = QStringLiteral("about.version");
    static inline const QString kRequirementName = QStringLiteral("about.requirement");
    static inline const QString kFolderCountName = QStringLiteral("about.folderCount");
    static inline const QString kLearningName = QStringLiteral("about.archiveLearning");
    static inline const QString kClearFeedbackName = QStringLiteral("about.clearFeedback");
    static inline const QString kExportName = QStringLiteral("about.export");
    static inline const QString kSavePanelName = QStringLiteral("about.savePanel");
    static inline const QString kAlertName = QStringLiteral("about.alert");
    static constexpr QSize kMinimumSize{460, 380};

    // `feedback` is the archive sheet's learning store.
    AboutAndDiagnosticsSheet(InventoryModel& model, ArchiveFeedback feedback, QWidget* parent = nullptr);

    // The application's version, or "开发构建" when the build carries none.
    static QString versionText();
    static QString systemRequirement();

    QAbstractButton* learningSwitch() const { return m_learning; }
    QAbstractButton* clearFeedbackButton() const { return m_clear; }
    QAbstractButton* exportButton() const { return m_export; }
    // The save dialog or the error alert while it is up.
    QFileDialog* savePanel() const { return m_panel; }
    QMessageBox* alert() const { return m_alert; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clearFeedback();
    void askForExport();
    void exportTo(const QString& path);
    void showError(const QString& message);
    void showAlert(const QString& text, const QString& detail);
    void refresh();

    InventoryModel& m_model;
    ArchiveFeedback m_feedback;
    KitLabel* m_folderCount;
    QAbstractButton* m_learning;
    QAbstractButton* m_clear;
    QAbstractButton* m_export;
    QPointer<QFileDialog> m_panel;
    QPointer<QMessageBox> m_alert;
};

} // namespace veldmark
