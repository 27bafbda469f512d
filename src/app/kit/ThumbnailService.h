// Pictures of files for the views: made on a pool of their own, one cancellation token per request, kept in a
// memory cache bounded by bytes; and the per-view bookkeeping that lets a result reach a view only while it
// still shows that file as it was asked for.
// Thread rules: the service and every ThumbnailRequests belong to the main thread; jobs work on value copies
// and the cache and the list of working jobs, which guard themselves.
#pragma once

#include "engine/core/CancellationToken.h"
#include "engine/inventory/FileInventory.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace veldmark {

class ThumbnailJobs;

// Why a thumbnail is missing, or the picture; both empty while it is being made.
struct ThumbnailState {
    std::optional<QImage> picture;
    std::optional<QString> failure;
};

// Makes the picture of the file at a path with its longest side at most the given pixels. Throws Error (the
// message follows "缩略图不可用 · ") or Cancelled. Called on pool threads.
using ThumbnailDecoder = std::function<QImage(const QString& path, int maxPixelSize, const CancellationToken&)>;

// Least recently used pictures up to a total of bytes, keyed by file identity and pixel size.
class ThumbnailCache {
public:
    explicit ThumbnailCache(qint64 maxBytes) : m_maxBytes(maxBytes) {}

    std::optional<QImage> find(const QString& identity, int pixels);
    // A picture larger than the whole bound is not kept.
    void insert(const QString& identity, int pixels, const QImage& image);
    qint64 bytes() const;

private:
    struct Item {
        QString key;
        QImage image;
        qint64 bytes;
    };
    mutable QMutex m_lock;
    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    std::list<Item> m_order; // most recent first
    QHash<QString, std::list<Item>::iterator> m_items;
};

class ThumbnailService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultCacheBytes = 96LL * 1024 * 1024;

    // A null decoder means the engine's own (images, PDF first pages).
    explicit ThumbnailService(ThumbnailDecoder decoder = {}, qint64 cacheBytes = kDefaultCacheBytes,
                              QObject* parent = nullptr);
    ~ThumbnailService() override;

    // The service the views use unless they are given one; made on first use, closed as the application
    // object goes (and again by a later one).
    static ThumbnailService& shared();

    // Drops the queued jobs, cancels the working ones and waits for them; the service takes jobs again after.
    void close();
    // Closes `service` as the application object goes, before the image plugins and the application's state
    // do, unless the service was destroyed first. Main thread.
    static void closeWithApplication(ThumbnailService& service);

    // The text a picture belongs to: path, modification time (seconds since 1970) and observed availability,
    // so a changed file or a change of availability asks again.
    static QString identity(const FileEntry& entry);
    // The failure known without touching the file: any observed availability but local.
    static std::optional<QString> refusal(const FileEntry& entry);

    // One file asked for at one pixel size, with the token of its request.
    struct Ask {
        QString path;
        QString identity;
        int pixels = 0;
        CancellationToken token;
    };
    static Ask ask(const FileEntry& entry, int pixels, const CancellationToken& token);

    // Checks on the pool, one file after the other, that each file is still the local original, and takes the
    // cached pictures: per ask the state, or nullopt when the picture must be made (or the ask was cancelled).
    // Requires: refusal() of each file is empty.
    QFuture<QList<std::optional<ThumbnailState>>> check(const QList<Ask>& asks);
    // Makes the picture of a checked file on the pool and keeps it in the cache; nullopt once cancelled.
    QFuture<std::optional<ThumbnailState>> make(const Ask& ask);

    ThumbnailCache& cache() { return *m_cache; }
    QThreadPool& pool() { return m_pool; }

private:
    ThumbnailDecoder m_decoder;
    std::shared_ptr<ThumbnailCache> m_cache;
    std::shared_ptr<ThumbnailJobs> m_jobs;
    QThreadPool m_pool;
};

// The thumbnails one view shows, by identity and pixel size: the first ask starts the loading, a result is
// kept only while the view still tracks that identity, and forgetting an identity cancels its request.
class ThumbnailRequests : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailRequests(ThumbnailService* service = nullptr, QObject* parent = nullptr);
    ~ThumbnailRequests() override;

    // The state of `entry` at `pixels`; starts its loading on the first ask.
    ThumbnailState state(const FileEntry& entry, int pixels);
    // The state if it was asked for already, without starting anything.
    std::optional<ThumbnailState> known(const FileEntry& entry, int pixels) const;
    // Forgets, and cancels, every identity not among `entries`.
    void keepOnly(const QList<FileEntry>& entries);

signals:
    // A picture or failure arrived for the file with this URL.
    void updated(const QString& url);

private:
    struct Slot {
        QString identity;
        ThumbnailState state;
        CancellationToken token;
    };
    struct Waiting {
        QString key;
        QString url;
        ThumbnailService::Ask ask;
    };
    static QString key(const QString& identity, int pixels);
    // Sends the asks of this turn of the event loop to the pool in a few batches.
    void flush();
    void deliver(const Waiting& waiting, const ThumbnailState& state);

    ThumbnailService* m_service;
    QHash<QString, Slot> m_slots;
    QList<Waiting> m_waiting;
};

} // namespace veldmark
