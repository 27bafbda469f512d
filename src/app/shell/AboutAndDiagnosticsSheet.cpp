#include "app/shell/AboutAndDiagnosticsSheet.h"

#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/KitAlert.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/model/InventoryModel.h"
#include "app/model/Settings.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"
#include "engine/inventory/DiagnosticSummary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

namespace veldmark {

namespace {

KitLabel* label(const QString& text, TextStyle style, const KitColor& color, QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setFontFactory([style] { return TextStyles::font(style); });
    label->setColor(color);
    label->setFullText(text);
    return label;
}

// One section of the grouped form: its header above a card holding the rows.
QVBoxLayout* section(const QString& title, QVBoxLayout* form, QWidget* parent) {
    auto* header = label(title, TextStyle::caption, InventoryAppearance::secondary, parent);
    header->setContentsMargins(6, 0, 0, 0);
    form->addWidget(header);
    auto* card = new InventoryCard(10, 8, InventoryAppearance::elevated, InventoryAppearance::cardBorder, parent);
    card->contentLayout()->setSpacing(8);
    form->addWidget(card);
    form->addSpacing(10);
    return card->contentLayout();
}

// A labelled value on one line: the title leading, the value trailing.
KitLabel* valueRow(const QString& title, const QString& value, const QString& name, QVBoxLayout* rows,
                   QWidget* parent) {
    auto* line = new QHBoxLayout;
    line->addWidget(label(title, TextStyle::body, InventoryAppearance::primary, parent));
    line->addStretch(1);
    auto* shown = label(value, TextStyle::body, InventoryAppearance::secondary, parent);
    shown->setObjectName(name);
    shown->setSelectable(true);
    line->addWidget(shown);
    rows->addLayout(line);
    return shown;
}

} // namespace

QString AboutAndDiagnosticsSheet::versionText() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("开发构建") : version;
}

QString AboutAndDiagnosticsSheet::systemRequirement() {
    return QStringLiteral("Linux · Qt 6.4 及以上");
}

AboutAndDiagnosticsSheet::AboutAndDiagnosticsSheet(InventoryModel& model, ArchiveFeedback feedback, QWidget* parent)
    : SheetDialog(QStringLiteral("关于与诊断"), QStringLiteral("Lumaro · ") + versionText(),
                  QStringLiteral("info.circle"), InventoryAppearance::info, QStringLiteral("完成"), parent),
      m_model(model), m_feedback(std::move(feedback)) {
    setObjectName(QStringLiteral("aboutAndDiagnostics"));
    setMinimumSize(kMinimumSize);

    auto* body = new QWidget(this);
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(4);

    QVBoxLayout* about = section(QStringLiteral("版本与环境"), form, body);
    valueRow(QStringLiteral("版本"), versionText(), kVersionName, about, body);
    valueRow(QStringLiteral("系统要求"), systemRequirement(), kRequirementName, about, body);
    m_folderCount = valueRow(QStringLiteral("已索引目录数"), QString(), kFolderCountName, about, body);

    QVBoxLayout* learning = section(QStringLiteral("归档学习偏好"), form, body);
    auto* toggle = new KitSwitch(QStringLiteral("从归档操作学习"), KitButton::ControlSize::regular, body);
    toggle->setObjectName(kLearningName);
    toggle->setChecked(Settings::shared().archiveFeedbackEnabled());
    learning->addWidget(toggle);
    m_learning = toggle;
    // Destructive, in the form's manner: red text without chrome.
    auto* clear = new KitButton(QStringLiteral("清除归档反馈"), std::nullopt, KitButton::Style::borderless,
                                KitButton::ControlSize::regular, body);
    clear->setObjectName(kClearFeedbackName);
    clear->setTint(InventoryAppearance::danger);
    learning->addWidget(clear, 0, Qt::AlignLeft);
    m_clear = clear;

    QVBoxLayout* diagnostics = section(QStringLiteral("脱敏诊断包"), form, body);
    auto* note = label(QStringLiteral("仅导出聚合统计与配置概要，不包含正文、完整路径或密钥。"), TextStyle::caption,
                       InventoryAppearance::secondary, body);
    note->setElideMode(Qt::ElideNone);
    note->setWordWrap(true);
    diagnostics->addWidget(note);
    auto* exporting = new KitButton(QStringLiteral("导出脱敏诊断…"), QStringLiteral("square.and.arrow.up"),
                                    KitButton::Style::bordered, KitButton::ControlSize::regular, body);
    exporting->setObjectName(kExportName);
    diagnostics->addWidget(exporting, 0, Qt::AlignLeft);
    m_export = exporting;
    form->addStretch(1);
    setContent(body);

    connect(toggle, &QAbstractButton::toggled, this, [](bool on) { Settings::shared().setArchiveFeedbackEnabled(on); });
    // The archive sheet writes the same key; the switch shows what is stored.
    connect(&Settings::shared(), &Settings::changed, this, [toggle](const QString& key) {
        if (key == Settings::kArchiveFeedbackEnabled) {
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(Settings::shared().archiveFeedbackEnabled());
        }
    });
    connect(clear, &QAbstractButton::clicked, this, [this] { clearFeedback(); });
    connect(exporting, &QAbstractButton::clicked, this, [this] { askForExport(); });
    connect(&m_model, &InventoryModel::sourcesChanged, this, [this] { refresh(); });
    refresh();
}

void AboutAndDiagnosticsSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InventoryAppearance::canvas.color());
}

void AboutAndDiagnosticsSheet::refresh() {
    m_folderCount->setFullText(QString::number(m_model.sources().size()));
}

void AboutAndDiagnosticsSheet::clearFeedback() {
    try {
        m_feedback.clear(std::nullopt);
    } catch (const Error& error) {
        showError(error.message());
    }
}

void AboutAndDiagnosticsSheet::askForExport() {
    if (m_panel) {
        m_panel->raise();
        return;
    }
    auto* panel = new QFileDialog(this);
    panel->setObjectName(kSavePanelName);
    // Qt's own dialog, so that it looks the same everywhere and tests can drive it.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setDirectory(QDir::homePath());
    panel->selectFile(QStringLiteral("Veldmark-diagnostics.json"));
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty()) {
            exportTo(path);
        }
    });
    m_panel = panel;
    panel->open();
}

void AboutAndDiagnosticsSheet::exportTo(const QString& path) {
    try {
        const DiagnosticSummary summary(versionText(), m_model.sources());
        FileSystem::writeAtomically(path, summary.encoded());
    } catch (const Error& error) {
        showError(error.message());
        return;
    }
    // Where the file went, so the user can find it.
    showAlert(QStringLiteral("已导出脱敏诊断"), Formatting::tildePath(path));
}

void AboutAndDiagnosticsSheet::showError(const QString& message) {
    showAlert(message, QString());
}

void AboutAndDiagnosticsSheet::showAlert(const QString& text, const QString& detail) {
    auto* box = new KitAlert(text, detail, this);
    box->setObjectName(kAlertName);
    box->addAction(QStringLiteral("好"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = box;
    box->open();
}

} // namespace veldmark
