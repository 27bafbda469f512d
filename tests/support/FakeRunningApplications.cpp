#include "support/FakeRunningApplications.h"

#include "engine/core/Error.h"

namespace veldmark::test {

RunningApplication FakeRunningApplications::application(qint32 pid, const QString& name,
                                                        RunningApplication::ActivationPolicy policy,
                                                        const QString& desktopFileId) {
    RunningApplication application;
    application.processIdentifier = pid;
    application.startTime = quint64(pid) * 10;
    application.uid = ProcRunningApplications::currentUid();
    application.parentProcessIdentifier = 1;
    application.localizedName = name;
    application.desktopFileId = desktopFileId;
    application.executable = QStringLiteral("/usr/bin/app%1").arg(pid);
    application.activationPolicy = policy;
    return application;
}

void FakeRunningApplications::setApplications(const QList<RunningApplication>& applications) {
    const std::lock_guard lock(m_mutex);
    m_applications = applications;
}

void FakeRunningApplications::failListings(std::optional<SystemError> error) {
    const std::lock_guard lock(m_mutex);
    m_failure = std::move(error);
}

void FakeRunningApplications::hold() {
    const std::lock_guard lock(m_mutex);
    m_holding = true;
}

void FakeRunningApplications::release() {
    {
        const std::lock_guard lock(m_mutex);
        m_holding = false;
    }
    m_released.notify_all();
}

int FakeRunningApplications::heldListings() const {
    const std::lock_guard lock(m_mutex);
    return m_held;
}

int FakeRunningApplications::listings() const {
    const std::lock_guard lock(m_mutex);
    return m_listings;
}

void FakeRunningApplications::end(qint32 pid) {
    const std::lock_guard lock(m_mutex);
    m_ended.insert(pid);
}

void FakeRunningApplications::setQuitAnswer(QuitRequest answer) {
    const std::lock_guard lock(m_mutex);
    m_quitAnswer = answer;
}

QList<qint32> FakeRunningApplications::quitRequests() const {
    const std::lock_guard lock(m_mutex);
    return m_quitRequests;
}

QList<RunningApplication> FakeRunningApplications::runningApplications() {
    std::unique_lock lock(m_mutex);
    ++m_listings;
    ++m_held;
    m_released.wait(lock, [this] { return !m_holding; });
    --m_held;
    if (m_failure) {
        throw *m_failure;
    }
    QList<RunningApplication> live;
    for (const RunningApplication& application : m_applications) {
        if (!m_ended.contains(application.processIdentifier)) {
            live.append(application);
        }
    }
    return live;
}

bool FakeRunningApplications::isTerminated(const RunningApplication& application) {
    const std::lock_guard lock(m_mutex);
    return m_ended.contains(application.processIdentifier);
}

RunningApplications::QuitRequest FakeRunningApplications::terminate(const RunningApplication& application) {
    const std::lock_guard lock(m_mutex);
    m_quitRequests.append(application.processIdentifier);
    return m_ended.contains(application.processIdentifier) ? QuitRequest::terminated : m_quitAnswer;
}

} // namespace veldmark::test
