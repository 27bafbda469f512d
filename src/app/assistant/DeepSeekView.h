// The sheet "DeepSeek 助手": the user asks the DeepSeek service about the current folder's files, its disk usage,
// the browser's project or nothing local. Nothing leaves the machine before the user has seen the prepared
// evidence and pressed the preview's send button; only the ticked items go. The sheet also holds the key panel
// and the model choice.
// Thread rules: main thread only. Evidence is built on the global pool and the answer streams in from a pool
// thread; each task has a token the sheet cancels ("取消", "停止回答", closing) and its outcome comes back through a
// watcher the sheet owns. Key jobs are the store's asynchronous ones: the sheet never waits on them.
#pragma once

#include "app/assistant/DeepSeekConversation.h"
#include "app/kit/SheetDialog.h"
#include "engine/ai/DeepSeekClient.h"
#include "engine/ai/DeepSeekCredentials.h"
#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"

#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace veldmark {

class InventoryEmptyState;
class InventorySpinner;
class InventoryStatusBanner;
class InventoryStatusPill;
class KitButton;
class KitLabel;
class KitSegmentedControl;
class KitSwitch;
class SecretStore;

class DeepSeekView : public SheetDialog {
    Q_OBJECT
public:
    using Mode = DeepSeekConversation::Mode;

    // What a preparation works on, taken when it starts.
    struct Scope {
        Mode mode = Mode::files;
        std::optional<FileInventory> inventory;
        std::optional<QString> project;
        std::optional<FileEntry> searchFile;
        QString searchText;
        bool excerpts = false;
    };
    // Gathers the evidence of a scope off the main thread; throws as the builders do.
    using Builder = std::function<QList<DeepSeekEvidence>(const Scope&, const CancellationToken&)>;
    // The evidence builders of each mode.
    static QList<DeepSeekEvidence> gather(const Scope& scope, const CancellationToken& token);

    struct Inputs {
        std::optional<FileInventory> inventory; // the selected folder's, when it has no error
        std::optional<QString> project;         // the browser's project folder
        std::optional<FileEntry> searchFile;    // handed over from the search panel
        std::function<void(const FileEntry&)> locate;
        SecretStore* store = nullptr; // outlives the sheet
        DeepSeekCredentials credentials = DeepSeekCredentials::standard();
        DeepSeekConfiguration client;
        Builder builder; // empty: gather
    };

    static inline const QString kKeyFieldName = QStringLiteral("assistantKey");
    static inline const QString kSaveKeyName = QStringLiteral("assistantSaveKey");
    static inline const QString kRemoveKeyName = QStringLiteral("assistantRemoveKey");
    static inline const QString kKeyPanelName = QStringLiteral("assistantKeyPanel");
    static inline const QString kEmptyName = QStringLiteral("assistantNoKey");
    static inline const QString kBannerName = QStringLiteral("assistantBanner");
    static inline const QString kNewName = QStringLiteral("assistantNewConversation");
    static inline const QString kSettingsName = QStringLiteral("assistantSettings");
    static inline const QString kModeName = QStringLiteral("assistantMode");
    static inline const QString kModelName = QStringLiteral("assistantModel");
    static inline const QString kQuestionName = QStringLiteral("assistantQuestion");
    static inline const QString kKeywordsName = QStringLiteral("assistantKeywords");
    static inline const QString kExcerptsName = QStringLiteral("assistantExcerpts");
    static inline const QString kFilePillName = QStringLiteral("assistantFile");
    static inline const QString kPrepareName = QStringLiteral("assistantPrepare");
    static inline const QString kStripName = QStringLiteral("assistantPreparing");
    static inline const QString kCancelName = QStringLiteral("assistantCancel");
    static inline const QString kComposerName = QStringLiteral("assistantComposer");

    static inline const QString kStopped = QStringLiteral("已停止回答。");
    static inline const QString kNoKey = QStringLiteral("请配置有效的 DeepSeek API Key。");
    static inline const QString kNoScope = QStringLiteral("当前没有可分析的目录或项目。");
    // A streaming answer is drawn again at most this often.
    static constexpr int kRedrawMs = 30;

    explicit DeepSeekView(Inputs inputs, QWidget* parent = nullptr);
    ~DeepSeekView() override;

    // --- the state ---
    Mode mode() const { return m_mode; }
    const QString& question() const { return m_question; }
    const QString& keywords() const { return m_keywords; }
    bool excerpts() const { return m_excerpts; }
    bool configured() const { return m_configured; }
    bool showsSettings() const { return m_settings; }
    const std::optional<QList<DeepSeekEvidence>>& evidence() const { return m_evidence; }
    const QSet<qint64>& selectedEvidence() const { return m_selectedEvidence; }
    const QList<DeepSeekClient::Turn>& history() const { return m_history; }
    qint64 nextEvidenceID() const { return m_nextEvidenceID; }
    const QString& answer() const { return m_answer; }
    const std::optional<QString>& error() const { return m_error; }
    bool working() const { return m_task.has_value(); }
    bool sending() const { return m_sending; }
    // A key job (read, save, remove) has not answered yet.
    bool keyBusy() const { return m_keyJob; }
    bool scopeAvailable(Mode mode) const;
    bool canPrepare() const;
    DeepSeekConversation* conversation() const { return m_conversation; }

    // --- what the user does ---
    void setMode(Mode mode);
    void setQuestion(const QString& question);
    void setKeywords(const QString& keywords);
    void setExcerpts(bool excerpts);
    void setModel(DeepSeekClient::Model model);
    void setKeyInput(const QString& key);
    void toggleSettings();
    void saveKey();
    void removeKey();
    void prepare();
    void send();
    // Stops the running preparation or answer ("取消", "停止回答").
    void stop();
    void tick(qint64 id, bool ticked);
    void tickAll();
    void resetConversation();
    // Continues an earlier conversation: `turns` become the history and numbers go on after their evidence.
    void setHistory(const QList<DeepSeekClient::Turn>& turns);

    // Escape stops a running task; with none it closes the sheet.
    void reject() override;

signals:
    // The state shown changed.
    void changed();
    // A preparation or a send ended (also when stopped or failed).
    void taskEnded();
    // A key job answered.
    void keyAnswered();

protected:
    // Ctrl+Return in the question, the keywords or anywhere else in the sheet.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Task {
        int generation = 0;
        CancellationToken token;
    };
    class FragmentChannel;

    bool takesStep(const QKeyEvent* event);
    void buildKeyPanel(QWidget* parent);
    QWidget* buildComposer(QWidget* parent);
    void readKeyAtOpening();
    void discardPreview();
    void startSend(const QString& key);
    void appendFragment(int generation, const QString& fragment);
    void redrawAnswer();
    void finishTask();
    void setError(std::optional<QString> error);
    void refresh();
    void fitQuestion();
    DeepSeekClient::Model model() const;
    void locateAndClose(const FileEntry& entry);

    Inputs m_inputs;
    Builder m_builder;

    Mode m_mode = Mode::files;
    QString m_question;
    QString m_keywords;
    bool m_excerpts = false;
    QString m_keyInput;
    bool m_configured = false;
    bool m_settings = false;
    std::optional<QList<DeepSeekEvidence>> m_evidence;
    QSet<qint64> m_selectedEvidence;
    QList<DeepSeekClient::Turn> m_history;
    qint64 m_nextEvidenceID = 1;
    QString m_answer;
    std::optional<QString> m_error;
    std::optional<Task> m_task;
    bool m_sending = false;
    bool m_keyJob = false;
    int m_generation = 0;
    bool m_located = false;
    std::shared_ptr<FragmentChannel> m_channel;
    QTimer m_redraw;

    KitButton* m_newConversation = nullptr;
    KitButton* m_settingsButton = nullptr;
    QWidget* m_keyPanel = nullptr;
    QWidget* m_keyDivider = nullptr;
    QLineEdit* m_keyField = nullptr;
    KitButton* m_saveKey = nullptr;
    KitButton* m_removeKey = nullptr;
    InventorySpinner* m_keySpinner = nullptr;
    InventoryEmptyState* m_empty = nullptr;
    QWidget* m_filler = nullptr;
    DeepSeekConversation* m_conversation = nullptr;
    QWidget* m_strip = nullptr;
    QWidget* m_composerDivider = nullptr;
    QWidget* m_composer = nullptr;
    KitSegmentedControl* m_modePicker = nullptr;
    QComboBox* m_modelPicker = nullptr;
    QPlainTextEdit* m_questionField = nullptr;
    QStackedWidget* m_scope = nullptr;
    InventoryStatusPill* m_filePill = nullptr;
    QWidget* m_keywordsRow = nullptr;
    QLineEdit* m_keywordsField = nullptr;
    KitSwitch* m_excerptsSwitch = nullptr;
    KitLabel* m_scopeNote = nullptr;
    QWidget* m_scopeNoteRow = nullptr;
    QWidget* m_noScope = nullptr;
    KitButton* m_prepare = nullptr;
    InventoryStatusBanner* m_banner = nullptr;
};

} // namespace veldmark
