// A shared cancellation flag: the model flips it, long engine loops check it per item.
// Thread rules: copies share one atomic flag; any thread may cancel or check.
#pragma once

#include <atomic>
#include <memory>

namespace veldmark {

class CancellationToken {
public:
    CancellationToken() : m_flag(std::make_shared<std::atomic_bool>(false)) {}

    void cancel() const { m_flag->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_flag->load(std::memory_order_relaxed); }
    // Throws Cancelled once the token was cancelled.
    void throwIfCancelled() const;

    // A token nobody cancels, for callers that have no task to cancel.
    static const CancellationToken& none();

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};

} // namespace veldmark
