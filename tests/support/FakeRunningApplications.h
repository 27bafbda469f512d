// The running applications in memory for tests: lists what it was given, fails its listings while told to,
// holds them until released (so a sampling pass can be caught mid-way), and records every quit request.
// Thread rules: every member may be called from any thread; held listings wait on their own thread.
#pragma once

#include "engine/core/Error.h"
#include "platform/RunningApplications.h"

#include <QList>
#include <QSet>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace veldmark::test {

class FakeRunningApplications final : public RunningApplications {
public:
    // A record as the layer lists one: `name` as the entry's localized name (empty: none).
    static RunningApplication application(qint32 pid, const QString& name,
                                          RunningApplication::ActivationPolicy policy =
                                              RunningApplication::ActivationPolicy::regular,
                                          const QString& desktopFileId = {});

    // What runningApplications() lists (processes marked ended are left out).
    void setApplications(const QList<RunningApplication>& applications);
    // While set, listings throw this error (a SystemError of /proc by default).
    void failListings(std::optional<SystemError> error = SystemError(EACCES, QStringLiteral("/proc")));
    // Listings wait from hold() until release().
    void hold();
    void release();
    // Listings waiting now.
    int heldListings() const;
    // Listings asked for so far, held and failed ones too.
    int listings() const;

    // Marks the process ended: no longer listed, terminated, and a quit request finds it gone.
    void end(qint32 pid);
    // What a quit request to a live process answers (sent unless told otherwise).
    void setQuitAnswer(QuitRequest answer);
    // The pids asked to quit, in order (ended ones too).
    QList<qint32> quitRequests() const;

    QList<RunningApplication> runningApplications() override;
    bool isTerminated(const RunningApplication& application) override;
    QuitRequest terminate(const RunningApplication& application) override;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    QList<RunningApplication> m_applications;
    QSet<qint32> m_ended;
    std::optional<SystemError> m_failure;
    bool m_holding = false;
    int m_held = 0;
    int m_listings = 0;
    QuitRequest m_quitAnswer = QuitRequest::sent;
    QList<qint32> m_quitRequests;
};

} // namespace veldmark::test
