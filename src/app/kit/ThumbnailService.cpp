/*
 * Produces thumbnails on a thread pool and hands them to views through slots that start out
 * pending. A view's request creates a slot and joins a waiting list, which is flushed in batches:
 * a cheap check for a local file and a cached image comes first, and only the misses are decoded.
 * Each result returns to its slot, and a signal tells the view to look again. Pool jobs share the
 * cache and the list of working tokens, both guarded by locks, while the slots have none and
 * belong to the thread of their owner. Cancelling a slot's token is what makes late results
 * harmless.
 */
#include "app/kit/ThumbnailService.h"

#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/documents/FileThumbnail.h"
#include "engine/inventory/FileAvailability.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QtConcurrent>
#include <utility>

namespace veldmark {

// The tokens of the jobs working on the pool, so that closing the service can cancel them.
class ThumbnailJobs {
public:
    // Lists a job's tokens while it works; a job that starts while the service closes is cancelled at once.
    class Working {
    public:
        // Reading the closing flag and listing the tokens happen under one lock, as do setting the
        // flag and cancelling in cancelAll(). A job is therefore either listed in time to be
        // cancelled there or sees the flag here; it cannot slip between the two.
        Working(ThumbnailJobs& jobs, QList<CancellationToken> tokens) : m_jobs(jobs) {
            QMutexLocker lock(&m_jobs.m_lock);
            m_id = ++m_jobs.m_next;
            if (m_jobs.m_closing) {
                for (const CancellationToken& token : tokens)
                    token.cancel();
            }
            m_jobs.m_working.insert(m_id, std::move(tokens));
        }
        ~Working() {
            QMutexLocker lock(&m_jobs.m_lock);
            m_jobs.m_working.remove(m_id);
        }
        Working(const Working&) = delete;
        Working& operator=(const Working&) = delete;

    private:
        ThumbnailJobs& m_jobs;
        quint64 m_id = 0;
    };

    void cancelAll() {
        QMutexLocker lock(&m_lock);
        m_closing = true;
        for (const QList<CancellationToken>& tokens : std::as_const(m_working)) {
            for (const CancellationToken& token : tokens)
                token.cancel();
        }
    }
    void reopen() {
        QMutexLocker lock(&m_lock);
        m_closing = false;
    }

private:
    // Guards the three fields below, which pool threads and the closing thread both touch.
    QMutex m_lock;
    bool m_closing = false;
    // Raised before use, so each job gets an id of its own and removes only its own entry, even
    // when two jobs hold the same tokens.
    quint64 m_next = 0;
    QHash<quint64, QList<CancellationToken>> m_working;
};

namespace {

// The same identity at 64 and 128 pixels gives two keys, ending in "@64" and "@128", so sizes are
// cached and tracked apart.
QString cacheKey(const QString& identity, int pixels) {
    return identity + QLatin1Char('@') + QString::number(pixels);
}

// The services to close as the application object goes. Main thread.
QList<QPointer<ThumbnailService>>& closingWithApplication() {
    static QList<QPointer<ThumbnailService>> services;
    return services;
}

void closeServicesOfApplication() {
    // Taking the list out first leaves it empty, which is how closeWithApplication() knows that
    // the routine must be registered again. Services destroyed in the meantime show up as null
    // pointers and are skipped.
    const QList<QPointer<ThumbnailService>> services = std::exchange(closingWithApplication(), {});
    for (const QPointer<ThumbnailService>& service : services) {
        if (service)
            service->close();
    }
}

} // namespace

std::optional<QImage> ThumbnailCache::find(const QString& identity, int pixels) {
    QMutexLocker lock(&m_lock);
    const auto found = m_items.constFind(cacheKey(identity, pixels));
    if (found == m_items.constEnd())
        return std::nullopt;
    // Moves the entry to the front as the most recently used. Splicing keeps list iterators valid,
    // so the one stored in m_items needs no update.
    m_order.splice(m_order.begin(), m_order, *found);
    return (*found)->image;
}

void ThumbnailCache::insert(const QString& identity, int pixels, const QImage& image) {
    const qint64 bytes = image.sizeInBytes();
    // An image larger than the whole budget is not stored, since the loop below would otherwise
    // evict everything, itself included.
    if (bytes > m_maxBytes)
        return;
    const QString key = cacheKey(identity, pixels);
    QMutexLocker lock(&m_lock);
    const auto found = m_items.find(key);
    if (found != m_items.end()) {
        // An entry under the same key is taken out with its bytes first, so that m_bytes stays the
        // sum over the list.
        m_bytes -= (*found)->bytes;
        m_order.erase(*found);
        m_items.erase(found);
    }
    m_order.push_front(Item{key, image, bytes});
    m_items.insert(key, m_order.begin());
    m_bytes += bytes;
    // Evicts from the least recently used end. With a budget of 100, a newer entry of 30 and an
    // older one of 60, inserting 40 gives 130; dropping the 60 leaves 70. The new image sits at
    // the front and fits on its own, so it is not evicted here.
    while (m_bytes > m_maxBytes) {
        m_bytes -= m_order.back().bytes;
        m_items.remove(m_order.back().key);
        m_order.pop_back();
    }
}

qint64 ThumbnailCache::bytes() const {
    QMutexLocker lock(&m_lock);
    return m_bytes;
}

ThumbnailService::ThumbnailService(ThumbnailDecoder decoder, qint64 cacheBytes, QObject* parent)
    : QObject(parent), m_decoder(std::move(decoder)), m_cache(std::make_shared<ThumbnailCache>(cacheBytes)),
      m_jobs(std::make_shared<ThumbnailJobs>()) {
    if (!m_decoder) {
        m_decoder = [](const QString& path, int pixels, const CancellationToken& token) {
            return FileThumbnail::make(path, pixels, token);
        };
    }
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

ThumbnailService::~ThumbnailService() {
    close();
}

// The order matters: queued jobs are dropped first, then the running ones are cancelled, then the
// pool is waited for. The closing flag may be lowered only after the wait, or a job starting late
// would run uncancelled. Afterwards the service can take work again.
void ThumbnailService::close() {
    m_pool.clear();
    m_jobs->cancelAll();
    // Bounded: a decode runs in the extraction child, which has its own time limits.
    m_pool.waitForDone();
    m_jobs->reopen();
}

void ThumbnailService::closeWithApplication(ThumbnailService& service) {
    QList<QPointer<ThumbnailService>>& services = closingWithApplication();
    // The list empties as the routine runs, and Qt forgets a routine once it ran.
    if (services.isEmpty())
        qAddPostRoutine(closeServicesOfApplication);
    // shared() comes through here on every call, so a service already listed must not be added
    // twice.
    if (!services.contains(&service))
        services.append(&service);
}

ThumbnailService& ThumbnailService::shared() {
    // Never destroyed: a view may still hold it while static objects go. Its pool threads must not outlive
    // the application object, whose going takes the image plugins and the state a decode reads.
    static ThumbnailService* service = new ThumbnailService;
    closeWithApplication(*service);
    return *service;
}

// Changes whenever the path, modification time or availability does, so an edited file misses its
// old cached image. A time of 1700 gives "1700.0", 1700.25 stays as it is, and an entry without a
// time gets "0.0".
QString ThumbnailService::identity(const FileEntry& entry) {
    QString seconds = QStringLiteral("0");
    if (entry.modifiedAt) {
        seconds = QString::number(entry.modifiedAt->toUnix(), 'f', QLocale::FloatingPointShortest);
    }
    if (!seconds.contains(QLatin1Char('.')))
        seconds += QStringLiteral(".0");
    QString availability = QStringLiteral("unavailable");
    if (entry.observedAvailability == FileAvailability::local) {
        availability = QStringLiteral("local");
    } else if (entry.observedAvailability == FileAvailability::cloudOnly) {
        availability = QStringLiteral("cloudOnly");
    }
    return entry.url + QLatin1Char('|') + seconds + QLatin1Char('|') + availability;
}

// Returns the text to show instead of a thumbnail, or nullopt when the file may be read. Any
// availability other than local is refused, so such entries never reach the pool through state().
std::optional<QString> ThumbnailService::refusal(const FileEntry& entry) {
    if (entry.observedAvailability == FileAvailability::local)
        return std::nullopt;
    if (entry.observedAvailability == FileAvailability::cloudOnly)
        return QStringLiteral("仅云端");
    return QStringLiteral("无法核实原件");
}

ThumbnailService::Ask ThumbnailService::ask(const FileEntry& entry, int pixels, const CancellationToken& token) {
    return Ask{entry.url, identity(entry), pixels, token};
}

QFuture<QList<std::optional<ThumbnailState>>> ThumbnailService::check(const QList<Ask>& asks) {
    // The job captures the shared cache and job list rather than `this`, so it holds on to what it
    // uses.
    return QtConcurrent::run(&m_pool, [cache = m_cache, jobs = m_jobs, asks] {
        QList<CancellationToken> tokens;
        tokens.reserve(asks.size());
        for (const Ask& ask : asks)
            tokens.append(ask.token);
        const ThumbnailJobs::Working working(*jobs, std::move(tokens));
        QList<std::optional<ThumbnailState>> results;
        results.reserve(asks.size());
        // Results keep the order and length of `asks`, because flush() pairs them by index. A
        // nullopt means either cancelled or not cached yet; the caller tells the two apart by the
        // token.
        for (const Ask& ask : asks) {
            if (ask.token.isCancelled()) {
                results.append(std::nullopt);
            } else if (!FileAvailabilityRules::presentLocally(ask.path)) {
                results.append(ThumbnailState{std::nullopt, QStringLiteral("本地原件不可用")});
            } else if (std::optional<QImage> cached = cache->find(ask.identity, ask.pixels)) {
                results.append(ThumbnailState{std::move(cached), std::nullopt});
            } else {
                results.append(std::nullopt);
            }
        }
        return results;
    });
}

QFuture<std::optional<ThumbnailState>> ThumbnailService::make(const Ask& ask) {
    return QtConcurrent::run(&m_pool, [decoder = m_decoder, cache = m_cache, jobs = m_jobs,
                                       ask]() -> std::optional<ThumbnailState> {
        const ThumbnailJobs::Working working(*jobs, {ask.token});
        try {
            QImage picture = decoder(ask.path, ask.pixels, ask.token);
            // Checked before the insert, so that a picture from a cancelled decode is neither
            // cached nor delivered.
            if (ask.token.isCancelled())
                return std::nullopt;
            cache->insert(ask.identity, ask.pixels, picture);
            return ThumbnailState{std::move(picture), std::nullopt};
        } catch (const Cancelled&) {
            return std::nullopt;
        } catch (const Error& error) {
            // An error that follows a cancel is dropped as well, so it does not appear as a
            // failure of the file.
            if (ask.token.isCancelled())
                return std::nullopt;
            return ThumbnailState{std::nullopt, QStringLiteral("缩略图不可用 · ") + error.message()};
        }
    });
}

ThumbnailRequests::ThumbnailRequests(ThumbnailService* service, QObject* parent)
    : QObject(parent), m_service(service ? service : &ThumbnailService::shared()) {}

ThumbnailRequests::~ThumbnailRequests() {
    for (const Slot& slot : std::as_const(m_slots))
        slot.token.cancel();
}

QString ThumbnailRequests::key(const QString& identity, int pixels) {
    return cacheKey(identity, pixels);
}

// The first call for a key creates the slot and returns a state with neither image nor failure,
// meaning pending; later calls return whatever the slot holds by then. A refused entry gets its
// failure at once and is not queued.
ThumbnailState ThumbnailRequests::state(const FileEntry& entry, int pixels) {
    const QString identity = ThumbnailService::identity(entry);
    const QString slotKey = key(identity, pixels);
    const auto found = m_slots.constFind(slotKey);
    if (found != m_slots.constEnd())
        return found->state;

    Slot slot{identity, {}, CancellationToken()};
    slot.state.failure = ThumbnailService::refusal(entry);
    if (!slot.state.failure) {
        // Only the first waiter posts a flush. The call is queued, so further requests made before
        // the event loop runs join the same flush, and the slot below exists before any result can
        // arrive.
        if (m_waiting.isEmpty())
            QMetaObject::invokeMethod(this, &ThumbnailRequests::flush, Qt::QueuedConnection);
        m_waiting.append(Waiting{slotKey, entry.url, ThumbnailService::ask(entry, pixels, slot.token)});
    }
    m_slots.insert(slotKey, slot);
    return slot.state;
}

void ThumbnailRequests::flush() {
    QList<Waiting> waiting;
    for (Waiting& one : m_waiting) {
        if (!one.ask.token.isCancelled())
            waiting.append(std::move(one));
    }
    // An empty list is also the signal for state() to post the next flush.
    m_waiting.clear();
    // A page's worth of checks in a few batches: one job per file would cost more than the checks.
    const qsizetype batches = std::max(1, m_service->pool().maxThreadCount());
    // Rounds up, with at least 8 per batch. On 4 threads, 100 waiting requests make four batches
    // of 25, while 10 requests make one of 8 and one of 2.
    const qsizetype size = std::max<qsizetype>(8, (waiting.size() + batches - 1) / batches);
    for (qsizetype start = 0; start < waiting.size(); start += size) {
        const QList<Waiting> batch = waiting.mid(start, size);
        QList<ThumbnailService::Ask> asks;
        asks.reserve(batch.size());
        for (const Waiting& one : batch)
            asks.append(one.ask);
        whenFinished(this, m_service->check(asks),
                     [this, batch](const QList<std::optional<ThumbnailState>>& results) {
                         for (qsizetype i = 0; i < batch.size(); ++i) {
                             const Waiting& one = batch.at(i);
                             if (one.ask.token.isCancelled())
                                 continue;
                             if (results.at(i)) {
                                 deliver(one, *results.at(i));
                                 continue;
                             }
                             // Neither cached nor known to be unavailable, so this one is decoded
                             // in a job of its own.
                             whenFinished(this, m_service->make(one.ask),
                                          [this, one](const std::optional<ThumbnailState>& made) {
                                              if (made)
                                                  deliver(one, *made);
                                          });
                         }
                     });
    }
}

void ThumbnailRequests::deliver(const Waiting& waiting, const ThumbnailState& state) {
    // A forgotten or renewed slot has a token of its own; this result is not its.
    const auto target = m_slots.find(waiting.key);
    if (waiting.ask.token.isCancelled() || target == m_slots.end())
        return;
    // Stored before the signal, so a receiver that calls state() in its handler gets the new
    // result. The iterator is not used after the signal, as a handler may change m_slots.
    target->state = state;
    emit updated(waiting.url);
}

// Unlike state(), this creates no slot and starts no work.
std::optional<ThumbnailState> ThumbnailRequests::known(const FileEntry& entry, int pixels) const {
    const auto found = m_slots.constFind(key(ThumbnailService::identity(entry), pixels));
    if (found == m_slots.constEnd())
        return std::nullopt;
    return found->state;
}

// Compares identities without the size, so a shown entry keeps its slots at every size. An entry
// whose time or availability changed has a new identity, so its old slot is cancelled and removed.
void ThumbnailRequests::keepOnly(const QList<FileEntry>& entries) {
    QSet<QString> shown;
    shown.reserve(entries.size());
    for (const FileEntry& entry : entries)
        shown.insert(ThumbnailService::identity(entry));
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        if (shown.contains(it->identity)) {
            ++it;
        } else {
            it->token.cancel();
            it = m_slots.erase(it);
        }
    }
}

} // namespace veldmark
