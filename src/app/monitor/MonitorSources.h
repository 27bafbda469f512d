// What the system monitor sheet reads and waits with: the readers of one pass, the running applications and the
// clock of the pause between passes. The program leaves the pointers null; tests hand in fakes.
// Thread rules: plain value; the readers and the applications are called on the thread pool.
#pragma once

#include "engine/monitor/MonitorPass.h"

#include <functional>
#include <memory>

namespace veldmark {

class ModelClock;
class RunningApplications;

struct MonitorSources {
    MonitorPass::Readers readers = MonitorPass::Readers::system();
    std::shared_ptr<RunningApplications> applications; // the session's when null
    std::shared_ptr<ModelClock> clock;                 // the system clock when null
    std::function<qint64()> installedMemory;           // the machine's physical memory when null
};

} // namespace veldmark
