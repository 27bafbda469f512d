// The conversation area of the assistant sheet: the example questions while nothing was asked, the finished
// turns with their cited evidence, the preview of what a question would send (ticked items only leave the
// machine) and the answer that is streaming in. It draws what the sheet holds and calls back for every choice;
// it keeps no state of the conversation itself.
// Thread rules: main thread only.
#pragma once

#include "engine/ai/DeepSeekClient.h"

#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace veldmark {

class AnswerText;
class KitButton;

class DeepSeekConversation : public QScrollArea {
    Q_OBJECT
public:
    // What the sheet works on; the title is the raw value, also the mode picker's segment.
    enum class Mode { files, project, disk, chat };
    static QString title(Mode mode);
    static const QList<Mode>& allModes();

    static inline const QString kExamplesName = QStringLiteral("assistantExamples");
    static inline const QString kPreviewName = QStringLiteral("assistantPreview");
    static inline const QString kSendName = QStringLiteral("assistantSend");
    static inline const QString kStopName = QStringLiteral("assistantStop");
    static inline const QString kTickAllName = QStringLiteral("assistantTickAll");
    static inline const QString kTurnName = QStringLiteral("assistantTurn");         // finished turns
    static inline const QString kStreamingName = QStringLiteral("assistantStreaming"); // the answer without a turn
    static inline const QString kAnswerName = QStringLiteral("assistantAnswer");
    static inline const QString kCitationName = QStringLiteral("assistantCitation");
    static inline const QString kLocateName = QStringLiteral("assistantLocate");
    static inline const QString kEvidenceName = QStringLiteral("assistantEvidence");
    static inline const QString kModelPillName = QStringLiteral("assistantModelPill");

    // The sheet's state as the area draws it.
    struct State {
        bool hasInventory = false;
        bool hasProject = false;
        std::optional<QList<DeepSeekEvidence>> evidence;
        QSet<qint64> selectedEvidence;
        QList<DeepSeekClient::Turn> history;
        QString question; // as typed
        QString answer;   // streaming, stopped or failed
        bool task = false;
        bool sending = false;
        bool keyBusy = false; // a key job is pending: the send button waits
        bool files = false;   // the mode is files (the empty hint)
        bool pro = false;     // the model setting
    };
    struct Actions {
        // An example card: its mode, keywords and question, in that order.
        std::function<void(Mode, const QString& keywords, const QString& question)> example;
        std::function<void(qint64 id, bool ticked)> tick;
        std::function<void()> tickAll;
        std::function<void()> send;
        std::function<void()> stop;
        // Shows the file in the browser; the sheet closes after it.
        std::function<void(const FileEntry&)> locate;
    };

    explicit DeepSeekConversation(Actions actions, QWidget* parent = nullptr);

    // Draws `state`. Turns already drawn stay; the preview is built again only for another evidence list.
    void follow(const State& state);
    // Only the streaming answer's text, as the sheet redraws it while fragments arrive.
    void setStreamingAnswer(const QString& answer);

    // The sources a turn may cite: the evidence of up to six turns before turn `index` and of the turn itself
    // (oldest first); for the streaming answer (index = history size) the last six turns and `ticked`.
    static QList<DeepSeekEvidence> sources(const QList<DeepSeekClient::Turn>& history, qsizetype index,
                                           const QList<DeepSeekEvidence>& ticked = {});
    // The sources the answer cites, each once, in the order of `sources`.
    static QList<DeepSeekEvidence> cited(const QString& answer, const QList<DeepSeekEvidence>& sources);
    static QList<DeepSeekEvidence> cited(const QSet<qint64>& ids, const QList<DeepSeekEvidence>& sources);

private:
    class TurnView;
    class PreviewCard;

    void rebuildExamples(const State& state);
    TurnView* newTurn(const std::optional<QString>& question);
    // To the end of the column, once the latest answer has drawn what it holds now.
    void scrollToLatest();
    void scrollToEnd();

    Actions m_actions;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_examples = nullptr;
    std::pair<bool, bool> m_examplesFor{false, false};
    QList<TurnView*> m_turns;
    PreviewCard* m_preview = nullptr;
    TurnView* m_streaming = nullptr;
    QList<DeepSeekEvidence> m_streamingSources;
    // What the last drawing showed, for the moments the area scrolls to its end.
    bool m_hadEvidence = false;
    qsizetype m_turnCount = 0;
    bool m_hadAnswer = false;
    // The answer whose drawing the next scroll to the end waits for, and up to where.
    QPointer<AnswerText> m_scrollAfter;
    qsizetype m_scrollAt = 0;
};

} // namespace veldmark
