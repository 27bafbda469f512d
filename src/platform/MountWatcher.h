// Mounts and unmounts as they happen: the source of the model's volumeStateChanged().
// Thread rules: a QObject of the thread that creates it (the main thread); `changed` is emitted there.
#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace veldmark {

class MountWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kMountInfo = "/proc/self/mountinfo";

    // Watches the mount table. Throws SystemError when it cannot be opened.
    explicit MountWatcher(const QString& mountInfoPath = QString::fromLatin1(kMountInfo),
                          QObject* parent = nullptr);
    ~MountWatcher() override;

signals:
    // A file system was mounted or unmounted (one signal per change the kernel reports).
    void changed();

private:
    void onActivated();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace veldmark
