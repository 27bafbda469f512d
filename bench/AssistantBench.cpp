// The assistant sheet while an answer streams in: a 20,000-character answer (light Markdown, a line break
// every 80 characters) in 2,000 fragments from a chat server on 127.0.0.1, through the sheet's real send (key
// read, client on the pool, fragments posted to the main thread, the answer handed on at most every 30 ms and
// drawn in bounded steps), drawn offscreen in the program's own style until the whole answer shows. Beside
// it, the same stream read by the same client with every fragment appended to a bare QPlainTextEdit.
// Counters: the longest stretch the main thread spent without returning to its event loop (stall_ms,
// bare_stall_ms in the main thread's processor time; wall_stall_ms, bare_wall_stall_ms in wall time) and the
// time from the send to the whole answer shown (total_ms, bare_ms, ratio).
#include "app/assistant/AnswerText.h"
#include "app/assistant/DeepSeekView.h"
#include "app/kit/KitStyle.h"
#include "support/ChatTestServer.h"
#include "support/FakeSecretStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <benchmark/benchmark.h>
#include <iostream>
#include <time.h>

using namespace veldmark;

namespace {

constexpr int kFragments = 2000;
constexpr int kFragmentLength = 10;

QStringList fragments() {
    const QString words = QStringLiteral("这是**重点**，见 [1] 与 `du -sh`，*细节*在后文。~~旧~~新的说明文字继续");
    QString answer;
    int column = 0;
    for (int i = 0; answer.size() < kFragments * kFragmentLength; ++i) {
        const QChar c = words.at(i % words.size());
        answer += c;
        if (++column == 80) {
            answer += QLatin1Char('\n');
            column = 0;
        }
    }
    answer.truncate(kFragments * kFragmentLength);
    QStringList out;
    for (int i = 0; i < kFragments; ++i) {
        out.append(answer.mid(i * kFragmentLength, kFragmentLength));
    }
    return out;
}

// The longest stretch between two turns of the main thread's event loop while it runs: in processor time of
// the main thread (what it did without returning; the machine is shared, so waiting for a processor is left
// out) and in wall time.
class StallWatch {
public:
    StallWatch() {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 wall = m_clock.nsecsElapsed();
            const qint64 cpu = threadTime();
            m_longestWall = std::max(m_longestWall, wall - m_lastWall);
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_lastWall = wall;
            m_lastCpu = cpu;
        });
    }
    void start() {
        m_longestWall = m_longestCpu = 0;
        m_clock.start();
        m_lastWall = 0;
        m_lastCpu = threadTime();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double cpuMs() const { return double(m_longestCpu) / 1e6; }
    double wallMs() const { return double(m_longestWall) / 1e6; }

private:
    static qint64 threadTime() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastWall = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestWall = 0;
    qint64 m_longestCpu = 0;
};

// Runs the event loop until `done` holds (checked whenever `sender` emits `signal`), at most `ms`; a real loop,
// since QTest::qWaitFor sleeps between its turns and would show up as stalls.
template <typename Sender, typename Signal, typename Done>
bool runUntil(Sender* sender, Signal signal, Done done, int ms) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Lets the window draw and settle before a measurement starts.
void rest() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 100) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

test::ChatTestServer::Reply reply(const QStringList& parts) {
    test::ChatTestServer::Reply out = test::ChatTestServer::Reply::fragments(parts);
    out.pause = std::chrono::milliseconds(0);
    return out;
}

void BM_StreamIntoTheSheet(benchmark::State& state) {
    const QStringList parts = fragments();
    const QString whole = parts.join(QString());
    test::ChatTestServer server;
    test::FakeSecretStore store;
    store.items.insert(DeepSeekCredentials::kItemKey, QByteArrayLiteral("sk-bench"));
    QTemporaryDir keys;
    double stall = 0;
    double bareStall = 0;
    double wallStall = 0;
    double bareWallStall = 0;
    double total = 0;
    double bare = 0;
    for (auto _ : state) {
        DeepSeekView::Inputs inputs;
        inputs.store = &store;
        inputs.credentials = DeepSeekCredentials(keys.path());
        inputs.client.baseURL = server.baseURL();
        DeepSeekView sheet(std::move(inputs));
        sheet.resize(900, 700);
        sheet.show();
        if (!runUntil(&sheet, &DeepSeekView::keyAnswered, [&sheet] { return sheet.configured(); }, 5000)) {
            state.SkipWithError("the key was not read");
            return;
        }
        sheet.setQuestion(QStringLiteral("写一段长的说明"));
        sheet.prepare();
        if (!runUntil(&sheet, &DeepSeekView::taskEnded, [&sheet] { return sheet.evidence().has_value(); }, 5000)) {
            state.SkipWithError("nothing was prepared");
            return;
        }
        server.enqueue(reply(parts));
        rest();

        StallWatch watch;
        QElapsedTimer clock;
        clock.start();
        watch.start();
        sheet.send();
        const bool answered = runUntil(
            &sheet, &DeepSeekView::taskEnded, [&sheet] { return !sheet.history().isEmpty() || sheet.error(); }, 60000);
        // The answer is kept at once; what it has not drawn yet goes on in steps.
        QWidget* turn = sheet.findChild<QWidget*>(DeepSeekConversation::kTurnName);
        AnswerText* shown = turn ? turn->findChild<AnswerText*>() : nullptr;
        const bool drawn =
            shown && runUntil(shown, &AnswerText::advanced, [shown] { return shown->caughtUp(); }, 60000);
        QCoreApplication::sendPostedEvents();
        sheet.repaint();
        total += double(clock.nsecsElapsed()) / 1e6;
        watch.stop();
        stall = std::max(stall, watch.cpuMs());
        wallStall = std::max(wallStall, watch.wallMs());
        if (!answered || sheet.history().isEmpty() || sheet.history().first().answer != whole) {
            state.SkipWithError("the answer did not arrive whole");
            return;
        }
        AnswerText reference;
        reference.setAnswer(whole);
        if (!drawn || shown->toPlainText() != reference.toPlainText()) {
            state.SkipWithError("the answer was not drawn whole");
            return;
        }

        // The same stream into a bare text field.
        QPlainTextEdit edit;
        edit.resize(900, 700);
        edit.show();
        server.enqueue(reply(parts));
        rest();
        DeepSeekConfiguration configuration;
        configuration.baseURL = server.baseURL();
        clock.restart();
        watch.start();
        QFuture<void> job = QtConcurrent::run([configuration, target = &edit] {
            DeepSeekClient(configuration)
                .answer(QStringLiteral("sk-bench"), DeepSeekClient::Model::flash, QStringLiteral("写一段长的说明"), {},
                        {}, [target](const QString& fragment) {
                            QMetaObject::invokeMethod(
                                target,
                                [target, fragment] {
                                    QTextCursor cursor(target->document());
                                    cursor.movePosition(QTextCursor::End);
                                    cursor.insertText(fragment);
                                },
                                Qt::QueuedConnection);
                        });
        });
        QFutureWatcher<void> watcher;
        watcher.setFuture(job);
        const bool finished =
            runUntil(&watcher, &QFutureWatcher<void>::finished, [&job] { return job.isFinished(); }, 60000);
        QCoreApplication::sendPostedEvents();
        edit.repaint();
        bare += double(clock.nsecsElapsed()) / 1e6;
        watch.stop();
        bareStall = std::max(bareStall, watch.cpuMs());
        bareWallStall = std::max(bareWallStall, watch.wallMs());
        if (!finished || edit.toPlainText() != whole) {
            state.SkipWithError("the bare field did not get the whole answer");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["stall_ms"] = stall;
    state.counters["bare_stall_ms"] = bareStall;
    state.counters["wall_stall_ms"] = wallStall;
    state.counters["bare_wall_stall_ms"] = bareWallStall;
    state.counters["total_ms"] = total / n;
    state.counters["bare_ms"] = bare / n;
    state.counters["ratio"] = total / bare;
}
BENCHMARK(BM_StreamIntoTheSheet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program draws: without it the sheet would be measured in Qt's own style (its scroll bars alone
    // cost a millisecond a repaint).
    KitStyle::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::cout << "aims: longest main-thread stall <= 8 ms; total <= 1.5x the bare QPlainTextEdit\n";
    benchmark::Shutdown();
    return 0;
}
