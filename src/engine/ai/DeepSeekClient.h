// The one network component: a chat-completions exchange with the DeepSeek service over HTTPS, read as a
// stream of server-sent event lines, for the assistant's answers and for classification batches.
// Thread rules: every call is independent and blocks its calling thread (a worker, never the main thread) with
// a transfer and a connection of its own; `onText` runs on that thread, and nothing more is read from the
// connection until it returns, so a slow reader slows the server rather than filling memory. One call sends
// one request: a connection that fails is that call's failure, never sent again. The key lives only in a
// call's locals: nothing of a request is logged and no failure text carries it.
#pragma once

#include "engine/ai/AIFileClassification.h"
#include "engine/ai/DeepSeekEvidence.h"
#include "engine/core/CancellationToken.h"
#include "engine/core/Error.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace veldmark {

// Where and how long a DeepSeekClient talks to the service.
struct DeepSeekConfiguration {
    // An absolute https URL, or http to a loopback address (127.0.0.0/8, ::1); without user info, query
    // or fragment. "/chat/completions" is added.
    QString baseURL = QStringLiteral("https://api.deepseek.com");
    // The longest wait for the response head or for further data.
    std::chrono::milliseconds transferTimeout{std::chrono::seconds(60)};
    // The longest whole exchange.
    std::chrono::milliseconds exchangeTimeout{std::chrono::seconds(120)};
    // How often a waiting call looks at its token.
    std::chrono::milliseconds cancellationPoll{50};
};

class DeepSeekClient {
public:
    // The earlier turns sent with a question.
    static constexpr int historyLimit = 6;

    enum class Model { flash, pro };
    // "deepseek-v4-flash", "deepseek-v4-pro": the stored "deepSeekModel" and the request's model.
    static QString rawValue(Model model);
    // nullopt for any other text.
    static std::optional<Model> modelFromRawValue(const QString& text);
    static const QList<Model>& allModels();

    // One finished exchange of a conversation.
    struct Turn {
        QString question;
        QList<DeepSeekEvidence> evidence; // of each item the id and text are sent
        QString answer;
    };
    struct Message {
        QString role; // "system", "user" or "assistant"
        QString content;
        friend bool operator==(const Message&, const Message&) = default;
    };

    class Failure : public Error {
    public:
        enum class Kind {
            http,             // by status: 401/403, 402, 429, or "DeepSeek 请求失败（HTTP <code>）。"
            key,              // "请配置有效的 DeepSeek API Key。"
            response,         // "DeepSeek 返回了无法读取的响应。"
            incomplete,       // "DeepSeek 的回复未完整返回。"
            address,          // "DeepSeek 服务地址无效。"
            timedOut,         // no answer or no further data in time, or the whole exchange took too long
            secureConnection, // the TLS handshake or the certificate failed
            refused,          // the server refused the connection
            unknownHost,      // the server's name did not resolve
            network,          // any other network error, with Qt's own text
        };
        explicit Failure(Kind kind, int statusCode = 0, const QString& detail = {});
        Kind kind() const { return m_kind; }
        int statusCode() const { return m_statusCode; } // http only

    private:
        Kind m_kind;
        int m_statusCode;
    };

    using Configuration = DeepSeekConfiguration;

    // Takes one text fragment of the answer; the next line is read once it returns.
    using OnText = std::function<void(const QString& fragment)>;

    DeepSeekClient() = default;
    explicit DeepSeekClient(Configuration configuration) : m_configuration(std::move(configuration)) {}
    const Configuration& configuration() const { return m_configuration; }

    // Asks `question` with its evidence after the last historyLimit turns of `history` (oldest first),
    // handing every fragment to `onText`. Returns once the service sent its end mark. Throws Failure (key
    // before anything is built, address before anything is sent, then the exchange's failures) and
    // Cancelled; fragments already handed over stay delivered.
    void answer(const QString& key, Model model, const QString& question, const QList<DeepSeekEvidence>& evidence,
                const QList<Turn>& history, const OnText& onText,
                const CancellationToken& token = CancellationToken::none()) const;
    // The same exchange for a user message already assembled, without history.
    void answer(const QString& key, Model model, const QString& input, const OnText& onText,
                const CancellationToken& token = CancellationToken::none()) const;
    // Classifies a batch (at most AIFileClassification::batchSize files) given the categories named so far:
    // the whole answer, checked by AIFileClassification::decode. Throws as answer() and
    // AIFileClassification::Failure.
    QList<AIFileClassification::Suggestion> classify(const QString& key, Model model,
                                                     const QList<AIFileClassification::Evidence>& batch,
                                                     const QStringList& categories,
                                                     const CancellationToken& token = CancellationToken::none()) const;

    // The evidence numbers an answer cites: every "[n]" with n a decimal without leading zero that fits 64 bits.
    static QSet<qint64> citedIDs(const QString& answer);
    // "问题：\n" + question + "\n\n本机证据：\n" + one "[id] text" line per item (or "本轮没有新增本机证据。").
    static QString input(const QString& question, const QList<DeepSeekEvidence>& evidence);

    // The parser state of one response: one line at a time.
    class StreamEvent {
    public:
        struct Output {
            bool done = false;
            QString text; // a fragment when not done
        };
        // Nothing for a line that is no "data:" event, a usage-only event or one without text; a fragment; or
        // the end mark. Throws Failure response (an event that does not decode, "[DONE]" before any text, a
        // finish reason other than "stop" and "length") and incomplete ("length").
        std::optional<Output> consume(const QString& line);
        bool receivedText() const { return m_receivedText; }

    private:
        bool m_receivedText = false;
    };

    // The longest line and the longest answer read; beyond either the call fails with Failure response.
    static constexpr qsizetype kLineLimit = 1 << 20;
    static constexpr qsizetype kAnswerLimit = 8 << 20;

private:
    QString stream(const QString& key, const QByteArray& payload, const OnText& onText,
                   const CancellationToken& token) const;

    Configuration m_configuration;
};

} // namespace veldmark
