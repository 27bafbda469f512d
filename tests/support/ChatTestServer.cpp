#include "support/ChatTestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace veldmark::test {

class ChatTestServer::Connection : public QObject {
public:
    Connection(ChatTestServer& server, QTcpSocket* socket) : QObject(socket), m_server(server), m_socket(socket) {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(m_socket, &QTcpSocket::disconnected, this, [this] {
            m_timer.stop();
            if (!m_closing) {
                ++m_server.endedByClient;
            }
            emit m_server.connectionEnded();
            m_socket->deleteLater();
        });
        connect(&m_timer, &QTimer::timeout, this, &Connection::step);
    }

private:
    void read() {
        m_buffer += m_socket->readAll();
        if (m_answered) {
            return;
        }
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // A TLS greeting or anything else that is no HTTP request line.
            if (!m_buffer.isEmpty() && (static_cast<unsigned char>(m_buffer.front()) < 0x20 ||
                                        static_cast<unsigned char>(m_buffer.front()) >= 0x7F)) {
                refuse();
            }
            return;
        }
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3) {
            refuse();
            return;
        }
        Request request;
        request.method = requestLine.at(0);
        request.target = requestLine.at(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0) {
                request.headers.append({lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
            }
        }
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (m_buffer.size() < end + 4 + length) {
            return;
        }
        request.body = m_buffer.mid(end + 4, length);
        m_answered = true;
        m_server.requests.append(request);
        m_reply = m_server.m_replies.isEmpty() ? Reply::status(500) : m_server.m_replies.takeFirst();
        emit m_server.requestReceived();
        if (m_reply.silent) {
            return;
        }
        m_socket->write(m_reply.head);
        m_socket->flush();
        m_timer.start(m_reply.pause);
    }

    void step() {
        if (m_next < m_reply.chunks.size()) {
            m_socket->write(m_reply.chunks.at(m_next++));
            m_socket->flush();
            return;
        }
        if (m_reply.hold) {
            if (!m_reply.heartbeat.isEmpty()) {
                m_socket->write(m_reply.heartbeat);
                m_socket->flush();
            }
            return;
        }
        m_timer.stop();
        m_closing = true;
        m_socket->disconnectFromHost();
    }

    void refuse() {
        m_answered = true;
        m_closing = true;
        m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_socket->disconnectFromHost();
    }

    ChatTestServer& m_server;
    QTcpSocket* m_socket;
    QByteArray m_buffer;
    bool m_answered = false;
    bool m_closing = false;
    Reply m_reply;
    qsizetype m_next = 0;
    QTimer m_timer;
};

QByteArray ChatTestServer::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QJsonObject ChatTestServer::Request::json() const {
    return QJsonDocument::fromJson(body).object();
}

ChatTestServer::Reply ChatTestServer::Reply::events(QList<QByteArray> chunks) {
    Reply reply;
    reply.head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-cache\r\n"
                 "Connection: close\r\n\r\n";
    reply.chunks = std::move(chunks);
    return reply;
}

ChatTestServer::Reply ChatTestServer::Reply::fragments(const QStringList& fragments, bool done) {
    QList<QByteArray> chunks;
    for (const QString& fragment : fragments) {
        chunks.append(event(fragment));
    }
    if (done) {
        chunks.append(doneEvent());
    }
    return events(chunks);
}

ChatTestServer::Reply ChatTestServer::Reply::status(int code, const QByteArray& headers) {
    Reply reply;
    reply.head = "HTTP/1.1 " + QByteArray::number(code) + " Status\r\n" + headers +
                 "Content-Length: 0\r\nConnection: close\r\n\r\n";
    return reply;
}

QByteArray ChatTestServer::event(const QString& content) {
    const QJsonObject delta{{QStringLiteral("content"), content}};
    const QJsonObject chunk{{QStringLiteral("id"), QStringLiteral("chat-1")},
                            {QStringLiteral("choices"),
                             QJsonArray{QJsonObject{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}}}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray ChatTestServer::doneEvent() {
    return "data: [DONE]\n\n";
}

ChatTestServer::ChatTestServer() {
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++connections;
            new Connection(*this, socket);
        }
    });
}

ChatTestServer::~ChatTestServer() {
    // Connections still open go quietly: nothing reports to a server being torn down.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
        socket->disconnect();
        socket->abort();
    }
}

QString ChatTestServer::baseURL() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

quint16 ChatTestServer::port() const {
    return m_server.serverPort();
}

void ChatTestServer::enqueue(Reply reply) {
    m_replies.append(std::move(reply));
}

} // namespace veldmark::test
