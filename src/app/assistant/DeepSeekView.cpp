#include "app/assistant/DeepSeekView.h"

#include "app/kit/InventoryEmptyState.h"
#include "app/kit/InventorySheetHeader.h"
#include "app/kit/InventorySpinner.h"
#include "app/kit/InventoryStatusBanner.h"
#include "app/kit/InventoryStatusPill.h"
#include "app/kit/KitButton.h"
#include "app/kit/KitSegmentedControl.h"
#include "app/kit/KitWidgets.h"
#include "app/kit/TextStyles.h"
#include "app/model/ModelTasks.h"
#include "app/model/Settings.h"
#include "engine/core/FileSystem.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace veldmark {

namespace {

// The sheet's own refusals.
class InputError : public Error {
public:
    enum class Kind { invalidKey, scope };
    explicit InputError(Kind kind)
        : Error(kind == Kind::invalidKey ? DeepSeekView::kNoKey : DeepSeekView::kNoScope) {}
};

struct Outcome {
    std::optional<QList<DeepSeekEvidence>> evidence; // a preparation's
    std::optional<QString> error;
    bool cancelled = false;
};

// Runs `work` and tells how it ended; a cancellation is no failure to show.
template <typename Work>
Outcome outcomeOf(const CancellationToken& token, Work&& work) {
    Outcome outcome;
    try {
        work(outcome);
    } catch (const Cancelled&) {
        outcome.cancelled = true;
    } catch (const std::exception& error) {
        outcome.error = errorMessage(error);
    }
    outcome.cancelled = outcome.cancelled || token.isCancelled();
    return outcome;
}

KitLabel* note(const QString& text, TextStyle style, QWidget* parent) {
    auto* label = new KitLabel(parent);
    label->setFontFactory([style] { return TextStyles::font(style); });
    label->setColor(InventoryAppearance::secondary);
    label->setElideMode(Qt::ElideNone);
    label->setFullText(text);
    return label;
}

} // namespace

// The one way fragments of a send reach the sheet from the worker: a queued call while the sheet lives. The
// sheet closes the channel before it goes, so a fragment that arrives later is posted to no one.
class DeepSeekView::FragmentChannel {
public:
    FragmentChannel(DeepSeekView* view, int generation) : m_view(view), m_generation(generation) {}

    void post(const QString& fragment) {
        QMutexLocker lock(&m_mutex);
        if (m_view) {
            QMetaObject::invokeMethod(
                m_view, [view = m_view, generation = m_generation, fragment] { view->appendFragment(generation, fragment); },
                Qt::QueuedConnection);
        }
    }
    void close() {
        QMutexLocker lock(&m_mutex);
        m_view = nullptr;
    }

private:
    QMutex m_mutex;
    DeepSeekView* m_view;
    int m_generation;
};

QList<DeepSeekEvidence> DeepSeekView::gather(const Scope& scope, const CancellationToken& token) {
    switch (scope.mode) {
    case Mode::files:
        if (scope.searchFile) {
            const std::optional<DeepSeekEvidence> item = DeepSeekEvidence::selectedFile(*scope.searchFile);
            return item ? QList<DeepSeekEvidence>{*item} : QList<DeepSeekEvidence>{};
        }
        if (scope.inventory) {
            return DeepSeekEvidence::files(*scope.inventory, scope.searchText, scope.excerpts, token);
        }
        break;
    case Mode::project:
        if (scope.project) {
            return DeepSeekEvidence::project(*scope.project, token);
        }
        break;
    case Mode::disk:
        if (scope.inventory) {
            return DeepSeekEvidence::disk(*scope.inventory, token);
        }
        break;
    case Mode::chat:
        return {};
    }
    throw InputError(InputError::Kind::scope);
}

DeepSeekView::DeepSeekView(Inputs inputs, QWidget* parent)
    : SheetDialog(QStringLiteral("DeepSeek 助手"), QStringLiteral("先在本机检索并审核证据，再可控发送给 DeepSeek"),
                  QStringLiteral("sparkles"), InventoryAppearance::purple, QStringLiteral("完成"), parent),
      m_inputs(std::move(inputs)), m_builder(m_inputs.builder ? m_inputs.builder : Builder(&DeepSeekView::gather)) {
    setObjectName(QStringLiteral("showsDeepSeek"));
    setMinimumSize(740, 560);
    resize(860, 700);
    // Closing stops what runs; the sheet never waits for it.
    header()->setClosesWhileBusy(true);
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(kRedrawMs);
    connect(&m_redraw, &QTimer::timeout, this, &DeepSeekView::redrawAnswer);

    m_newConversation = new KitButton(QStringLiteral("新对话"), QStringLiteral("plus.bubble"),
                                      KitButton::Style::bordered, KitButton::ControlSize::small, header());
    m_newConversation->setObjectName(kNewName);
    connect(m_newConversation, &QAbstractButton::clicked, this, &DeepSeekView::resetConversation);
    header()->addControl(m_newConversation);
    m_settingsButton = new KitButton(QStringLiteral("API 设置"), QStringLiteral("gearshape"),
                                     KitButton::Style::bordered, KitButton::ControlSize::small, header());
    m_settingsButton->setObjectName(kSettingsName);
    connect(m_settingsButton, &QAbstractButton::clicked, this, &DeepSeekView::toggleSettings);
    header()->addControl(m_settingsButton);

    auto* backdrop = new KitBackdrop(InventoryAppearance::canvas, this);
    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildKeyPanel(backdrop);
    column->addWidget(m_keyPanel);
    m_keyDivider = new KitDivider(Qt::Horizontal, backdrop);
    column->addWidget(m_keyDivider);

    m_empty = new InventoryEmptyState(QStringLiteral("需要配置 DeepSeek API Key"), QStringLiteral("key"),
                                      QStringLiteral("密钥仅保存在本机系统密钥环，可在上方输入后开始基于本机证据提问。"),
                                      InventoryAppearance::purple, backdrop);
    m_empty->setObjectName(kEmptyName);
    column->addWidget(m_empty, 1);
    m_filler = new QWidget(backdrop);
    column->addWidget(m_filler, 1);

    DeepSeekConversation::Actions actions;
    actions.example = [this](Mode mode, const QString& keywords, const QString& question) {
        setMode(mode);
        setKeywords(keywords);
        setQuestion(question);
    };
    actions.tick = [this](qint64 id, bool ticked) { tick(id, ticked); };
    actions.tickAll = [this] { tickAll(); };
    actions.send = [this] { send(); };
    actions.stop = [this] { stop(); };
    actions.locate = [this](const FileEntry& entry) { locateAndClose(entry); };
    m_conversation = new DeepSeekConversation(std::move(actions), backdrop);
    column->addWidget(m_conversation, 1);

    m_strip = new KitBackdrop(InventoryAppearance::panel, backdrop);
    m_strip->setObjectName(kStripName);
    auto* strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(18, 8, 18, 8);
    strip->setSpacing(10);
    strip->addWidget(new InventorySpinner(m_strip, 14));
    strip->addWidget(note(QStringLiteral("正在整理本机证据…"), TextStyle::callout, m_strip));
    strip->addStretch(1);
    auto* cancel = new KitButton(QStringLiteral("取消"), std::nullopt, KitButton::Style::bordered,
                                 KitButton::ControlSize::small, m_strip);
    cancel->setObjectName(kCancelName);
    connect(cancel, &QAbstractButton::clicked, this, &DeepSeekView::stop);
    strip->addWidget(cancel);
    column->addWidget(m_strip);
    m_composerDivider = new KitDivider(Qt::Horizontal, backdrop);
    column->addWidget(m_composerDivider);
    column->addWidget(buildComposer(backdrop));

    m_banner = new InventoryStatusBanner(InventoryStatusBanner::Kind::error, QString(),
                                         [this] {
                                             setError(std::nullopt);
                                             refresh();
                                         },
                                         backdrop);
    m_banner->setObjectName(kBannerName);
    column->addWidget(m_banner);
    setContent(backdrop);

    connect(this, &QDialog::finished, this, [this] {
        if (m_task) {
            m_task->token.cancel();
        }
        if (m_channel) {
            m_channel->close();
        }
    });

    // The opening, before any change can discard a preview.
    if (!m_inputs.inventory) {
        m_mode = m_inputs.project ? Mode::project : Mode::chat;
    }
    if (m_inputs.searchFile && m_question.isEmpty()) {
        m_question = QStringLiteral("帮我分析选中的文件，并说明还需要什么信息。");
    }
    m_error.reset();
    refresh();
    readKeyAtOpening();

    connect(m_modePicker, &KitSegmentedControl::currentChanged, this,
            [this](int index) { setMode(DeepSeekConversation::allModes().value(index, Mode::files)); });
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        setModel(DeepSeekClient::allModels().value(index, DeepSeekClient::Model::flash));
    });
    connect(m_questionField, &QPlainTextEdit::textChanged, this,
            [this] { setQuestion(m_questionField->toPlainText()); });
    connect(m_keywordsField, &QLineEdit::textEdited, this, &DeepSeekView::setKeywords);
    connect(m_excerptsSwitch, &QAbstractButton::toggled, this, &DeepSeekView::setExcerpts);
    m_questionField->installEventFilter(this);
    m_keywordsField->installEventFilter(this);
    m_questionField->setFocus(Qt::OtherFocusReason);
}

DeepSeekView::~DeepSeekView() {
    if (m_task) {
        m_task->token.cancel();
    }
    if (m_channel) {
        m_channel->close();
    }
}

void DeepSeekView::buildKeyPanel(QWidget* parent) {
    m_keyPanel = new KitBackdrop(InventoryAppearance::panel, parent);
    m_keyPanel->setObjectName(kKeyPanelName);
    auto* column = new QVBoxLayout(m_keyPanel);
    column->setContentsMargins(18, 12, 18, 12);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new KitSymbolView(QStringLiteral("key.fill"), InventoryAppearance::purple, 16, m_keyPanel));
    m_keyField = new QLineEdit(m_keyPanel);
    m_keyField->setObjectName(kKeyFieldName);
    m_keyField->setAccessibleName(QStringLiteral("DeepSeek API Key"));
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    // Nothing of the key goes anywhere else: no menu to copy it from, no text dragged out of the field.
    m_keyField->setContextMenuPolicy(Qt::NoContextMenu);
    m_keyField->setDragEnabled(false);
    connect(m_keyField, &QLineEdit::textEdited, this, &DeepSeekView::setKeyInput);
    connect(m_keyField, &QLineEdit::returnPressed, this, &DeepSeekView::saveKey);
    row->addWidget(m_keyField, 1);
    m_keySpinner = new InventorySpinner(m_keyPanel, 14);
    row->addWidget(m_keySpinner);
    m_saveKey = new KitButton(QStringLiteral("保存到本机"), std::nullopt, KitButton::Style::prominent,
                              KitButton::ControlSize::regular, m_keyPanel);
    m_saveKey->setObjectName(kSaveKeyName);
    connect(m_saveKey, &QAbstractButton::clicked, this, &DeepSeekView::saveKey);
    row->addWidget(m_saveKey);
    m_removeKey = new KitButton(QStringLiteral("移除密钥"), std::nullopt, KitButton::Style::bordered,
                                KitButton::ControlSize::regular, m_keyPanel);
    m_removeKey->setDestructive(true);
    m_removeKey->setObjectName(kRemoveKeyName);
    connect(m_removeKey, &QAbstractButton::clicked, this, &DeepSeekView::removeKey);
    row->addWidget(m_removeKey);
    column->addLayout(row);
    column->addWidget(note(QStringLiteral("API Key 仅保存在本机；每次发送问题前都会先展示待上传的证据条目供勾选。"),
                           TextStyle::caption, m_keyPanel));
}

QWidget* DeepSeekView::buildComposer(QWidget* parent) {
    m_composer = new KitBackdrop(InventoryAppearance::panel, parent);
    m_composer->setObjectName(kComposerName);
    auto* column = new QVBoxLayout(m_composer);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    m_modePicker = new KitSegmentedControl(QStringLiteral("任务"), KitButton::ControlSize::regular, m_composer);
    m_modePicker->setObjectName(kModeName);
    static const char* const modeNames[] = {"files", "project", "disk", "chat"};
    for (const Mode mode : DeepSeekConversation::allModes()) {
        m_modePicker->addSegment(DeepSeekConversation::title(mode), std::nullopt,
                                 kModeName + QLatin1Char('.') + QLatin1String(modeNames[int(mode)]));
    }
    m_modePicker->setFixedWidth(390);
    pickers->addWidget(m_modePicker);
    pickers->addStretch(1);
    m_modelPicker = new QComboBox(m_composer);
    m_modelPicker->setObjectName(kModelName);
    m_modelPicker->setAccessibleName(QStringLiteral("模型"));
    for (const DeepSeekClient::Model model : DeepSeekClient::allModels()) {
        m_modelPicker->addItem(model == DeepSeekClient::Model::pro ? QStringLiteral("DeepSeek Pro")
                                                                   : QStringLiteral("DeepSeek Flash"));
    }
    m_modelPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickers->addWidget(m_modelPicker);
    column->addLayout(pickers);

    m_questionField = new QPlainTextEdit(m_composer);
    m_questionField->setObjectName(kQuestionName);
    m_questionField->setAccessibleName(QStringLiteral("问题"));
    m_questionField->setTabChangesFocus(true);
    m_questionField->setPlainText(m_question);
    m_questionField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_questionField->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitQuestion(); });
    column->addWidget(m_questionField);

    auto* scopeRow = new QHBoxLayout;
    scopeRow->setSpacing(10);
    m_scope = new QStackedWidget(m_composer);
    m_filePill = new InventoryStatusPill(QString(), QStringLiteral("doc"), InventoryAppearance::info, m_scope);
    m_filePill->setObjectName(kFilePillName);
    auto* pillPage = new QWidget(m_scope);
    auto* pillRow = new QHBoxLayout(pillPage);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->addWidget(m_filePill);
    pillRow->addStretch(1);
    m_scope->addWidget(pillPage);

    m_keywordsRow = new QWidget(m_scope);
    auto* keywords = new QHBoxLayout(m_keywordsRow);
    keywords->setContentsMargins(0, 0, 0, 0);
    keywords->setSpacing(10);
    m_keywordsField = new QLineEdit(m_keywordsRow);
    m_keywordsField->setObjectName(kKeywordsName);
    m_keywordsField->setPlaceholderText(QStringLiteral("本机检索词，用空格分隔（可选）"));
    m_keywordsField->setAccessibleName(QStringLiteral("本机检索词"));
    keywords->addWidget(m_keywordsField, 1);
    m_excerptsSwitch = new KitSwitch(QStringLiteral("包含正文片段"), KitButton::ControlSize::small, m_keywordsRow);
    m_excerptsSwitch->setObjectName(kExcerptsName);
    keywords->addWidget(m_excerptsSwitch);
    m_scope->addWidget(m_keywordsRow);

    m_scopeNoteRow = new QWidget(m_scope);
    auto* noteRow = new QHBoxLayout(m_scopeNoteRow);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(6);
    noteRow->addWidget(new KitSymbolView(QStringLiteral("folder"), InventoryAppearance::secondary, 12, m_scopeNoteRow));
    m_scopeNote = note(QString(), TextStyle::caption, m_scopeNoteRow);
    m_scopeNote->setObjectName(QStringLiteral("assistantScopeNote"));
    noteRow->addWidget(m_scopeNote);
    noteRow->addStretch(1);
    m_scope->addWidget(m_scopeNoteRow);
    m_noScope = new QWidget(m_scope);
    m_scope->addWidget(m_noScope);
    scopeRow->addWidget(m_scope, 1);
    scopeRow->addSpacing(8);
    m_prepare = new KitButton(QStringLiteral("预览发送内容"), QStringLiteral("eye"), KitButton::Style::prominent,
                              KitButton::ControlSize::regular, m_composer);
    m_prepare->setObjectName(kPrepareName);
    connect(m_prepare, &QAbstractButton::clicked, this, &DeepSeekView::prepare);
    scopeRow->addWidget(m_prepare);
    column->addLayout(scopeRow);

    setTabOrder(m_modePicker, m_modelPicker);
    setTabOrder(m_modelPicker, m_questionField);
    setTabOrder(m_questionField, m_keywordsField);
    setTabOrder(m_keywordsField, m_excerptsSwitch);
    setTabOrder(m_excerptsSwitch, m_prepare);
    fitQuestion();
    return m_composer;
}

void DeepSeekView::fitQuestion() {
    // The document of a plain text edit measures its height in lines.
    const qreal lines = std::clamp<qreal>(m_questionField->document()->size().height(), 2, 4);
    const QFontMetricsF metrics(m_questionField->font());
    const int margins = int(2 * m_questionField->document()->documentMargin()) + 2 * m_questionField->frameWidth() +
                        m_questionField->contentsMargins().top() + m_questionField->contentsMargins().bottom();
    m_questionField->setFixedHeight(int(std::ceil(lines * metrics.lineSpacing())) + margins);
}

// --- the key ---

void DeepSeekView::readKeyAtOpening() {
    m_keyJob = true;
    refresh();
    m_inputs.credentials.read(*m_inputs.store, this, [this](const DeepSeekCredentials::Result& result) {
        m_keyJob = false;
        if (result.succeeded()) {
            m_configured = result.key.has_value();
        } else {
            setError(result.message());
        }
        refresh();
        emit keyAnswered();
    });
}

void DeepSeekView::setKeyInput(const QString& key) {
    m_keyInput = key;
    if (m_keyField->text() != key) {
        m_keyField->setText(key);
    }
    refresh();
}

void DeepSeekView::toggleSettings() {
    if (m_task) {
        return;
    }
    m_settings = !m_settings;
    refresh();
}

void DeepSeekView::saveKey() {
    const QString key = m_keyInput.trimmed();
    if (m_keyJob || m_task || key.isEmpty()) {
        return;
    }
    setError(std::nullopt);
    m_keyJob = true;
    refresh();
    m_inputs.credentials.save(*m_inputs.store, key, this, [this](const DeepSeekCredentials::Result& result) {
        m_keyJob = false;
        if (result.succeeded()) {
            m_keyInput.clear();
            m_keyField->clear();
            m_configured = true;
            m_settings = false;
        } else {
            setError(result.message());
        }
        refresh();
        emit keyAnswered();
    });
}

void DeepSeekView::removeKey() {
    if (m_keyJob || m_task || !m_configured) {
        return;
    }
    setError(std::nullopt);
    m_keyJob = true;
    refresh();
    m_inputs.credentials.remove(*m_inputs.store, this, [this](const DeepSeekCredentials::Result& result) {
        m_keyJob = false;
        if (result.succeeded()) {
            m_configured = false;
            resetConversation();
        } else {
            setError(result.message());
        }
        refresh();
        emit keyAnswered();
    });
}

// --- the composer ---

DeepSeekClient::Model DeepSeekView::model() const {
    return DeepSeekClient::modelFromRawValue(Settings::shared().deepSeekModel()).value_or(DeepSeekClient::Model::flash);
}

bool DeepSeekView::scopeAvailable(Mode mode) const {
    switch (mode) {
    case Mode::files:
    case Mode::disk:
        return m_inputs.inventory.has_value();
    case Mode::project:
        return m_inputs.project.has_value();
    case Mode::chat:
        return true;
    }
    return false;
}

bool DeepSeekView::canPrepare() const {
    return m_configured && !m_task && !m_question.trimmed().isEmpty() && scopeAvailable(m_mode);
}

void DeepSeekView::setMode(Mode mode) {
    if (mode == m_mode) {
        return;
    }
    m_mode = mode;
    discardPreview();
}

void DeepSeekView::setQuestion(const QString& question) {
    if (question == m_question) {
        return;
    }
    m_question = question;
    discardPreview();
}

void DeepSeekView::setKeywords(const QString& keywords) {
    if (keywords == m_keywords) {
        return;
    }
    m_keywords = keywords;
    discardPreview();
}

void DeepSeekView::setExcerpts(bool excerpts) {
    if (excerpts == m_excerpts) {
        return;
    }
    m_excerpts = excerpts;
    discardPreview();
}

void DeepSeekView::setModel(DeepSeekClient::Model model) {
    if (model == this->model()) {
        return;
    }
    Settings::shared().setDeepSeekModel(DeepSeekClient::rawValue(model));
    discardPreview();
}

void DeepSeekView::discardPreview() {
    m_evidence.reset();
    m_selectedEvidence.clear();
    m_answer.clear();
    m_error.reset();
    refresh();
}

void DeepSeekView::resetConversation() {
    m_history.clear();
    m_nextEvidenceID = 1;
    m_question.clear();
    m_keywords.clear();
    m_evidence.reset();
    m_selectedEvidence.clear();
    m_answer.clear();
    m_error.reset();
    refresh();
}

void DeepSeekView::setHistory(const QList<DeepSeekClient::Turn>& turns) {
    m_history = turns;
    m_nextEvidenceID = 1;
    for (const DeepSeekClient::Turn& turn : turns) {
        for (const DeepSeekEvidence& item : turn.evidence) {
            m_nextEvidenceID = std::max(m_nextEvidenceID, item.id + 1);
        }
    }
    refresh();
}

// --- preparing ---

void DeepSeekView::prepare() {
    if (!canPrepare()) {
        return;
    }
    m_evidence.reset();
    m_selectedEvidence.clear();
    m_answer.clear();
    m_error.reset();
    Scope scope;
    scope.mode = m_mode;
    scope.inventory = m_inputs.inventory;
    scope.project = m_inputs.project;
    scope.excerpts = m_excerpts;
    scope.searchFile = m_inputs.searchFile;
    const QString keywords = m_keywords.trimmed();
    scope.searchText = keywords.isEmpty() ? m_question : keywords;

    const Task task{++m_generation, CancellationToken()};
    m_task = task;
    refresh();
    QFuture<Outcome> job = QtConcurrent::run([builder = m_builder, scope, token = task.token] {
        return outcomeOf(token, [&](Outcome& outcome) { outcome.evidence = builder(scope, token); });
    });
    whenFinished(this, job, [this, generation = task.generation](const Outcome& outcome) {
        if (!m_task || m_task->generation != generation) {
            return;
        }
        if (!outcome.cancelled) {
            if (outcome.error) {
                setError(outcome.error);
            } else {
                QList<DeepSeekEvidence> numbered;
                for (qsizetype at = 0; at < outcome.evidence->size(); ++at) {
                    numbered.append(outcome.evidence->at(at).numbered(m_nextEvidenceID + at));
                    m_selectedEvidence.insert(m_nextEvidenceID + at);
                }
                m_evidence = numbered;
            }
        }
        finishTask();
    });
}

void DeepSeekView::tick(qint64 id, bool ticked) {
    if (m_task || !m_evidence) {
        return;
    }
    if (ticked) {
        m_selectedEvidence.insert(id);
    } else {
        m_selectedEvidence.remove(id);
    }
    refresh();
}

void DeepSeekView::tickAll() {
    if (m_task || !m_evidence) {
        return;
    }
    if (m_selectedEvidence.size() == m_evidence->size()) {
        m_selectedEvidence.clear();
    } else {
        m_selectedEvidence.clear();
        for (const DeepSeekEvidence& item : *m_evidence) {
            m_selectedEvidence.insert(item.id);
        }
    }
    refresh();
}

// --- sending ---

void DeepSeekView::send() {
    if (!m_evidence || m_task || m_keyJob) {
        return;
    }
    setError(std::nullopt);
    m_keyJob = true;
    refresh();
    // The key is read again for every question, and lives only in this send.
    m_inputs.credentials.read(*m_inputs.store, this, [this](const DeepSeekCredentials::Result& result) {
        m_keyJob = false;
        if (!result.succeeded()) {
            setError(result.message());
        } else if (!result.key) {
            setError(kNoKey);
        } else if (m_evidence && !m_task) {
            startSend(*result.key);
        }
        refresh();
        emit keyAnswered();
    });
}

void DeepSeekView::startSend(const QString& key) {
    const DeepSeekClient::Model model = this->model();
    const QString question = m_question.trimmed();
    QList<DeepSeekEvidence> ticked;
    for (const DeepSeekEvidence& item : *m_evidence) {
        if (m_selectedEvidence.contains(item.id)) {
            ticked.append(item);
        }
    }
    const QList<DeepSeekClient::Turn> history = m_history;
    const qsizetype prepared = m_evidence->size();
    m_answer.clear();
    m_sending = true;
    const Task task{++m_generation, CancellationToken()};
    m_task = task;
    m_channel = std::make_shared<FragmentChannel>(this, task.generation);
    refresh();

    QFuture<Outcome> job =
        QtConcurrent::run([configuration = m_inputs.client, key, model, question, ticked, history, token = task.token,
                           channel = m_channel] {
            return outcomeOf(token, [&](Outcome&) {
                DeepSeekClient(configuration)
                    .answer(key, model, question, ticked, history,
                            [&channel](const QString& fragment) { channel->post(fragment); }, token);
            });
        });
    whenFinished(this, job, [this, generation = task.generation, question, ticked, prepared](const Outcome& outcome) {
        if (!m_task || m_task->generation != generation) {
            return;
        }
        m_channel->close();
        m_channel.reset();
        m_redraw.stop();
        redrawAnswer();
        if (outcome.cancelled) {
            setError(kStopped);
        } else if (outcome.error) {
            setError(outcome.error);
        } else {
            m_history.append(DeepSeekClient::Turn{question, ticked, m_answer});
            m_nextEvidenceID += prepared;
            m_question.clear();
            m_keywords.clear();
            m_evidence.reset();
            m_selectedEvidence.clear();
            m_answer.clear();
            m_error.reset();
        }
        m_sending = false;
        finishTask();
    });
}

void DeepSeekView::appendFragment(int generation, const QString& fragment) {
    // A stopped answer takes nothing more, even what was already on its way.
    if (!m_task || m_task->generation != generation || m_task->token.isCancelled() || !m_sending) {
        return;
    }
    const bool first = m_answer.isEmpty();
    m_answer += fragment;
    if (first) {
        refresh();
    } else if (!m_redraw.isActive()) {
        m_redraw.start();
    }
}

void DeepSeekView::redrawAnswer() {
    m_conversation->setStreamingAnswer(m_answer);
}

void DeepSeekView::stop() {
    if (m_task) {
        m_task->token.cancel();
        emit changed();
    }
}

void DeepSeekView::finishTask() {
    m_task.reset();
    refresh();
    emit taskEnded();
}

void DeepSeekView::setError(std::optional<QString> error) {
    m_error = std::move(error);
}

void DeepSeekView::locateAndClose(const FileEntry& entry) {
    if (m_located) {
        return;
    }
    m_located = true;
    if (m_inputs.locate) {
        m_inputs.locate(entry);
    }
    dismiss();
}

bool DeepSeekView::takesStep(const QKeyEvent* event) {
    const bool ctrlReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                            event->modifiers().testFlag(Qt::ControlModifier);
    if (!ctrlReturn) {
        return false;
    }
    // The question goes one step on: the preview first, then the send.
    if (m_evidence && !m_task) {
        send();
    } else if (canPrepare()) {
        prepare();
    }
    return true;
}

bool DeepSeekView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && takesStep(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return SheetDialog::eventFilter(watched, event);
}

void DeepSeekView::keyPressEvent(QKeyEvent* event) {
    if (!takesStep(event)) {
        SheetDialog::keyPressEvent(event);
    }
}

void DeepSeekView::reject() {
    if (m_task) {
        stop();
        return;
    }
    SheetDialog::reject();
}

// --- drawing ---

void DeepSeekView::refresh() {
    const bool task = m_task.has_value();
    header()->setBusy(task || m_keyJob);
    m_newConversation->setEnabled(!task && (!m_history.isEmpty() || m_evidence));
    m_settingsButton->setEnabled(!task);

    const bool panel = m_settings || !m_configured;
    m_keyPanel->setVisible(panel);
    m_keyDivider->setVisible(panel);
    m_keyPanel->setEnabled(!task);
    m_keyField->setPlaceholderText(m_configured ? QStringLiteral("更换 DeepSeek API Key")
                                                : QStringLiteral("输入 DeepSeek API Key"));
    m_keyField->setEnabled(!m_keyJob);
    m_saveKey->setEnabled(!m_keyJob && !m_keyInput.trimmed().isEmpty());
    m_removeKey->setVisible(m_configured);
    m_removeKey->setEnabled(!m_keyJob);
    m_keySpinner->setVisible(m_keyJob);

    m_empty->setVisible(!m_configured && !m_settings);
    m_filler->setVisible(!m_configured && m_settings);
    m_conversation->setVisible(m_configured);
    m_strip->setVisible(m_configured && task && !m_sending);
    m_composerDivider->setVisible(m_configured);
    m_composer->setVisible(m_configured);
    m_composer->setEnabled(!task);

    const int modeIndex = int(DeepSeekConversation::allModes().indexOf(m_mode));
    if (m_modePicker->currentIndex() != modeIndex) {
        m_modePicker->setCurrentIndex(modeIndex);
    }
    const int modelIndex = int(DeepSeekClient::allModels().indexOf(model()));
    if (m_modelPicker->currentIndex() != modelIndex) {
        m_modelPicker->setCurrentIndex(modelIndex);
    }
    if (m_questionField->toPlainText() != m_question) {
        const QSignalBlocker quiet(m_questionField);
        m_questionField->setPlainText(m_question);
        m_questionField->moveCursor(QTextCursor::End);
        fitQuestion();
    }
    m_questionField->setPlaceholderText(m_history.isEmpty() ? QStringLiteral("输入想分析的问题…")
                                                            : QStringLiteral("继续追问…"));
    if (m_keywordsField->text() != m_keywords) {
        m_keywordsField->setText(m_keywords);
    }
    if (m_excerptsSwitch->isChecked() != m_excerpts) {
        const QSignalBlocker quiet(m_excerptsSwitch);
        m_excerptsSwitch->setChecked(m_excerpts);
    }
    if (m_mode == Mode::files && m_inputs.searchFile) {
        const QString path = FileSystem::displayText(m_inputs.searchFile->relativePath);
        m_filePill->setText(path);
        m_filePill->setToolTip(path);
        m_filePill->setAccessibleName(path);
        m_scope->setCurrentIndex(0);
    } else if (m_mode == Mode::files) {
        m_scope->setCurrentWidget(m_keywordsRow);
    } else if (m_mode == Mode::project && !m_inputs.project) {
        m_scopeNote->setFullText(QStringLiteral("请先在文件清单选择一个项目"));
        m_scope->setCurrentWidget(m_scopeNoteRow);
    } else if (m_mode == Mode::disk && !m_inputs.inventory) {
        m_scopeNote->setFullText(QStringLiteral("请先选择一个已扫描的目录"));
        m_scope->setCurrentWidget(m_scopeNoteRow);
    } else {
        m_scope->setCurrentWidget(m_noScope);
    }
    m_prepare->setEnabled(canPrepare());

    m_banner->setVisible(m_error.has_value());
    m_banner->setMessage(m_error.value_or(QString()));

    DeepSeekConversation::State state;
    state.hasInventory = m_inputs.inventory.has_value();
    state.hasProject = m_inputs.project.has_value();
    state.evidence = m_evidence;
    state.selectedEvidence = m_selectedEvidence;
    state.history = m_history;
    state.question = m_question;
    state.answer = m_answer;
    state.task = task;
    state.sending = m_sending;
    state.keyBusy = m_keyJob;
    state.files = m_mode == Mode::files;
    state.pro = model() == DeepSeekClient::Model::pro;
    if (m_configured) {
        m_conversation->follow(state);
    }
    emit changed();
}

} // namespace veldmark
