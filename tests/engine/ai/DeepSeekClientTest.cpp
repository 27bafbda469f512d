// The DeepSeek client against a scripted server on 127.0.0.1: the request as it arrives, the stream's lines,
// every failure, hostile replies, limits and cancellation. No test leaves the machine.
#include "engine/ai/DeepSeekClient.h"

#include "support/ChatTestServer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace veldmark {
namespace {

using namespace std::chrono_literals;
using Kind = DeepSeekClient::Failure::Kind;
using Reply = test::ChatTestServer::Reply;

// run() looks for this exact text in the message of every failure, so tests that go through it
// with this key also check that it does not leak.
const QString kKey = QStringLiteral("sk-test-0123456789abcdef");

// What one call left behind. The worker thread fills it and the test reads it after the future has
// finished. The exception is stored as a pointer, so its type can be examined later and more than
// once.
struct Outcome {
    QStringList fragments;
    // Starts true and is and-ed with each fragment, so it says something only if at least one
    // fragment arrived.
    bool fragmentsOnWorker = true;
    QList<AIFileClassification::Suggestion> suggestions;
    std::exception_ptr error;
    qint64 elapsedMs = 0;

    // Rethrows the stored exception so that the catch clause does the type test. Success and an
    // exception of another type both give nullopt, so a comparison with an expected kind fails for
    // either.
    std::optional<Kind> kind() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const DeepSeekClient::Failure& failure) {
            return failure.kind();
        } catch (...) {
        }
        return std::nullopt;
    }
    // Also true for a class derived from E, because the catch is by reference.
    template <typename E>
    bool threw() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const E&) {
            return true;
        } catch (...) {
        }
        return false;
    }
    // Empty means that nothing was thrown. An exception outside the Error family gets a fixed text
    // instead, so it cannot pass for success in a test's output.
    QString message() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const Error& failure) {
            return failure.message();
        } catch (...) {
            return QStringLiteral("(not an Error)");
        }
        return {};
    }
};

// Fills in the number and the text; the other two members stay absent and empty.
DeepSeekEvidence item(qint64 id, const QString& text) {
    return DeepSeekEvidence{id, text, std::nullopt, {}};
}

// A server that answers one request with an endless event stream, written as fast as the connection takes
// it from a thread of its own with a single block of bytes, so the server holds nothing more itself. It
// tells how much the connection took and whether the client stopped taking for half a second.
class PushingServer {
public:
    // 96 MiB, six times the 16 MiB of memory growth that the test tolerates.
    static constexpr qint64 kCap = 96 << 20; // then it holds the connection without writing

    // The thread starts last, once the listener, the port and the block are in place, so serve()
    // can read them without a lock.
    PushingServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        // The zeroed address leaves the port at 0, which asks the system for a free one;
        // getsockname then tells which it was.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback listener";
            // The port stays 0 and no thread runs. The destructor copes with both, and with a
            // listener that was not opened.
            return;
        }
        port = ntohs(address.sin_port);
        // 300 characters of three bytes each make 900 bytes of text per event. Whole events are
        // added until the block holds at least 64 KiB, so it can be repeated without breaking an
        // event.
        QByteArray event = test::ChatTestServer::event(QString(300, u'字'));
        while (m_block.size() < 64 * 1024) {
            m_block += event;
        }
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the loops, the join waits for the thread, and only then is
    // the listener closed, because the thread may still be polling it.
    ~PushingServer() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }

    quint16 port = 0;
    // Bytes the connection accepted, head included. Atomic because the test reads it while the
    // thread writes.
    std::atomic<qint64> sent{0};
    // Set on the first stall and not cleared again, so the test cannot miss a short one.
    std::atomic<bool> stalled{false};

private:
    // Waits for `events` on `fd` in short steps until the server stops; false when it stopped.
    bool await(int fd, short events, int ms) {
        // poll also reports a hang-up or an error that was not asked for, so true means that the
        // next call on the socket will not be a pointless wait, not that it will succeed.
        pollfd entry{fd, events, 0};
        // Steps of 50 ms bound how long the destructor waits for the thread. The limit is checked
        // after each poll, so 500 ms takes eleven polls, about 550 ms.
        for (int waited = 0; !m_stop; waited += 50) {
            if (::poll(&entry, 1, 50) > 0) {
                return true;
            }
            if (waited >= ms) {
                return false;
            }
        }
        return false;
    }

    void serve() {
        if (!await(m_listener, POLLIN, 60000)) {
            return;
        }
        // A failed accept gives -1, which the loops below and the final close all test for.
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        QByteArray request;
        char buffer[4096];
        // Reads until the announced body is complete, so that the answer does not start while the
        // client is still sending.
        while (client >= 0 && !m_stop && await(client, POLLIN, 10000)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, n);
            const qsizetype end = request.indexOf("\r\n\r\n");
            // Lower-casing keeps the length, so this position is valid in the original bytes too.
            // The 15 used below is the length of "content-length:".
            const qsizetype at = request.toLower().indexOf("content-length:");
            if (end >= 0 && at >= 0 &&
                request.size() >= end + 4 + request.mid(at + 15, request.indexOf('\r', at) - at - 15).trimmed().toLongLong()) {
                break;
            }
        }
        // No Content-Length is given, so the body lasts until the connection closes and may be
        // endless. The first block travels together with the head.
        QByteArray pending = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" + m_block;
        qsizetype offset = 0;
        while (client >= 0 && !m_stop) {
            if (sent >= kCap) {
                // Asking for no events leaves a hang-up, an error or the stop flag as the ways out
                // of this wait.
                await(client, 0, 1 << 30); // holds until the end
                break;
            }
            // About half a second without room in the socket is what counts as a stall.
            if (!await(client, POLLOUT, 500)) {
                stalled = true;
                // Goes on trying, so the loop still notices when the client closes or the test
                // stops the server.
                continue;
            }
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal
            // that would end the test process. MSG_DONTWAIT keeps the thread from blocking where
            // it could not see the stop flag.
            const ssize_t n = ::send(client, pending.constData() + offset, size_t(pending.size() - offset),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EAGAIN) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            sent += n;
            // A send may take only part of the bytes. The offset keeps the rest, and the next
            // block starts only after the last byte of this one, so events stay whole.
            offset += n;
            if (offset == pending.size()) {
                pending = m_block;
                offset = 0;
            }
        }
        if (client >= 0) {
            ::close(client);
        }
    }

    // Stays at -1 when no socket could be opened, which the destructor checks before closing.
    int m_listener = -1;
    QByteArray m_block;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// This process's resident memory in KiB.
qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // A line such as "VmRSS:   12345 kB" loses its six-character label, is trimmed, and
            // gives 12345 as its first word.
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

// The scripted server lives on the test's own thread and needs that thread's event loop, so calls
// to the client have to run on another one. Each test gets a new fixture, with a new server and no
// hook.
class DeepSeekClientTest : public ::testing::Test {
protected:
    DeepSeekClient::Configuration configuration(const QString& base = {}) const {
        DeepSeekClient::Configuration c;
        // An empty base stands for the fixture's server; a test passes its own to reach another
        // address.
        c.baseURL = base.isEmpty() ? m_server.baseURL() : base;
        // Both limits lie well above the 10 seconds that several tests allow, so an exchange that
        // ends only through a limit is noticed. The tests about limits shorten one of them.
        c.transferTimeout = 15s;
        c.exchangeTimeout = 30s;
        return c;
    }

    // Runs `call` on a worker thread while this thread serves, and checks that no failure names the key.
    Outcome run(const std::function<void(Outcome&, const DeepSeekClient::OnText&)>& call) {
        Outcome outcome;
        QMutex guard;
        QThread* const testThread = QThread::currentThread();
        const DeepSeekClient::OnText onText = [&](const QString& fragment) {
            // Fragments are recorded, and the hook is run, under one lock, whichever thread the
            // client calls from.
            QMutexLocker locked(&guard);
            outcome.fragments.append(fragment);
            outcome.fragmentsOnWorker = outcome.fragmentsOnWorker && QThread::currentThread() != testThread;
            // The hook comes after the fragment was stored, so a hook that cancels leaves that
            // fragment in the outcome.
            if (m_onText) {
                m_onText(fragment);
            }
        };
        QElapsedTimer clock;
        clock.start();
        // The exception is caught inside the task, so the future has nothing to rethrow and kind()
        // and threw() see the original type.
        QFuture<void> future = QtConcurrent::run([&] {
            try {
                call(outcome, onText);
            } catch (...) {
                outcome.error = std::current_exception();
            }
        });
        // qWaitFor runs the event loop while it waits, which is what lets the server answer.
        // Blocking on the future here would stop the server that the worker is waiting for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60000));
        // Needed even when the wait above gave up: the task refers to local variables of this
        // function, which must outlive it.
        future.waitForFinished();
        outcome.elapsedMs = clock.elapsed();
        EXPECT_FALSE(outcome.message().contains(kKey));
        return outcome;
    }

    // The plainest question: the flash model, no evidence, no history and a token that nobody
    // cancels.
    Outcome ask(const DeepSeekClient::Configuration& c, const QString& key = kKey) {
        return run([c, key](Outcome&, const DeepSeekClient::OnText& onText) {
            DeepSeekClient(c).answer(key, DeepSeekClient::Model::flash, QStringLiteral("问题"), {}, {}, onText,
                                     CancellationToken::none());
        });
    }
    Outcome ask() { return ask(configuration()); }

    test::ChatTestServer m_server;
    // Set it before run(), since the worker reads it. Empty means no hook.
    std::function<void(const QString&)> m_onText;
};

TEST_F(DeepSeekClientTest, TheRequestCarriesTheHeadersTheModelAndTheQuestion) {
    m_server.enqueue(Reply::fragments({QStringLiteral("你好"), QStringLiteral("，[1] 世界")}));
    // The numbers 1 and 3 leave a gap on purpose: the message must carry the ids as given, not
    // positions in the list.
    const QList<DeepSeekEvidence> evidence{item(1, QStringLiteral("报价/2024 报价单.xlsx · 48213 字节")),
                                           item(3, QStringLiteral("语言 Python"))};
    const Outcome outcome = run([&](Outcome&, const DeepSeekClient::OnText& onText) {
        DeepSeekClient(configuration())
            .answer(kKey, DeepSeekClient::Model::pro, QStringLiteral("哪份报价最新？"), evidence, {}, onText);
    });
    ASSERT_FALSE(outcome.error) << outcome.message().toStdString();
    EXPECT_EQ(outcome.fragments, (QStringList{QStringLiteral("你好"), QStringLiteral("，[1] 世界")}));
    // The callback runs on the calling worker, so a caller that updates a window has to change
    // threads itself.
    EXPECT_TRUE(outcome.fragmentsOnWorker);

    ASSERT_EQ(m_server.requests.size(), 1);
    const test::ChatTestServer::Request& request = m_server.requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kKey.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_EQ(request.header("Cookie"), QByteArray());

    const QJsonObject body = request.json();
    // The complete set of keys is compared, in the sorted order that QJsonObject gives, so an
    // additional field in the request fails here.
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("max_tokens"), QStringLiteral("messages"), QStringLiteral("model"),
                                        QStringLiteral("stream"), QStringLiteral("thinking")}))
        << "an answer has no response_format at all";
    EXPECT_EQ(body[u"model"_qs].toString(), u"deepseek-v4-pro"_qs);
    EXPECT_EQ(body[u"stream"_qs], QJsonValue(true));
    EXPECT_EQ(body[u"max_tokens"_qs], QJsonValue(2048));
    EXPECT_EQ(body[u"thinking"_qs].toObject(), (QJsonObject{{u"type"_qs, u"disabled"_qs}}));
    const QJsonArray messages = body[u"messages"_qs].toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject()[u"role"_qs].toString(), u"system"_qs);
    // The system message is checked by its number of lines and by its first and last line; the
    // three between them are not pinned.
    const QStringList instructions = messages[0].toObject()[u"content"_qs].toString().split(QLatin1Char('\n'));
    ASSERT_EQ(instructions.size(), 5);
    EXPECT_EQ(instructions.first(), u"使用中文回答。引用本机证据时保留对应的 [1]、[2] 编号。证据可能不完整，"_qs);
    EXPECT_EQ(instructions.last(), u"不要把项目的版本声明当成终端实际运行版本，也不要声称执行了文件或系统操作。"_qs);
    // The user message is compared as a whole, including its blank line and the absence of a line
    // feed at the end.
    EXPECT_EQ(messages[1].toObject(),
              (QJsonObject{{u"role"_qs, u"user"_qs},
                           {u"content"_qs, u"问题：\n哪份报价最新？\n\n本机证据：\n[1] 报价/2024 报价单.xlsx · 48213 字节\n"
                                           "[3] 语言 Python"_qs}}));
}

TEST_F(DeepSeekClientTest, TheLastSixTurnsTravelWithTheQuestion) {
    QList<DeepSeekClient::Turn> history;
    // Each turn carries its own number in question, evidence and answer, so the messages below
    // show which turns were kept.
    for (int i = 1; i <= 8; ++i) {
        history.append(DeepSeekClient::Turn{QStringLiteral("问%1").arg(i), {item(i, QStringLiteral("证据%1").arg(i))},
                                            QStringLiteral("答%1").arg(i)});
    }
    m_server.enqueue(Reply::fragments({QStringLiteral("好")}));
    m_server.enqueue(Reply::fragments({QStringLiteral("好")}));
    const Outcome outcome = run([&](Outcome&, const DeepSeekClient::OnText& onText) {
        const DeepSeekClient client(configuration());
        // This overload builds the message from question, evidence and history. The next one takes
        // a finished message and sends it unchanged, without history.
        client.answer(kKey, DeepSeekClient::Model::flash, QStringLiteral("新问题"), {}, history, onText);
        client.answer(kKey, DeepSeekClient::Model::flash, QStringLiteral("已组装的消息"), onText);
    });
    ASSERT_FALSE(outcome.error) << outcome.message().toStdString();
    ASSERT_EQ(m_server.requests.size(), 2);
    const QJsonArray messages = m_server.requests[0].json()[u"messages"_qs].toArray();
    QStringList roles;
    QStringList contents;
    for (const QJsonValue& message : messages) {
        roles.append(message[u"role"_qs].toString());
        contents.append(message[u"content"_qs].toString());
    }
    // One system message, two messages for each of six turns, and the new question: 1 + 12 + 1 =
    // 14.
    ASSERT_EQ(messages.size(), 14);
    EXPECT_EQ(roles.mid(0, 3), (QStringList{u"system"_qs, u"user"_qs, u"assistant"_qs}));
    EXPECT_EQ(contents[1], u"问题：\n问3\n\n本机证据：\n[3] 证据3"_qs) << "turns 3 to 8, oldest first";
    EXPECT_EQ(contents[2], u"答3"_qs);
    // The answer of turn t is at index 2 × (t − 3) + 2, so turn 8 ends at 12 and the new question
    // follows at 13.
    EXPECT_EQ(contents[12], u"答8"_qs);
    EXPECT_EQ(contents[13], u"问题：\n新问题\n\n本机证据：\n本轮没有新增本机证据。"_qs);

    const QJsonArray assembled = m_server.requests[1].json()[u"messages"_qs].toArray();
    ASSERT_EQ(assembled.size(), 2);
    EXPECT_EQ(assembled[1].toObject()[u"content"_qs].toString(), u"已组装的消息"_qs);
    // Both overloads have to send the same system message.
    EXPECT_EQ(assembled[0], messages[0]);
}

TEST_F(DeepSeekClientTest, AClassificationAnswerIsCollectedAndChecked) {
    const QList<AIFileClassification::Evidence> batch{{1, u"合同.pdf"_qs, u"pdf"_qs, u"甲方 乙方"_qs},
                                                      {2, u"行程.txt"_qs, u"txt"_qs, std::nullopt}};
    // The first cut falls inside the key "category" and the items come as 2, then 1. The pieces
    // must be joined before they are parsed, and the result sorted by number.
    m_server.enqueue(Reply::fragments({u"{\"items\":[{\"id\":2,\"cate"_qs, u"gory\":\"旅行\",\"reason\":\"行程单\"},"_qs,
                                       u"{\"id\":1,\"category\":\"合同\",\"reason\":\"名称含合同\"}]}"_qs}));
    // This stream ends properly but its JSON is cut short, so the failure has to come from
    // decoding and not from the transfer.
    m_server.enqueue(Reply::fragments({u"{\"items\":[{\"id\":1"_qs}));
    const Outcome outcome = run([&](Outcome& out, const DeepSeekClient::OnText&) {
        out.suggestions = DeepSeekClient(configuration())
                              .classify(kKey, DeepSeekClient::Model::flash, batch, {u"合同"_qs});
    });
    ASSERT_FALSE(outcome.error) << outcome.message().toStdString();
    EXPECT_EQ(outcome.suggestions, (QList<AIFileClassification::Suggestion>{{1, u"合同"_qs, u"名称含合同"_qs},
                                                                            {2, u"旅行"_qs, u"行程单"_qs}}));
    const QJsonObject body = m_server.requests[0].json();
    EXPECT_EQ(body[u"response_format"_qs].toObject(), (QJsonObject{{u"type"_qs, u"json_object"_qs}}));
    // A classification gets more room than an answer, 3072 tokens against 2048.
    EXPECT_EQ(body[u"max_tokens"_qs], QJsonValue(3072));
    const QJsonArray messages = body[u"messages"_qs].toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0][u"content"_qs].toString().startsWith(u"根据提供的文件名、类型和可选正文片段"_qs));
    // The message is exactly what AIFileClassification::input builds, so the format itself is
    // tested with that class.
    EXPECT_EQ(messages[1][u"content"_qs].toString(), AIFileClassification::input(batch, {u"合同"_qs}));

    const Outcome malformed = run([&](Outcome& out, const DeepSeekClient::OnText&) {
        out.suggestions = DeepSeekClient(configuration()).classify(kKey, DeepSeekClient::Model::flash, batch, {});
    });
    EXPECT_TRUE(malformed.threw<AIFileClassification::Failure>()) << malformed.message().toStdString();
    // classify threw before the assignment took place, so no partial result is left behind.
    EXPECT_TRUE(malformed.suggestions.isEmpty());
}

TEST_F(DeepSeekClientTest, FailuresOfTheExchange) {
    // The second event has text as well as the finish reason "length". The expected fragments stop
    // at the first event, so that text must be dropped, and the end mark after it must not turn
    // the reply into a success.
    QList<QByteArray> lengthChunks{test::ChatTestServer::event(u"前半"_qs),
                                   "data: {\"choices\":[{\"delta\":{\"content\":\"截断\"},\"finish_reason\":\"length\"}]}\n\n",
                                   test::ChatTestServer::doneEvent()};
    Reply json = Reply::status(200, "Content-Type: application/json\r\n");
    // With a length of 0 the reply would already be complete at its head, and the body added below
    // would not belong to it.
    json.head.replace("Content-Length: 0\r\n", "");
    json.chunks = {"{\"choices\":[]}"};
    json.hold = true; // a body nobody should wait for
    Reply untyped = Reply::fragments({u"好"_qs});
    // The events themselves stay good; only the head loses its media type, so the refusal can have
    // no other cause.
    untyped.head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* name;
        Reply reply;
        Kind kind;
        QString message;
        QStringList fragments;
    };
    // An empty message means that the row does not check the sentence. Fragments delivered before
    // a failure are expected to stay delivered. In the last row the half line is discarded rather
    // than parsed, which makes it an incomplete reply and not an unreadable one.
    const QList<Case> cases{
        {"401", Reply::status(401), Kind::http, u"DeepSeek 拒绝访问，请检查 API Key 或账号权限。"_qs, {}},
        {"403", Reply::status(403), Kind::http, u"DeepSeek 拒绝访问，请检查 API Key 或账号权限。"_qs, {}},
        {"402", Reply::status(402), Kind::http, u"DeepSeek 账号余额不足。"_qs, {}},
        {"429", Reply::status(429), Kind::http, u"DeepSeek 请求过多，请稍后重试。"_qs, {}},
        {"503", Reply::status(503), Kind::http, u"DeepSeek 请求失败（HTTP 503）。"_qs, {}},
        {"a redirect is not followed", Reply::status(301, "Location: /elsewhere/chat/completions\r\n"), Kind::http,
         u"DeepSeek 请求失败（HTTP 301）。"_qs, {}},
        {"application/json, body unread", json, Kind::response, u"DeepSeek 返回了无法读取的响应。"_qs, {}},
        {"no media type", untyped, Kind::response, {}, {}},
        {"the end mark first", Reply::fragments({}), Kind::response, {}, {}},
        {"an event without choices", Reply::events({"data: {\"id\":\"x\"}\n\n"}), Kind::response, {}, {}},
        {"an event that is no JSON", Reply::events({test::ChatTestServer::event(u"好"_qs), "data: {\"choices\":\n\n"}),
         Kind::response, {}, {u"好"_qs}},
        {"a finish reason other than stop and length",
         Reply::events({test::ChatTestServer::event(u"好"_qs),
                        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"content_filter\"}]}\n\n"}),
         Kind::response, {}, {u"好"_qs}},
        {"length, whose own text is not delivered", Reply::events(lengthChunks), Kind::incomplete,
         u"DeepSeek 的回复未完整返回。"_qs, {u"前半"_qs}},
        {"a close after fragments keeps them", Reply::fragments({u"一"_qs, u"二"_qs}, false), Kind::incomplete, {},
         {u"一"_qs, u"二"_qs}},
        {"a reply that stops mid-line",
         Reply::events({test::ChatTestServer::event(u"一"_qs), "data: {\"choices\":[{\"delta\":{\"content\":\"二"}),
         Kind::incomplete, {}, {u"一"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all rows, so requests are counted from here.
        const int before = m_server.requests.size();
        m_server.enqueue(c.reply);
        const Outcome outcome = ask();
        EXPECT_EQ(outcome.kind(), c.kind) << outcome.message().toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(outcome.message(), c.message);
        }
        EXPECT_EQ(outcome.fragments, c.fragments);
        EXPECT_EQ(m_server.requests.size(), before + 1) << "one request, never a retry or a redirect";
        // 10 seconds is below the transfer limit of 15 and the exchange limit of 30, so a reply
        // that was waited out would be caught.
        EXPECT_LT(outcome.elapsedMs, 10000) << "nothing waits for a limit";
    }
}

TEST_F(DeepSeekClientTest, EveryOtherStatusAnswersAtItsHeadWithoutReadingTheBody) {
    // Each head announces a body that never comes: the answer cannot wait for it.
    struct Case {
        int code;
        QByteArray headers;
        QString message;
    } cases[] = {
        {401, "Content-Length: 1073741824\r\n", u"DeepSeek 拒绝访问，请检查 API Key 或账号权限。"_qs},
        {407, "Proxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 1073741824\r\n", u"DeepSeek 请求失败（HTTP 407）。"_qs},
        {403, "Transfer-Encoding: chunked\r\n", u"DeepSeek 拒绝访问，请检查 API Key 或账号权限。"_qs},
        {500, "Content-Length: 1073741824\r\n", u"DeepSeek 请求失败（HTTP 500）。"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Reply held;
        held.head = "HTTP/1.1 " + QByteArray::number(c.code) + " Status\r\nContent-Type: application/json\r\n" +
                    c.headers + "\r\n";
        // The start of a JSON body arrives and then nothing more, while the connection stays open.
        // A client that wanted the error text would run into its time limit and report another
        // kind.
        held.chunks = {"{\"error\":"};
        held.hold = true;
        m_server.enqueue(held);
        const Outcome outcome = ask();
        EXPECT_EQ(outcome.kind(), Kind::http) << outcome.message().toStdString();
        EXPECT_EQ(outcome.message(), c.message);
    }
}

TEST_F(DeepSeekClientTest, AConnectionThatFailsBeforeTheHeadIsThatCallsFailureNeverResent) {
    struct Case {
        const char* name;
        QByteArray head; // written, then the connection closes
        // Nothing received at all is a network failure; bytes that do not form a complete HTTP
        // head are an unreadable response.
        Kind kind;
    } cases[] = {
        {"closed without a word", "", Kind::network},
        {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Ty", Kind::response},
        {"a reply that is no HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", Kind::response},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each row starts both counters at zero, so the checks for exactly one
        // request and one connection would show a silent second attempt.
        test::ChatTestServer server;
        Reply reply;
        reply.head = c.head;
        server.enqueue(reply);
        const Outcome outcome = ask(configuration(server.baseURL()));
        EXPECT_EQ(outcome.kind(), c.kind) << outcome.message().toStdString();
        EXPECT_EQ(server.requests.size(), 1);
        EXPECT_EQ(server.connections, 1);
    }
}

TEST_F(DeepSeekClientTest, ASlowReaderHoldsAFastServerBackInsteadOfFillingMemory) {
    // A warm exchange first, so that what the transfer machinery sets up once is not counted.
    m_server.enqueue(Reply::fragments({u"好"_qs}));
    ASSERT_FALSE(ask().error);

    PushingServer server;
    DeepSeekClient::Configuration c = configuration(QStringLiteral("http://127.0.0.1:%1").arg(server.port));
    // Longer than usual, so that the limit for the whole exchange does not end the call before the
    // connection fills up.
    c.exchangeTimeout = 120s;
    CancellationToken token;
    std::atomic<int> fragments{0};
    std::exception_ptr error;
    const qint64 before = residentKiB();
    // run() is not used here because the test has to watch the server and cancel while the call is
    // still going on.
    QFuture<void> future = QtConcurrent::run([&] {
        try {
            DeepSeekClient(c).answer(kKey, DeepSeekClient::Model::flash, u"问"_qs, {}, {},
                                     [&](const QString&) {
                                         ++fragments;
                                         // At most 50 fragments a second, about 45 KB of text,
                                         // which is far below what a loopback connection delivers.
                                         QThread::msleep(20);
                                     },
                                     token);
        } catch (...) {
            error = std::current_exception();
        }
    });
    // The server writes until the connection takes no more (or until it has written far more than the
    // client may hold).
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.stalled || server.sent >= PushingServer::kCap; }, 120000));
    // Measured before the cancellation, while the client still holds whatever it has buffered.
    const qint64 growth = residentKiB() - before;
    token.cancel();
    future.waitForFinished();
    EXPECT_THROW(std::rethrow_exception(error), Cancelled);
    // A stalled server shows that the slow callback is felt all the way back to the socket.
    EXPECT_TRUE(server.stalled) << "the server could write " << server.sent << " bytes";
    // 16 MiB. A client that buffered everything could grow by as much as the 96 MiB the server is
    // ready to write.
    EXPECT_LT(growth, 16 * 1024) << "resident growth in KiB while " << server.sent << " bytes were written and "
                                 << fragments << " fragments read";
    // Guards against a pass in which the client read nothing and the connection filled up for that
    // reason.
    EXPECT_GT(fragments, 0);
}

TEST_F(DeepSeekClientTest, LinesSplitAtAnyLineEndAndAcrossChunks) {
    const QByteArray event = test::ChatTestServer::event(u"报价"_qs);
    // One past the first of the character's three bytes. The first chunk then ends inside a
    // character, so text must not be decoded chunk by chunk.
    const qsizetype inCharacter = event.indexOf("\xe6\x8a\xa5") + 1; // inside 报
    QList<QByteArray> chunks{event.left(inCharacter), event.mid(inCharacter)};
    QByteArray crlf = test::ChatTestServer::event(u"单"_qs);
    // The event now ends in a lone CR. The next chunk begins with LF, so one CR LF pair is torn
    // across two chunks.
    crlf.replace("\n\n", "\r");
    chunks.append(crlf);                     // ends in CR …
    chunks.append("\n\r\n");                 // … whose LF comes next
    // One chunk with all three line endings: CR after the comment, LF after the event name and CR
    // LF after the data. Empty choices and null content are valid and give no fragment.
    chunks.append(": keep-alive comment\revent: delta\ndata: {\"choices\":[]}\r\n"
                  "data: {\"choices\":[{\"delta\":{\"content\":null},\"finish_reason\":null}]}\n");
    QByteArray crOnly = test::ChatTestServer::event(u" 已 "_qs) + test::ChatTestServer::event(u"stop"_qs);
    // The word "stop" is plain text in the second of these events and must not be taken for a
    // finish reason. The spaces around the other text must survive.
    crOnly.replace('\n', '\r');
    chunks.append(crOnly);
    // Here "stop" is the finish reason. Its text is still delivered, and so is the event after it,
    // because only the end mark ends the stream.
    chunks.append("data: {\"choices\":[{\"delta\":{\"content\":\"完\"},\"finish_reason\":\"stop\"}]}\n\n");
    chunks.append(test::ChatTestServer::event(u"续"_qs));
    // The end mark is surrounded by a tab and an ideographic space, and its line end comes only
    // with the next chunk. The event behind it must not be delivered.
    chunks.append(u"data:\t[DONE]\u3000"_qs.toUtf8());
    chunks.append("\n" + test::ChatTestServer::event(u"after the end"_qs));
    m_server.enqueue(Reply::events(chunks));
    const Outcome outcome = ask();
    ASSERT_FALSE(outcome.error) << outcome.message().toStdString();
    EXPECT_EQ(outcome.fragments,
              (QStringList{u"报价"_qs, u"单"_qs, u" 已 "_qs, u"stop"_qs, u"完"_qs, u"续"_qs}))
        << "fragments as received, untrimmed; reading goes on after a stop until the end mark";
}

TEST_F(DeepSeekClientTest, HostileRepliesEndWithTheirSentence) {
    // Each would be a good event but for its size or depth.
    const QByteArray nested = "data: {\"choices\":[{\"delta\":{\"content\":\"x\",\"deep\":" + QByteArray(5000, '[') +
                              QByteArray(5000, ']') + "}}]}\n\n";
    QList<QByteArray> many;
    // 32,768 characters of three bytes are 98,304 bytes, and 96 such events make 9 MiB.
    const QString fragment(32 * 1024, u'字'); // 96 KiB of UTF-8 per event
    for (int i = 0; i < 96; ++i) {
        many.append(test::ChatTestServer::event(fragment));
    }
    // 2,097,152 letters of one byte each on a single line. The end mark follows, so the stream
    // would otherwise be complete.
    Reply longLine = Reply::events({test::ChatTestServer::event(QString(2 << 20, u'a')), test::ChatTestServer::doneEvent()});
    Reply manyFragments = Reply::events(many);
    manyFragments.pause = 1ms;
    struct Case {
        const char* name;
        Reply reply;
        Kind kind;
        int fragmentsAtMost;
    };
    // 86 fragments are 8,256 KiB, so of the 9,216 KiB on offer the last ten events must not be
    // delivered. That reply has no end mark, and the expected kind is response rather than
    // incomplete, so it has to be refused before it runs out.
    const QList<Case> cases{
        {"a 2 MiB line", longLine, Kind::response, 0},
        {"9 MiB of fragments", manyFragments, Kind::response, 86},
        {"an event of 5,000 nested arrays", Reply::events({nested, test::ChatTestServer::doneEvent()}), Kind::response, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.enqueue(c.reply);
        const Outcome outcome = ask();
        EXPECT_EQ(outcome.kind(), c.kind) << outcome.message().toStdString();
        EXPECT_LE(outcome.fragments.size(), c.fragmentsAtMost);
    }
}

TEST_F(DeepSeekClientTest, BothLimitsAreTimeOutsNotCancellations) {
    // Each configuration shortens one limit and leaves the other at its usual length, so it is
    // clear which of them ended the call.
    DeepSeekClient::Configuration idle = configuration();
    idle.transferTimeout = 500ms;
    DeepSeekClient::Configuration whole = configuration();
    whole.exchangeTimeout = 600ms;
    Reply silent = Reply::events({});
    // Not even a head is sent, so the limit has to cover the wait for the first byte.
    silent.silent = true;
    // The fragment goes with the head, so it arrives whatever the load.
    Reply quietAfterHead = Reply::events({});
    quietAfterHead.head += test::ChatTestServer::event(u"一"_qs);
    quietAfterHead.hold = true;
    Reply endless = quietAfterHead;
    // A comment line every 20 ms keeps data flowing, so the limit between two arrivals is not
    // reached. Only the 600 ms for the whole exchange can end this one.
    endless.heartbeat = ": ping\n";
    endless.pause = 20ms;
    struct Case {
        const char* name;
        DeepSeekClient::Configuration configuration;
        Reply reply;
        QStringList fragments;
    };
    const QList<Case> cases{
        {"no head in time", idle, silent, {}},
        {"no further data in time", idle, quietAfterHead, {u"一"_qs}},
        {"the whole exchange too long", whole, endless, {u"一"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.enqueue(c.reply);
        const Outcome outcome = ask(c.configuration);
        EXPECT_EQ(outcome.kind(), Kind::timedOut) << outcome.message().toStdString();
        EXPECT_EQ(outcome.message(), u"DeepSeek 响应超时，请稍后重试。"_qs);
        // Callers have to be able to tell a time-out from a cancellation the user asked for.
        EXPECT_FALSE(outcome.threw<Cancelled>());
        EXPECT_EQ(outcome.fragments, c.fragments);
    }
}

TEST_F(DeepSeekClientTest, CancellingEndsTheExchangeAtOnce) {
    Reply slow = Reply::fragments({u"一"_qs, u"二"_qs, u"三"_qs});
    // The pause separates the fragments, so the cancellation made in the first callback falls
    // before the second one arrives.
    slow.pause = 30ms;
    slow.hold = true; // only the client ends this connection
    m_server.enqueue(slow);
    CancellationToken token;
    // The token is captured as a copy, yet cancelling it has to reach the call that was given the
    // outer one: copies share one state.
    m_onText = [token](const QString&) { token.cancel(); };
    // Created before the call, so an end that happens during it is recorded too.
    QSignalSpy ended(&m_server, &test::ChatTestServer::connectionEnded);
    const Outcome midStream = run([&](Outcome&, const DeepSeekClient::OnText& onText) {
        DeepSeekClient(configuration()).answer(kKey, DeepSeekClient::Model::flash, u"问"_qs, {}, {}, onText, token);
    });
    EXPECT_TRUE(midStream.threw<Cancelled>()) << midStream.message().toStdString();
    EXPECT_EQ(midStream.fragments, QStringList{u"一"_qs}) << "no fragment after the cancellation";
    // The count is looked at first because the signal may already have come, and wait() reacts
    // only to a new one.
    EXPECT_TRUE(ended.count() > 0 || ended.wait(5000));
    EXPECT_EQ(m_server.endedByClient, 1) << "the reply was aborted";

    m_onText = nullptr;
    // The head arrives but no event follows, so this cancellation finds the client waiting and not
    // inside a callback.
    Reply held = Reply::events({});
    held.hold = true;
    m_server.enqueue(held);
    CancellationToken waiting;
    // Emitted on the test's thread as soon as the request is there, so the token is cancelled from
    // a different thread than the one that waits.
    QObject::connect(&m_server, &test::ChatTestServer::requestReceived, [waiting] { waiting.cancel(); });
    const Outcome whileWaiting = run([&](Outcome&, const DeepSeekClient::OnText& onText) {
        DeepSeekClient(configuration()).answer(kKey, DeepSeekClient::Model::flash, u"问"_qs, {}, {}, onText, waiting);
    });
    EXPECT_TRUE(whileWaiting.threw<Cancelled>()) << whileWaiting.message().toStdString();
    // Less than the 15 seconds of the transfer limit, so the end must come from the token.
    EXPECT_LT(whileWaiting.elapsedMs, 10000);
    // The count includes the connection from the first half. The event loop has to run for the
    // server to notice the close.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_server.endedByClient == 2; }, 5000));
}

TEST_F(DeepSeekClientTest, NothingIsSentWithAnInvalidKeyOrAddress) {
    struct Case {
        const char* name;
        QString key;
        QString base;
        Kind kind;
    };
    // Most refused addresses point at the running server, so one that was accepted by mistake
    // would show up as a connection.
    const QString port = QString::number(m_server.port());
    // Rows with an empty base use the fixture's server, so the key alone is at fault. A line feed
    // in a key would end the Authorization header early. Plain http is accepted for the loopback
    // address used by the other tests, but not for a host name, not even localhost.
    const QList<Case> cases{
        {"empty key", QString(), {}, Kind::key},
        {"a trailing line feed", kKey + u"\n"_qs, {}, Kind::key},
        {"an inner space", u"sk-abc def"_qs, {}, Kind::key},
        {"not ASCII", u"sk-密钥"_qs, {}, Kind::key},
        {"plain http off the machine", kKey, u"http://example.com"_qs, Kind::address},
        {"a name, not a loopback address", kKey, u"http://localhost:"_qs + port, Kind::address},
        {"user info", kKey, u"http://user@127.0.0.1:"_qs + port, Kind::address},
        {"a query", kKey, u"http://127.0.0.1:"_qs + port + u"/?a=1"_qs, Kind::address},
        {"a fragment", kKey, u"https://api.deepseek.com/#x"_qs, Kind::address},
        {"another scheme", kKey, u"ftp://127.0.0.1:"_qs + port, Kind::address},
        {"relative", kKey, u"api.deepseek.com"_qs, Kind::address},
    };
    const QList<AIFileClassification::Evidence> batch{{1, u"a.txt"_qs, u"txt"_qs, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeepSeekClient::Configuration settings = configuration(c.base);
        EXPECT_EQ(ask(settings, c.key).kind(), c.kind);
        // classify must make the same checks as answer, so every row goes through both.
        const Outcome classified = run([&](Outcome& out, const DeepSeekClient::OnText&) {
            out.suggestions = DeepSeekClient(settings).classify(c.key, DeepSeekClient::Model::pro, batch, {});
        });
        EXPECT_EQ(classified.kind(), c.kind);
    }
    // Checked before the good exchange below, which opens the first connection.
    EXPECT_EQ(m_server.connections, 0);
    EXPECT_EQ(ask(configuration(), u"bad key"_qs).message(), u"请配置有效的 DeepSeek API Key。"_qs);
    EXPECT_EQ(ask(configuration(u"http://example.com"_qs)).message(), u"DeepSeek 服务地址无效。"_qs);

    m_server.enqueue(Reply::fragments({u"好"_qs}));
    // The slash at the end of the base must not be doubled when the path is appended.
    const Outcome withPath = ask(configuration(m_server.baseURL() + u"/v1/"_qs));
    EXPECT_FALSE(withPath.error) << withPath.message().toStdString();
    ASSERT_EQ(m_server.requests.size(), 1);
    EXPECT_EQ(m_server.requests[0].target, "/v1/chat/completions");
}

TEST_F(DeepSeekClientTest, ConnectionFailuresHaveASentenceEach) {
    // The fixture's server speaks plain HTTP, so a TLS handshake with it cannot succeed.
    const Outcome tls = ask(configuration(QStringLiteral("https://127.0.0.1:%1").arg(m_server.port())));
    EXPECT_EQ(tls.kind(), Kind::secureConnection) << tls.message().toStdString();
    EXPECT_EQ(tls.message(), u"无法与 DeepSeek 建立安全连接，请检查网络或系统证书。"_qs);

    quint16 closedPort = 0;
    {
        // Takes a free port and gives it back at the end of the block. The block is needed: while
        // the probe is listening, a connection would be accepted.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const Outcome refused = ask(configuration(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    EXPECT_EQ(refused.kind(), Kind::refused) << refused.message().toStdString();
    EXPECT_EQ(refused.message(), u"DeepSeek 服务拒绝了连接。"_qs);
}

TEST(DeepSeekStreamEvent, OneLineAtATime) {
    struct Case {
        const char* name;
        const char* line;
        std::optional<QString> text;  // a fragment
        // Empty means that the line must be accepted. A row with neither text nor failure is a
        // line that is skipped quietly.
        std::optional<Kind> failure;
    };
    // An empty choices array is fine, but a missing one is an error. Each choice needs a delta,
    // not just the first. The "length" row has text and still has to fail, while "stop" hands its
    // text over.
    const QList<Case> cases{
        {"an empty line", "", {}, {}},
        {"a comment", ": ping", {}, {}},
        {"an event name", "event: message", {}, {}},
        {"an identifier", "id: 7", {}, {}},
        {"no space after the colon", "data:{\"choices\":[{\"delta\":{\"content\":\"a\"}}]}", u"a"_qs, {}},
        {"usage only", "data: {\"choices\":[],\"usage\":{\"total_tokens\":9}}", {}, {}},
        {"no choices", "data: {\"usage\":{}}", {}, Kind::response},
        {"choices not an array", "data: {\"choices\":{}}", {}, Kind::response},
        {"a choice without delta", "data: {\"choices\":[{\"index\":0}]}", {}, Kind::response},
        {"a later choice without delta", "data: {\"choices\":[{\"delta\":{}},{}]}", {}, Kind::response},
        {"content of the wrong type", "data: {\"choices\":[{\"delta\":{\"content\":5}}]}", {}, Kind::response},
        {"content null", "data: {\"choices\":[{\"delta\":{\"content\":null}}]}", {}, {}},
        {"empty content", "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}", {}, {}},
        {"text kept as sent", "data: {\"choices\":[{\"delta\":{\"content\":\"  a \\n\"}}]}", u"  a \n"_qs, {}},
        {"reasoning is ignored", "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"想\"}}]}", {}, {}},
        {"stop with text", "data: {\"choices\":[{\"delta\":{\"content\":\"b\"},\"finish_reason\":\"stop\"}]}",
         u"b"_qs, {}},
        {"length", "data: {\"choices\":[{\"delta\":{\"content\":\"c\"},\"finish_reason\":\"length\"}]}", {},
         Kind::incomplete},
        {"another reason", "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}", {},
         Kind::response},
        {"a reason of the wrong type", "data: {\"choices\":[{\"delta\":{},\"finish_reason\":1}]}", {}, Kind::response},
        {"not an object", "data: [1]", {}, Kind::response},
        {"not JSON", "data: hello", {}, Kind::response},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each row, so that receivedText() reflects this one line.
        DeepSeekClient::StreamEvent state;
        try {
            const auto output = state.consume(QString::fromUtf8(c.line));
            EXPECT_FALSE(c.failure);
            EXPECT_EQ(output ? std::optional<QString>(output->text) : std::nullopt, c.text);
            // Empty or null content does not count as received text, which matters because the end
            // mark is refused until there is some.
            EXPECT_EQ(state.receivedText(), c.text.has_value());
        } catch (const DeepSeekClient::Failure& failure) {
            EXPECT_EQ(std::optional<Kind>(failure.kind()), c.failure);
        }
    }

    DeepSeekClient::StreamEvent state;
    // The refused end mark leaves the state usable: the same object goes on to accept text, and
    // after that the mark.
    EXPECT_THROW(state.consume(u"data: [DONE]"_qs), DeepSeekClient::Failure) << "the end mark before any text";
    ASSERT_TRUE(state.consume(u"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}"_qs));
    // White space around the mark is ignored, including the ideographic space.
    const auto done = state.consume(u"data:\u3000[DONE]\t"_qs);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->done);
}

TEST(DeepSeekClientStatics, InputCitationsAndModels) {
    EXPECT_EQ(DeepSeekClient::input(u"在哪？"_qs, {}), u"问题：\n在哪？\n\n本机证据：\n本轮没有新增本机证据。"_qs);
    EXPECT_EQ(DeepSeekClient::input(u"q"_qs, {item(2, u"a"_qs), item(10, u"b c"_qs)}),
              u"问题：\nq\n\n本机证据：\n[2] a\n[10] b c"_qs);
    // Only plain positive numbers in brackets count. A leading zero, zero itself and a letter are
    // refused, the inner pair of [[4]] is accepted, and twenty nines do not fit into 64 bits, so
    // they are dropped instead of wrapping round.
    EXPECT_EQ(DeepSeekClient::citedIDs(u"见 [1]、[2] 与 [12]，不是 [02]、[0]、[3a]，但 [[4]] 是；[99999999999999999999]"_qs),
              (QSet<qint64>{1, 2, 12, 4}));
    EXPECT_TRUE(DeepSeekClient::citedIDs(QString()).isEmpty());
    EXPECT_EQ(DeepSeekClient::rawValue(DeepSeekClient::Model::flash), u"deepseek-v4-flash"_qs);
    EXPECT_EQ(DeepSeekClient::modelFromRawValue(u"deepseek-v4-pro"_qs), DeepSeekClient::Model::pro);
    // An unknown name gives no value, so the choice of a replacement is left to the caller.
    EXPECT_EQ(DeepSeekClient::modelFromRawValue(u"deepseek-chat"_qs), std::nullopt);
    // The order is part of the check: flash comes first, then pro.
    EXPECT_EQ(DeepSeekClient::allModels(), (QList<DeepSeekClient::Model>{DeepSeekClient::Model::flash,
                                                                         DeepSeekClient::Model::pro}));
}

} // namespace
} // namespace veldmark
