#include "app/assistant/AIClassificationView.h"

#include "app/assistant/ClassificationPreparation.h"
#include "app/assistant/ClassificationReview.h"
#include "app/kit/Formatting.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitAlert.h"
#include "app/kit/KitWidgets.h"
#include "app/model/ModelTasks.h"
#include "app/model/Settings.h"
#include "engine/core/Error.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace veldmark {

namespace {

const QString kPreviewStep = QStringLiteral("第 1 步 · 预览范围");
const QString kReviewStep = QStringLiteral("第 2 步 · 审核分类");

QString folderPath(const InventorySource& source, const QString& folder) {
    return Formatting::tildePath(folder.isEmpty() ? source.directory : source.directory + QLatin1Char('/') + folder);
}

} // namespace

AIClassificationView::AIClassificationView(Inputs inputs, QWidget* parent)
    : SheetDialog(QStringLiteral("智能分类"), folderPath(inputs.source, inputs.folder), QStringLiteral("sparkles"),
                  InventoryAppearance::purple, QStringLiteral("完成"), parent),
      m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("classification"));
    setMinimumSize(820, 540);
    resize(980, 640);

    m_step = new InventoryStatusPill(kPreviewStep, std::nullopt, InventoryAppearance::purple, header());
    m_step->setObjectName(kStepName);
    header()->addControl(m_step);

    auto* backdrop = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pages = new QStackedWidget(backdrop);
    m_preparation = new ClassificationPreparation(*this, m_pages);
    m_pages->addWidget(m_preparation);
    m_review = new ClassificationReview(*this, m_pages);
    m_pages->addWidget(m_review);
    column->addWidget(m_pages, 1);
    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(), [this] {
        m_state.error.reset();
        refresh();
    }, backdrop);
    m_banner->setObjectName(kBannerName);
    column->addWidget(m_banner);
    setContent(backdrop);

    prepare();
}

AIClassificationView::~AIClassificationView() {
    stopRun();
}

QMessageBox* AIClassificationView::leaveAlert() const {
    return m_alert;
}

void AIClassificationView::prepare() {
    ClassificationRules::prepare(m_state, m_inputs.inventory, m_inputs.folder);
    refresh();
}

void AIClassificationView::setSubfolders(const QSet<QString>& subfolders) {
    if (m_state.reviewing || subfolders == m_state.subfolders) {
        return;
    }
    m_state.subfolders = subfolders;
    prepare();
}

void AIClassificationView::setExcerpts(bool excerpts) {
    if (m_state.reviewing || excerpts == m_state.excerpts || m_inputs.source.documentSearchEnabled() != true) {
        return;
    }
    m_state.excerpts = excerpts;
    prepare();
}

void AIClassificationView::nextBatch() {
    if (!ClassificationRules::canStartRun(m_state)) {
        return;
    }
    m_state.error.reset();
    if (!m_inputs.secrets) {
        m_state.error = kNoKey;
        refresh();
        return;
    }
    m_state.readingKey = true;
    refresh();
    // The key lives in this answer and the run's requests only.
    m_inputs.credentials.read(*m_inputs.secrets, this, [this](const DeepSeekCredentials::Result& result) {
        m_state.readingKey = false;
        if (!result.succeeded() || !result.key) {
            m_state.error = result.succeeded() ? kNoKey : result.message();
            refresh();
            return;
        }
        m_state.reviewing = true;
        m_state.running = CancellationToken();
        send(*result.key, *m_state.running);
    });
}

void AIClassificationView::send(const QString& key, const CancellationToken& token) {
    refresh();
    const QList<AIFileClassification::Evidence> batch = ClassificationRules::nextBatch(m_state);
    const QStringList categories = ClassificationRules::categoriesToSend(m_state);
    const DeepSeekClient::Model model =
        DeepSeekClient::modelFromRawValue(Settings::shared().deepSeekModel()).value_or(DeepSeekClient::Model::flash);
    QFuture<Outcome> job = QtConcurrent::run(
        [client = DeepSeekClient(m_inputs.configuration), key, model, batch, categories, token]() -> Outcome {
            try {
                return Outcome{client.classify(key, model, batch, categories, token), std::nullopt};
            } catch (const Cancelled&) {
                return Outcome{};
            } catch (const std::exception& error) {
                return Outcome{{}, errorMessage(error)};
            }
        });
    whenFinished(this, job, [this, key, token](const Outcome& outcome) {
        // A paused run drops the answer in flight and says nothing; the batch goes again next time.
        if (token.isCancelled()) {
            endRun();
            return;
        }
        if (outcome.error) {
            m_state.error = outcome.error;
            endRun();
            return;
        }
        ClassificationRules::merge(m_state, outcome.suggestions);
        if (m_state.suggestions.size() < m_state.candidates.size()) {
            emit batchEnded();
            send(key, token);
            return;
        }
        endRun();
    });
}

void AIClassificationView::endRun() {
    m_state.running.reset();
    refresh();
    emit batchEnded();
}

void AIClassificationView::pause() {
    if (m_state.running) {
        m_state.running->cancel();
        refresh();
    }
}

void AIClassificationView::stopRun() {
    if (m_state.running) {
        m_state.running->cancel();
    }
}

void AIClassificationView::edit(const std::function<void(ClassificationState&)>& change) {
    change(m_state);
    refresh();
}

void AIClassificationView::saveAccepted() {
    ClassificationRules::saveAccepted(m_state, m_inputs.save);
    refresh();
}

void AIClassificationView::requestDestination(ClassificationDestination destination) {
    if (ClassificationRules::requestDestination(m_state, destination)) {
        openSavedDestination(destination);
        return;
    }
    refresh();
    confirmLeaving(destination);
}

void AIClassificationView::openSavedDestination(ClassificationDestination destination) {
    if (ClassificationRules::openSavedDestination(m_state, destination, m_inputs.showCollection,
                                                  m_inputs.archive)) {
        dismiss();
        return;
    }
    refresh();
}

// "离开分类审核？" over the sheet: the destination's button first, "继续审核" the cancel. Without a destination
// (Escape) the first button only closes the sheet.
void AIClassificationView::confirmLeaving(std::optional<ClassificationDestination> destination) {
    if (m_alert) {
        return;
    }
    auto* alert = new KitAlert(QStringLiteral("离开分类审核？"),
                               QStringLiteral("已保存的合集可以继续使用。离开会结束本次生成和审核。"), this);
    alert->setObjectName(kLeaveAlertName);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    const QString leave = !destination ? QStringLiteral("关闭")
                          : *destination == ClassificationDestination::archive ? QStringLiteral("前往归档预览")
                                                                               : QStringLiteral("查看合集");
    QPushButton* go = alert->addAction(leave, QMessageBox::AcceptRole);
    QPushButton* stay = alert->addAction(QStringLiteral("继续审核"), QMessageBox::RejectRole);
    alert->setDefaultButton(go);
    alert->setEscapeButton(stay);
    connect(alert, &QMessageBox::finished, this, [this, alert, go, destination] {
        const bool leaving = alert->clickedButton() == go;
        m_state.destination.reset();
        refresh();
        if (!leaving) {
            return;
        }
        if (destination) {
            openSavedDestination(*destination);
        } else {
            dismiss();
        }
    });
    m_alert = alert;
    alert->open();
}

void AIClassificationView::showState(const ClassificationState& state) {
    stopRun();
    m_state = state;
    refresh();
}

void AIClassificationView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (event->modifiers() == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter) &&
        m_state.reviewing) {
        m_review->triggerSave();
        return;
    }
    // With proposals not generated or not saved, a stray Escape asks before they are lost.
    if (key == Qt::Key_Escape && m_state.reviewing && !m_state.running &&
        !ClassificationRules::leavesWithoutAsking(m_state)) {
        confirmLeaving(std::nullopt);
        return;
    }
    SheetDialog::keyPressEvent(event);
}

void AIClassificationView::done(int result) {
    stopRun();
    SheetDialog::done(result);
}

void AIClassificationView::refresh() {
    header()->setBusy(m_state.running.has_value());
    m_step->setText(m_state.reviewing ? kReviewStep : kPreviewStep);
    m_pages->setCurrentWidget(m_state.reviewing ? static_cast<QWidget*>(m_review) : m_preparation);
    m_banner->setVisible(m_state.error.has_value());
    if (m_state.error) {
        m_banner->setMessage(*m_state.error);
    }
    if (m_state.reviewing) {
        m_review->follow();
    } else {
        m_preparation->follow();
    }
    emit changed();
}

} // namespace veldmark
