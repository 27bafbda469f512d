/*
 * Shows the state of the machine's backups on a sheet and lets the user prove a backup by
 * restoring one chosen file to a folder outside it. The widgets are built once in the constructor;
 * after that the handlers change state members and call refreshView(), which derives texts,
 * visibility and enabled states from them. Inspection and restore run on a pool thread that turns
 * failures into a plain result struct, and whenFinished passes this to a lambda that updates the
 * members. The first inspection starts when the sheet is first shown, and a sample can be chosen
 * once a report with a latest backup path is there.
 */
#include "app/history/BackupView.h"

#include "app/home/InventoryOverview.h"
#include "app/kit/FolderChooser.h"
#include "app/kit/InventoryEmptyState.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventoryCard.h"
#include "app/kit/InventoryPathRow.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace veldmark {

namespace {

// `path` lies inside `folder` (both canonical), compared component by component: a sibling whose name
// starts with the folder's name is not inside it.
bool inside(const QString& path, const QString& folder) {
    // The size test is strict, so a folder does not count as inside itself; chooseSample needs
    // sameFolder for that case. With folder /b/a, the path /b/a/x passes, while /b/ab/x fails
    // because the component ab differs from a.
    const QStringList parts = FileSystem::components(path);
    const QStringList base = FileSystem::components(folder);
    return parts.size() > base.size() && parts.mid(0, base.size()) == base;
}

// Compares the components as given and resolves no links, so both paths must already be canonical.
bool sameFolder(const QString& a, const QString& b) {
    return FileSystem::components(a) == FileSystem::components(b);
}

// Values can be selected for copying and are not elided, so a long list of destinations stays
// readable in full.
KitLabel* valueLabel(QWidget* parent, const QString& name) {
    auto* label = new KitLabel(parent);
    label->setObjectName(name);
    label->setSelectable(true);
    label->setElideMode(Qt::ElideNone);
    label->setFontFactory([] { return TextStyles::font(TextStyle::body); });
    return label;
}

// A section of the form: its title over a card that holds its rows.
QWidget* section(const QString& title, QWidget* parent, QVBoxLayout*& rows) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = new KitLabel(box);
    heading->setFullText(title);
    heading->setColor(InventoryAppearance::secondary);
    heading->setFontFactory([] { return TextStyles::font(TextStyle::caption, QFont::DemiBold); });
    column->addWidget(heading);
    auto* card = new InventoryCard(12, 10, InventoryAppearance::elevated, InventoryAppearance::cardBorder, box);
    column->addWidget(card);
    // Hands the card's own layout back through the reference: the caller's rows land in the card,
    // while the returned box, heading included, is what gets placed and hidden.
    rows = card->contentLayout();
    rows->setSpacing(10);
    return box;
}

// Result of one inspection, carried from the pool thread to the sheet. Either report or failure is
// set; none is true only next to a failure and turns it from an error into a note.
struct Inspected {
    std::optional<BackupInspection> report;
    std::optional<QString> failure;
    // Neither Time Machine's tool nor Timeshift's configuration is on this machine.
    bool none = false;
};

// Evaluated once, while the constructor initialises the base class, so a later refresh leaves the
// subtitle as it was.
QString sheetSubtitle() {
    return TimeMachineBackup().present() ? QStringLiteral("核对可用备份目标并选取样本恢复到独立目录验证")
                                         : QStringLiteral("读取 Timeshift 快照，核对备份目标并选取样本恢复到独立目录验证");
}

// Result of one restore. A copy means success and a failure text means an error; both empty means
// the job was cancelled, which shows no banner.
struct Restored {
    std::optional<VerifiedSampleCopy> copy;
    std::optional<QString> failure;
};

} // namespace

BackupView::BackupView(BackupInspection::Places places, QWidget* parent)
    : SheetDialog(InventoryOverview::title(InventoryOverview::Tool::backup), sheetSubtitle(),
                  QStringLiteral("clock.arrow.circlepath"), InventoryAppearance::success, QStringLiteral("完成"), parent),
      m_places(std::move(places)) {
    setObjectName(QStringLiteral("showsBackup"));
    setMinimumSize(640, 410);
    // Room for a report and a restored sample without scrolling.
    resize(680, 520);
    // Default pickers, replaceable through the setters. An empty result means the user cancelled,
    // and chooseSample then stops without touching any state.
    m_fileChooser = [](QWidget* owner, const QString& start) {
        return chooseFile(owner, QStringLiteral("选择备份样本"), start, QStringLiteral("选择样本"));
    };
    m_folderChooser = [](QWidget* owner, const QString& start) {
        return chooseFolder(owner, QStringLiteral("选择恢复位置"), start, QStringLiteral("恢复到此目录"));
    };
    // build() must come first, because refreshView() dereferences the widgets it creates.
    build();
    refreshView();
}

BackupView::~BackupView() {
    // A restore still under way stops at its next check and removes its temporary copy.
    m_token.cancel();
}

void BackupView::setFileChooser(Chooser chooser) {
    m_fileChooser = std::move(chooser);
}

void BackupView::setFolderChooser(Chooser chooser) {
    m_folderChooser = std::move(chooser);
}

// Runs once, from the constructor. What is visible is left to refreshView(), so the sections are
// laid out here regardless of the state.
void BackupView::build() {
    m_refresh = new KitButton(QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"), KitButton::Style::bordered,
                              KitButton::ControlSize::regular, header());
    m_refresh->setObjectName(kRefreshName);
    connect(m_refresh, &QAbstractButton::clicked, this, &BackupView::refresh);
    header()->addControl(m_refresh);

    auto* body = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(body);
    scroll->setAccessibleName(QStringLiteral("备份检查结果"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* form = new KitBackdrop(InventoryAppearance::canvas, scroll);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);

    QVBoxLayout* statusRows = nullptr;
    m_statusSection = section(QStringLiteral("备份状态"), form, statusRows);
    m_statusSection->setObjectName(kStatusSectionName);
    // The grid joins the section only at addLayout below, so its labels are given the section as
    // parent explicitly.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    const auto addRow = [&](int row, const QString& title, QWidget* value) {
        auto* label = new KitLabel(m_statusSection);
        label->setFullText(title);
        label->setColor(InventoryAppearance::secondary);
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, row, 1);
        return label;
    };
    m_observed = valueLabel(m_statusSection, kObservedName);
    m_observed->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::body)); });
    addRow(0, QStringLiteral("采集时间"), m_observed);
    m_destinations = valueLabel(m_statusSection, kDestinationsName);
    addRow(1, QStringLiteral("备份目标"), m_destinations);
    statusRows->addLayout(grid);
    m_latest = new InventoryPathRow(QStringLiteral("最近备份路径"), QString(), std::nullopt, nullptr, m_statusSection);
    m_latest->setObjectName(kLatestName);
    statusRows->addWidget(m_latest);
    // Title and value share one widget, so refreshView() can hide the whole line with one call
    // when the report has no status.
    m_statusRow = new QWidget(m_statusSection);
    auto* statusLine = new QHBoxLayout(m_statusRow);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(16);
    auto* statusTitle = new KitLabel(m_statusRow);
    statusTitle->setFullText(QStringLiteral("当前状态"));
    statusTitle->setColor(InventoryAppearance::secondary);
    statusLine->addWidget(statusTitle, 0, Qt::AlignTop);
    m_status = valueLabel(m_statusRow, kStatusName);
    statusLine->addWidget(m_status, 1);
    statusRows->addWidget(m_statusRow);
    column->addWidget(m_statusSection);

    m_noBackup = new InventoryEmptyState(QStringLiteral("没有可读取的备份"), QStringLiteral("clock.arrow.circlepath"),
                                         std::nullopt, InventoryAppearance::secondary, form);
    m_noBackup->setObjectName(kNoBackupName);
    column->addWidget(m_noBackup, 1);

    QVBoxLayout* sampleRows = nullptr;
    m_sampleSection = section(QStringLiteral("样本恢复验证"), form, sampleRows);
    sampleRows->setSpacing(8);
    auto* explanation = new KitLabel(m_sampleSection);
    explanation->setElideMode(Qt::ElideNone);
    explanation->setWordWrap(true);
    explanation->setColor(InventoryAppearance::secondary);
    explanation->setFontFactory([] { return TextStyles::font(TextStyle::caption); });
    explanation->setFullText(QStringLiteral("从最近一次备份选取任意文件恢复至独立目录，核验内容摘要且不覆盖原路径。"));
    sampleRows->addWidget(explanation);
    m_sampleButton = new KitButton(QStringLiteral("选择备份样本并核验恢复…"), QStringLiteral("arrow.counterclockwise"),
                                   KitButton::Style::prominent, KitButton::ControlSize::regular, m_sampleSection);
    m_sampleButton->setObjectName(kSampleName);
    m_sampleButton->setTint(InventoryAppearance::accent);
    connect(m_sampleButton, &QAbstractButton::clicked, this, &BackupView::chooseSample);
    sampleRows->addWidget(m_sampleButton, 0, Qt::AlignLeft);
    // Groups the pill, date and path. The block is shown only while m_sample holds a copy, so the
    // "passed" pill does not appear without one.
    m_sampleResult = new QWidget(m_sampleSection);
    m_sampleResult->setObjectName(kSampleResultName);
    auto* resultColumn = new QVBoxLayout(m_sampleResult);
    resultColumn->setContentsMargins(0, 4, 0, 0);
    resultColumn->setSpacing(8);
    auto* pillRow = new QHBoxLayout;
    pillRow->addWidget(new InventoryStatusPill(QStringLiteral("文件内容核验通过"), QStringLiteral("checkmark.circle.fill"),
                                               InventoryAppearance::success, m_sampleResult));
    pillRow->addStretch(1);
    m_sampleDate = new KitLabel(m_sampleResult);
    m_sampleDate->setColor(InventoryAppearance::secondary);
    m_sampleDate->setFontFactory([] { return TextStyles::tabularDigits(TextStyles::font(TextStyle::caption)); });
    pillRow->addWidget(m_sampleDate);
    resultColumn->addLayout(pillRow);
    m_samplePath = new InventoryPathRow(QStringLiteral("恢复样本位置"), QString(), std::nullopt, nullptr, m_sampleResult);
    m_samplePath->setObjectName(kSamplePathName);
    resultColumn->addWidget(m_samplePath);
    sampleRows->addWidget(m_sampleResult);
    column->addWidget(m_sampleSection);
    // Takes up leftover height, which keeps the sections at the top of the form.
    column->addStretch(1);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    // Placed below the scroll area, not in it, so an error stays in sight at any scroll position.
    // The callback clears m_error instead of hiding the banner, since the next refreshView() would
    // otherwise bring it back.
    m_errorBanner = new InventoryStatusBanner(
        InventoryStatusBanner::Kind::error, QString(),
        [this] {
            m_error.reset();
            refreshView();
        },
        body);
    m_errorBanner->setObjectName(kErrorBannerName);
    outer->addWidget(m_errorBanner);
    setContent(body);
}

void BackupView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    // A sheet that is hidden and shown again gets another show event; the flag limits the
    // automatic load to the first.
    if (!m_started) {
        m_started = true;
        // After the sheet is on screen, so its first frame does not wait for the backup tool.
        QTimer::singleShot(0, this, &BackupView::refresh);
    }
}

// A request made while a job is running is dropped, not queued.
void BackupView::refresh() {
    if (m_working) {
        return;
    }
    m_working = true;
    refreshView();
    // The job captures copies and not the sheet, as it may still be running when the sheet is
    // destroyed; the token is how the destructor reaches it.
    QFuture<Inspected> future = QtConcurrent::run([places = m_places, token = m_token] {
        try {
            return Inspected{BackupInspection::inspect(places, token), std::nullopt};
        } catch (const std::exception& error) {
            // Probed only after a failure. If either tool is present, the failure is a real error
            // and goes to the banner; only when both are absent does it become the note.
            const bool none = !TimeMachineBackup(places.toolLimit).present() &&
                              !TimeshiftBackup(places.timeshiftRoot).present();
            return Inspected{std::nullopt, errorMessage(error), none};
        }
    });
    whenFinished(this, std::move(future), [this](const Inspected& inspected) {
        // Cleared on every outcome, so the note disappears once a backup tool has been found.
        // m_sample is left alone: an earlier restored copy outlives a refresh.
        m_noBackupMessage.reset();
        if (inspected.report) {
            m_report = inspected.report;
            m_error.reset();
        } else if (inspected.none) {
            // Not a fault: a note in place of the report, and nothing to restore from.
            m_report.reset();
            m_error.reset();
            // The failure text serves as the note's message, while the empty m_error keeps the
            // banner hidden.
            m_noBackupMessage = inspected.failure;
        } else {
            // The last good report stays on screen.
            m_error = inspected.failure;
        }
        // Reset before the view update and the signal, so the button is enabled again and a slot
        // on idle() can start the next job.
        m_working = false;
        refreshView();
        emit idle();
    });
}

// Asks for the file, checks it, asks for the folder, checks that, and only then starts the job.
// Cancelling either picker keeps the previous sample and error on screen.
void BackupView::chooseSample() {
    if (m_working || !m_report || !m_report->latestPath) {
        return;
    }
    // A copy, so the picker and both checks refer to the same backup even if m_report is replaced
    // meanwhile.
    const QString latest = *m_report->latestPath;
    const std::optional<QString> file = m_fileChooser(this, latest);
    if (!file) {
        return;
    }
    QString backup;
    try {
        // The picker merely starts in the backup; the user can leave it. Both sides are resolved
        // before the comparison, so a link in the backup that points to /home/x counts as /home/x
        // and is refused.
        backup = FileSystem::realPath(latest);
        if (!inside(FileSystem::realPath(*file), backup)) {
            throw Error(QStringLiteral("请选择最近备份目录中的文件"));
        }
    } catch (const Error& error) {
        m_error = error.message();
        refreshView();
        return;
    }
    const std::optional<QString> folder = m_folderChooser(this, QDir::homePath());
    if (!folder) {
        return;
    }
    try {
        const QString target = FileSystem::realPath(*folder);
        // Keeps the restore from writing into the backup. For a backup at /b/1, sameFolder catches
        // /b/1 itself and inside catches /b/1/x, while the parent /b is accepted.
        if (sameFolder(target, backup) || inside(target, backup)) {
            throw Error(QStringLiteral("请选择备份目录之外的恢复位置"));
        }
    } catch (const Error& error) {
        m_error = error.message();
        refreshView();
        return;
    }
    m_working = true;
    // The old result goes before the new job starts; otherwise its "passed" pill would stay up
    // during a running or failed restore.
    m_sample.reset();
    m_error.reset();
    refreshView();
    QFuture<Restored> future = QtConcurrent::run([file = *file, folder = *folder, token = m_token] {
        try {
            return Restored{VerifiedSampleCopy::restore(file, folder, false, token), std::nullopt};
        } catch (const Cancelled&) {
            // Must stand ahead of the general handler, since handlers are tried in order. The
            // empty result ends the job without an error message.
            return Restored{};
        } catch (const std::exception& error) {
            return Restored{std::nullopt, errorMessage(error)};
        }
    });
    whenFinished(this, std::move(future), [this](const Restored& restored) {
        // Both members are assigned whatever the outcome, so a success also removes an older error
        // and a failure leaves no sample.
        m_sample = restored.copy;
        m_error = restored.failure;
        m_working = false;
        refreshView();
        emit idle();
    });
}

// Brings the widgets in line with the members and changes no state itself, so it can be called
// repeatedly. Call it after changing any member it reads.
void BackupView::refreshView() {
    header()->setBusy(m_working);
    m_refresh->setEnabled(!m_working);
    m_statusSection->setVisible(m_report.has_value());
    if (m_report) {
        m_observed->setFullText(Formatting::dateTime(m_report->observedAt));
        // An empty list shows a placeholder instead of a blank row; two targets A and B appear as
        // "A、B".
        m_destinations->setFullText(m_report->destinations.isEmpty() ? QStringLiteral("暂无")
                                                                     : m_report->destinations.join(QStringLiteral("、")));
        m_latest->setVisible(m_report->latestPath.has_value());
        // Also set when there is no path, so the hidden row does not keep the one from an earlier
        // report.
        m_latest->setUrl(m_report->latestPath.value_or(QString()));
        m_statusRow->setVisible(m_report->status.has_value());
        m_status->setFullText(m_report->status.value_or(QString()));
    }
    m_noBackup->setVisible(m_noBackupMessage.has_value());
    m_noBackup->setMessage(m_noBackupMessage);
    // Hidden only by the "no backup" note. Before the first report, or after an ordinary error,
    // the section stays visible with its button disabled unless a report with a path exists.
    m_sampleSection->setVisible(!m_noBackupMessage);
    // Mirrors the guard at the top of chooseSample; keep the two conditions in step.
    m_sampleButton->setEnabled(!m_working && m_report && m_report->latestPath);
    m_sampleResult->setVisible(m_sample.has_value());
    if (m_sample) {
        m_sampleDate->setFullText(Formatting::dateTime(m_sample->verifiedAt));
        m_samplePath->setUrl(m_sample->destination);
    }
    m_errorBanner->setVisible(m_error.has_value());
    m_errorBanner->setMessage(m_error.value_or(QString()));
}

} // namespace veldmark
