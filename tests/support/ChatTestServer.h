// A scripted chat-completions server on 127.0.0.1 for the client's and the sheets' tests: it records every
// request as received and answers each with the next scripted reply, written in steps a few milliseconds apart.
// Thread rules: lives on the thread that made it (the test's), which must run its event loop while a client
// waits on another thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <chrono>
#include <utility>

namespace veldmark::test {

class ChatTestServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<std::pair<QByteArray, QByteArray>> headers; // in the order received
        QByteArray body;
        // The first header of that name (case-insensitive); empty when there is none.
        QByteArray header(const QByteArray& name) const;
        QJsonObject json() const;
    };

    struct Reply {
        QByteArray head;          // status line and headers, blank line included
        QList<QByteArray> chunks; // written one by one, `pause` apart
        std::chrono::milliseconds pause{5};
        bool hold = false;        // keep the connection open after the last chunk instead of closing it
        QByteArray heartbeat;     // while holding: written every `pause`
        bool silent = false;      // answer nothing at all, not even the head
        // 200, text/event-stream, the connection closed after the chunks.
        static Reply events(QList<QByteArray> chunks);
        // One event per fragment, then "[DONE]" when `done`.
        static Reply fragments(const QStringList& fragments, bool done = true);
        // A head of `code` with `headers` (each ending in CR LF) and an empty body.
        static Reply status(int code, const QByteArray& headers = {});
    };

    // One "data:" event whose first choice's delta carries `content`, with its blank line.
    static QByteArray event(const QString& content);
    static QByteArray doneEvent();

    ChatTestServer();
    ~ChatTestServer() override;

    // "http://127.0.0.1:<port>".
    QString baseURL() const;
    quint16 port() const;
    // The reply to the next request; without one the server answers 500.
    void enqueue(Reply reply);

    QList<Request> requests;
    int connections = 0;
    // Connections the client ended before the server did.
    int endedByClient = 0;

signals:
    void requestReceived();
    void connectionEnded();

private:
    class Connection;
    QTcpServer m_server;
    QList<Reply> m_replies;
};

} // namespace veldmark::test
